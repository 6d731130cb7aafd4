// Bass insert wrapper: the 300 Hz high-pass on the added effect, the 15 ms strip fades with the
// reset after fading out, the closed first block after a reset, and the activity ring (its
// cross-thread reader test is in threads/).
#include "dsp/effects/BassInsert.h"
#include "dsp/effects/Delay.h"
#include "dsp/effects/Reverb.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veldra::dsp;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 480;

struct Rig
{
    Delay delay;
    InsertState insert;
    InsertRack rack;
    ActivityRing ring;
    std::vector<float> x = std::vector<float> (block);
    double phase = 0.0;

    explicit Rig (float mixPercent = 100.0f)
    {
        Delay::Params p;
        p.delaySync = false;
        p.delayTimeMs = 20.0f;
        p.delayRepeats = 0.0f;
        p.delayDark = 0.0f;
        p.delayMix = mixPercent;
        delay.update (p);
        rack.prepare (fs, block, 1);
        insert.prepare (fs, true, delay.prepare (block, 1, fs));
        ring.setRate (fs);
    }
    // One block of a sine at `hz`; returns the largest |output − input| over the block.
    float run (double hz, bool present = true, bool active = true, bool publish = false, float amplitude = 0.5f)
    {
        std::vector<float> in (block);
        for (int i = 0; i < block; ++i)
        {
            in[static_cast<size_t> (i)] = x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (phase));
            phase += 2.0 * M_PI * hz / fs;
        }
        float* ch[1] = { x.data() };
        Delay::runInsert (delay, insert, rack, insert.insertPrepared, present, active, true, ch, 1, block, ring, publish);
        float added = 0.0f;
        for (int i = 0; i < block; ++i)
            added = std::max (added, std::fabs (x[static_cast<size_t> (i)] - in[static_cast<size_t> (i)]));
        return added;
    }
};
} // namespace

TEST (FxInsert, TheEffectReachesTheSignalThroughA300HzHighPass)
{
    struct Case
    {
        double hz, expectedDb;
    };
    // A 12 dB/octave Butterworth high-pass at 300 Hz: (f/300)² / √(1 + (f/300)⁴).
    for (const Case c : { Case { 50.0, -31.1 }, Case { 100.0, -19.1 }, Case { 300.0, -3.0 }, Case { 2000.0, 0.0 } })
    {
        Rig r;
        for (int b = 0; b < 100; ++b)
            r.run (c.hz, true, true, false, 0.1f);
        float added = 0.0f;
        for (int b = 0; b < 5; ++b)   // 50 ms: a full period even at 50 Hz
            added = std::max (added, r.run (c.hz, true, true, false, 0.1f));
        // The echo of a steady sine is the same sine (the loop's soft clip is linear at this
        // level), so the added part is its filtered copy.
        EXPECT_NEAR (20.0 * std::log10 (added / 0.1), c.expectedDb, 0.3) << c.hz;
    }
    Rig silent (0.0f);
    for (int b = 0; b < 20; ++b)
        EXPECT_EQ (silent.run (1000.0), 0.0f);   // mix 0: the dry signal passes unchanged
}

TEST (FxInsert, LeavingTheStripFadesOutIn15msThenResets)
{
    Rig r;
    for (int b = 0; b < 20; ++b)
        r.run (1000.0);
    r.run (1000.0, false, false);   // 480 of the 720 fade samples
    EXPECT_TRUE (r.insert.running);
    EXPECT_GT (r.insert.gain, 0.0f);
    r.run (1000.0, false, false);
    EXPECT_EQ (r.insert.gain, 0.0f);
    EXPECT_FALSE (r.insert.running);
    EXPECT_TRUE (r.delay.isCleared());
    EXPECT_EQ (r.run (1000.0, false, false), 0.0f);

    // Back in the strip: the first block adds nothing from the module's input, echoes follow.
    EXPECT_EQ (r.run (1000.0), 0.0f);
    float later = 0.0f;
    for (int b = 0; b < 4; ++b)
        later = std::max (later, r.run (1000.0));
    EXPECT_GT (later, 0.1f);
    EXPECT_NEAR (r.insert.gain, 1.0f, 1e-6f);   // faded back in within 15 ms
}

TEST (FxInsert, ActivityRingPublishesEvery10msOnlyWhenAsked)
{
    Rig r;
    for (int b = 0; b < 10; ++b)
        r.run (1000.0, true, true, false);
    EXPECT_EQ (r.ring.writeCount(), 0);
    EXPECT_FALSE (r.ring.lastPushed());
    EXPECT_EQ (r.ring.period(), 480);
    for (int b = 0; b < 3; ++b)
        r.run (1000.0, true, true, true);
    ASSERT_EQ (r.ring.writeCount(), 3);
    ActivityRing::Report first, last;
    ASSERT_TRUE (r.ring.readEntry (0, first));
    ASSERT_TRUE (r.ring.readEntry (2, last));
    EXPECT_FALSE (first.continued);
    EXPECT_TRUE (last.continued);
    EXPECT_EQ (last.sequence, 3);
    EXPECT_NEAR (last.peak, std::tanh (0.6f) / 1.2f, 0.02f);   // the echo of the 0.5 sine, soft-clipped
}

TEST (FxInsert, ReverbInsertWithoutAudioLetsTimePass)
{
    Reverb reverb;
    InsertState insert;
    InsertRack rack;
    ActivityRing ring;
    rack.prepare (fs, block, 2);
    insert.prepare (fs, true, reverb.prepare (block, 2, fs));
    ring.setRate (fs);
    std::vector<float> l (block, 0.2f), rr (block, 0.2f);
    float* ch[2] = { l.data(), rr.data() };
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 10; ++b)
    {
        Reverb::runInsert (reverb, insert, rack, insert.insertPrepared, true, true, true, ch, 2, block, ring, true);
        Reverb::runInsert (reverb, insert, rack, insert.insertPrepared, true, true, true, nullptr, 0, block, ring, true);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
    EXPECT_EQ (ring.writeCount(), 20);
    ActivityRing::Report silentEntry;
    ASSERT_TRUE (ring.readEntry (19, silentEntry));
    EXPECT_EQ (silentEntry.peak, 0.0f);
}
