// The catalogues, factory lists and built-in tables are built by whichever thread asks first:
// threads asking at the same moment all get the one fully built instance.
#include "synth/CabTables.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

TEST (SynthFirstUse, ConcurrentFirstCallsShareOneInstance)
{
    struct Seen
    {
        const cabir::Catalog* bass = nullptr;
        const cabir::Catalog* guitar = nullptr;
        const std::vector<cabir::FactoryCabinet>* factory = nullptr;
        const cabir::synth::Sections* table = nullptr;
    };
    std::array<Seen, 4> seen;
    std::array<std::thread, 4> threads;
    for (std::size_t i = 0; i < threads.size(); ++i)
        threads[i] = std::thread ([&seen, i] {
            seen[i] = { &cabir::bassCatalog(), &cabir::guitarCatalog(), &cabir::factoryCabinets (2), &cabir::synth::guitarTable() };
        });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
    {
        EXPECT_EQ (s.bass, seen[0].bass);
        EXPECT_EQ (s.guitar, seen[0].guitar);
        EXPECT_EQ (s.factory, seen[0].factory);
        EXPECT_EQ (s.table, seen[0].table);
    }
    EXPECT_EQ (seen[0].bass->boxes.size(), 28u);
    EXPECT_EQ (seen[0].guitar->boxes.size(), 7u);
    EXPECT_EQ (seen[0].factory->size(), 12u);
    EXPECT_EQ (seen[0].table->size(), 51u);
}
