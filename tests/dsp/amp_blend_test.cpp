// The amplifier blend through the amplifier stage: fade-in with the crossover parked, full-band
// mix, fade-out back to the plain capture, and the clean match's delay and polarity.
#include "chain_fakes.h"
#include "dsp/RigPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using kestrune::rigplayer::CleanMatchTable;
using kestrune::rigplayer::RigPlayer;

namespace
{
// Runs a RigPlayer with one fake capture on side 0 over mono blocks of 64 samples and reads the
// blend from what comes out. The constructor plays four silent blocks first, so a test starts with
// the capture at full level and then changes the dry amount or sends an impulse through run.
// Constant input shows the shares of capture and clean sound, while an impulse shows delay and
// sign.
struct BlendRig
{
    RigPlayer rp;
    static constexpr int block = 64;

    BlendRig (float dryAmount, float crossoverHz, float captureGain = 2.0f, const CleanMatchTable* table = nullptr)
    {
        rp.exchangeCleanMatch (table);
        rp.stageA = std::make_unique<chain_test::DelayCapture> (0, captureGain);
        rp.exchangeSide (0, rp.stageA.get());
        rp.blend.dryAmount.store (dryAmount);
        rp.blend.crossoverHz.store (crossoverHz);
        EXPECT_TRUE (rp.prepare (48000.0, block, 1));
        rp.setWanted (1, 0, 0.0f);
        rp.postInstall (0, 1, 0, 0);
        for (int k = 0; k < 4; ++k)   // capture level up to 1
            run (0.0f);
    }

    std::vector<float> run (float value, int impulseAt = -1)
    {
        std::vector<float> x ((size_t) block, impulseAt >= 0 ? 0.0f : value);
        // An index at or past the block length writes nothing, so the block stays silent.
        if (impulseAt >= 0 && impulseAt < block)
            x[(size_t) impulseAt] = 1.0f;
        float* ch[1] = { x.data() };
        rp.process (ch, 1, block);
        return x;
    }
};
} // namespace

// With gain 2 and input 0.5 the capture gives 0.75 * 1.0 = 0.75 and the clean signal 0.25 * 0.5 =
// 0.125, so each sample is close to 0.875.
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
    // The limit of 2000 blocks keeps a blend that stays active from hanging the test; the check
    // below then fails.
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
    // currentGain is the fade, not the dry share: it reaches 0.95 although the dry amount is 0.5.
    // An exponential fade covers 1 - e^-3, about 95 percent, in three time constants, here 3 * 480
    // = 1440 samples.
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
        // The table holds pointers to the arrays above, and rig is declared after them so that it
        // is destroyed first.
        const CleanMatchTable table { 1, delays, polarity, allpass };
        BlendRig rig (1.0f, 20000.0f, 0.0f, &table);   // all clean, no capture
        if (c.key != 1)
        {
            rig.rp.setWanted (c.key, 0, 0.0f);
            rig.rp.postInstall (0, c.key, 0, 0);
        }
        // Ten blocks are 640 samples, and the crossfade takes 480 at 48 kHz.
        for (int k = 0; k < 10; ++k)   // past the 10 ms crossfade to the table's delay
            rig.run (0.0f);
        std::vector<float> out;
        auto first = rig.run (0.0f, 0);
        out.insert (out.end(), first.begin(), first.end());
        // Seven blocks give 448 samples, enough to see an impulse 300 samples late.
        for (int k = 0; k < 6; ++k)
        {
            auto b = rig.run (0.0f);
            out.insert (out.end(), b.begin(), b.end());
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], (int) i == c.expectAt ? c.expectSign : 0.0f, 1e-6) << "delay " << c.delay << " sample " << i;
        rig.rp.exchangeCleanMatch (nullptr);
    }
}
