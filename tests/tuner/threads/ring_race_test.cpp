// The tuner ring read while the audio thread writes it: every delivered sample is one the
// writer wrote, in order, and the reader never stops the writer.
#include "tuner/TunerDetector.h"
#include "tuner/TunerTake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace veldra;

// The writer appends a counting sequence while this thread takes whatever is new. Neighbouring
// samples differ by exactly 1, so a torn or misplaced one shows without knowing where in the
// stream a take began.
TEST (TunerRingRace, ReaderTakesOnlyIntactSamplesWhileTheWriterRuns)
{
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        std::vector<float> block (512);
        std::uint32_t next = 1;
        for (int b = 0; b < 4000; ++b)
        {
            // Integers up to 2^23 = 8388608 are exact as floats, so the reader's + 1.0f is exact
            // too. This run writes 4000 × 512 = 2048000 samples and ends before the count wraps to
            // 0.
            for (auto& x : block)
                x = (float) (next++ % 8388608u);
            ring->append (block.data(), (int) block.size());
            if (b % 8 == 0)
                std::this_thread::yield();
        }
        done.store (true);
    });

    std::vector<float> buffer (24576), snapshot (veldra::dsp::TunerRing::size);
    std::uint32_t consumed = 0;
    std::uint64_t delivered = 0, broken = 0;
    bool last = false;
    while (! last)
    {
        last = done.load();   // one more read after the writer is done
        const TunerTake t = takeFromRing (*ring, consumed, buffer.data(), 24576);
        // Starting at 1 compares neighbours within one take only; a jump between two takes is not
        // counted as broken.
        for (std::uint32_t i = 1; i < t.taken; ++i)
            broken += buffer[i] != buffer[i - 1] + 1.0f && buffer[i] != 0.0f;
        delivered += t.taken;
        snapshotRing (*ring, snapshot.data());
    }
    writer.join();
    EXPECT_EQ (broken, 0u);
    // Without this, a run that took no samples would pass with broken at 0.
    EXPECT_GT (delivered, 0u);
}

TEST (TunerRingRace, DetectorPushesWhileTheWriterRuns)
{
    auto ring = std::make_unique<dsp::TunerRing>();
    auto detector = std::make_unique<TunerDetector>();
    detector->prepare (48000.0);
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        std::vector<float> block (256);
        for (int b = 0; b < 1500; ++b)
        {
            // The index b * 256 + i carries the phase across blocks, so the sine has no jumps:
            // 0.01 rad a sample is about 76 Hz at 48 kHz.
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = (float) std::sin (0.01 * (double) (b * 256 + (int) i));
            ring->append (block.data(), (int) block.size());
            if (b % 8 == 0)
                std::this_thread::yield();
        }
        done.store (true);
    });
    bool last = false;
    while (! last)
    {
        // Loaded before the push: once it reads true every append has finished, so the last push
        // runs on the complete ring.
        last = done.load();
        detector->push (*ring);
    }
    writer.join();
    EXPECT_GT (detector->count, 0u);
}
