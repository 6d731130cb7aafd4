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

// The host's blocks change no sample: a stereo signal that starts on its first sample, through
// the delay's and the reverb's insert prepared for long blocks, played in blocks of 1, 7, 64 and
// 480 samples and of pseudo-random lengths gives the floats of whole 6720-sample blocks. The
// pedal leaves the strip and comes back on block edges every split shares, so the fades and the
// restart after the reset are held too.
namespace
{
template <typename Module>
std::vector<float> insertUnderSplit (const typename Module::Params& params, int block)
{
    constexpr int span = 6720, spans = 12;   // 6720 = 960 · 7 = 105 · 64 = 14 · 480
    Module module;
    module.applyParams (params);
    InsertState insert;
    InsertRack rack;
    ActivityRing ring;
    rack.prepare (fs, span, 2);
    insert.prepare (fs, true, module.prepare (span, 2, fs));
    ring.setRate (fs);
    std::vector<float> out[2];
    for (int c = 0; c < 2; ++c)
    {
        out[c].resize (static_cast<size_t> (span * spans));
        for (size_t i = 0; i < out[c].size(); ++i)
            out[c][i] = 0.4f * static_cast<float> (std::sin (0.0123 * static_cast<double> (i) * (c + 1)) * std::sin (2e-4 * static_cast<double> (i) + 0.5));
    }
    unsigned seed = 12345;
    for (int s = 0; s < spans; ++s)
    {
        const bool present = s != 4 && s != 5 && s != 9;   // out of the strip long enough to reset, then briefly
        for (int at = 0; at < span;)
        {
            seed = seed * 1664525u + 1013904223u;
            const int n = std::min (block > 0 ? block : 1 + static_cast<int> ((seed >> 8) % 2400u), span - at);
            float* ch[2] = { out[0].data() + s * span + at, out[1].data() + s * span + at };
            Module::runInsert (module, insert, rack, insert.insertPrepared, present, true, true, ch, 2, n, ring, false);
            at += n;
        }
    }
    out[0].insert (out[0].end(), out[1].begin(), out[1].end());
    return out[0];
}

template <typename Module>
void expectEverySplitGivesOneBlocksFloats (const typename Module::Params& params, const char* name)
{
    const auto whole = insertUnderSplit<Module> (params, 6720);
    for (const int block : { 1, 7, 64, 480, 0 })
    {
        const auto split = insertUnderSplit<Module> (params, block);
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (split[i] != whole[i] && differ++ == 0)
                first = i;
        EXPECT_EQ (differ, 0u) << name << ", blocks of " << (block > 0 ? std::to_string (block) : "pseudo-random length") << ": first at sample "
                               << first % (whole.size() / 2) << " of channel " << first / (whole.size() / 2);
    }
}
} // namespace

TEST (FxInsert, TheHostsBlocksChangeNoSample)
{
    Delay::Params echo;
    echo.delaySync = false;
    echo.delayTimeMs = 30.0f;
    echo.delayRepeats = 40.0f;
    echo.delayMix = 60.0f;
    expectEverySplitGivesOneBlocksFloats<Delay> (echo, "delay");
    for (const int type : { 1, Reverb::modulatedType })
        expectEverySplitGivesOneBlocksFloats<Reverb> (Reverb::Params { type, 50.0f, 1.0f, 10.0f, 120.0f }, type == 1 ? "room" : "modulated");
}
