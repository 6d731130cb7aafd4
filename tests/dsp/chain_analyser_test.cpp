// Spectrum taps and the transfer analyser.
#include "dsp/AnalyserFeeds.h"
#include "dsp/AnalysisProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace veldra::dsp;

// Feeds both analysers synthetic signals whose results can be worked out by hand. The probe tests
// push a ramp in which each sample's value is its own position in the stream, so a snapshot's
// contents show which stretch was copied. The transfer test pushes whole windows of constant
// level, then one of silence, and reads the analyser's state directly.
TEST (AnalysisProbe, SnapshotsAtMostEvery1600SamplesAndOnlyOnceReadyIsCleared)
{
    auto probe = std::make_unique<AnalysisProbe>();
    std::vector<float> x (64);
    std::vector<std::uint64_t> takenAt;
    for (int k = 0; k < 200; ++k)
    {
        for (int i = 0; i < 64; ++i)
            x[(size_t) i] = (float) (k * 64 + i);
        probe->push (x.data(), 64, 11, 48000.0);
        // ready alone would also match an older snapshot nobody has cleared; comparing the
        // positions keeps only one taken by this very push.
        if (probe->ready.load() && probe->lastSnapshotAt == probe->written)
        {
            takenAt.push_back (probe->written);
            EXPECT_EQ (probe->snapshotLength, 2048);
            EXPECT_EQ (probe->snapshot[2047], (float) (probe->written - 1));   // newest last
            EXPECT_EQ (probe->snapshot[0], (float) (probe->written - 2048));
            if (k < 100)
                probe->ready.store (0);   // the editor reads; later it stops reading
        }
    }
    ASSERT_GE (takenAt.size(), 3u);
    // The size argument 11 asks for 2^11 = 2048 samples, so the first snapshot waits for 32 blocks
    // of 64.
    EXPECT_EQ (takenAt[0], 2048u);
    for (size_t i = 1; i < takenAt.size(); ++i)
        EXPECT_GE (takenAt[i] - takenAt[i - 1], 1600u);
    // Once the editor stops clearing ready, exactly one more snapshot is taken and then kept.
    EXPECT_EQ (std::count_if (takenAt.begin(), takenAt.end(), [] (std::uint64_t w) { return w > 100u * 64u; }), 1);
}

TEST (AnalysisProbe, LongBlockKeepsOnlyItsLast16384Samples)
{
    auto probe = std::make_unique<AnalysisProbe>();
    std::vector<float> x (20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) i;
    probe->push (x.data(), (int) x.size(), 14, 48000.0);
    EXPECT_EQ (probe->written, 20000u);
    ASSERT_TRUE (probe->ready.load());
    // The first 3616 samples of the block are dropped, so the oldest one kept has the value 3616.
    EXPECT_EQ (probe->snapshot[0], 20000.0f - 16384.0f);
    EXPECT_EQ (probe->snapshot[16383], 19999.0f);
}

TEST (TransferAnalyser, SilenceZeroesColumnsAndKeepsTheRatio)
{
    auto t = std::make_unique<TransferAnalyser>();
    t->prepare (48000.0);
    EXPECT_EQ (t->window, 225);
    std::vector<float> x (225, 0.5f), y (225, 0.25f);
    for (int k = 0; k < 40; ++k)
        t->push (x.data(), y.data(), 225);
    EXPECT_NEAR (t->ratio, 2.0f, 1e-4);
    // Forty windows fill columns 0 to 39; the ratio is input over output, 0.5 / 0.25 = 2, and 0.25
    // * 2 gives 0.5.
    EXPECT_NEAR (t->outMax[39], 0.5f, 1e-4);   // output scaled to the input's level

    std::fill (x.begin(), x.end(), 0.0f);
    std::fill (y.begin(), y.end(), 0.0f);
    const float smoothed = t->smoothIn;
    const auto updates = t->updates.load();
    t->push (x.data(), y.data(), 225);
    EXPECT_EQ (t->inMax[40], 0.0f);
    // The silent window still enters the smoothing as a zero, leaving only the decayed old level,
    // while the ratio holds its last value.
    EXPECT_FLOAT_EQ (t->smoothIn, smoothed * t->smoothing);
    EXPECT_NEAR (t->ratio, 2.0f, 1e-4);
    EXPECT_EQ (t->updates.load(), updates + 1);
}
