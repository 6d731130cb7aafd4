// CabStage: bad preparation, scrubbing and the mute after a non-finite result, the idle flush
// and one-channel use of a two-channel stage.
#include "dsp/chain/CabStage.h"

#include "Noise.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using veldra::dsp::CabStage;
using veldra::dsp::Convolver;

namespace
{
std::vector<float> noise (std::size_t n, unsigned seed) { return quen::test::noise (n, seed, 0.5f); }

// A prepared stage with an impulse loaded and its switch finished, history cleared.
std::unique_ptr<CabStage> loadedStage (int channels, const std::vector<float>& impulse, int block = 64)
{
    auto stage = std::make_unique<CabStage>();
    EXPECT_TRUE (stage->prepare (48000.0, block, channels));
    EXPECT_EQ (stage->convolver.setImpulse (impulse.data(), static_cast<std::int32_t> (impulse.size()), 48000.0),
               Convolver::ImpulseLoad::committed);
    stage->irSeconds = static_cast<float> (impulse.size() / 48000.0);
    while (stage->convolver.engine.switchState.load() != 0)
        stage->runSilent (block);
    stage->convolver.engine.reset();
    return stage;
}

void runOn (CabStage& stage, std::vector<float>& l, std::vector<float>& r, std::size_t from, std::size_t to, int block, int channels = 2)
{
    for (std::size_t pos = from; pos < to; pos += static_cast<std::size_t> (block))
    {
        float* ch[] = { l.data() + pos, r.data() + pos };
        stage.process (ch, channels, static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (block), to - pos)), true);
    }
}
} // namespace

// A stage that cannot be prepared outputs silence while on (its convolver is not ready); the
// bare engine of such a holder is never run.
TEST (CabStage, BadPreparationGivesSilenceWhileOn)
{
    for (double rate : { 0.0, -48000.0, 3.5e6, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        CabStage stage;
        EXPECT_FALSE (stage.prepare (rate, 64, 2));
        EXPECT_FALSE (stage.convolver.ready);
        std::vector<float> l (64, 0.3f), r (64, 0.3f);
        float* ch[] = { l.data(), r.data() };
        stage.process (ch, 2, 64, true);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (l[i] + r[i], 0.0f);
        // Off, the stage does not touch the signal.
        std::fill (l.begin(), l.end(), 0.3f);
        stage.process (ch, 2, 64, false);
        EXPECT_EQ (l[10], 0.3f);
    }
}

// NaN and infinite input samples become 0 before convolution; the output stays finite.
TEST (CabStage, NonFiniteInputIsScrubbed)
{
    std::vector<float> h = noise (300, 1);
    auto stage = loadedStage (2, h);
    auto reference = loadedStage (2, h);
    std::vector<float> l = noise (4096, 2), r = noise (4096, 3);
    std::vector<float> l2 = l, r2 = r;
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[700] = std::numeric_limits<float>::infinity();
    l2[100] = 0.0f;
    r2[700] = 0.0f;
    runOn (*stage, l, r, 0, 4096, 64);
    runOn (*reference, l2, r2, 0, 4096, 64);
    EXPECT_EQ (l, l2);
    EXPECT_EQ (r, r2);
    EXPECT_EQ (stage->muteCountdown, 0);
}

// A result that overflows mutes the stage for exactly rint(irSeconds × rate) + the largest block
// + 1 samples while silence flushes the engine; then it convolves again from a clean history.
TEST (CabStage, NonFiniteOutputMutesForImpulseLengthPlusBlock)
{
    std::vector<float> h (101, 0.0f);
    h[0] = 1.0f;
    h[100] = 1.0f;
    auto stage = loadedStage (1, h, 64);
    const int expected = 101 + 64 + 1;

    std::vector<float> x (64, 0.0f);
    float* ch[] = { x.data() };
    x[0] = 3e38f;
    stage->process (ch, 1, 64, true);
    EXPECT_EQ (x[0], 3e38f);
    std::fill (x.begin(), x.end(), 0.0f);
    x[36] = 3e38f;                       // sample 100: 3e38 + 3e38 overflows to +∞
    stage->process (ch, 1, 64, true);
    for (float v : x)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (stage->muteCountdown, expected);

    // Single-sample blocks: exactly `expected` samples of silence, then the input comes through.
    int silent = 0;
    for (;;)
    {
        float one = 0.25f;
        float* c1[] = { &one };
        stage->process (c1, 1, 1, true);
        if (one != 0.0f)
        {
            EXPECT_EQ (one, 0.25f);   // a flushed engine: only tap 0 sounds
            break;
        }
        ASSERT_LT (++silent, expected + 10);
    }
    EXPECT_EQ (silent, expected);
}

// Off, the stage keeps feeding silence: switching on after t samples sounds exactly as if the
// engine had been fed t samples of silence.
TEST (CabStage, IdleFlushMatchesSilenceWhileOff)
{
    const std::vector<float> h = noise (30000, 7);
    auto stage = loadedStage (2, h);
    auto reference = loadedStage (2, h);
    const std::size_t n = 20000, off = 6400, total = n + off + 8000;
    std::vector<float> l = noise (total, 8), r = noise (total, 9);
    std::fill (l.begin() + n, l.begin() + n + off, 0.0f);
    std::fill (r.begin() + n, r.begin() + n + off, 0.0f);
    std::vector<float> l2 = l, r2 = r;

    runOn (*stage, l, r, 0, n, 64);
    for (std::size_t i = 0; i < off; i += 64)
        stage->idle (64);
    EXPECT_FALSE (stage->settled);
    runOn (*stage, l, r, n + off, total, 64);
    runOn (*reference, l2, r2, 0, total, 64);
    for (std::size_t t = n + off; t < total; ++t)
    {
        ASSERT_EQ (l[t], l2[t]) << t;
        ASSERT_EQ (r[t], r2[t]) << t;
    }

    // Off long enough, the flush ends (5 s + 4097 samples) and the stage settles.
    const int flush = static_cast<int> (std::ceil (5.0 * 48000.0)) + 4097;
    stage->process (nullptr, 0, 0, true);
    int ran = 0;
    while (! stage->settled)
    {
        quen::test::RealtimeGuard guard;
        stage->idle (64);
        ASSERT_EQ (guard.allocations(), 0);
        ran += 64;
        ASSERT_LE (ran, flush + 64);
    }
    EXPECT_GE (ran, flush);
}

// Settled and off, a newly committed impulse still completes its switch while off.
TEST (CabStage, SwitchCompletesWhileOff)
{
    const std::vector<float> h1 = noise (150000, 1), h2 = noise (150000, 2);
    auto stage = loadedStage (1, h1);
    const int before = stage->convolver.engine.activeSlot;
    stage->idle (64);
    while (! stage->settled)
        stage->idle (512);
    ASSERT_EQ (stage->convolver.setImpulse (h2.data(), 150000, 48000.0), Convolver::ImpulseLoad::committed);
    stage->irChanged.store (true);
    stage->idle (64);
    while (stage->convolver.engine.switchState.load() != 0)
    {
        ASSERT_FALSE (stage->settled);
        stage->idle (64);
    }
    EXPECT_NE (stage->convolver.engine.activeSlot, before);
}

// A two-channel stage given one channel convolves channel 0 only, against a silent second input.
TEST (CabStage, OneChannelIntoTwoChannelStage)
{
    const std::vector<float> h = noise (500, 4);
    auto stage = loadedStage (2, h);
    auto mono = loadedStage (1, h);
    std::vector<float> a = noise (2048, 5), b = a, unused (2048, 0.0f);
    runOn (*stage, a, unused, 0, 2048, 64, 1);
    runOn (*mono, b, unused, 0, 2048, 64, 1);
    EXPECT_EQ (a, b);
    for (float v : unused)
        ASSERT_EQ (v, 0.0f);

    quen::test::RealtimeGuard guard;
    runOn (*stage, a, unused, 0, 2048, 64, 2);
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
