// Chorus: ring size, clamps, LFO phases, the smooth minimum of the delay, idle and fade-out
// behaviour, non-finite input, and the phase feed.
#include "dsp/effects/Chorus.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::Chorus;
using veldra::dsp::ChorusPhaseFeed;

namespace
{
// 10 ms at 48 kHz, and ten whole cycles of the default 1 kHz tone, so copies of one block join
// without a step.
constexpr int block = 480;

std::vector<float> tone (int n, double hz = 1000.0, double fs = 48000.0)
{
    std::vector<float> x (static_cast<size_t> (n));
    // The phase starts at 0 on each call, so two calls with the same arguments give identical
    // samples.
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = 0.3f * static_cast<float> (std::sin (2.0 * M_PI * hz * i / fs));
    return x;
}
} // namespace

TEST (FxChorus, RingIsAPowerOfTwoThatHolds35ms)
{
    struct Case
    {
        double rate;
        int ring;
    };
    // 35 ms is 1543.5, 1680, 3360 and 280 samples at these rates; the next powers of two are the
    // expected rings.
    for (const Case c : { Case { 44100.0, 2048 }, Case { 48000.0, 2048 }, Case { 96000.0, 4096 }, Case { 8000.0, 512 } })
    {
        Chorus ch;
        ASSERT_TRUE (ch.prepare (c.rate, block, 2));
        EXPECT_EQ (ch.ringLength(), c.ring) << c.rate;
        EXPECT_EQ (ch.maxDelaySamples(), c.ring - 4);
    }
    // Each refusal has one bad argument: two channels were accepted above, and so was 48 kHz.
    EXPECT_FALSE (Chorus().prepare (4000.0, block, 2));
    EXPECT_FALSE (Chorus().prepare (48000.0, block, 3));
}

TEST (FxChorus, SettingsAreClampedAndNaNKeepsThePrevious)
{
    Chorus ch;
    // Each field is out of range: the first three are held at their upper ends, the last two at
    // their lower ends.
    ch.update ({ 20.0f, 2.0f, 20.0f, 50.0f, 1.0f });
    EXPECT_EQ (ch.settings(), (Chorus::Settings { 10.0f, 1.0f, 10.0f, 100.0f, 5.0f }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fields are judged one by one: 0.3 is taken and 2000 is held at 1000, while each NaN leaves
    // the clamped value (10, not the 20 first asked for).
    ch.update ({ nan, 0.3f, nan, 2000.0f, nan });
    EXPECT_EQ (ch.settings(), (Chorus::Settings { 10.0f, 0.3f, 10.0f, 1000.0f, 5.0f }));
    EXPECT_EQ (Chorus::fromAmount (0.5f, 0.7f, 200.0f), (Chorus::Settings { 1.5f, 0.5f, 0.7f, 200.0f, 8.0f }));
}

TEST (FxChorus, TwoChannelsStartOnSineAndCosine)
{
    Chorus ch;
    ch.update (Chorus::fromAmount (1.0f, 1.0f, 200.0f));
    ASSERT_TRUE (ch.prepare (48000.0, block, 2));
    // Both channels share one rate but sit a quarter cycle apart: sin 0 = 0 and cos 0 = 1.
    EXPECT_NEAR (ch.lfo (0), 0.0, 1e-15);
    EXPECT_NEAR (ch.lfo (1), 1.0, 1e-15);
}

TEST (FxChorus, TheShortestDelayStaysNearOneMillisecondAtAnyDepth)
{
    Chorus ch;
    // Unlimited, this depth would put the shortest delay at 384 − 480 = −96 samples, ahead of the
    // input.
    ch.update ({ 10.0f, 1.0f, 0.7f, 200.0f, 8.0f });
    ASSERT_TRUE (ch.prepare (48000.0, block, 1));
    // Depth 480 samples over an 8 ms (384-sample) base: the smooth minimum gives 384 − 48.
    const double depth = ch.effectiveDepth();
    EXPECT_NEAR (384.0 - depth, 48.0, 0.5);
    ch.update ({ 0.5f, 1.0f, 0.7f, 200.0f, 8.0f });
    ASSERT_TRUE (ch.prepare (48000.0, block, 1));
    EXPECT_NEAR (ch.effectiveDepth(), 24.0, 0.01);   // far from the limit: the depth itself
}

TEST (FxChorus, ZeroAmountIsBitExactAndSwitchingOffGoesIdleMidBlock)
{
    Chorus idle;   // the prepare step applies the present settings first, as the chain does
    idle.update (Chorus::fromAmount (0.0f, 0.7f, 200.0f));
    ASSERT_TRUE (idle.prepare (48000.0, 4800, 2));
    auto l = tone (4800), r = tone (4800, 300.0);
    const auto l0 = l, r0 = r;
    float* chans[2] = { l.data(), r.data() };
    EXPECT_TRUE (idle.process (chans, 2, 4800));
    EXPECT_EQ (l, l0);
    EXPECT_EQ (r, r0);
    EXPECT_TRUE (idle.resetPending());

    Chorus on;
    // Prepared before the amount is raised, unlike the idle case, so the effect is switched on and
    // later off while running.
    ASSERT_TRUE (on.prepare (48000.0, 4800, 1));
    on.update (Chorus::fromAmount (1.0f, 0.7f, 200.0f));
    float* mono[1] = { l.data() };
    for (int b = 0; b < 5; ++b)
    {
        // process works in place, so the dry tone must be restored before each block or the effect
        // would be fed its own output.
        std::copy (l0.begin(), l0.end(), l.begin());
        on.process (mono, 1, 4800);
    }
    EXPECT_NE (l, l0);
    on.update (Chorus::fromAmount (0.0f, 0.7f, 200.0f));
    std::copy (l0.begin(), l0.end(), l.begin());
    on.process (mono, 1, 4800);
    // The mix ramps to 0 over 20 ms (960 samples); the rest of the block is dry.
    for (int i = 960; i < 4800; ++i)
        ASSERT_EQ (l[static_cast<size_t> (i)], l0[static_cast<size_t> (i)]) << i;
    // Sample 100 lies inside the ramp, so a difference here shows a fade and not a hard cut.
    EXPECT_NE (l[100], l0[100]);
    EXPECT_TRUE (on.resetPending());
}

TEST (FxChorus, NaNInputPassesAndDoesNotPoisonTheRing)
{
    Chorus ch;
    ch.update (Chorus::fromAmount (1.0f, 2.0f, 150.0f));
    ASSERT_TRUE (ch.prepare (48000.0, block, 1));
    auto x = tone (block);
    x[50] = std::numeric_limits<float>::quiet_NaN();
    float* c[1] = { x.data() };
    ch.process (c, 1, block);
    EXPECT_TRUE (std::isnan (x[50]));
    // 4800 samples pass through a 2048-sample ring, so each slot is written and read again at
    // least once; a stored NaN would surface.
    for (int b = 0; b < 10; ++b)
    {
        const auto t = tone (block);
        std::copy (t.begin(), t.end(), x.begin());
        ch.process (c, 1, block);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (FxChorus, PhaseFeedFollowsTheRateAndPublishesEvery5ms)
{
    ChorusPhaseFeed feed;
    feed.prepare (48000.0, 1.0f);
    EXPECT_EQ (feed.period(), 240);
    // The third argument is false here, so the phase moves on but nothing is published.
    feed.advance (false, 24000, false, 1.0f, 1.0f);   // half a second at 1 Hz
    EXPECT_NEAR (feed.phase(), 0.5, 1e-9);
    EXPECT_EQ (feed.count(), 0u);
    // 480 samples hold two periods of 240, hence two reports. The second is taken at the block's
    // end: 0.5 + 480 / 48000 = 0.51.
    feed.advance (false, 480, true, 1.0f, 1.0f);
    ASSERT_EQ (feed.count(), 2u);
    ChorusPhaseFeed::Report a, b;
    ASSERT_TRUE (feed.readEntry (0, a));
    ASSERT_TRUE (feed.readEntry (1, b));
    // Nothing was published before the first report, so it has no predecessor to join on to.
    EXPECT_FALSE (a.continuous);
    EXPECT_TRUE (b.continuous);
    EXPECT_NEAR (b.phase, 0.51f, 1e-6f);
    feed.advance (true, 480, false, 0.5f, 1.0f);   // the chorus restarted: so does the feed
    // 480 samples at 1 Hz counted from 0; without the restart the phase would be 0.52.
    EXPECT_NEAR (feed.phase(), 0.01, 1e-9);
}

TEST (FxChorus, ProcessNeverAllocatesOrLocks)
{
    Chorus ch;
    ASSERT_TRUE (ch.prepare (48000.0, block, 2));
    auto l = tone (block), r = tone (block);
    float* c[2] = { l.data(), r.data() };
    // Created after the vectors and prepare, whose allocations are allowed and must not be
    // counted.
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 10; ++b)
    {
        // The amount cycles through 0, 0.1, 0.2 and 0.3, so switching off and on again is covered
        // as well.
        ch.update (Chorus::fromAmount (0.1f * static_cast<float> (b % 4), 0.5f + static_cast<float> (b), 100.0f + 50.0f * static_cast<float> (b)));
        ch.process (c, b % 3 == 0 ? 1 : 2, block);
        // A call with no channels must not touch the null pointer.
        ch.process (nullptr, 0, block);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
