// The effects' activity ring read by another thread while the audio side writes it: a reader
// never sees a half-written entry. Runs under ThreadSanitizer.
#include "dsp/effects/ActivityRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

using namespace veldra::dsp;

TEST (FxInsert, ActivityRingReaderNeverSeesATornEntry)
{
    ActivityRing ring;
    ring.setRate (4800.0);   // 48 samples per entry
    std::atomic<bool> done { false }, started { false };
    std::atomic<int> torn { 0 }, good { 0 };
    std::thread reader ([&]
    {
        started = true;
        while (! done.load())
        {
            const std::int32_t written = ring.writeCount();
            for (std::int32_t i = std::max (0, written - 8); i < written; ++i)
            {
                ActivityRing::Report r;
                if (ring.readEntry (i, r))
                {
                    // Every sample of entry i carried the level i + 1, so a whole entry has
                    // peak == sequence.
                    (r.peak == static_cast<float> (r.sequence) ? good : torn)++;
                }
            }
        }
    });
    while (! started.load())
        std::this_thread::yield();
    int entries = 0;
    // Keep writing until the reader has checked plenty of entries (bounded, for a stalled reader).
    while ((entries < 20000 || good.load() < 1000) && entries < 5000000)
    {
        for (int s = 0; s < ring.period(); ++s)
            ring.push (static_cast<float> (entries + 1), true);
        ++entries;
    }
    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (good.load(), 0);
    EXPECT_EQ (ring.writeCount(), entries);
}
