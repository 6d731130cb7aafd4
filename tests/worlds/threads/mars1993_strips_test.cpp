// The software landscape drawn in strips on several threads: every look gives the same frame and
// the same expanded picture in 1 to 5 strips (uneven splits included) as on the calling thread.
// Carries the threads label, so ThreadSanitizer watches the strips share the frame.
#include "worlds/Mars1993.h"
#include "worlds/StripWorkers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

using veldra::corlen::Mars1993;
using veldra::corlen::StripWorkers;

TEST (Mars1993Strips, AnyNumberOfStripsDrawsTheSameFrame)
{
    for (int look = 0; look <= 4; ++look)
    {
        std::vector<std::uint8_t> alone;
        std::vector<std::uint32_t> aloneArgb;
        for (int strips = 1; strips <= 5; ++strips)
        {
            auto m = std::make_unique<Mars1993>();
            m->useStrips (strips);
            m->makeMaps (4660, look);
            m->setRows (202, 1.78);
            ASSERT_EQ (m->strips(), strips);
            m->render (0x1A2B, 0x3C4D);
            m->render (0x2A2B, 0x1C4D); // a second frame over the first, as the windscreen draws
            std::vector<std::uint32_t> argb ((std::size_t) m->width * (std::size_t) m->rows);
            m->expand (argb.data(), m->width);
            if (strips == 1)
            {
                alone = m->frame;
                aloneArgb = argb;
                continue;
            }
            EXPECT_EQ (m->frame, alone) << "look " << look << ", " << strips << " strips";
            EXPECT_EQ (argb, aloneArgb) << "look " << look << ", " << strips << " strips";
        }
    }
}

// Jobs back to back, as a frame's passes come: each strip of each job runs exactly once, on
// whichever thread took it, and a job has ended when run returns.
TEST (StripWorkers, EveryStripOfEveryJobRunsOnce)
{
    for (int count : { 1, 3, 4 })
    {
        StripWorkers workers (count);
        std::array<std::atomic<int>, 4> runs {};
        int wrong = 0;
        for (int job = 0; job < 2000; ++job)
        {
            for (auto& r : runs)
                r.store (0, std::memory_order_relaxed);
            auto strip = [&runs] (int s) { runs[(std::size_t) s].fetch_add (1, std::memory_order_relaxed); };
            workers.run (strip);
            for (int s = 0; s < 4; ++s)
                wrong += runs[(std::size_t) s].load (std::memory_order_relaxed) != (s < count ? 1 : 0);
        }
        EXPECT_EQ (wrong, 0) << count << " strips";
    }
}
