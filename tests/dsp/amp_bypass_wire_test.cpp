// Bypass wire growth, its hand-over to the audio thread, the shortfall report and the reported
// latency figure.
#include "dsp/BypassWire.h"

#include <gtest/gtest.h>

#include <vector>

using veldra::dsp::BypassWire;

// Feeds impulses through a BypassWire and finds its delay from the sample where they come out. A
// longer length is first requested and then waits until the next process call takes it up, so the
// tests check the lengths on both sides of that call. The last test covers the free functions that
// work out the latency figure and word the shortfall message.
TEST (BypassWire, GrowsToALargerLatencyAtTheNextAudioCallKeepingItsHistory)
{
    BypassWire wire;
    wire.prepare (512);
    EXPECT_EQ (wire.currentLength(), 512);

    // An impulse enters before the growth and must come out 900 samples later.
    std::vector<float> x (512, 0.0f), y (512, 0.0f);
    x[100] = 1.0f;
    const float* in[1] = { x.data() };
    float* out[1] = { y.data() };
    wire.process (in, out, 1, 512, 0);

    ASSERT_TRUE (wire.requestLength (900));
    EXPECT_EQ (wire.waitingLength(), 900);
    EXPECT_FALSE (wire.requestLength (1200));   // one pending length at a time
    EXPECT_EQ (wire.currentLength(), 512);

    std::vector<float> all;
    std::fill (x.begin(), x.end(), 0.0f);
    for (int k = 0; k < 3; ++k)
    {
        // The call that takes up the 900 already asks for that delay, so growth has to come before
        // the delay is checked or a shortfall would be raised.
        wire.process (in, out, 1, 512, 900);
        all.insert (all.end(), y.begin(), y.end());
    }
    EXPECT_EQ (wire.currentLength(), 900);
    EXPECT_EQ (wire.waitingLength(), 0);
    EXPECT_FALSE (wire.hadShortfall());
    // The first call's 512 output samples are not in all, so the impulse due at 100 + 900 = 1000
    // is found at index 488.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ (all[i], (int) i == 100 + 900 - 512 ? 1.0f : 0.0f) << i;

    EXPECT_FALSE (wire.requestLength (600));   // never shrinks
    // The earlier growth emptied the waiting slot, so this request is accepted, with maxLength as
    // the length left waiting.
    EXPECT_TRUE (wire.requestLength (300000));
    EXPECT_EQ (wire.waitingLength(), BypassWire::maxLength);
}

TEST (BypassWire, DelayBeyondTheLengthRaisesShortfallAndUsesTheLength)
{
    BypassWire wire;
    wire.prepare (64);
    std::vector<float> x (64, 0.0f), y (64, 0.0f), all;
    x[0] = 1.0f;
    const float* in[1] = { x.data() };
    float* out[1] = { y.data() };
    for (int k = 0; k < 3; ++k)
    {
        wire.process (in, out, 1, 64, 100);
        all.insert (all.end(), y.begin(), y.end());
        // Without this the impulse would enter again with each block.
        x[0] = 0.0f;
    }
    EXPECT_TRUE (wire.hadShortfall());
    // A delay of 100 on a wire of 64 comes out as 64, the first sample of the second block.
    EXPECT_EQ (all[64], 1.0f);
}

TEST (BypassWire, ReportedLatencyAndShortfallText)
{
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (0, 0, false), 0);
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (61, 48, false), 109);
    // The flag adds 63 samples: 0 + 48 + 63 = 111.
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (0, 48, true), 111);
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (300000, 0, true), 300063);

    EXPECT_EQ (veldra::dsp::bypassShortfallMessage (44100.0, 900, 512),
               "Veldra: bypass wire 0 was asked for more delay than it carried, at 44100 Hz. It was asked for 900 and now "
               "carries 512 \u2014 it has NOT caught up, so the shortfall is standing.");
    EXPECT_EQ (veldra::dsp::bypassShortfallMessage (88200.0, 900, 900),
               "Veldra: bypass wire 0 was asked for more delay than it carried, at 88200 Hz. It was asked for 900 and now "
               "carries 900 \u2014 it has caught up, so the shortfall was the blocks between a model landing and this pump.");
}
