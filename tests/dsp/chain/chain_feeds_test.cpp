// The chain's smaller duties: the gate learner's detector feed, the scene's listening figures,
// the demo loop hand-over and the cabinet's dry mix glide.
#include "chain_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using chain_test::BassChain;

TEST (ChainFeeds, GateLearnerFeedRunsOnlyWhileListeningAndRaisesItsPeak)
{
    BassChain b;
    b.prepare (64);
    auto& learner = b.chain->context.gateLearner;
    std::atomic<std::uint8_t> listening { 0 };
    learner.listening = &listening;

    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    l[10] = 0.8f;
    b.run (l, r);
    EXPECT_EQ (learner.peak.load(), 0.0f);   // not listening: nothing published

    listening.store (1);
    std::fill (l.begin(), l.end(), 0.0f);
    l[10] = 0.8f;
    b.run (l, r);
    EXPECT_FLOAT_EQ (learner.peak.load(), 0.8f);

    learner.peak.store (0.0f);                       // the learner resets; quieter blocks raise again
    std::fill (l.begin(), l.end(), 0.1f);
    b.run (l, r);
    EXPECT_FLOAT_EQ (learner.peak.load(), 0.1f);
}

TEST (ChainFeeds, ListeningFiguresRiseOnlyWhileTheViewIsLitAndAreTakenOnce)
{
    BassChain b;
    b.prepare (64);
    auto& heard = b.chain->context.listening;
    std::atomic<bool> lit { false };
    heard.lit = &lit;
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    l[10] = 0.5f;
    b.run (l, r);
    EXPECT_EQ (heard.peak.load(), -1.0f) << "unlit: nothing new";
    EXPECT_EQ (heard.ratio.load(), -1.0f);

    lit.store (true);
    const std::vector<std::pair<float, float>> blocks { { 0.0f, 0.0f }, { 0.5f, 500.0f }, { 0.25f, 0.5f } };
    for (const auto& [level, ratio] : blocks)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        l[10] = level;
        b.run (l, r);
        EXPECT_NEAR (heard.peak.exchange (-1.0f), level, 1e-6f) << level;
        EXPECT_NEAR (heard.ratio.exchange (-1.0f), ratio, 1e-3f) << "block over the one before, floored at -60 dB: " << level;
    }
    l[10] = std::numeric_limits<float>::quiet_NaN();
    b.run (l, r);
    EXPECT_TRUE (std::isfinite (heard.peak.load()));
    EXPECT_TRUE (std::isfinite (heard.ratio.load()));
}

TEST (ChainFeeds, DemoLoopPlaysAtItsRateOnlyWhenItsLockIsFree)
{
    BassChain b;
    b.prepare (64);
    auto& demo = b.chain->context.demo;
    std::vector<float> loop (100);
    for (size_t i = 0; i < loop.size(); ++i)
        loop[i] = (float) i / 100.0f;
    const float* channels[1] = { loop.data() };
    demo.channels = channels;
    demo.numChannels = 1;
    demo.length = (std::int64_t) loop.size();
    demo.loopRate = 24000.0;
    demo.hostRate = 48000.0;
    demo.active.store (true);

    std::vector<float> l (64, 0.9f), r (64, 0.9f);
    b.run (l, r);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (l[(size_t) i], loop[(size_t) (i / 2)]) << i;   // half rate: each sample twice
        ASSERT_EQ (r[(size_t) i], l[(size_t) i]);
    }
    b.run (l, r);
    EXPECT_EQ (l[0], loop[32]);
    EXPECT_DOUBLE_EQ (demo.readPosition, 64.0);

    demo.lock.store (1);   // the message thread holds the record: the block plays its input
    std::fill (l.begin(), l.end(), 0.9f);
    b.run (l, r);
    EXPECT_EQ (l[5], 0.9f);
    EXPECT_EQ (demo.lock.load(), 1);
}

TEST (ChainFeeds, CabinetDryMixGlidesOver20ms)
{
    struct Doubler final : veldra::dsp::CabinetStage
    {
        void process (float* const* ch, int nch, int n, bool on) noexcept override
        {
            if (on)
                for (int c = 0; c < nch; ++c)
                    for (int i = 0; i < n; ++i)
                        ch[c][i] *= 2.0f;
        }
        void idle (int) noexcept override {}
    } cab;
    BassChain b;
    b.chain->context.modules.cab = &cab;
    b.prepare (64);   // cab_mix 100: the cabinet alone
    std::vector<float> l (64, 0.25f), r (64, 0.25f);
    b.run (l, r);
    EXPECT_EQ (l[0], 0.5f);

    b.params["cab_mix"] = 0.0f;   // all dry once the mix has settled, 960 samples at 48 kHz
    std::vector<float> all;
    for (int k = 0; k < 17; ++k)
    {
        std::fill (l.begin(), l.end(), 0.25f);
        b.run (l, r);
        all.insert (all.end(), l.begin(), l.end());
    }
    const float step = 1000.0f / (20.0f * 48000.0f);
    EXPECT_NEAR (all[0], 0.5f - 0.25f * step, 1e-6);
    EXPECT_NEAR (all[479], 0.375f, 1e-3);
    EXPECT_FLOAT_EQ (all[960], 0.25f);
    EXPECT_FLOAT_EQ (all.back(), 0.25f);
}

// An impulse played at another rate starts its kernel's lead late; the dry mix is taken as
// late, so a blend of the two is one impulse, not an echo (a comb on music).
TEST (ChainFeeds, CabinetDryMixWaitsForTheImpulsesLead)
{
    constexpr int lead = 68;
    struct LateCabinet final : veldra::dsp::CabinetStage
    {
        std::vector<float> line = std::vector<float> (lead, 0.0f);
        void process (float* const* ch, int nch, int n, bool on) noexcept override
        {
            if (! on || nch < 1)
                return;
            for (int i = 0; i < n; ++i)   // a pure delay by the lead, on channel 0 (the bass chain's)
            {
                const float in = ch[0][i];
                ch[0][i] = line.front();
                line.erase (line.begin());
                line.push_back (in);
            }
            for (int c = 1; c < nch; ++c)
                std::copy (ch[0], ch[0] + n, ch[c]);
        }
        void idle (int) noexcept override {}
        int leadSamples() const noexcept override { return 68; }
    } cab;
    BassChain b;
    b.chain->context.modules.cab = &cab;
    b.params["cab_mix"] = 50.0f;
    b.prepare (64);
    std::vector<float> l (64, 0.0f), r (64, 0.0f), all;
    for (int k = 0; k < 40; ++k)   // let the mix glide settle on silence
    {
        std::fill (l.begin(), l.end(), 0.0f);
        b.run (l, r);
    }
    for (int k = 0; k < 4; ++k)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        if (k == 0)
            l[0] = 0.5f;
        b.run (l, r);
        all.insert (all.end(), l.begin(), l.end());
    }
    // Everything downstream is linear at this level; find where the impulse came out.
    const auto peak = std::max_element (all.begin(), all.end(), [] (float a, float c) { return std::abs (a) < std::abs (c); }) - all.begin();
    double before = 0.0;
    for (long i = 0; i < peak; ++i)
        before += std::abs (all[(size_t) i]);
    EXPECT_GE (peak, lead);
    EXPECT_LT (before, 1e-3 * std::abs (all[(size_t) peak])) << "the dry half came out ahead of the cabinet";
}
