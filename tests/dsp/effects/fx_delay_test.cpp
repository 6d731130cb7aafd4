// Delay: synced times and clamps, dark filter ends, tail estimates, echo and offset positions,
// non-finite input, channel changes, time passing without audio.
#include "dsp/effects/Delay.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::Delay;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

// With sync off the time is taken in milliseconds. Zero repeats gives a single echo, and dark 0
// puts the low-pass at its 16 kHz end, so echo positions are easy to read.
Delay::Params freeTime (float ms, float repeats = 0.0f, float mix = 100.0f)
{
    Delay::Params p;
    p.delaySync = false;
    p.delayTimeMs = ms;
    p.delayRepeats = repeats;
    p.delayDark = 0.0f;
    p.delayMix = mix;
    return p;
}

// Feeds one impulse per channel at sample 0 and returns `length` output samples per channel.
std::vector<std::vector<float>> impulseResponse (Delay& d, int channels, int length)
{
    std::vector<std::vector<float>> out (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length)));
    for (auto& ch : out)
        ch[0] = 1.0f;
    // Processes in place, block by block. The last block may be shorter: 8000 samples are 15
    // blocks of 512 and one of 320.
    for (int done = 0; done < length; done += block)
    {
        // Room for two channels, so callers must not ask for more.
        float* ptr[2] = {};
        for (int c = 0; c < channels; ++c)
            ptr[c] = out[static_cast<size_t> (c)].data() + done;
        d.process (ptr, channels, std::min (block, length - done), true);
    }
    return out;
}

// Index of the largest magnitude from `from` onwards. The comparison is strict, so the earliest of
// equal peaks wins and silence returns `from` itself.
int loudestAfter (const std::vector<float>& x, int from)
{
    int best = from;
    for (int i = from; i < static_cast<int> (x.size()); ++i)
        if (std::fabs (x[static_cast<size_t> (i)]) > std::fabs (x[static_cast<size_t> (best)]))
            best = i;
    return best;
}
} // namespace

TEST (FxDelay, SyncedTimesFollowTempoAndDivisionWithinTheClamp)
{
    struct Case
    {
        int division;
        float ownBpm;
        bool followHost;
        double hostBpm;
        float expectedMs;
    };
    // A quarter note lasts 60000 / BPM ms. Index 5 is that quarter, 500 ms at 120 BPM; index 9 is
    // a third of it, and index 12 a sixth.
    const Case cases[] = {
        { 0, 40.0f, false, 0.0, 6000.0f },     // "1/1" at 40 BPM
        { 0, 120.0f, true, 10.0, 6100.0f },    // host 10 BPM asks 24000 ms: held at 6100
        { 5, 120.0f, true, 0.0, 500.0f },      // host gives no tempo: own tempo
        { 5, 90.0f, false, 140.0, 666.6667f }, // host tempo ignored when not followed
        { 9, 120.0f, true, 120.0, 166.66667f },// "1/8T"
        { 12, 240.0f, false, 0.0, 41.666668f },// "1/16T"
        { 20, 120.0f, false, 0.0, 83.333336f },// division index held at 12
    };
    for (const Case& c : cases)
    {
        // A new object for each case, so no time carries over. It is never prepared: update alone
        // sets timeMs.
        Delay d;
        Delay::Params p;
        p.delayDiv = c.division;
        p.delayBpm = c.ownBpm;
        p.delayHostTempo = c.followHost;
        p.hostBpm = c.hostBpm;
        d.update (p);
        EXPECT_NEAR (d.timeMs(), c.expectedMs, 1e-3f) << c.division << " at " << c.ownBpm;
    }
    Delay d;
    d.update (freeTime (350.0f));
    d.setTime (std::numeric_limits<float>::infinity());   // tempo 0 gives ∞: ignored
    // Zero is finite, so it is accepted and held at the 1 ms minimum, replacing the 350 ms.
    d.setTime (0.0f);
    EXPECT_EQ (d.timeMs(), 1.0f);
}

TEST (FxDelay, DarkEndsAndTailEstimates)
{
    struct Case
    {
        float dark, expectedHz;
    };
    // The scale is geometric, so the middle is √(16000 · 800) ≈ 3577.7 Hz and not the mean of 8400
    // Hz.
    for (const Case c : { Case { 0.0f, 16000.0f }, Case { 100.0f, 800.0f }, Case { 50.0f, 3577.7087f } })
        EXPECT_NEAR (Delay::darkToneHz (c.dark), c.expectedHz, c.expectedHz * 1e-6f) << c.dark;

    Delay d;
    d.update (freeTime (400.0f, 100.0f));
    EXPECT_EQ (d.feedback(), 1.0f);
    // At feedback 1 the echoes never decay, so the tail is a fixed large finite number instead of
    // infinity.
    EXPECT_FLOAT_EQ (d.tailSeconds(), 1.0e6f);
    auto p = freeTime (400.0f, 0.0f);
    // The sign only chooses the side that comes later; the tail adds the magnitude: 0.4 + 0.02 s.
    p.delayOffset = -20.0f;
    d.update (p);
    EXPECT_FLOAT_EQ (d.tailSeconds(), 0.42f);   // one echo plus the offset
    d.update (freeTime (500.0f, 50.0f));
    // 0.5^k reaches −60 dB after log2(1000) ≈ 9.97 further echoes.
    EXPECT_NEAR (d.tailSeconds(), 0.5 * (1.0 + std::log2 (1000.0)), 1e-4);
}

TEST (FxDelay, EchoesAndOffsetLandWhereTheTimesSay)
{
    struct Case
    {
        float offsetMs;
        int leftEcho, rightEcho;
    };
    // 100 ms is 4800 samples and 30 ms is 1440, so the later side lands at 6240. A negative offset
    // holds back the left channel, a positive one the right.
    for (const Case c : { Case { 0.0f, 4800, 4800 }, Case { -30.0f, 6240, 4800 }, Case { 30.0f, 4800, 6240 } })
    {
        Delay d;
        auto p = freeTime (100.0f);
        p.delayOffset = c.offsetMs;
        d.update (p);
        ASSERT_TRUE (d.prepare (block, 2, fs));
        // 8000 samples reach past the latest echo at 6240.
        const auto out = impulseResponse (d, 2, 8000);
        // The search starts at 1 to step over the impulse itself at sample 0.
        EXPECT_EQ (loudestAfter (out[0], 1), c.leftEcho) << c.offsetMs;
        EXPECT_EQ (loudestAfter (out[1], 1), c.rightEcho) << c.offsetMs;
    }
}

TEST (FxDelay, FeedbackRepeatsDarkenAndTheFirstBlockStartsAtTheTarget)
{
    Delay d;
    // These settings are replaced before prepare, so the response must start from the second
    // update, dark end included.
    d.update (freeTime (10.0f, 50.0f));
    auto p = freeTime (10.0f, 50.0f);
    p.delayDark = 100.0f;   // 800 Hz in the loop
    d.update (p);
    ASSERT_TRUE (d.prepare (block, 1, fs));
    const auto out = impulseResponse (d, 1, 2000)[0];
    // No glide on the first block: the first echo peaks right after 480 samples (the loop
    // low-pass spreads it a little), the second after 960.
    const int first = loudestAfter (std::vector<float> (out.begin(), out.begin() + 900), 1);
    EXPECT_GE (first, 480);
    EXPECT_LE (first, 500);
    float firstPeak = 0.0f, secondPeak = 0.0f;
    // Each window is one 480-sample delay long and so holds one echo.
    for (int i = 480; i < 960; ++i)
        firstPeak = std::max (firstPeak, std::fabs (out[static_cast<size_t> (i)]));
    for (int i = 960; i < 1440; ++i)
        secondPeak = std::max (secondPeak, std::fabs (out[static_cast<size_t> (i)]));
    EXPECT_LT (firstPeak, 0.2f);                // darkened before the first echo
    // Feedback alone would halve the peak exactly; falling below half shows that the low-pass acts
    // again on the second pass.
    EXPECT_LT (secondPeak, 0.5f * firstPeak);   // and again on each repeat
}

TEST (FxDelay, NonFiniteInputPassesButNeverReachesTheLine)
{
    Delay d;
    // A short 240-sample loop with 90 % repeats: a non-finite value stored in the line would come
    // round again within the first block and stay there.
    d.update (freeTime (5.0f, 90.0f));
    ASSERT_TRUE (d.prepare (block, 1, fs));
    std::vector<float> x (block, 0.1f);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    float* ch[1] = { x.data() };
    d.process (ch, 1, block, true);
    // The bad samples leave at their own positions, neither replaced nor muted.
    EXPECT_TRUE (std::isnan (x[10]));
    EXPECT_TRUE (std::isinf (x[11]));
    // 20 blocks are 10240 samples, over 42 trips round the loop.
    for (int b = 0; b < 20; ++b)
    {
        std::fill (x.begin(), x.end(), 0.1f);
        d.process (ch, 1, block, true);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (FxDelay, MonoAfterStereoClearsTheRightLineAndNoAudioLetsTimePass)
{
    Delay d;
    d.update (freeTime (20.0f, 90.0f));
    ASSERT_TRUE (d.prepare (block, 2, fs));
    // The output is not needed; the call fills both lines with echoes. They fall at 960 and 1920,
    // with the next due at 2880.
    impulseResponse (d, 2, 4 * block);
    std::vector<float> l (block, 0.0f), r (block, 0.0f);
    float* mono[1] = { l.data() };
    // One mono block, samples 2048 to 2559, is enough to clear the right line.
    d.process (mono, 1, block, true);
    float* both[2] = { l.data(), r.data() };
    std::fill (l.begin(), l.end(), 0.0f);
    // This block covers samples 2560 to 3071, so an uncleared right line would sound its echo at
    // index 320. The right input is silent, so nothing else could.
    d.process (both, 2, block, true);
    for (float v : r)
        ASSERT_EQ (v, 0.0f);   // the right channel's echoes were cleared with its line

    // 0 channels: the write position moves on; an impulse then echoes 960 samples later, not after
    // the silent stretch.
    Delay e;
    e.update (freeTime (20.0f));
    ASSERT_TRUE (e.prepare (block, 1, fs));
    std::vector<float> x (block, 0.0f);
    x[0] = 1.0f;
    float* ch[1] = { x.data() };
    e.process (ch, 1, block, true);
    // 400 samples pass with no buffers at all; the delay must still count them.
    e.process (nullptr, 0, 400, true);
    std::fill (x.begin(), x.end(), 0.0f);
    e.process (ch, 1, block, true);
    // The echo is due at 960 − 512 − 400 = 48. If the gap were not counted, it would come at 448.
    EXPECT_EQ (loudestAfter (x, 0), 960 - block - 400);
}

TEST (FxDelay, ProcessNeverAllocatesOrLocks)
{
    Delay d;
    ASSERT_TRUE (d.prepare (block, 2, fs));
    // Set before the guard exists, so only the processing with this tap in use is measured.
    d.setTap (1, { 0.5f, 0.7f, -0.5f });
    std::vector<float> l (block, 0.1f), r (block, -0.1f);
    float* ch[2] = { l.data(), r.data() };
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 8; ++b)
    {
        // A new time for each block, 100 to 170 ms, so the delay is measured while its time is
        // changing.
        d.update (freeTime (100.0f + 10.0f * static_cast<float> (b), 60.0f));
        d.process (ch, b % 3 == 0 ? 1 : 2, block, b != 5);
        d.process (nullptr, 0, block, true);
    }
    // Still under the guard: reset must be as free of allocation and locking as process.
    d.reset();
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST (FxDelay, ZeroMixPassesBitForBit)
{
    Delay d;
    // With 30 ms and 80 % repeats, echoes start after 1440 samples, well within the 4096 tested,
    // so any leak into the output would show.
    d.update (freeTime (30.0f, 80.0f, 0.0f));
    ASSERT_TRUE (d.prepare (block, 2, fs));
    std::vector<float> l (block), r (block);
    for (int b = 0; b < 8; ++b)
    {
        // The sine runs on across block borders, and both channels get the same samples.
        for (int i = 0; i < block; ++i)
            l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)] = std::sin (0.01f * static_cast<float> (b * block + i));
        const auto inL = l, inR = r;
        float* ch[2] = { l.data(), r.data() };
        d.process (ch, 2, block, true);
        ASSERT_EQ (l, inL);
        ASSERT_EQ (r, inR);
    }
}
