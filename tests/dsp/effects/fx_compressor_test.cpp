// Compressor: static curves against the knee formula, the "Auto" release midpoint, the frozen
// make-up below −50 dBFS, the start-up fade, path cross-fade, history and idle behaviour.
#include "dsp/effects/Compressor.h"
#include "dsp/effects/CompressorHistory.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::Compressor;
using veldra::dsp::CompressorHistory;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 480;

// The static reduction of the 8 dB soft knee, written from the curve's definition.
double kneeReductionDb (double levelDb, double thresholdDb, double ratio)
{
    const double x = levelDb - thresholdDb;
    double over = 0.0;
    if (x >= 4.0)
        over = x;
    else if (x > -4.0)
        over = (x + 4.0) * (x + 4.0) / 16.0;
    return -(1.0 - 1.0 / ratio) * over;
}

struct Rig
{
    Compressor comp;
    double phase = 0.0;
    std::vector<float> buffer = std::vector<float> (block);
    Rig() { EXPECT_TRUE (comp.prepare (fs, block)); }

    // Runs `seconds` of a 1 kHz sine with the given RMS level.
    void run (double rmsDb, double seconds, int character, float threshold, float ratio, int release = Compressor::releaseFast,
              float mix = 1.0f)
    {
        const double amp = std::sqrt (2.0) * std::pow (10.0, rmsDb / 20.0);
        for (int b = 0; b < static_cast<int> (seconds * fs / block); ++b)
        {
            for (auto& v : buffer)
            {
                v = static_cast<float> (amp * std::sin (phase));
                phase += 2.0 * M_PI * 1000.0 / fs;
            }
            comp.process (buffer.data(), block, {}, 1, release, mix, threshold, ratio, character);
        }
    }
};
} // namespace

TEST (FxCompressor, StaticReductionFollowsTheKneeWithinATenthOfADecibel)
{
    struct Case
    {
        int character;
        double levelDb;
        float threshold, ratio;
    };
    // Smooth: the RMS clean path across the knee. Opto: feedback on the mean square, which settles
    // on the same feed-forward curve outside the knee.
    const Case cases[] = {
        { Compressor::smooth, -30.0, -24.0f, 4.0f },  { Compressor::smooth, -26.0, -24.0f, 4.0f },
        { Compressor::smooth, -24.0, -24.0f, 4.0f },  { Compressor::smooth, -21.0, -24.0f, 4.0f },
        { Compressor::smooth, -10.0, -24.0f, 4.0f },  { Compressor::smooth, -6.0, -30.0f, 10.0f },
        { Compressor::opto, -10.0, -24.0f, 4.0f },    { Compressor::opto, -6.0, -48.0f, 10.0f },
        { Compressor::opto, -20.0, -30.0f, 2.0f },
    };
    for (const Case& c : cases)
    {
        Rig r;
        r.run (c.levelDb, 3.0, c.character, c.threshold, c.ratio);
        EXPECT_NEAR (r.comp.lastReduction(), kneeReductionDb (c.levelDb, c.threshold, c.ratio), 0.1)
            << "character " << c.character << " at " << c.levelDb << " dB";
    }
}

TEST (FxCompressor, NonFiniteThresholdAndRatioKeepThePreviousValues)
{
    Rig a, b;
    a.run (-10.0, 1.0, Compressor::smooth, -30.0f, 4.0f);
    b.run (-10.0, 1.0, Compressor::smooth, -30.0f, 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    a.run (-10.0, 1.0, Compressor::smooth, nan, std::numeric_limits<float>::infinity());
    b.run (-10.0, 1.0, Compressor::smooth, -30.0f, 4.0f);
    EXPECT_EQ (a.comp.lastReduction(), b.comp.lastReduction());
    EXPECT_EQ (a.buffer, b.buffer);
}

TEST (FxCompressor, AutoReleaseSitsHalfwayAtThreeDecibelsOfReduction)
{
    Rig r;
    // Ratio 4 at the top of the knee: 4 dB over gives 3 dB of reduction.
    r.run (-20.0, 4.0, Compressor::smooth, -24.0f, 4.0f, Compressor::releaseAuto);
    EXPECT_NEAR (r.comp.averageReductionDb(), 3.0, 0.1);
    const double release = Compressor::releaseMs (Compressor::smooth, Compressor::releaseAuto, r.comp.averageReductionDb());
    EXPECT_NEAR (release, 240.0, 6.0);   // half-way between 80 and 400 ms
}

TEST (FxCompressor, MakeUpHoldsOnceTheSignalIsBelowMinus50dBFS)
{
    Rig r;
    r.run (-6.0, 3.0, Compressor::smooth, -30.0f, 4.0f);
    ASSERT_GT (r.comp.makeUpDb(), 10.0);
    // The 150 ms peak hold of the −3 dBFS peaks falls below −50 dBFS after about 0.8 s …
    r.run (-65.0, 1.5, Compressor::smooth, -30.0f, 4.0f);
    const double held = r.comp.makeUpDb();
    EXPECT_GT (held, 1.0);
    // … and from then on the make-up stays put instead of decaying to 0 with its 400 ms average.
    r.run (-65.0, 2.0, Compressor::smooth, -30.0f, 4.0f);
    EXPECT_NEAR (r.comp.makeUpDb(), held, 0.05);
}

TEST (FxCompressor, WetFadesInAfterTheStartDelayFollowingAReset)
{
    Rig r;
    std::vector<float> x (block), in;
    double phase = 0.0;
    int firstChanged = -1;
    // Smooth, attack "Med" (15 ms): the wet signal starts after 3·15 + 30 = 75 ms = 3600 samples.
    for (int b = 0; b < 20; ++b)
    {
        for (auto& v : x)
        {
            v = 0.5f * static_cast<float> (std::sin (phase));
            phase += 2.0 * M_PI * 200.0 / fs;
        }
        in = x;
        r.comp.process (x.data(), block, {}, 1, 1, 1.0f, -30.0f, 4.0f, Compressor::smooth);
        for (int i = 0; i < block; ++i)
            if (x[static_cast<size_t> (i)] != in[static_cast<size_t> (i)] && firstChanged < 0)
                firstChanged = b * block + i;
    }
    EXPECT_GE (firstChanged, 3600);
    EXPECT_LE (firstChanged, 3602);
}

TEST (FxCompressor, ZeroAmountPassesTheBufferUntouched)
{
    Rig r;
    std::vector<float> x (block);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (0.01 * static_cast<double> (i)));
    const auto in = x;
    for (int b = 0; b < 10; ++b)
        r.comp.process (x.data(), block, {}, 2, 0, 0.0f, -48.0f, 10.0f, Compressor::fet);
    EXPECT_EQ (x, in);
    EXPECT_EQ (r.comp.lastReduction(), 0.0f);
    EXPECT_FALSE (r.comp.isActive());

    // A compressor that reaches 0 after running resets and then passes bit for bit.
    r.run (-6.0, 0.5, Compressor::opto, -30.0f, 4.0f);
    r.run (-6.0, 0.1, Compressor::opto, -30.0f, 4.0f, Compressor::releaseFast, 0.0f);
    x = in;
    r.comp.process (x.data(), block, {}, 2, 0, 0.0f, -48.0f, 10.0f, Compressor::opto);
    EXPECT_EQ (x, in);
    EXPECT_FALSE (r.comp.isActive());
}

TEST (FxCompressor, ChangingFamilyCrossFadesWithoutAStepInTheReduction)
{
    Rig r;
    r.comp.setHistoryWanted (true);
    r.run (-6.0, 2.0, Compressor::smooth, -30.0f, 4.0f);
    const float before = r.comp.handOver().reduction[block - 1];
    r.run (-6.0, static_cast<double> (block) / fs, Compressor::fet, -30.0f, 4.0f);
    const float* trace = r.comp.handOver().reduction;   // re-read after every block
    EXPECT_NEAR (trace[0], before, 0.3);
    for (int i = 1; i < block; ++i)
        EXPECT_NEAR (trace[i], trace[i - 1], 0.3) << i;
    EXPECT_LT (r.comp.pathMixNow(), 1.0);
    r.run (-6.0, 0.015, Compressor::fet, -30.0f, 4.0f);
    EXPECT_EQ (r.comp.pathMixNow(), 1.0);   // 15 ms later the character path alone is heard

    // Back to the clean family: the clean path takes up from the character path's reduction.
    r.run (-6.0, 1.0, Compressor::fet, -30.0f, 4.0f);
    const float fetReduction = r.comp.handOver().reduction[block - 1];
    r.run (-6.0, static_cast<double> (block) / fs, Compressor::smooth, -30.0f, 4.0f);
    trace = r.comp.handOver().reduction;
    EXPECT_NEAR (trace[0], fetReduction, 0.3);
    for (int i = 1; i < block; ++i)
        EXPECT_NEAR (trace[i], trace[i - 1], 0.3) << i;
}

TEST (FxCompressor, HistoryWritesEntriesAndSkipsLongSilence)
{
    Rig r;
    CompressorHistory history;
    history.prepare (fs);
    r.comp.setHistoryWanted (true);
    for (int b = 0; b < 100; ++b)   // 1 s of signal: one entry per 5 ms
    {
        r.run (-6.0, static_cast<double> (block) / fs, Compressor::smooth, -30.0f, 4.0f);
        history.record (r.comp.handOver());
    }
    EXPECT_NEAR (static_cast<double> (history.publishedCount()), 201.0, 1.0);
    CompressorHistory::Entry first, later;
    ASSERT_TRUE (history.readEntry (0, first));
    ASSERT_TRUE (history.readEntry (150, later));
    EXPECT_FALSE (first.continued);
    EXPECT_TRUE (later.continued);
    EXPECT_LT (later.reductionMinDb, -10.0f);

    const auto count = history.publishedCount();
    for (int b = 0; b < 100; ++b)
    {
        r.run (-200.0, static_cast<double> (block) / fs, Compressor::smooth, -30.0f, 4.0f, Compressor::releaseFast, 0.0001f);
        history.record (r.comp.handOver());
    }
    EXPECT_LT (history.publishedCount(), count + 200);   // silent intervals stop after 41
}

TEST (FxCompressor, ProcessNeverAllocatesOrLocks)
{
    Rig r;
    Compressor::SwitchFade fade { 0.0f, 1.0f, true, 240 };
    for (int character = 0; character < 5; ++character)
    {
        quen::test::RealtimeGuard guard;
        r.comp.process (r.buffer.data(), block, fade, 2, 0, 1.0f, -30.0f, 4.0f, character);
        r.comp.process (r.buffer.data(), block, {}, 0, 2, 0.3f, -10.0f, 8.0f, character);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
}
