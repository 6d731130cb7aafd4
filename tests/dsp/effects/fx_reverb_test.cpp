// Reverb: comb lengths at two rates, room and feedback per type and decay, tail time, width,
// predelay, the blow-up guard, non-finite input and time passing without audio.
#include "dsp/effects/Reverb.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::Reverb;

namespace
{
// Drives Reverb through its public calls and checks exact sample positions, ramp targets and
// flags. Settings go in with update, prepare fixes rate and block size, and process then works in
// place on the channel pointers, so tests that compare against the input copy it first. Two
// helpers serve several cases: one builds a settings record, the other finds where an impulse's
// reverb first appears. The update calls come before or after prepare depending on the test, and
// one test never prepares at all.
constexpr int block = 512;

// The arguments are not in field order: mix comes second in the record but last here, so that most
// calls can leave it at 100 percent.
Reverb::Params params (int type, float decay = 1.0f, float predelay = 0.0f, float mix = 100.0f)
{
    return { type, mix, decay, predelay, 40.0f };
}

// Index of the first sample whose wet part (output − input) is not 0.
int firstWet (Reverb& r, int channels, int length)
{
    std::vector<float> l (static_cast<size_t> (length), 0.0f), rr (static_cast<size_t> (length), 0.0f);
    l[0] = rr[0] = 1.0f;
    float* ch[2] = { l.data(), rr.data() };
    r.process (ch, channels, length, true);
    // Starts at 1 because sample 0 carries the dry impulse itself. Every later input sample is 0,
    // so anything non-zero there is wet. Only the left channel is searched.
    for (int i = 1; i < length; ++i)
        if (l[static_cast<size_t> (i)] != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (FxReverb, CombLengthsScaleWithTheRate)
{
    struct Case
    {
        double rate;
        int left0, left7, right0;
    };
    // The 44.1 kHz lengths scale by rate and are cut to whole samples, not rounded: 1116 * 48000 /
    // 44100 = 1214.69 gives 1214, and 1139 gives 1239.73, so 1239.
    for (const Case c : { Case { 44100.0, 1116, 1617, 1139 }, Case { 48000.0, 1214, 1760, 1239 }, Case { 96000.0, 2429, 3520, 2479 } })
    {
        Reverb r;
        ASSERT_TRUE (r.prepare (block, 2, c.rate));
        EXPECT_EQ (r.combLength (0, 0), c.left0) << c.rate;
        EXPECT_EQ (r.combLength (0, 7), c.left7) << c.rate;
        EXPECT_EQ (r.combLength (1, 0), c.right0) << c.rate;
    }
}

TEST (FxReverb, TypeAndDecaySetRoomFeedbackWidthAndTail)
{
    struct Case
    {
        int type;
        float decay;
        float feedback, wet1, wet2;
        float tailSeconds;   // without predelay
    };
    // The feedback column follows 0.7 + 0.28 * room: 0.85 gives 0.938, 0.60 gives 0.868, and the
    // upper limit 0.98 gives 0.9744. In each row wet1 and wet2 add up to 1.
    const Case cases[] = {
        { 2, 1.0f, 0.938f, 1.0f, 0.0f, 4.05f },      // Hall: room 0.85
        { 2, 0.5f, 0.868f, 1.0f, 0.0f, 1.85f },      // room −0.25
        { 2, 2.0f, 0.9744f, 1.0f, 0.0f, 9.94f },     // room +0.25, held at 0.98
        { 4, 1.0f, 0.77f, 0.725f, 0.275f, 1.03f },   // Spring: the narrowest
        { 0, 0.5f, 0.714f, 0.95f, 0.05f, 0.79f },    // Ambience: room held at 0.05
    };
    for (const Case& c : cases)
    {
        Reverb r;
        // There is no prepare here, so the ramp targets and the tail time must follow from update
        // alone.
        r.update (params (c.type, c.decay));
        EXPECT_NEAR (r.roomFeedbackRamp().target, c.feedback, 1e-5f) << c.type << " " << c.decay;
        EXPECT_NEAR (r.wet1Ramp().target, c.wet1, 1e-6f);
        EXPECT_NEAR (r.wet2Ramp().target, c.wet2, 1e-6f);
        EXPECT_NEAR (r.tailSeconds(), c.tailSeconds, 0.01f);
        r.update (params (c.type, c.decay, 80.0f));
        EXPECT_NEAR (r.tailSeconds(), c.tailSeconds + 0.08f, 0.01f);
        // Non-finite values keep the previous settings.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        r.update (Reverb::Params { c.type, nan, nan, nan, nan });
        EXPECT_NEAR (r.tailSeconds(), c.tailSeconds + 0.08f, 0.01f);
        // Mix is given in percent but read back as a fraction, so the retained 100 reads as 1.
        EXPECT_EQ (r.mix(), 1.0f);
        EXPECT_EQ (r.decay(), c.decay);
    }
}

TEST (FxReverb, PredelayMovesTheWetOnsetBySamples)
{
    struct Case
    {
        float predelayMs;
        int channels, onset;
    };
    // The shortest comb at 48 kHz is 1214 samples; nothing leaves the tank before it.
    for (const Case c : { Case { 0.0f, 2, 1214 }, Case { 100.0f, 2, 1214 + 4800 }, Case { 10.0f, 1, 1214 + 480 } })
    {
        Reverb r;
        r.update (params (1, 1.0f, c.predelayMs));
        // One block of 8192 holds the whole search: the latest expected onset is 1214 + 4800 =
        // 6014.
        ASSERT_TRUE (r.prepare (8192, 2, 48000.0));
        EXPECT_EQ (firstWet (r, c.channels, 8192), c.onset) << c.predelayMs;
    }
}

TEST (FxReverb, OnlyModulatedModulatesAndStopsAtOnce)
{
    Reverb r;
    r.update (params (5));
    ASSERT_TRUE (r.prepare (block, 2, 48000.0));
    std::vector<float> l (block, 0.1f), rr (block, 0.1f);
    float* ch[2] = { l.data(), rr.data() };
    r.process (ch, 2, block, true);
    const float phase = r.lfoPhase();
    // The phase counts cycles: 512 samples at 0.45 Hz and 48 kHz advance it by 0.0048.
    EXPECT_NEAR (phase, block * 0.45 / 48000.0, 1e-6);
    r.update (params (2));
    r.process (ch, 2, block, true);
    // Exact equality, since even one more modulated sample would have moved the phase.
    EXPECT_EQ (r.lfoPhase(), phase);
}

TEST (FxReverb, ANonFiniteTankGivesTheDryChunkAndAClearedReverb)
{
    Reverb r;
    // Decay 2 puts this type at its highest feedback, 0.9744, so the combs build up quickly.
    r.update (params (2, 2.0f));
    ASSERT_TRUE (r.prepare (block, 2, 48000.0));
    // Near-maximum input overflows the combs within a few loops.
    bool sawDryChunk = false;
    for (int b = 0; b < 40 && ! sawDryChunk; ++b)
    {
        std::vector<float> l (block, 3.0e38f), rr (block, 3.0e38f);
        const auto inL = l;
        float* ch[2] = { l.data(), rr.data() };
        r.process (ch, 2, block, true);
        // The flag is read after each block, because the dry comparison holds only for the block
        // in which the guard acted.
        if (r.isCleared())
        {
            sawDryChunk = true;
            EXPECT_EQ (l, inL);
        }
    }
    ASSERT_TRUE (sawDryChunk);
    // Ordinary input afterwards must give finite output, which fails if an infinity stayed behind
    // in the tank.
    std::vector<float> l (block, 0.2f), rr (block, 0.2f);
    float* ch[2] = { l.data(), rr.data() };
    for (int b = 0; b < 10; ++b)
    {
        r.process (ch, 2, block, true);
        for (float v : l)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (FxReverb, NonFiniteInputEntersAsSilence)
{
    Reverb r;
    ASSERT_TRUE (r.prepare (block, 1, 48000.0));
    std::vector<float> x (block, 0.1f);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    float* ch[1] = { x.data() };
    r.process (ch, 1, block, true);
    EXPECT_TRUE (std::isnan (x[3]));   // the dry path keeps what it was given
    for (int b = 0; b < 10; ++b)
    {
        // Refilled on each pass because process writes its output into x; the NaN left at index 3
        // would otherwise be fed in again.
        std::fill (x.begin(), x.end(), 0.1f);
        r.process (ch, 1, block, true);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
    EXPECT_FALSE (r.isCleared());   // the tank kept ringing: nothing was poisoned
}

TEST (FxReverb, ABlockWithoutAudioKeepsTheTail)
{
    Reverb a, b;
    for (Reverb* r : { &a, &b })
        ASSERT_TRUE (r->prepare (block, 1, 48000.0));
    std::vector<float> x (block, 0.0f);
    x[0] = 1.0f;
    auto y = x;
    float* cx[1] = { x.data() };
    float* cy[1] = { y.data() };
    a.process (cx, 1, block, true);
    b.process (cy, 1, block, true);
    // Null channels with a count of 0 are accepted. Had these 2048 samples advanced the tank, b's
    // next block would hold samples 2560 to 3071 of the response instead of 512 to 1023, and would
    // differ from a's.
    b.process (nullptr, 0, 4 * block, true);
    std::fill (x.begin(), x.end(), 0.0f);
    std::fill (y.begin(), y.end(), 0.0f);
    a.process (cx, 1, block, true);
    b.process (cy, 1, block, true);
    EXPECT_EQ (x, y);   // the tank did not move while no audio came
}

TEST (FxReverb, ProcessNeverAllocatesOrLocks)
{
    Reverb r;
    ASSERT_TRUE (r.prepare (block, 2, 48000.0));
    std::vector<float> l (block, 0.1f), rr (block, -0.1f);
    float* ch[2] = { l.data(), rr.data() };
    // Created after prepare and the vectors, whose allocations must not be counted.
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 12; ++b)
    {
        // Twelve passes visit types 0 to 5 twice while decay and predelay change each time; the
        // calls below also mix mono with stereo and pass false once, at b = 7.
        r.update (params (b % 6, 0.5f + 0.1f * static_cast<float> (b), static_cast<float> (b)));
        r.process (ch, b % 4 == 0 ? 1 : 2, block, b != 7);
        r.process (nullptr, 0, block, true);
    }
    r.reset();
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST (FxReverb, ZeroMixPassesBitForBit)
{
    Reverb r;
    r.update (params (3, 1.5f, 20.0f, 0.0f));
    ASSERT_TRUE (r.prepare (block, 2, 48000.0));
    std::vector<float> l (block), rr (block);
    // Eight blocks are 4096 samples, well past the earliest wet onset at 960 + 1214 = 2174, so a
    // leak of wet signal would show in the later blocks.
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < block; ++i)
            l[static_cast<size_t> (i)] = rr[static_cast<size_t> (i)] = std::sin (0.01f * static_cast<float> (b * block + i));
        const auto inL = l, inR = rr;
        float* ch[2] = { l.data(), rr.data() };
        r.process (ch, 2, block, true);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (rr, inR);
    }
}
