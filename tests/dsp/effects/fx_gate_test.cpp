// Noise gate: hold and fall timing, reopen time, threshold fallback, decay table, hysteresis,
// switch fade, refused calls and the no-audio path.
#include "dsp/effects/NoiseGate.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::NoiseGate;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 4096;

// A detector that follows |x| at once and passes DC, so each sample's level is known exactly.
NoiseGate::Settings instantDetector()
{
    NoiseGate::Settings s;
    s.attackMs = 0.0f;
    s.releaseMs = 0.0f;
    s.sidechainHz = 0.0f;
    return s;
}

struct Gate
{
    NoiseGate gate;
    explicit Gate (const NoiseGate::Settings& s = {})
    {
        gate.setup (s);
        EXPECT_TRUE (gate.prepare (fs, 1, block));
    }
    // Runs `n` samples of a constant level through the gate and returns its gain curve.
    std::vector<float> run (float level, int n, bool on = true, float thresholdDb = -50.0f)
    {
        std::vector<float> x (static_cast<size_t> (n), level), out;
        for (int done = 0; done < n; done += block)
        {
            const int len = std::min (block, n - done);
            const float* ch[1] = { x.data() + done };
            EXPECT_EQ (gate.process (ch, 1, len, on, thresholdDb), NoiseGate::done);
            out.insert (out.end(), gate.gains(), gate.gains() + len);
        }
        return out;
    }
};
} // namespace

TEST (FxGate, HoldsOpenFor1920SamplesThenFallsByTheCloseFactor)
{
    struct Case
    {
        float closeMs;
        double fallFactor;
    };
    // "Normal" and "Metal" close times of the decay table.
    for (const Case c : { Case { NoiseGate::decayTableMs[0], 0.99784 }, Case { NoiseGate::decayTableMs[1], 0.993852 } })
    {
        auto settings = instantDetector();
        settings.closeMs = c.closeMs;
        Gate g (settings);
        g.gate.setOnImmediately (true);
        ASSERT_EQ (g.gate.holdSamples(), 1920);
        g.run (0.1f, 200);   // −20 dB: opens
        const auto tail = g.run (0.0f, 2000);
        // The 1920th sample below the close level closes the gate; the gain then falls geometrically.
        for (int i = 0; i < 1919; ++i)
            ASSERT_EQ (tail[static_cast<size_t> (i)], 1.0f) << i;
        EXPECT_NEAR (tail[1919], c.fallFactor, 5e-6) << c.closeMs;
        EXPECT_NEAR (tail[1920] / tail[1919], c.fallFactor, 5e-6);
    }
}

TEST (FxGate, ReopensWithin15SamplesAtDefaultSettings)
{
    Gate g;
    g.gate.setOnImmediately (true);
    const auto closed = g.run (0.0f, 48000);
    EXPECT_NEAR (closed.back(), 3.1623e-5f, 1e-7f);   // −90 dB, within the curve's float rounding
    // A 1 kHz tone at −6 dBFS.
    std::vector<float> x (64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (i + 1) / fs));
    const float* ch[1] = { x.data() };
    ASSERT_EQ (g.gate.process (ch, 1, 64, true, -50.0f), NoiseGate::done);
    int firstOpen = -1;
    for (int i = 0; i < 64 && firstOpen < 0; ++i)
        if (g.gate.gains()[i] == 1.0f)
            firstOpen = i;
    EXPECT_GE (firstOpen, 13);   // 14.4 samples of linear rise …
    EXPECT_LE (firstOpen, 15);   // … within 15 samples of the onset
}

TEST (FxGate, NonFiniteThresholdActsAsMinus50dB)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Gate a, b;
        a.gate.setOnImmediately (true);
        b.gate.setOnImmediately (true);
        for (float level : { 0.01f, 0.002f, 0.0f, 0.004f })
            EXPECT_EQ (a.run (level, 3000, true, bad), b.run (level, 3000, true, -50.0f));
    }
}

TEST (FxGate, LevelBetweenThresholdsNeitherOpensNorCloses)
{
    const float between = std::pow (10.0f, -53.0f / 20.0f);   // open −50 dB, close −56 dB
    Gate closed (instantDetector());
    closed.gate.setOnImmediately (true);
    const auto c = closed.run (between, 10000);
    EXPECT_FALSE (closed.gate.isOpen());
    EXPECT_LT (c.back(), 1.0e-4f);

    Gate open (instantDetector());
    open.gate.setOnImmediately (true);
    open.run (0.1f, 100);
    const auto o = open.run (between, 10000);   // far beyond the 1920-sample hold
    EXPECT_TRUE (open.gate.isOpen());
    EXPECT_EQ (o.back(), 1.0f);
}

TEST (FxGate, SwitchingOffAClosedGateRaisesTheGainOver25ms)
{
    Gate g;
    g.gate.setOnImmediately (true);
    g.run (0.0f, 10000);
    const auto ramp = g.run (0.0f, 1300, false);
    const float floorGain = 3.1622776e-5f;
    EXPECT_NEAR (ramp[0], (floorGain - 1.0f) * (1.0f - 1.0f / 1200.0f) + 1.0f, 1e-6f);   // not at once
    EXPECT_NEAR (ramp[599], 0.5f, 1e-3f);
    EXPECT_NEAR (ramp[1199], 1.0f, 1e-5f);
    EXPECT_EQ (ramp[1299], 1.0f);
}

TEST (FxGate, RefusedCallsLeaveStateAndZeroTheValidCount)
{
    Gate g;
    g.run (0.1f, 256);
    ASSERT_EQ (g.gate.validCount(), 256);
    const float meter = g.gate.meterGain();
    std::vector<float> x (block + 1, 0.1f);
    const float* ch[2] = { x.data(), x.data() };
    struct Call
    {
        int channels, samples;
    };
    for (const Call c : { Call { 1, 0 }, Call { 1, block + 1 }, Call { 2, 64 }, Call { -1, 64 }, Call { 1, -5 } })
    {
        g.run (0.1f, 256);
        EXPECT_NE (g.gate.process (ch, c.channels, c.samples, true, -50.0f), NoiseGate::done);
        EXPECT_EQ (g.gate.validCount(), 0) << c.channels << " " << c.samples;
        EXPECT_EQ (g.gate.meterGain(), meter);
    }
    NoiseGate unprepared;
    EXPECT_NE (unprepared.process (ch, 1, 64, true, -50.0f), NoiseGate::done);
    EXPECT_EQ (unprepared.validCount(), 0);
    EXPECT_FALSE (NoiseGate().prepare (fs, 17, block));
}

TEST (FxGate, BlockWithoutChannelsAdvancesAsSilenceAndLeavesTheCurve)
{
    Gate g (instantDetector());
    g.gate.setOnImmediately (true);
    g.run (0.1f, 128);
    const std::vector<float> before (g.gate.gains(), g.gate.gains() + 128);
    ASSERT_EQ (g.gate.process (nullptr, 0, 4000, true, -50.0f), NoiseGate::done);
    EXPECT_EQ (g.gate.validCount(), 0);
    EXPECT_FALSE (g.gate.isOpen());   // the hold ran out as if silence had been heard
    EXPECT_LT (g.gate.meterGain(), 0.1f);
    EXPECT_EQ (std::vector<float> (g.gate.gains(), g.gate.gains() + 128), before);
}

TEST (FxGate, ProcessNeverAllocatesOrLocks)
{
    Gate g;
    std::vector<float> x (block, 0.01f);
    const float* ch[2] = { x.data(), x.data() };
    NoiseGate stereo;
    ASSERT_TRUE (stereo.prepare (fs, 2, block));
    quen::test::RealtimeGuard guard;
    g.gate.process (ch, 1, block, true, -50.0f);
    stereo.process (ch, 2, block, true, -40.0f);
    stereo.process (nullptr, 0, block, false, -40.0f);
    g.gate.setup (instantDetector());
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
