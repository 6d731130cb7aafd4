// The zero-latency partitioned convolver: level plan, exactness against a direct convolution,
// impulse switches and refusals.
#include "dsp/core/Convolver.h"
#include "dsp/core/IrResampler.h"
#include "dsp/core/PartitionedConvolver.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using veldra::dsp::Convolver;
using veldra::dsp::PartitionedConvolver;

namespace
{
std::vector<float> randomSignal (std::size_t n, unsigned seed, double decaySamples = 0.0)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = d (rng) * (decaySamples > 0.0 ? static_cast<float> (std::exp (-static_cast<double> (i) / decaySamples)) : 1.0f);
    return v;
}

// Runs the engine over whole channels in blocks of pseudo-random length 1 … maxBlock.
void runBlocks (PartitionedConvolver& engine, std::vector<std::vector<float>>& io, int maxBlock, unsigned seed,
                std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    std::mt19937 rng (seed);
    to = std::min (to, io[0].size());
    for (std::size_t pos = from; pos < to;)
    {
        const int n = static_cast<int> (std::min<std::size_t> (1 + rng() % static_cast<unsigned> (maxBlock), to - pos));
        float* ch[2] = { io[0].data() + pos, io.size() > 1 ? io[1].data() + pos : nullptr };
        engine.process (ch, ch, n);
        pos += static_cast<std::size_t> (n);
    }
}

double directSample (const std::vector<float>& x, const std::vector<float>& h, std::size_t t)
{
    double acc = 0.0;
    const std::size_t taps = std::min (h.size(), t + 1);
    for (std::size_t k = 0; k < taps; ++k)
        acc += static_cast<double> (h[k]) * x[t - k];
    return acc;
}

std::unique_ptr<Convolver> makeConvolver (double seconds, int channels, double rate = 48000.0)
{
    auto c = std::make_unique<Convolver>();
    EXPECT_TRUE (c->prepare (rate, channels, 512, seconds));
    return c;
}

// Runs silence until the switch to the committed impulse (priming and the fade-in from the empty
// slot) is over, then clears the history, so the next input meets the impulse from sample 0.
void settle (PartitionedConvolver& engine)
{
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    float* ch[] = { l.data(), r.data() };
    while (engine.switchState.load() != 0)
        engine.process (ch, ch, 512);
    engine.reset();
}

void settle (Convolver& conv) { settle (conv.engine); }
} // namespace

TEST (PartitionedConvolver, LevelPlanTable)
{
    // Impulses up to 12416 taps: the head and one level of 128-sample partitions; longer ones:
    // fifteen partitions of 128 due at once, then six of 1024, two of 4096 and the rest in 8192
    // with a block of slack each, their transforms at two points inside the block period.
    struct Case { std::int32_t length; int levels; std::int32_t lastBlock, lastCount; };
    const Case cases[] = { { 0, 0, 0, 0 },          { 128, 0, 0, 0 },         { 129, 1, 128, 1 },
                           { 256, 1, 128, 1 },      { 257, 1, 128, 2 },       { 4800, 1, 128, 37 },
                           { 12416, 1, 128, 96 },   { 12417, 3, 4096, 2 },    { 16384, 3, 4096, 2 },
                           { 16385, 4, 8192, 1 },   { 240000, 4, 8192, 28 },  { 1 << 24, 4, 8192, 2046 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        PartitionedConvolver::LevelPlan plan[PartitionedConvolver::maxLevels];
        const int count = PartitionedConvolver::buildPlan (c.length, plan);
        ASSERT_EQ (count, c.levels);
        if (count == 0)
            continue;
        EXPECT_EQ (plan[count - 1].blockSize, c.lastBlock);
        EXPECT_EQ (plan[count - 1].partitionCount, c.lastCount);
        std::int32_t covered = PartitionedConvolver::headSize;
        for (int j = 0; j < count; ++j)
        {
            EXPECT_EQ (plan[j].offset, covered);              // the levels cover the taps without a gap
            // Each output is due no sooner than its input block completes, plus the slack.
            EXPECT_EQ (plan[j].lag, plan[j].blockSize >= 1024 ? 1 : 0);
            EXPECT_GE (plan[j].offset, (1 + plan[j].lag) * plan[j].blockSize);
            if (plan[j].lag > 0)
            {
                EXPECT_GT (plan[j].forwardAt, 0);
                EXPECT_GT (plan[j].outputAt, plan[j].forwardAt);
                EXPECT_LT (plan[j].outputAt, plan[j].blockSize);
                // The second channel's points, where set: its window transformed before the first
                // channel's output point (which adds the newest partition for both).
                if (plan[j].forwardAt2 > 0)
                {
                    EXPECT_GT (plan[j].forwardAt2, plan[j].forwardAt);
                    EXPECT_LT (plan[j].forwardAt2, plan[j].outputAt);
                    EXPECT_GT (plan[j].outputAt2, plan[j].outputAt);
                    EXPECT_LT (plan[j].outputAt2, plan[j].blockSize);
                }
            }
            EXPECT_EQ (plan[j].fftSize, 2 * plan[j].blockSize);
            EXPECT_EQ (plan[j].spectrumSize, plan[j].fftSize);
            covered = plan[j].offset + plan[j].partitionCount * plan[j].blockSize;
        }
        EXPECT_GE (covered, c.length);
    }

    PartitionedConvolver engine;
    EXPECT_FALSE (engine.prepare ((1 << 24) + 1, 100, 1));
    EXPECT_FALSE (engine.prepare (-1, 100, 1));
    EXPECT_FALSE (engine.prepare (1000, 100, 0));
    EXPECT_FALSE (engine.prepare (1000, 100, 3));
    EXPECT_FALSE (engine.prepared);

    // An engine that is not prepared leaves the signal untouched.
    std::vector<float> x = randomSignal (64, 3), copy = x;
    float* ch[] = { x.data() };
    engine.process (ch, ch, 64);
    EXPECT_EQ (x, copy);
}

// A unit impulse of any length passes the input through unchanged, sample for sample, from the
// first sample: no latency, and the empty FFT partitions add exact zeros.
TEST (PartitionedConvolver, UnitImpulsePassesInputBitExact)
{
    struct Case { double seconds; std::int32_t length; };
    const Case cases[] = { { 1.0, 1 }, { 1.0, 129 }, { 1.0, 5000 }, { 1.0, 48000 }, { 0.1, 129 }, { 0.1, 4800 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " taps in " << c.seconds << " s");
        auto conv = makeConvolver (c.seconds, 2);
        std::vector<float> impulse (static_cast<std::size_t> (c.length), 0.0f);
        impulse[0] = 1.0f;
        ASSERT_EQ (conv->setImpulse (impulse.data(), c.length, 48000.0), Convolver::ImpulseLoad::committed);
        settle (*conv);
        std::vector<std::vector<float>> io { randomSignal (60000, 1), randomSignal (60000, 2) };
        const auto input = io;
        runBlocks (conv->engine, io, 300, 7);
        ASSERT_EQ (io[0], input[0]);
        ASSERT_EQ (io[1], input[1]);
    }
}

// Random impulses against a double-precision direct convolution, within 1e-5 of the output peak,
// with zero latency, in blocks of varying length; in stereo the one-channel impulse serves both
// channels from one set of partition spectra.
// Engines started part-way into their blocks (setPhase) give the same result.
TEST (PartitionedConvolver, MatchesDirectConvolution)
{
    struct Case { std::int32_t length; int channels; double seconds; std::int32_t phase; };
    const Case cases[] = { { 1, 1, 5.0, 0 },      { 128, 1, 5.0, 0 },    { 129, 1, 5.0, 0 },    { 2048, 1, 5.0, 0 },
                           { 2049, 1, 5.0, 0 },   { 48000, 1, 5.0, 0 },  { 240000, 1, 5.0, 0 }, { 2049, 2, 5.0, 0 },
                           { 240000, 2, 5.0, 0 }, { 240000, 1, 5.0, 1000 }, { 700, 1, 0.1, 0 }, { 4800, 1, 0.1, 0 },
                           { 4800, 2, 0.1, 0 },   { 4800, 1, 0.1, 77 },  { 9600, 1, 0.2, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " taps of " << c.seconds << " s, " << c.channels << " ch, phase " << c.phase);
        auto conv = makeConvolver (c.seconds, c.channels);
        conv->engine.setPhase (c.phase);
        const std::vector<float> h = randomSignal (static_cast<std::size_t> (c.length), 100u + static_cast<unsigned> (c.length), c.length / 3.0 + 1.0);
        ASSERT_EQ (conv->setImpulse (h.data(), c.length, 48000.0), Convolver::ImpulseLoad::committed);
        settle (*conv);

        const std::size_t total = static_cast<std::size_t> (c.length) + 6000;
        std::vector<std::vector<float>> x;
        for (int ch = 0; ch < c.channels; ++ch)
            x.push_back (randomSignal (total, 9u + static_cast<unsigned> (ch)));
        std::vector<std::vector<float>> io = x;
        runBlocks (conv->engine, io, 700, static_cast<unsigned> (c.length));

        // Every sample of the first 3000, then every 97th through the whole impulse and past it.
        double peak = 0.0, err = 0.0;
        for (std::size_t ch = 0; ch < x.size(); ++ch)
            for (std::size_t t = 0; t < total; t += (t < 3000 ? 1 : 97))
            {
                const double ref = directSample (x[ch], h, t);
                peak = std::max (peak, std::fabs (ref));
                err = std::max (err, std::fabs (io[ch][t] - ref));
            }
        EXPECT_LT (err, 1e-5 * peak) << "peak " << peak;
    }
}

// A two-channel engine convolves each channel with its own impulse path, the right one shorter;
// at 80000 taps the tail is gathered over its block period on each path.
TEST (PartitionedConvolver, StereoPathsAreIndependent)
{
    struct Case { std::int32_t left, right; std::size_t step; };
    const Case cases[] = { { 20000, 9000, 13 }, { 80000, 60000, 97 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.left);
        PartitionedConvolver engine;
        ASSERT_TRUE (engine.prepare (c.left, 2400, 2));
        const std::vector<float> hl = randomSignal (static_cast<std::size_t> (c.left), 1, c.left / 5.0);
        const std::vector<float> hr = randomSignal (static_cast<std::size_t> (c.right), 2, c.right / 5.0);
        std::vector<float> hrPadded = hr;
        hrPadded.resize (static_cast<std::size_t> (c.left), 0.0f);
        const float* paths[] = { hl.data(), hrPadded.data() };
        ASSERT_TRUE (engine.loadInactiveSlot (paths, 2, c.left));
        const std::size_t total = static_cast<std::size_t> (c.left) + 10000;
        std::vector<std::vector<float>> io { randomSignal (total, 5), randomSignal (total, 6) };
        const auto x = io;
        settle (engine);
        runBlocks (engine, io, 256, 1);
        double err = 0.0;
        for (std::size_t t = 0; t < total; t += c.step)
        {
            err = std::max (err, std::fabs (io[0][t] - directSample (x[0], hl, t)));
            err = std::max (err, std::fabs (io[1][t] - directSample (x[1], hr, t)));
        }
        EXPECT_LT (err, 2e-4);
    }
}

// A switch requested mid-stream primes the new slot with one tail block of history and
// crossfades; once done, the output equals an engine that had the new impulse from the start,
// and until then every sample lies between the old and the new impulse's outputs (a slot whose
// levels started from a wrong window would leave that range during the fade).
TEST (PartitionedConvolver, MidStreamSwitchEndsEqualToFreshEngine)
{
    struct Case { int channels; std::int32_t length; std::size_t commitAt; std::int32_t maxLength = 240000; };
    // 150000 taps spread the tail in mono, 100000 in stereo; committing at 1000 or 704 samples
    // comes before the first tail block (no priming needed). At 704 and 69312 the 1024 level has
    // just made its next block's output; from 73136 the priming outlasts the point where the
    // 8192 tail makes its next block's. In stereo the tail transforms channel 1 at points of its
    // own: 67536 commits between the two channels' forward points, 72686 between their output
    // points. 12000 taps in a 12416-tap engine: one level of 96 partitions of 128, spread in mono.
    const Case cases[] = { { 1, 150000, 70001 }, { 2, 100000, 50003 }, { 1, 150000, 1000 }, { 2, 100000, 704 },
                           { 1, 150000, 69312 }, { 1, 150000, 73136 }, { 2, 100000, 67536 }, { 2, 100000, 72686 },
                           { 2, 100000, 73136 }, { 2, 3000, 10007 }, { 1, 12000, 20011, 12416 }, { 2, 4800, 9001, 4800 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " ch, " << c.length << " taps of " << c.maxLength << ", commit at " << c.commitAt);
        const std::vector<float> oldH = randomSignal (static_cast<std::size_t> (c.length), 11, c.length / 4.0);
        const std::vector<float> newH = randomSignal (static_cast<std::size_t> (c.length), 12, c.length / 4.0);
        const float* oldPaths[] = { oldH.data(), oldH.data() };
        const float* newPaths[] = { newH.data(), newH.data() };

        PartitionedConvolver switched, reference, oldReference;
        ASSERT_TRUE (switched.prepare (c.maxLength, 2400, c.channels));
        ASSERT_TRUE (reference.prepare (c.maxLength, 2400, c.channels));
        ASSERT_TRUE (oldReference.prepare (c.maxLength, 2400, c.channels));
        ASSERT_TRUE (switched.loadInactiveSlot (oldPaths, 1, c.length));
        ASSERT_TRUE (reference.loadInactiveSlot (newPaths, 1, c.length));
        ASSERT_TRUE (oldReference.loadInactiveSlot (oldPaths, 1, c.length));
        settle (switched);
        settle (reference);
        settle (oldReference);

        const std::size_t total = c.commitAt + 20000;
        std::vector<std::vector<float>> a (static_cast<std::size_t> (c.channels)), b;
        for (int ch = 0; ch < c.channels; ++ch)
            a[static_cast<std::size_t> (ch)] = randomSignal (total, 20u + static_cast<unsigned> (ch));
        b = a;
        std::vector<std::vector<float>> o = a;
        runBlocks (switched, a, 333, 2, 0, c.commitAt);
        ASSERT_TRUE (switched.loadInactiveSlot (newPaths, 1, c.length));
        EXPECT_FALSE (switched.loadInactiveSlot (oldPaths, 1, c.length));   // one switch at a time
        runBlocks (switched, a, 333, 3, c.commitAt, total);
        runBlocks (reference, b, 333, 4);
        runBlocks (oldReference, o, 333, 5);
        EXPECT_EQ (switched.switchState.load(), 0);

        // Priming (at most one tail block) and the 2400-sample fade are over well before this.
        const std::size_t settledFrom = c.commitAt + static_cast<std::size_t> (switched.tailSwitchSamples()) + 2400 + 512;
        double peak = 0.0, err = 0.0;
        for (std::size_t ch = 0; ch < a.size(); ++ch)
            for (std::size_t t = settledFrom; t < total; ++t)
            {
                peak = std::max (peak, static_cast<double> (std::fabs (b[ch][t])));
                err = std::max (err, static_cast<double> (std::fabs (a[ch][t] - b[ch][t])));
            }
        EXPECT_LE (err, 1e-6 * peak);

        double outside = 0.0;
        for (std::size_t ch = 0; ch < a.size(); ++ch)
            for (std::size_t t = c.commitAt; t < settledFrom; ++t)
            {
                const double lo = std::min (o[ch][t], b[ch][t]), hi = std::max (o[ch][t], b[ch][t]);
                outside = std::max ({ outside, lo - a[ch][t], a[ch][t] - hi });
            }
        EXPECT_LE (outside, 1e-6 * peak);
    }
}

// With a fade of one sample the switch plays the old impulse for one sample and the new one
// from the next; the last fade sample is entirely the new impulse.
TEST (PartitionedConvolver, FadeOfOneSampleAndFadeEnds)
{
    for (std::int32_t fade : { 1, 5 })
    {
        SCOPED_TRACE (fade);
        PartitionedConvolver engine;
        ASSERT_TRUE (engine.prepare (100, fade, 1));
        const float one[] = { 1.0f }, two[] = { 2.0f };
        const float* p1[] = { one };
        const float* p2[] = { two };
        ASSERT_TRUE (engine.loadInactiveSlot (p1, 1, 1));
        std::vector<float> x (16, 0.5f);
        float* ch[] = { x.data() };
        engine.process (ch, ch, 16);   // switch from the empty slot to ×1
        std::fill (x.begin(), x.end(), 0.5f);
        engine.process (ch, ch, 16);
        EXPECT_EQ (x[0], 0.5f);
        ASSERT_TRUE (engine.loadInactiveSlot (p2, 1, 1));
        std::fill (x.begin(), x.end(), 0.5f);
        engine.process (ch, ch, 16);
        EXPECT_EQ (x[0], 0.5f);                                          // w = 0: the old impulse
        EXPECT_EQ (x[static_cast<std::size_t> (fade - 1)], fade == 1 ? 0.5f : 1.0f);   // last fade sample: w = 1
        EXPECT_EQ (x[static_cast<std::size_t> (fade)], 1.0f);
        EXPECT_EQ (engine.switchState.load(), 0);
    }

    // A fade of 0 samples would never end the switch: it is taken as 1.
    PartitionedConvolver engine;
    ASSERT_TRUE (engine.prepare (100, 0, 1));
    const float one[] = { 1.0f };
    const float* p1[] = { one };
    ASSERT_TRUE (engine.loadInactiveSlot (p1, 1, 1));
    std::vector<float> x (4, 0.5f);
    float* ch[] = { x.data() };
    engine.process (ch, ch, 4);
    EXPECT_EQ (engine.switchState.load(), 0);
    EXPECT_EQ (x[1], 0.5f);
}

TEST (Convolver, RefusesImpulsesLongerThanTheMaximum)
{
    auto conv = makeConvolver (0.1, 1);   // 4800 samples at 48 kHz
    std::vector<float> h (4801, 0.1f);
    EXPECT_EQ (conv->setImpulse (h.data(), 4801, 48000.0), Convolver::ImpulseLoad::tooLong);
    EXPECT_FALSE (conv->pending);
    EXPECT_EQ (conv->engine.switchState.load(), 0);
    // Resampling 44.1 → 48 kHz lengthens an impulse: 4500 samples become 4898, too long.
    EXPECT_EQ (conv->setImpulse (h.data(), 4500, 44100.0), Convolver::ImpulseLoad::tooLong);
    EXPECT_EQ (conv->setImpulse (h.data(), 0, 48000.0), Convolver::ImpulseLoad::empty);
    EXPECT_EQ (conv->setImpulse (h.data(), 4800, 48000.0), Convolver::ImpulseLoad::committed);

    // While that switch is requested a new impulse waits, and commits once the switch is done.
    EXPECT_EQ (conv->setImpulse (h.data(), 100, 48000.0), Convolver::ImpulseLoad::pending);
    EXPECT_TRUE (conv->pending);
    EXPECT_FALSE (conv->commitPending());
    std::vector<float> x (512, 0.0f);
    float* ch[] = { x.data() };
    for (int i = 0; i < 10; ++i)
        conv->engine.process (ch, ch, 512);
    EXPECT_TRUE (conv->commitPending());
    EXPECT_FALSE (conv->pending);

    Convolver unprepared;
    EXPECT_FALSE (unprepared.prepare (0.0, 1, 512, 1.0));
    EXPECT_FALSE (unprepared.prepare (3.1e6, 1, 512, 1.0));
    EXPECT_FALSE (unprepared.prepare (std::nan (""), 1, 512, 1.0));
    EXPECT_EQ (unprepared.setImpulse (h.data(), 10, 48000.0), Convolver::ImpulseLoad::pending);
    EXPECT_FALSE (unprepared.commitPending());
}

// Resampling keeps the impulse's level: a 44.1 kHz impulse at 48 kHz has the same DC gain.
TEST (Convolver, ResampledImpulseKeepsItsGain)
{
    auto conv = makeConvolver (1.0, 1);
    std::vector<float> h (2000);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<float> (std::exp (-static_cast<double> (i) / 200.0) * 0.01);
    double dcIn = 0.0;
    for (float v : h)
        dcIn += v;
    ASSERT_EQ (conv->setImpulse (h.data(), 2000, 44100.0), Convolver::ImpulseLoad::committed);
    settle (*conv);
    EXPECT_NEAR (conv->gain, 44100.0f / 48000.0f, 1e-6f);
    std::vector<float> x (20000, 1.0f);
    float* ch[] = { x.data() };
    for (std::size_t pos = 0; pos < x.size(); pos += 500)
    {
        float* part[] = { x.data() + pos };
        conv->engine.process (part, part, 500);
    }
    (void) ch;
    EXPECT_NEAR (x.back() / dcIn, 1.0, 1e-3);
}

TEST (PartitionedConvolver, ProcessNeverAllocates)
{
    PartitionedConvolver engine;
    ASSERT_TRUE (engine.prepare (240000, 2400, 2));
    const std::vector<float> h = randomSignal (200000, 4, 20000.0);
    const float* paths[] = { h.data() };
    std::vector<float> l (1024, 0.1f), r (1024, -0.1f);
    float* ch[] = { l.data(), r.data() };
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (engine.loadInactiveSlot (paths, 1, 200000));
        quen::test::RealtimeGuard guard;
        for (int i = 0; i < 40; ++i)
            engine.process (ch, ch, 1 + (i * 97) % 1024);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.frees(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
}

// The rate an impulse arrives at: within one part per million it is taken as it is; otherwise it
// is converted and scaled by the ratio of the rates, e.g. 96 kHz into 48 kHz: half the length
// (plus the kernel's ringing kept on both sides), twice the level per tap.
TEST (Convolver, ImpulseRatesWithinOnePartPerMillionAreTakenUnchanged)
{
    const std::vector<float> h = randomSignal (2000, 5, 20000.0);
    struct Case
    {
        double rate;
        std::int32_t length;
        float gain;
    };
    const int down = 2 * veldra::dsp::impulseResampleLead (96000.0, 48000.0), up = 2 * veldra::dsp::impulseResampleLead (24000.0, 48000.0);
    for (const Case c : { Case { 48000.04, 2000, 1.0f }, Case { 96000.0, 1000 + down, 2.0f }, Case { 24000.0, 4000 + up, 0.5f } })
    {
        auto conv = makeConvolver (1.0, 1);
        conv->pending = false;
        ASSERT_EQ (conv->setImpulse (h.data(), 2000, c.rate), Convolver::ImpulseLoad::committed) << c.rate;
        EXPECT_EQ (conv->pendingLength, c.length) << c.rate;
        EXPECT_FLOAT_EQ (conv->gain, c.gain) << c.rate;
        if (c.length == 2000)
        {
            EXPECT_EQ (conv->pendingChannels[0], h);
        }
    }
}
