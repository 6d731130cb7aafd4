/*
 * Shares the strips of one job between pool threads and the caller under a single mutex. runJob
 * publishes the job with a new generation number, wakes the threads, takes strips itself and waits
 * until the finished count reaches the strip count. Pool threads sleep in work until the
 * generation changes.
 */
#include "worlds/StripWorkers.h"

#include <algorithm>

namespace veldra::corlen
{
StripWorkers::StripWorkers (int count) : strips (std::max (1, count))
{
    threads.reserve ((std::size_t) (strips - 1));
    for (int s = 1; s < strips; ++s)
        threads.emplace_back ([this] { work(); });
}

StripWorkers::~StripWorkers()
{
    {
        std::lock_guard<std::mutex> hold (lock);
        quit = true;
    }
    start.notify_all();
    for (auto& t : threads)
        t.join();
}

void StripWorkers::runJob (Call c, void* j)
{
    std::uint64_t mine = 0;
    {
        std::lock_guard<std::mutex> hold (lock);
        call = c;
        job = j;
        nextStrip = 0;
        finishedStrips = 0;
        mine = ++generation;
    }
    start.notify_all();
    takeStrips (mine);
    std::unique_lock<std::mutex> hold (lock);
    finished.wait (hold, [this] { return finishedStrips == strips; });
}

void StripWorkers::takeStrips (std::uint64_t seen)
{
    for (;;)
    {
        Call c = nullptr;
        void* j = nullptr;
        int strip = 0;
        {
            std::lock_guard<std::mutex> hold (lock);
            // A thread that wakes late with an old number leaves here and picks up the newer
            // generation in work.
            if (generation != seen || nextStrip == strips)
                return;
            strip = nextStrip++;
            c = call;
            j = job;
        }
        // The job runs unlocked so strips can overlap; runJob waits for their count, which keeps j
        // valid here.
        c (j, strip);
        bool last = false;
        {
            std::lock_guard<std::mutex> hold (lock);
            last = ++finishedStrips == strips;
        }
        if (last)
            finished.notify_one();
    }
}

void StripWorkers::work()
{
    std::uint64_t seen = 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold (lock);
            start.wait (hold, [&] { return quit || generation != seen; });
            if (quit)
                return;
            seen = generation;
        }
        takeStrips (seen);
    }
}
} // namespace veldra::corlen
