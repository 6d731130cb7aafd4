// Phaser: sweep range, the feedback limit at full mix, the four/six stage cross-fade, stability,
// and the stage's switch fade.
#include "dsp/effects/Phaser.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::Phaser;
using veldra::dsp::PhaserStage;

TEST (FxPhaser, SweepCentreAndRangeFollowTheDepth)
{
    struct Case
    {
        double rate;
        float depth;
        double lfo, expectedHz;
    };
    // At depth 0 the centre is the geometric mean of the ends, √(200 · 2500) ≈ 707.1 Hz. At full
    // depth an LFO value of ±1 reaches the ends themselves.
    const Case cases[] = {
        { 48000.0, 0.0f, 1.0, 707.1067811865476 }, { 48000.0, 1.0f, 1.0, 2500.0 }, { 48000.0, 1.0f, -1.0, 200.0 },
        { 8000.0, 1.0f, 1.0, 2500.0 },             // still below 0.45 · 8 kHz = 3600 Hz
        { 4000.0, 1.0f, 1.0, 1800.0 },             // held at 0.45 · fs
    };
    for (const Case& c : cases)
    {
        Phaser p;
        // The settings are positional: mix, rate in Hz, depth, feedback, stage count.
        p.prepare (c.rate, { 1.0f, 0.5f, c.depth, 0.0f, 4 });
        EXPECT_NEAR (p.centreHz (c.lfo), c.expectedHz, 1e-6 * c.expectedHz) << c.rate << " " << c.depth;
    }
}

TEST (FxPhaser, FullMixHoldsTheFeedbackAtOneThird)
{
    struct Case
    {
        float mix, feedback;
        double effective;
    };
    // The limit depends on the mix: feedback 0.5 is cut to 1/3 at full mix but kept at mix 0.5. A
    // value already below the limit, 0.2, passes unchanged, and an excessive 3.0 ends at the same
    // 1/3.
    for (const Case c : { Case { 1.0f, 0.5f, 1.0 / 3.0 }, Case { 0.5f, 0.5f, 0.5 }, Case { 1.0f, 0.2f, 0.2 }, Case { 1.0f, 3.0f, 1.0 / 3.0 } })
    {
        Phaser p;
        p.prepare (48000.0, { c.mix, 0.5f, 1.0f, c.feedback, 4 });
        EXPECT_NEAR (p.effectiveFeedback(), c.effective, 1e-7) << c.mix << " " << c.feedback;
    }
}

TEST (FxPhaser, StageCountCrossFadesAndTheLoopStaysBounded)
{
    Phaser p;
    const Phaser::Settings four { 1.0f, 5.0f, 1.0f, 0.5f, 4 }, six { 1.0f, 5.0f, 1.0f, 0.5f, 6 };
    p.prepare (48000.0, four);
    std::vector<float> l (960), r (960);
    unsigned seed = 1;
    auto noise = [&]
    {
        for (size_t i = 0; i < l.size(); ++i)
        {
            // Unsigned arithmetic wraps, and the upper 24 bits fit a float exactly, so the noise
            // lies in [-0.5, 0.5). The seed carries over between calls, giving each block new
            // noise.
            seed = seed * 1664525u + 1013904223u;
            l[i] = r[i] = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        }
    };
    noise();
    float* ch[2] = { l.data(), r.data() };
    // Passing settings that differ from the prepared ones starts the glide. The 960 samples are 20
    // ms, one time constant, so the blend from 0 (four stages) towards 1 (six) has reached about
    // 0.632.
    p.process (ch, 2, 960, six);
    EXPECT_NEAR (p.stagesNow(), 1.0 - std::exp (-1.0), 1e-3);   // 20 ms glide, not a jump
    float peak = 0.0f;
    for (int b = 0; b < 50; ++b)
    {
        noise();
        p.process (ch, 2, 960, six);
        for (float v : l)
            peak = std::max (peak, std::fabs (v));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 4.0f);   // ±0.5 noise through a loop gain of at most 1/3
}

TEST (FxPhaser, StageFadesOutIn15msThenLeavesTheAudioAndRestartsAtPhaseZero)
{
    PhaserStage stage;
    const Phaser::Settings s { 0.8f, 2.0f, 1.0f, 0.3f, 4 };
    ASSERT_TRUE (stage.prepare (48000.0, 512, 2, true, s));
    std::vector<float> x (512, 0.25f);
    float* ch[1] = { x.data() };
    stage.process (ch, 1, 512, true, s);
    EXPECT_GT (stage.phaser().lfoPhase(), 0.0);
    stage.process (ch, 1, 512, false, s);
    // One block covers only 512 of the 720 fade samples, so a second is needed to reach exactly
    // zero.
    stage.process (ch, 1, 512, false, s);
    EXPECT_EQ (stage.switchGain(), 0.0f);   // 720 samples of fade
    std::fill (x.begin(), x.end(), 0.25f);
    const auto in = x;
    {
        // The guard starts after the reference copy, which allocates, and its scope ends before
        // the comparison.
        quen::test::RealtimeGuard guard;
        stage.process (ch, 1, 512, false, s);
        EXPECT_EQ (guard.allocations(), 0);
    }
    EXPECT_EQ (x, in);
    stage.process (ch, 1, 1, true, s);
    // A single sample at 2 Hz moves the phase by 2/48000 of a cycle. Had the old phase been kept,
    // the first block alone would have left it at about 0.021.
    EXPECT_NEAR (stage.phaser().lfoPhase(), 2.0 / 48000.0, 1e-9);   // restarted from 0
}

TEST (FxPhaser, NonFiniteSettingsTakeTheirFallbacks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Phaser p;
    const Phaser::Settings bad { nan, nan, nan, nan, 4 };
    p.prepare (48000.0, bad);   // rate 0.05 Hz, mix, depth and feedback 0
    EXPECT_EQ (p.depthNowValue(), 0.0);
    EXPECT_EQ (p.effectiveFeedback(), 0.0);
    std::vector<float> x (4800, 0.1f);
    const auto in = x;
    float* ch[1] = { x.data() };
    for (int b = 0; b < 10; ++b)
        p.process (ch, 1, 4800, bad);
    // The phase is counted in cycles and keeps advancing even though mix 0 makes the effect
    // inaudible.
    EXPECT_NEAR (p.lfoPhase(), 0.05, 1e-9);   // one second at 0.05 Hz
    EXPECT_EQ (x, in);                        // mix 0 passes the input
}

TEST (FxPhaser, UnpreparedLeavesTheSignalAndNaNInputDoesNotPoisonTheLoop)
{
    const Phaser::Settings s { 1.0f, 1.0f, 1.0f, 0.5f, 6 };
    std::vector<float> x (256, 0.2f);
    const auto in = x;
    float* ch[1] = { x.data() };
    Phaser unprepared;
    // Without prepare, process must return with the buffer untouched; the same buffer then serves
    // as input for the second half.
    unprepared.process (ch, 1, 256, s);
    EXPECT_EQ (x, in);

    Phaser p;
    p.prepare (48000.0, s);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    p.process (ch, 1, 256, s);
    // Sample 10 itself is exempt. What matters is that the NaN does not stay in the feedback path,
    // where it would turn every later output into NaN.
    for (int i = 11; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (x[static_cast<size_t> (i)])) << i;
}
