// A time-bounded mutation loop over the rig archive reader (QUEN_FUZZ_SECONDS, default 2):
// damaged directories, offsets and sizes must give no entry or no bytes, never a crash, an
// overread or a read above the caller's limit.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "RigFixtures.h"
#include "rigs/ZipArchive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace veldra::device;
using namespace quen::test;

TEST (ZipFuzz, MutatedArchivesNeverReadBeyondTheirLimits)
{
    const double seconds = quen::test::fuzzSeconds();

    const std::vector<std::string> seeds = {
        makeZip ({ { "rig.json", R"({"format":"veldrarig","chain":[]})", true }, { "a.nam", std::string (3000, 'a'), true },
                   { "b.nam", "stored bytes" } }),
        makeZip ({ { "link", "../x", false, true }, { "z.nam", std::string (5000, '\0'), true, false, 100 } }),
    };
    TempDir dir;
    const auto file = dir / "fuzz.zip";
    constexpr size_t limit = 4096;

    quen::test::FuzzPick pick (quen::test::fuzzSeed (99));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    size_t runs = 0, entriesRead = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        std::string zip = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (6)); m-- > 0;)
        {
            const size_t at = pick (zip.size());
            switch (pick (4))
            {
                case 0: zip[at] = static_cast<char> (pick (256)); break;
                case 1: zip[at] = static_cast<char> (zip[at] ^ (1 << pick (8))); break;
                case 2: zip.erase (at, 1 + pick (16)); break;
                default: zip.insert (at, std::string (1 + pick (8), static_cast<char> (pick (256)))); break;
            }
            if (zip.empty())
                zip = seeds[0];
        }
        writeFile (file, zip);
        if (auto archive = ZipArchive::open (file))
            for (auto& entry : archive->entries())
                if (auto bytes = archive->read (entry, limit))
                {
                    ASSERT_LE (bytes->size(), limit);
                    ASSERT_EQ (bytes->size(), entry.size);
                    ++entriesRead;
                }
        ++runs;
    }
    EXPECT_GT (runs, 50u);
    EXPECT_GT (entriesRead, 0u);   // the loop also reaches the reading paths, not only refusals
}
