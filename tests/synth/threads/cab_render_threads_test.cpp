// Cabinet rendering across threads: the bin ranges and who runs them, a render stopped or
// failing inside a task, the pair's second-thread render and its memo, and equal bytes for
// every thread cap. Runs under ThreadSanitizer too.
#include "synth/CabImpulse.h"
#include "synth/CabRender.h"
#include "synth/CabTables.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"
#include "synth/PairRenderer.h"

#include "RenderFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using namespace cabir::synth;
using quen::test::oneDriver;
using quen::test::pairChoice;

std::uint64_t fnv64 (const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (auto b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

TEST (Render, BinsSplitIntoFourRangesTheCallerTakingTheFirst)
{
    if (std::thread::hardware_concurrency() < 4)
        GTEST_SKIP() << "needs four hardware threads";
    std::mutex lock;
    std::map<std::thread::id, std::set<std::size_t>> seen;
    forEachBin (8193, [&] (std::size_t k) {
        const std::lock_guard hold (lock);
        seen[std::this_thread::get_id()].insert (k);
    }, 4);
    ASSERT_EQ (seen.size(), 4u);
    const auto& mine = seen[std::this_thread::get_id()];
    EXPECT_EQ (*mine.begin(), 1u);
    EXPECT_EQ (*mine.rbegin(), 2048u);
    EXPECT_EQ (mine.size(), 2048u);
    for (const auto& [id, bins] : seen)
    {
        EXPECT_EQ (bins.size(), 2048u);
        EXPECT_EQ (*bins.rbegin() - *bins.begin(), 2047u);
    }
    seen.clear();
    forEachBin (8193, [&] (std::size_t k) {
        const std::lock_guard hold (lock);
        seen[std::this_thread::get_id()].insert (k);
    }, 1);
    EXPECT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen.begin()->first, std::this_thread::get_id());
}

TEST (Render, StopsBetweenChunksAndFailuresReachTheCaller)
{
    const Cab c = oneDriver();
    std::atomic<int> asked { 0 };   // polled from every bin thread
    RenderMemo memo { "old", { 1.0 } };
    RenderOptions stopAtOnce { 4, [&] { return ++asked > 1; } };
    EXPECT_THROW (memo.get ("new", c, 8192, stopAtOnce), RenderStopped);
    EXPECT_EQ (memo.key, "old");
    EXPECT_EQ (memo.samples, std::vector<double> { 1.0 });
    EXPECT_THROW (forEachBin (1000, [] (std::size_t k) { if (k == 900) throw std::runtime_error ("task"); }, 4), std::runtime_error);
}

TEST (Pair, MemoRendersOnlyWhatMoved)
{
    PairRenderer r;
    const auto& table = bassTable();
    cabir::State c = pairChoice();
    Pair pair { makeMicSetup (c, c.micA), makeMicSetup (c, c.micB), 0.5, true, false, 0.0 };
    const auto first = r.mixed (table, c, pair, 8192);
    EXPECT_EQ (r.renders, 2);
    EXPECT_EQ (r.parallelRenders, 1);
    EXPECT_EQ (r.mixed (table, c, pair, 8192).sum, first.sum);
    EXPECT_EQ (r.renders, 2);   // nothing new
    pair.b.x = 0.1;
    r.mixed (table, c, pair, 8192);
    EXPECT_EQ (r.renders, 3);
    EXPECT_EQ (r.parallelRenders, 1);   // b alone, on the calling thread
    pair.shiftS = -0.0005;
    pair.blend = 0.3;
    pair.invert = true;
    r.mixed (table, c, pair, 8192);
    EXPECT_EQ (r.renders, 3);
}

// A small box, and the eight-driver stack whose bins are dealt across the threads.
TEST (Impulse, SameBytesForEveryThreadCapAndSwitchingTablesEmptiesTheMemo)
{
    cabir::State c;
    c.box = "2x10-round";
    cabir::State stack = cabir::readState (cabir::builtInCabinetFile (1, "rock-03-8x10-stack.toml")).state;
    for (const cabir::State* choice : { &c, &stack })
    {
        std::set<std::uint64_t> hashes;
        for (int threads : { 1, 2, 3, 4 })
        {
            PairRenderer r;
            hashes.insert (fnv64 (synthesiseCab (r, *choice, true, { threads, {} }).wav));
        }
        EXPECT_EQ (hashes.size(), 1u) << choice->box;
    }

    PairRenderer r;
    synthesiseCab (r, c, true);
    EXPECT_FALSE (r.slotA.key.empty());
    cabir::State guitar;
    guitar.box = cabir::guitarCatalog().boxes.front().id;
    r.useTable (&tableFor (guitar));
    EXPECT_TRUE (r.slotA.key.empty() && r.slotA.samples.empty());
}
} // namespace
