// Octave: voice levels, tracking thresholds, the 41 Hz → 20.5 Hz voice, notes out of range and
// the idle path.
#include "dsp/effects/Octave.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using veldra::dsp::Octave;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

struct Snapshot
{
    // These defaults give a fully raised voice with the gate off; tests change single fields from
    // here.
    bool octaveOn = true;
    float octaveAmount = 1.0f;
    float octaveToneHz = 120.0f;
    bool gateOn = false;
    float gateThreshold = -50.0f;
};

// Runs `seconds` of a sine and returns the voice (output − input) of the last second.
std::vector<float> voiceOf (Octave& o, double hz, double seconds, float amplitude = 0.5f)
{
    std::vector<float> voice;
    std::vector<float> x (block);
    // The division truncates to whole blocks: 3 s is 281 blocks, and 0.1 s is 9 blocks or 96 ms.
    const int blocks = static_cast<int> (seconds * fs / block);
    // The sample counter runs on across blocks, so the sine has no jump at block edges; each call
    // starts again at phase zero.
    long n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& v : x)
            v = amplitude * static_cast<float> (std::sin (2.0 * M_PI * hz * static_cast<double> (n++) / fs));
        // process works in place, so the input must be copied first to be subtracted afterwards.
        const auto in = x;
        float* ch[1] = { x.data() };
        o.process (ch, 1, block);
        // The last second is 93 whole blocks, 47616 samples. In a run shorter than that the right
        // side is negative and the whole run is kept.
        if (b >= blocks - static_cast<int> (fs / block))
            for (int i = 0; i < block; ++i)
                voice.push_back (x[static_cast<size_t> (i)] - in[static_cast<size_t> (i)]);
    }
    return voice;
}

int signChanges (const std::vector<float>& v)
{
    int changes = 0;
    // Zero counts as positive, so a silent voice gives no changes.
    for (size_t i = 1; i < v.size(); ++i)
        changes += (v[i - 1] < 0.0f) != (v[i] < 0.0f) ? 1 : 0;
    return changes;
}
} // namespace

TEST (FxOctave, VoiceLevelAndTrackingThresholdFollowTheChain)
{
    struct Case
    {
        float amount;
        bool on, gateOn;
        float gateDb;
        float level, thresholdDb;
    };
    // With the gate off the threshold is -50 dB whatever gateDb says. With it on, gateDb is
    // followed between -90 and -20 dB: -95 becomes -90 and -10 becomes -20. An amount of 2 gives
    // the level of 1, and the level is not proportional to the amount, as 0.5 gives 0.46875 rather
    // than 0.625.
    const Case cases[] = {
        { 1.0f, true, false, -80.0f, 1.25f, -50.0f },    { 0.5f, true, true, -80.0f, 0.46875f, -80.0f },
        { 0.5f, true, true, -10.0f, 0.46875f, -20.0f },  { 1.0f, false, true, -95.0f, 0.0f, -90.0f },
        { 2.0f, true, false, 0.0f, 1.25f, -50.0f },
    };
    for (const Case& c : cases)
    {
        const auto s = Octave::settingsFor (c.on, c.amount, 120.0f, c.gateOn, c.gateDb);
        EXPECT_FLOAT_EQ (s.downLevel, c.level) << c.amount;
        EXPECT_EQ (s.thresholdDb, c.thresholdDb);
        EXPECT_EQ (s.down2Level, 0.0f);
        Octave o;
        o.applySettings (s);
        // The tolerance scales with the value, because -90 dB is only about 3.2e-5 and a fixed
        // 1e-6 would be loose there.
        EXPECT_NEAR (o.linearThreshold(), std::pow (10.0f, c.thresholdDb / 20.0f), 1e-6f * o.linearThreshold());
    }
}

TEST (FxOctave, A41HzNoteGivesA20Point5HzVoice)
{
    Octave o;
    ASSERT_TRUE (o.prepare (block, 1, fs));
    o.update (Snapshot {});
    const auto voice = voiceOf (o, 41.0, 3.0);
    EXPECT_TRUE (o.tracking());
    // A square-like wave at 20.5 Hz changes sign 41 times a second.
    EXPECT_NEAR (signChanges (voice), 41, 2);
    float peak = 0.0f;
    for (float v : voice)
        peak = std::max (peak, std::fabs (v));
    EXPECT_GT (peak, 0.2f);
}

TEST (FxOctave, NotesAbove480HzOrBelowTheThresholdAreNotTracked)
{
    struct Case
    {
        double hz;
        float amplitude;
    };
    // The first case is loud enough but too high. The second has a valid pitch, but 0.001 is -60
    // dB, under the -50 dB threshold.
    for (const Case c : { Case { 600.0, 0.5f }, Case { 41.0, 0.001f } })
    {
        Octave o;
        ASSERT_TRUE (o.prepare (block, 1, fs));
        o.update (Snapshot {});
        const auto voice = voiceOf (o, c.hz, 2.0, c.amplitude);
        EXPECT_FALSE (o.tracking()) << c.hz;
        float peak = 0.0f;
        for (float v : voice)
            peak = std::max (peak, std::fabs (v));
        EXPECT_LT (peak, 1e-3f) << c.hz;
    }
}

TEST (FxOctave, ZeroAmountGoesIdleAndPassesTheSignalBitForBit)
{
    Octave o;
    ASSERT_TRUE (o.prepare (block, 1, fs));
    o.update (Snapshot {});
    // The voice has to be sounding first, so that idle is reached by ramping down and not merely
    // from a fresh start.
    voiceOf (o, 41.0, 1.0);
    Snapshot off;
    off.octaveAmount = 0.0f;
    o.update (off);
    voiceOf (o, 41.0, 0.1);   // the 20 ms level ramp runs out
    EXPECT_TRUE (o.isIdle());
    const auto voice = voiceOf (o, 41.0, 1.0);
    for (float v : voice)
        ASSERT_EQ (v, 0.0f);
}

TEST (FxOctave, ProcessNeverAllocatesOrLocks)
{
    Octave o;
    ASSERT_TRUE (o.prepare (block, 2, fs));
    std::vector<float> l (block, 0.2f), r (block, -0.1f);
    float* ch[2] = { l.data(), r.data() };
    // The guard is created after prepare and the buffers, whose allocations are therefore not
    // counted.
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 10; ++b)
    {
        Snapshot s;
        // The first round has amount 0 and later ones climb to 0.9, so settings change between
        // blocks while the guard is counting.
        s.octaveAmount = 0.1f * static_cast<float> (b);
        s.octaveToneHz = 100.0f + 50.0f * static_cast<float> (b);
        o.update (s);
        o.process (ch, 2, block);
        o.process (nullptr, 0, block);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
