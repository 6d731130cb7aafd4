// The amplifier blend through the amplifier stage: fade-in with the crossover parked, full-band
// mix, fade-out back to the plain capture, and the clean match's delay and polarity; and the
// crossover on its own against its four sections run one by one.
#include "chain/chain_fakes.h"
#include "dsp/amp/RigPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

using kestrune::rigplayer::CleanMatchTable;
using kestrune::rigplayer::RigPlayer;

namespace
{
struct BlendRig
{
    RigPlayer rp;
    static constexpr int block = 64;

    BlendRig (float dryAmount, float crossoverHz, float captureGain = 2.0f, const CleanMatchTable* table = nullptr,
              double rate = 48000.0)
    {
        rp.exchangeCleanMatch (table);
        rp.stageA = std::make_unique<chain_test::DelayCapture> (0, captureGain);
        rp.exchangeSide (0, rp.stageA.get());
        rp.blend.dryAmount.store (dryAmount);
        rp.blend.crossoverHz.store (crossoverHz);
        EXPECT_TRUE (rp.prepare (rate, block, 1));
        rp.setWanted (1, 0, 0.0f);
        rp.postInstall (0, 1, 0, 0);
        for (int k = 0; k < 4; ++k)   // capture level up to 1
            run (0.0f);
    }

    // Silence past the 10 ms crossfade to the table's delay, then a unit impulse and `blocks`
    // more blocks: the stage's response, from the impulse on.
    std::vector<float> impulseResponse (int blocks)
    {
        for (int k = 0; k < 10; ++k)
            run (0.0f);
        std::vector<float> out = run (0.0f, 0);
        for (int k = 0; k < blocks; ++k)
        {
            const auto b = run (0.0f);
            out.insert (out.end(), b.begin(), b.end());
        }
        return out;
    }

    std::vector<float> run (float value, int impulseAt = -1)
    {
        std::vector<float> x ((size_t) block, impulseAt >= 0 ? 0.0f : value);
        if (impulseAt >= 0 && impulseAt < block)
            x[(size_t) impulseAt] = 1.0f;
        float* ch[1] = { x.data() };
        rp.process (ch, 1, block);
        return x;
    }
};
} // namespace

TEST (AmpBlend, FullBandMixesWetAndDryShares)
{
    BlendRig rig (0.25f, 20000.0f);
    ASSERT_TRUE (rig.rp.blend.isActive());
    for (float v : rig.run (0.5f))
        ASSERT_NEAR (v, 0.75f * 2.0f * 0.5f + 0.25f * 0.5f, 1e-6);
}

TEST (AmpBlend, ZeroDryAmountFadesOutToThePlainCaptureAndSwitchesOff)
{
    BlendRig rig (0.5f, 20000.0f);
    rig.rp.blend.dryAmount.store (0.0f);
    int blocks = 0;
    while (rig.rp.blend.isActive() && blocks < 2000)
    {
        rig.run (0.3f);
        ++blocks;
    }
    EXPECT_FALSE (rig.rp.blend.isActive());
    for (float v : rig.run (0.3f))
        ASSERT_EQ (v, 0.6f);
}

TEST (AmpBlend, FadeInHoldsTheCrossoverAtOneHertzUntilTheGainReaches95Percent)
{
    BlendRig rig (0.0f, 150.0f);
    ASSERT_FALSE (rig.rp.blend.isActive());
    rig.rp.blend.dryAmount.store (0.5f);
    int samples = 0;
    while (rig.rp.blend.currentGain() < 0.95f && samples < 48000)
    {
        rig.run (0.1f);
        samples += BlendRig::block;
        EXPECT_EQ (rig.rp.blend.currentHzValue(), 1.0f) << "after " << samples;
    }
    // Three 10 ms time constants.
    EXPECT_NEAR (samples, 1440, 2 * BlendRig::block);
    for (int k = 0; k < 200; ++k)
        rig.run (0.1f);
    EXPECT_NEAR (rig.rp.blend.currentHzValue(), 150.0f, 0.5f);
}

TEST (AmpBlend, CleanMatchDelaysAndInvertsTheCleanSignal)
{
    struct Case { std::int32_t delay; std::uint8_t polarity; std::uint64_t key; int expectAt; float expectSign; };
    const Case cases[] = {
        { 300, 0, 1, 300, 1.0f },
        { 300, 1, 1, 300, -1.0f },
        { 300, 0, 5, 0, 1.0f },   // a key beyond the table: undelayed, not inverted
    };
    for (const auto& c : cases)
    {
        const std::int32_t delays[1] = { c.delay };
        const std::uint8_t polarity[1] = { c.polarity };
        const float allpass[1][2] = { { 1.0f, 1.0f } };
        const CleanMatchTable table { 1, delays, polarity, allpass };
        BlendRig rig (1.0f, 20000.0f, 0.0f, &table);   // all clean, no capture
        if (c.key != 1)
        {
            rig.rp.setWanted (c.key, 0, 0.0f);
            rig.rp.postInstall (0, c.key, 0, 0);
        }
        const auto out = rig.impulseResponse (6);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], (int) i == c.expectAt ? c.expectSign : 0.0f, 1e-6) << "delay " << c.delay << " sample " << i;
        rig.rp.exchangeCleanMatch (nullptr);
    }
}

// A delay between samples: the clean path is an all-pass whose group delay is the table's delay
// plus its fraction, within 0.05 samples up to 8 kHz at 44.1 kHz (0.005 up to 1 kHz), at unit
// magnitude.
TEST (AmpBlend, AFractionalCleanDelayLandsBetweenTheSamples)
{
    const std::int32_t delays[1] = { 100 };
    const std::uint8_t polarity[1] = { 0 };
    const float allpass[1][2] = { { 1.0f, 1.0f } };
    for (const float fraction : { 1.5f, 1.8625f, 2.43125f })
    {
        const float fractions[1] = { fraction };
        const CleanMatchTable table { 1, delays, polarity, allpass, fractions };
        BlendRig rig (1.0f, 20000.0f, 0.0f, &table, 44100.0);
        const auto out = rig.impulseResponse (40);
        for (const double hz : { 100.0, 1000.0, 5000.0, 8000.0 })
        {
            std::complex<double> h = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                h += (double) out[i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) i / 44100.0);
            const double w = 2.0 * std::numbers::pi * hz / 44100.0;
            // Unwrap against the expected delay: the phase left over is the delay's error.
            const double expected = 100.0 + fraction;
            const double error = std::remainder (-std::arg (h) - w * expected, 2.0 * std::numbers::pi) / w;
            EXPECT_NEAR (std::abs (h), 1.0, 1e-4) << fraction << " at " << hz;
            EXPECT_LT (std::abs (error), hz <= 1000.0 ? 0.005 : 0.05) << fraction << " at " << hz << " Hz: samples off";
        }
    }
}

// The crossover runs its two section chains side by side; it must give what the four sections
// give run one after another (low-pass twice on the mix, high-pass twice on the capture, float
// states), bit for bit, over pieces that carry the states across calls.
TEST (AmpBlend, CrossoverMatchesItsFourSectionsRunOneByOne)
{
    constexpr double fs = 48000.0;
    constexpr int n = 64;
    kestrune::rigplayer::AmpBlend blend;
    blend.prepare (n, 1, fs);
    blend.crossoverHz.store (300.0f);
    blend.dryAmount.store (0.4f);
    blend.design();

    struct Section
    {
        double a1, a2, a3, m0, m1, m2;
        float s1 = 0.0f, s2 = 0.0f;
        double step (double x)
        {
            const double d = x - s2;
            const double bp = a1 * s1 + a2 * d;
            const double lp = s2 + a2 * s1 + a3 * d;
            s1 = (float) (2.0 * bp - s1);
            s2 = (float) (2.0 * lp - s2);
            return m0 * x + m1 * bp + m2 * lp;
        }
    };
    const double g = std::tan (std::numbers::pi * 300.0 / fs);
    const double a1 = 1.0 / (1.0 + g * (g + std::numbers::sqrt2)), a2 = g * a1, a3 = g * a2;
    Section low[2] = { { a1, a2, a3, 0.0, 0.0, 1.0 }, { a1, a2, a3, 0.0, 0.0, 1.0 } };
    Section high[2] = { { a1, a2, a3, 1.0, -std::numbers::sqrt2, -1.0 }, { a1, a2, a3, 1.0, -std::numbers::sqrt2, -1.0 } };

    std::vector<float> out ((size_t) n);
    for (int piece = 0; piece < 4; ++piece)
    {
        float* clean = blend.cleanOut (0);
        for (int i = 0; i < n; ++i)
        {
            const int k = piece * n + i;
            out[(size_t) i] = 0.5f * std::sin (0.05f * (float) k) + 0.2f * std::sin (0.9f * (float) k);
            clean[i] = 0.4f * std::sin (0.02f * (float) k + 1.0f);
        }
        std::vector<float> want ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double mixed = (double) 0.6f * out[(size_t) i] + (double) 0.4f * clean[i];
            want[(size_t) i] = (float) (low[1].step (low[0].step (mixed)) + high[1].step (high[0].step (out[(size_t) i])));
        }
        float* ch[1] = { out.data() };
        blend.crossoverMix (ch, 1, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (out[(size_t) i], want[(size_t) i]) << "piece " << piece << ", sample " << i;
    }
}
