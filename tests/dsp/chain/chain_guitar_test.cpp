// The family's guitar-chain variant: stereo modes, the drive's fixed dry-path delay in the
// reported latency, and the bypass wire's shortfall report through the chain.
#include "chain_fakes.h"
#include "dsp/amp/RigPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using chain_test::BassChain;

TEST (GuitarChain, DriveAddsItsDryPathToTheLatencyOnlyWhenInTheStrip)
{
    struct Case { bool hasDrive; float present; int expect; };
    const Case cases[] = { { true, 1.0f, 63 + 48 }, { true, 0.0f, 48 }, { false, 1.0f, 48 } };
    for (const auto& c : cases)
    {
        BassChain g;
        chain_test::DelayLimiter limiter (48);
        g.chain->context.product.chainKind = 0;
        g.chain->context.product.hasDrive = c.hasDrive;
        g.chain->context.modules.limiter = &limiter;
        g.params.add ("drive_gain", 0.5f);
        g.params.add ("drive_on", 0.0f);          // off: the drive still keeps its dry-path delay
        g.params.add ("drive_present", c.present);
        g.params.add ("stereo_mode", 0.0f);
        g.prepare (64);
        const int reported = g.chain->resizeBypassWire();
        EXPECT_EQ (reported, c.expect) << "drive " << c.hasDrive << " present " << c.present;

        std::vector<float> all;
        for (int k = 0; k < 4; ++k)
        {
            std::vector<float> l (64, 0.0f), r (64, 0.0f);
            if (k == 0)
                l[2] = 1.0f;
            g.run (l, r);
            all.insert (all.end(), l.begin(), l.end());
        }
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_NEAR (all[i], (int) i == 2 + reported ? 1.0f : 0.0f, 1e-6) << i;
    }
}

TEST (GuitarChain, StereoModeChoosesFrontAndBackChannels)
{
    struct Case { float mode; bool rightKeepsItsOwn; };
    const Case cases[] = { { 0.0f, false }, { 1.0f, true }, { 2.0f, false }, { -3.0f, false } };
    for (const auto& c : cases)
    {
        BassChain g;
        g.chain->context.product.chainKind = 0;
        g.params.add ("stereo_mode", c.mode);
        g.prepare (64);
        std::vector<float> l (64, 0.25f), r (64, -0.5f);
        g.run (l, r);
        EXPECT_EQ (l[10], 0.25f) << "mode " << c.mode;
        EXPECT_EQ (r[10], c.rightKeepsItsOwn ? -0.5f : 0.25f) << "mode " << c.mode;
    }
}

TEST (ChainLatency, ShortBypassWireIsLoggedOnceAndGrows)
{
    BassChain b;
    kestrune::rigplayer::RigPlayer amp;
    amp.stageA = std::make_unique<chain_test::DelayCapture> (100, 1.0f);
    amp.exchangeSide (0, amp.stageA.get());
    ASSERT_TRUE (amp.prepare (48000.0, 32, 2));
    b.chain->context.modules.amp = &amp;
    b.params["preamp_on"] = 0.0f;
    b.prepare (32);   // the wire starts at the block size, shorter than the capture latency
    std::vector<std::string> lines;
    auto log = [&] (const std::string& s) { lines.push_back (s); };
    // The prepare step's own sizing offered the longer wire, taken at the wire's first call; a
    // second capture with a longer latency lands before the next sizing and finds it short.
    std::vector<float> l (32, 0.0f), r (32, 0.0f);
    b.run (l, r);
    EXPECT_EQ (b.chain->ampWire().currentLength(), 100);

    chain_test::DelayCapture longer (300, 1.0f);
    longer.prepare (48000.0, 32, 2);
    amp.exchangeSide (1, &longer);
    b.run (l, r);                           // asks for 300 while the wire carries 100
    EXPECT_EQ (b.chain->resizeBypassWire (log), 300);
    b.run (l, r);
    EXPECT_EQ (b.chain->ampWire().currentLength(), 300);
    b.run (l, r);
    b.chain->resizeBypassWire (log);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines[0].find ("asked for 300 and now carries 100"), std::string::npos) << lines[0];
    amp.exchangeSide (1, amp.stageB.get());
}
