// The chain with the real modules attached: latency with the real limiter, the mono bass path,
// and real-time safety of every module together.
#include "chain_fakes.h"
#include "dsp/chain/ChainRack.h"
#include "dsp/amp/RigPlayer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using chain_test::BassChain;

namespace
{
struct RackChain
{
    BassChain b;
    std::unique_ptr<veldra::dsp::ChainRack> rack = std::make_unique<veldra::dsp::ChainRack>();
    kestrune::rigplayer::RigPlayer amp;

    void prepare (int block = 64)
    {
        const veldra::dsp::ChainSetup setup { 48000.0, block, 2, 2, 2 };
        b.bind();
        ASSERT_TRUE (amp.prepare (48000.0, block, 2));
        rack->prepare (setup, veldra::dsp::readStageParams (b.chain->context.cells, b.chain->context.product, 0.0));
        rack->attach (b.chain->context.modules);
        b.chain->context.modules.amp = &amp;
        ASSERT_TRUE (b.chain->prepare (setup));
    }
};
} // namespace

TEST (ChainWithModules, ImpulsePeakLandsAtTheReportedLatencyWithTheLimiterOnOrOff)
{
    for (const float limiterOn : { 1.0f, 0.0f })
    {
        RackChain rc;
        rc.b.params["preamp_on"] = 0.0f;   // no capture loaded: the amplifier is switched off
        rc.b.params["cab_on"] = 0.0f;
        rc.b.params["bass_hpf_on"] = 0.0f;
        rc.b.params["limiter_on"] = limiterOn;
        rc.prepare();
        const int reported = rc.b.chain->resizeBypassWire();
        EXPECT_EQ (reported, rc.rack->limiter.latency());
        EXPECT_GT (reported, 0);

        std::vector<float> all;
        for (int k = 0; k < 8; ++k)
        {
            std::vector<float> l (64, 0.0f), r (64, 0.0f);
            if (k == 0)
                l[3] = r[3] = 0.5f;
            rc.b.run (l, r);
            all.insert (all.end(), l.begin(), l.end());
        }
        size_t peak = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (std::abs (all[i]) > std::abs (all[peak]))
                peak = i;
        EXPECT_EQ ((int) peak, 3 + reported) << "limiter " << limiterOn;
        // The limiter's oversampling filters spread a single-sample impulse a little.
        EXPECT_NEAR (all[peak], 0.5f, limiterOn > 0.5f ? 0.1f : 1e-6f);
    }
}

TEST (ChainWithModules, StereoInIsMonoOutAndNothingAllocates)
{
    RackChain rc;
    rc.b.params["comp_on"] = 1.0f;
    rc.b.params["gate_on"] = 1.0f;
    rc.b.params["octave_on"] = 1.0f;
    rc.b.params["octave"] = 0.5f;
    rc.b.params["chorus_on"] = 1.0f;
    rc.b.params["chorus"] = 0.4f;
    rc.b.params["delay_on"] = 1.0f;
    rc.b.params["reverb_on"] = 1.0f;
    rc.prepare();
    rc.rack->compressorHistoryWanted.store (true);
    std::vector<float> l (64), r (64);
    quen::test::RealtimeGuard guard;
    for (int k = 0; k < 200; ++k)
    {
        for (int i = 0; i < 64; ++i)
        {
            l[(size_t) i] = 0.4f * std::sin (0.05f * (float) (k * 64 + i));
            r[(size_t) i] = 0.1f;
        }
        rc.b.params["preamp_on"] = (k / 50) % 2 == 0 ? 1.0f : 0.0f;
        rc.b.run (l, r);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (l[(size_t) i]));
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
    EXPECT_GT (rc.rack->compressorHistory.publishedCount(), 0u);   // the editor's history was fed
}

TEST (ChainWithModules, ChorusFeedFollowsTheLfoAndStageFlagsFollowTheSwitches)
{
    RackChain rc;
    rc.b.params["preamp_on"] = 0.0f;
    rc.b.params["octave_on"] = 1.0f;
    rc.b.params["octave"] = 0.5f;
    rc.b.params["filter"] = 0.0f;
    rc.b.params["chorus_on"] = 1.0f;
    rc.b.params["chorus"] = 0.4f;
    rc.b.params["chorus_rate_hz"] = 1.5f;
    rc.prepare();
    auto& feed = rc.rack->chorusFeed;
    EXPECT_EQ (feed.period(), 240);   // 5 ms at 48 kHz

    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    const int blocks = 375;           // 0.5 s
    for (int k = 0; k < blocks; ++k)
        rc.b.run (l, r);
    // 1.5 Hz for 0.5 s: three quarters of a turn.
    EXPECT_NEAR (feed.phase(), 0.75, 1e-3);
    EXPECT_EQ (feed.count(), 0u);     // no view: nothing published
    EXPECT_EQ (rc.rack->chorusUpdates(), 1u);   // unchanged settings are applied once
    EXPECT_TRUE (rc.rack->activity.octave.load());
    EXPECT_TRUE (rc.rack->activity.chorus.load());
    EXPECT_FALSE (rc.rack->activity.envelope.load());

    rc.b.params["chorus"] = 0.0f;
    rc.b.params["octave_on"] = 0.0f;
    rc.b.params["filter_on"] = 1.0f;
    rc.b.params["filter"] = 0.6f;
    rc.b.run (l, r);
    EXPECT_EQ (rc.rack->chorusUpdates(), 2u);
    EXPECT_FALSE (rc.rack->activity.octave.load());
    EXPECT_FALSE (rc.rack->activity.chorus.load());
    EXPECT_TRUE (rc.rack->activity.envelope.load());
}

TEST (ChainWithModules, AnIdleDelayOrReverbAddsNoLoad)
{
    // Out of the strip from the start, the bass delay and reverb sit idle in their inserts and
    // their load slots stay at zero; in the strip they run (switched off, they ring out).
    for (const float present : { 0.0f, 1.0f })
    {
        RackChain rc;
        rc.b.params["delay_present"] = present;
        rc.b.params["reverb_present"] = present;
        rc.prepare();
        for (int k = 0; k < 20; ++k)
        {
            std::vector<float> l (64, 0.1f), r (64, 0.1f);
            rc.b.run (l, r);
        }
        const auto& load = rc.b.chain->context.load;
        for (const int slot : { veldra::slotDelay, veldra::slotReverb })
        {
            if (present > 0.5f)
                EXPECT_GT (load.worst[(size_t) slot].load(), 0.0f) << "slot " << slot;
            else
                EXPECT_EQ (load.worst[(size_t) slot].load(), 0.0f) << "slot " << slot;
        }
    }
}

TEST (ChainWithModules, TheStagesLoadFiguresLieWithinTheBlocks)
{
    // The stages are timed one after the other inside the block's own span, so together they
    // take no more of the budget than the block, and no stage's worst exceeds the block's: a
    // stage clock whose counts were not turned into the block's nanoseconds breaks both.
    RackChain rc;
    rc.b.params["delay_present"] = 1.0f;
    rc.b.params["reverb_present"] = 1.0f;
    rc.b.params["comp_on"] = 1.0f;
    rc.prepare();
    for (int k = 0; k < 60; ++k)
    {
        std::vector<float> l (64), r (64);
        for (int i = 0; i < 64; ++i)
            l[(size_t) i] = r[(size_t) i] = 0.3f * std::sin (0.05f * (float) (64 * k + i));
        rc.b.run (l, r);
    }
    const auto& load = rc.b.chain->context.load;
    const float total = load.mean[veldra::slotTotal].load();
    ASSERT_GT (total, 0.0f);
    float stages = 0.0f;
    for (int slot = 1; slot < veldra::numLoadSlots; ++slot)
    {
        stages += load.mean[(size_t) slot].load();
        EXPECT_LE (load.worst[(size_t) slot].load(), load.worst[veldra::slotTotal].load() * 1.001f) << "slot " << slot;
    }
    EXPECT_GT (stages, 0.0f);
    EXPECT_LE (stages, total * 1.001f);
}
