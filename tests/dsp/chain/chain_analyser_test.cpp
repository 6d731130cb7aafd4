// Spectrum taps and the transfer analyser.
#include "dsp/chain/AnalyserFeeds.h"
#include "dsp/chain/AnalysisProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace veldra::dsp;

// The input is a ramp whose value is its own sample index, so a snapshot's contents show which
// samples it holds. Order 11 gives 2^11 = 2048 samples, first complete after 32 blocks of 64.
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
        // ready stays set once the test stops clearing it, so it cannot by itself tell a fresh
        // snapshot from an old one; lastSnapshotAt equals written just after the push that took
        // it.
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
    EXPECT_EQ (takenAt[0], 2048u);
    for (size_t i = 1; i < takenAt.size(); ++i)
        EXPECT_GE (takenAt[i] - takenAt[i - 1], 1600u);
    // Once the editor stops clearing ready, exactly one more snapshot is taken and then kept.
    EXPECT_EQ (std::count_if (takenAt.begin(), takenAt.end(), [] (std::uint64_t w) { return w > 100u * 64u; }), 1);
}

// Order 14 keeps 2^14 = 16384 samples, so the first 20000 - 16384 = 3616 drop out and snapshot[0]
// holds 3616. written still counts the whole push.
TEST (AnalysisProbe, LongBlockKeepsOnlyItsLast16384Samples)
{
    auto probe = std::make_unique<AnalysisProbe>();
    std::vector<float> x (20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) i;
    probe->push (x.data(), (int) x.size(), 14, 48000.0);
    EXPECT_EQ (probe->written, 20000u);
    ASSERT_TRUE (probe->ready.load());
    EXPECT_EQ (probe->snapshot[0], 20000.0f - 16384.0f);
    EXPECT_EQ (probe->snapshot[16383], 19999.0f);
}

TEST (TransferAnalyser, SilenceZeroesColumnsAndKeepsTheRatio)
{
    auto t = std::make_unique<TransferAnalyser>();
    t->prepare (48000.0);
    EXPECT_EQ (t->window, 225);
    std::vector<float> x (225, 0.5f), y (225, 0.25f);
    // A push of 225 samples fills exactly one column, so these 40 complete columns 0 to 39 and the
    // silent push below lands in column 40. The ratio is 0.5 / 0.25 = 2, which lifts the output's
    // 0.25 to 0.5.
    for (int k = 0; k < 40; ++k)
        t->push (x.data(), y.data(), 225);
    EXPECT_NEAR (t->ratio, 2.0f, 1e-4);
    EXPECT_NEAR (t->outMax[39], 0.5f, 1e-4);   // output scaled to the input's level

    std::fill (x.begin(), x.end(), 0.0f);
    std::fill (y.begin(), y.end(), 0.0f);
    const float smoothed = t->smoothIn;
    const auto updates = t->updates.load();
    t->push (x.data(), y.data(), 225);
    EXPECT_EQ (t->inMax[40], 0.0f);
    // A silent column decays the smoothed level by one step but leaves the ratio alone, so a pause
    // does not change how the output is scaled.
    EXPECT_FLOAT_EQ (t->smoothIn, smoothed * t->smoothing);
    EXPECT_NEAR (t->ratio, 2.0f, 1e-4);
    EXPECT_EQ (t->updates.load(), updates + 1);
}

// The analyser takes a column's samples at a time; blocks that start and end anywhere inside
// columns must leave every column's extremes, the sums and the ratio exactly as one sample at a
// time does (a plain per-sample copy of the column rule, loud and silent stretches).
TEST (TransferAnalyser, BlocksAcrossColumnsMatchSampleBySample)
{
    auto ours = std::make_unique<TransferAnalyser>();
    auto plain = std::make_unique<TransferAnalyser>();
    ours->prepare (48000.0);
    plain->prepare (48000.0);
    auto pushOne = [] (TransferAnalyser& t, float x, float y) {
        const auto c = (size_t) t.column;
        // The first sample sets the extremes outright, because the slot can hold values from an
        // earlier lap once column has wrapped.
        if (t.inColumn == 0)
        {
            t.inMin[c] = t.inMax[c] = x;
            t.outMin[c] = t.outMax[c] = y;
        }
        else
        {
            t.inMin[c] = std::min (t.inMin[c], x);
            t.inMax[c] = std::max (t.inMax[c], x);
            t.outMin[c] = std::min (t.outMin[c], y);
            t.outMax[c] = std::max (t.outMax[c], y);
        }
        // The cast comes first, so the square is computed in double. The sums are compared exactly
        // below, which ties both sides to the same arithmetic and order of addition.
        t.sumIn += (double) x * x;
        t.sumOut += (double) y * y;
        if (++t.inColumn < t.window)
            return;
        const auto rmsIn = (float) std::sqrt (t.sumIn / t.window), rmsOut = (float) std::sqrt (t.sumOut / t.window);
        t.sumIn = t.sumOut = 0.0;
        if (std::max (rmsIn, rmsOut) < 3.2e-4f)
        {
            t.inMin[c] = t.inMax[c] = t.outMin[c] = t.outMax[c] = 0.0f;
            t.smoothIn *= t.smoothing;
            t.smoothOut *= t.smoothing;
        }
        else
        {
            t.smoothIn = t.smoothing * t.smoothIn + (1.0f - t.smoothing) * rmsIn;
            t.smoothOut = t.smoothing * t.smoothOut + (1.0f - t.smoothing) * rmsOut;
            // When either level is close to zero the last ratio stays, which avoids dividing by
            // almost nothing.
            if (t.smoothIn > 1.0e-6f && t.smoothOut > 1.0e-6f)
                t.ratio = std::clamp (t.smoothIn / t.smoothOut, 0.05f, 20.0f);
            // The output extremes are gathered raw and scaled once, as the column closes, with a
            // ratio that already includes this column.
            t.outMin[c] *= t.ratio;
            t.outMax[c] *= t.ratio;
        }
        t.inColumn = 0;
        t.column = (t.column + 1) % std::max (1, t.columns);
    };
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    // Against a 225-sample column, a short block can stay inside one column while a 700-sample
    // block can touch five.
    std::uniform_int_distribution<int> size (1, 700);
    int k = 0;
    for (int block = 0; block < 300; ++block)
    {
        const int n = size (rng);
        // Two blocks in seven are silent in both signals, so columns can come out loud, silent or
        // mixed, depending on where the block edges fall.
        const float level = block % 7 < 2 ? 0.0f : 0.8f;
        std::vector<float> x ((size_t) n), y ((size_t) n);
        for (int i = 0; i < n; ++i, ++k)
        {
            x[(size_t) i] = level * d (rng);
            y[(size_t) i] = 0.5f * x[(size_t) i] + 0.1f * level * std::sin (0.01f * (float) k);
        }
        ours->push (x.data(), y.data(), n);
        for (int i = 0; i < n; ++i)
            pushOne (*plain, x[(size_t) i], y[(size_t) i]);
        ASSERT_EQ (ours->column, plain->column) << "block " << block;
        ASSERT_EQ (ours->inColumn, plain->inColumn);
        ASSERT_EQ (ours->sumIn, plain->sumIn);
        ASSERT_EQ (ours->sumOut, plain->sumOut);
        ASSERT_EQ (ours->ratio, plain->ratio);
    }
    for (int c = 0; c < TransferAnalyser::maxColumns; ++c)
    {
        ASSERT_EQ (ours->inMin[(size_t) c], plain->inMin[(size_t) c]) << "column " << c;
        ASSERT_EQ (ours->inMax[(size_t) c], plain->inMax[(size_t) c]) << "column " << c;
        ASSERT_EQ (ours->outMin[(size_t) c], plain->outMin[(size_t) c]) << "column " << c;
        ASSERT_EQ (ours->outMax[(size_t) c], plain->outMax[(size_t) c]) << "column " << c;
    }
}
