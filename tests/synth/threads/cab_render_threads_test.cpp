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
#include <chrono>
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

// Every bin once, on at most four threads, the caller among them, in whole runs of 64 and over
// the last sixteenth in whole blocks of eight; a thread held back leaves its share to the
// others: the caller, stopped at its first bin until the rest are done, still sees every other
// bin done by the others.
TEST (Render, BinsGoToWhicheverThreadIsFree)
{
    if (std::thread::hardware_concurrency() < 4)
        GTEST_SKIP() << "needs four hardware threads";
    constexpr std::size_t bins = 8193;   // 128 runs of 64
    std::mutex lock;
    std::map<std::thread::id, std::set<std::size_t>> seen;
    std::atomic<std::size_t> byOthers { 0 };
    bool callerWaited = false, othersStopped = false;
    std::size_t othersWhileHeld = 0;
    const auto caller = std::this_thread::get_id();
    forEachBin (bins, [&] (std::size_t k) {
        if (std::this_thread::get_id() == caller && ! callerWaited)
        {
            // Held until the others have taken no bin for 300 ms: all that is left by then is
            // the caller's own run.
            callerWaited = true;
            using clock = std::chrono::steady_clock;
            const auto until = clock::now() + std::chrono::seconds (20);
            auto last = byOthers.load();
            auto quietSince = clock::now();
            while (clock::now() < until && ! othersStopped)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                if (const auto n = byOthers.load(); n != last)
                {
                    last = n;
                    quietSince = clock::now();
                }
                else
                    othersStopped = clock::now() - quietSince > std::chrono::milliseconds (300);
            }
            othersWhileHeld = byOthers.load();
        }
        else if (std::this_thread::get_id() != caller)
            ++byOthers;
        const std::lock_guard hold (lock);
        seen[std::this_thread::get_id()].insert (k);
    }, 4);
    if (callerWaited)
    {
        // Everything but the run the caller held went to the others meanwhile, and that run
        // is at most 64 bins.
        const auto callers = seen[caller].size();
        EXPECT_TRUE (othersStopped);
        EXPECT_LE (callers, 64u);
        EXPECT_EQ (othersWhileHeld + callers, bins - 1) << othersWhileHeld << " bins by the other threads while the caller was held";
    }
    EXPECT_LE (seen.size(), 4u);
    std::size_t total = 0;
    std::set<std::size_t> all;
    for (const auto& [id, mine] : seen)
    {
        total += mine.size();
        all.insert (mine.begin(), mine.end());
        for (const std::size_t k : mine)
        {
            const std::size_t run = k + 1024 <= bins ? 64 : 8;
            EXPECT_TRUE (mine.count ((k - 1) / run * run + 1) && mine.count ((k - 1) / run * run + run)) << k;   // its whole run
        }
    }
    EXPECT_EQ (total, bins - 1);
    EXPECT_EQ (all.size(), bins - 1);
    EXPECT_EQ (*all.begin(), 1u);
    EXPECT_EQ (*all.rbegin(), bins - 1);

    seen.clear();
    forEachBin (bins, [&] (std::size_t k) {
        const std::lock_guard hold (lock);
        seen[std::this_thread::get_id()].insert (k);
    }, 1);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen.begin()->first, caller);
    EXPECT_EQ (seen.begin()->second.size(), bins - 1);
}

// The set-up jobs run on the bin threads, several at once, and every one has ended before the
// first bin; on one thread the caller runs them in order; a failing job is raised and no bin runs.
TEST (Render, SetUpJobsRunAtOnceAndEndBeforeTheFirstBin)
{
    constexpr std::size_t bins = 2049;
    std::atomic<int> started { 0 }, ended { 0 };
    std::atomic<std::size_t> binsRun { 0 }, binsEarly { 0 };
    auto count = [&] (std::size_t) {
        ++binsRun;
        if (ended.load() != 6)
            ++binsEarly;
    };
    std::vector<std::function<void()>> jobs;
    bool overlapped = false;
    // The first job waits (up to 20 s) for a second one to start beside it.
    jobs.emplace_back ([&] {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (started.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        overlapped = started.load() >= 2;
        ++ended;
    });
    for (int i = 0; i < 5; ++i)
        jobs.emplace_back ([&] {
            ++started;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            ++ended;
        });
    if (std::thread::hardware_concurrency() >= 2)
    {
        EXPECT_TRUE (forEachBin (bins, count, 4, {}, jobs));
        EXPECT_TRUE (overlapped);
        EXPECT_EQ (binsRun.load(), bins - 1);
        EXPECT_EQ (binsEarly.load(), 0u);
    }

    std::vector<int> order;
    std::vector<std::function<void()>> inTurn;
    for (int i = 0; i < 3; ++i)
        inTurn.emplace_back ([&order, i] { order.push_back (i); });
    binsRun = 0;
    EXPECT_TRUE (forEachBin (bins, [&] (std::size_t) { ++binsRun; }, 1, {}, inTurn));
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (binsRun.load(), bins - 1);

    binsRun = 0;
    const std::vector<std::function<void()>> failing { [] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); },
                                                        [] { throw std::runtime_error ("job"); } };
    for (const int threads : { 1, 4 })
    {
        EXPECT_THROW (forEachBin (bins, [&] (std::size_t) { ++binsRun; }, threads, {}, failing), std::runtime_error);
        EXPECT_EQ (binsRun.load(), 0u);
    }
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
