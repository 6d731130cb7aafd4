// Bypass wire growth, its hand-over to the audio thread, the shortfall report, the reported
// latency figure, and its delay however it is called.
#include "dsp/chain/BypassWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using veldra::dsp::BypassWire;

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
        wire.process (in, out, 1, 512, 900);
        all.insert (all.end(), y.begin(), y.end());
    }
    EXPECT_EQ (wire.currentLength(), 900);
    EXPECT_EQ (wire.waitingLength(), 0);
    EXPECT_FALSE (wire.hadShortfall());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ (all[i], (int) i == 100 + 900 - 512 ? 1.0f : 0.0f) << i;

    EXPECT_FALSE (wire.requestLength (600));   // never shrinks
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
        x[0] = 0.0f;
    }
    EXPECT_TRUE (wire.hadShortfall());
    EXPECT_EQ (all[64], 1.0f);
}

TEST (BypassWire, ReportedLatencyAndShortfallText)
{
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (0, 0, false), 0);
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (61, 48, false), 109);
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (0, 48, true), 111);
    EXPECT_EQ (veldra::dsp::reportedLatencyFor (300000, 0, true), 300063);

    EXPECT_EQ (veldra::dsp::bypassShortfallMessage (44100.0, 900, 512),
               "Veldra: bypass wire 0 was asked for more delay than it carried, at 44100 Hz. It was asked for 900 and now "
               "carries 512 \u2014 it has NOT caught up, so the shortfall is standing.");
    EXPECT_EQ (veldra::dsp::bypassShortfallMessage (88200.0, 900, 900),
               "Veldra: bypass wire 0 was asked for more delay than it carried, at 88200 Hz. It was asked for 900 and now "
               "carries 900 \u2014 it has caught up, so the shortfall was the blocks between a model landing and this pump.");
}

// Ways of calling the wire against a plain model of it (the input d samples late, history
// advanced by every call): out separate from in, in place, and recording only, with delays of
// 0, 1, 37 and the full length, over pieces shorter and longer than the delay that wrap the ring.
TEST (BypassWire, EveryWayOfCallingDelaysLikeOneLongLine)
{
    constexpr int length = 100;
    struct Case { const char* what; int delay; bool inPlace; bool record; };
    for (const Case c : { Case { "separate", 37, false, false }, Case { "separate, no delay", 0, false, false },
                          Case { "separate, full length", length, false, false }, Case { "in place", 37, true, false },
                          Case { "in place, one", 1, true, false }, Case { "recording", 37, false, true } })
    {
        SCOPED_TRACE (c.what);
        BypassWire wire;
        wire.prepare (length);
        std::vector<float> line;   // everything the wire was given
        const int pieces[] = { 1, 30, 100, 7, 64, 99, 3 };
        bool recorded = false;
        for (int k = 0; k < 28; ++k)
        {
            const int n = pieces[k % 7];
            // Recording cases switch to a delayed output for the last calls, so what was kept shows.
            const bool record = c.record && k < 21;
            std::vector<float> x ((size_t) n), y ((size_t) n, -1.0f);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = (float) (line.size() + (size_t) i) * 0.001f + 0.25f;
            const size_t start = line.size();
            line.insert (line.end(), x.begin(), x.end());
            const float* in[1] = { x.data() };
            float* outSep[1] = { y.data() };
            float* outIn[1] = { x.data() };
            if (record)
                wire.process (in, nullptr, 1, n, 0);
            else
                wire.process (in, c.inPlace ? outIn : outSep, 1, n, c.delay);
            recorded = recorded || record;
            if (record)
                continue;
            const float* got = c.inPlace ? x.data() : y.data();
            for (int i = 0; i < n; ++i)
            {
                const std::int64_t from = (std::int64_t) (start + (size_t) i) - c.delay;
                ASSERT_EQ (got[i], from < 0 ? 0.0f : line[(size_t) from]) << "call " << k << ", sample " << i;
            }
        }
        EXPECT_EQ (recorded, c.record);
    }
}
