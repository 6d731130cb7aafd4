#include "worlds/StripWorkers.h"

#include <algorithm>

namespace veldra::corlen
{
StripWorkers::StripWorkers (int count) : strips (std::max (1, count))
{
    threads.reserve ((std::size_t) (strips - 1));
    for (int s = 1; s < strips; ++s)
        threads.emplace_back ([this, s] { work (s); });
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
    {
        std::lock_guard<std::mutex> hold (lock);
        call = c;
        job = j;
        pending = strips - 1;
        ++generation;
    }
    start.notify_all();
    c (j, 0);
    std::unique_lock<std::mutex> hold (lock);
    finished.wait (hold, [this] { return pending == 0; });
}

void StripWorkers::work (int strip)
{
    std::uint64_t seen = 0;
    for (;;)
    {
        Call c = nullptr;
        void* j = nullptr;
        {
            std::unique_lock<std::mutex> hold (lock);
            start.wait (hold, [&] { return quit || generation != seen; });
            if (quit)
                return;
            seen = generation;
            c = call;
            j = job;
        }
        c (j, strip);
        bool last = false;
        {
            std::lock_guard<std::mutex> hold (lock);
            last = --pending == 0;
        }
        if (last)
            finished.notify_one();
    }
}
} // namespace veldra::corlen
