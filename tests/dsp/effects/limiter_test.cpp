// Oversampler design, the true-peak limiter and the latency ring.
#include "dsp/effects/Limiter.h"
#include "dsp/core/Oversampler.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using veldra::dsp::LatencyRing;
using veldra::dsp::Limiter;
using veldra::dsp::Oversampler;

TEST (Oversampler, PrototypeIsSymmetricAndSumsToOne)
{
    struct Case { std::uint32_t factor, channels, taps; };
    for (const Case c : { Case { 4, 2, 16 }, Case { 8, 2, 64 }, Case { 2, 1, 5 } })
    {
        SCOPED_TRACE (testing::Message() << c.factor << "x" << c.taps);
        Oversampler o;
        ASSERT_TRUE (o.designFir (c.factor, c.channels, c.taps));
        EXPECT_EQ (o.totalTaps, c.factor * c.taps);
        EXPECT_EQ (o.paddedPhase % 4, 0u);
        EXPECT_EQ (o.prototype.size(), o.paddedTotal);
        double sum = 0.0;
        for (std::uint32_t j = 0; j < o.totalTaps; ++j)
        {
            sum += o.prototype[j];
            ASSERT_EQ (o.prototype[j], o.prototype[o.totalTaps - 1 - j]) << j;
        }
        EXPECT_NEAR (sum, 1.0, 1e-6);
        for (std::uint32_t j = o.totalTaps; j < o.paddedTotal; ++j)
            EXPECT_EQ (o.prototype[j], 0.0f);
        // Branch p holds taps p, p + L, p + 2L, …
        EXPECT_EQ (o.phases[1 * o.paddedPhase + 3], o.prototype[1 + 3 * c.factor]);
    }

    // Refused designs change nothing; the channel count is capped at 16.
    Oversampler o;
    ASSERT_TRUE (o.designFir (4, 20, 16));
    EXPECT_EQ (o.channels, 16u);
    EXPECT_EQ (o.upHistory.size(), 16u * 2u * 16u);
    const auto before = o.prototype;
    EXPECT_FALSE (o.designFir (1, 2, 16));
    EXPECT_FALSE (o.designFir (4, 2, 2000));
    EXPECT_FALSE (o.designFir (65, 2, 16));
    EXPECT_FALSE (o.designFir (4, 2, 3));
    EXPECT_EQ (o.prototype, before);
    EXPECT_EQ (o.factor, 4u);
}

TEST (Limiter, LatencyByRate)
{
    struct Case { double rate; std::int32_t latency; };
    for (const Case c : { Case { 48000.0, 63 }, Case { 44100.0, 59 }, Case { 96000.0, 111 }, Case { 1000.0, 17 } })
    {
        Limiter limiter;
        ASSERT_TRUE (limiter.prepare (c.rate, 512, 2));
        EXPECT_EQ (limiter.latency(), c.latency) << c.rate;
    }
}

TEST (Limiter, BadPreparationLeavesSignalUntouched)
{
    struct Case { double rate; int block, channels; };
    for (const Case c : { Case { 0.0, 512, 2 }, Case { -1.0, 512, 2 }, Case { 3.1e6, 512, 2 },
                          Case { std::numeric_limits<double>::infinity(), 512, 2 }, Case { 48000.0, 0, 2 },
                          Case { 48000.0, 512, 17 }, Case { 50.0, 512, 2 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, block " << c.block << ", " << c.channels << " ch");
        Limiter limiter;
        EXPECT_FALSE (limiter.prepare (c.rate, c.block, c.channels));
        EXPECT_EQ (limiter.latency(), 0);
        std::vector<float> l (64, 4.0f), r (64, std::numeric_limits<float>::quiet_NaN());
        float* ch[] = { l.data(), r.data() };
        limiter.process (ch, 2, 64);
        EXPECT_EQ (l[5], 4.0f);
        EXPECT_TRUE (std::isnan (r[5]));
    }
}

// Below the ceiling the output is the input delayed by the latency, through the up- and
// down-sampling low-pass (flat to well within 1e-3 at 1 kHz).
TEST (Limiter, BelowCeilingIsADelayedCopy)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Limiter limiter;
        ASSERT_TRUE (limiter.prepare (rate, 256, 2));
        limiter.setup ({ -1.0, 60.0 });
        const int latency = limiter.latency();
        const int n = 8192;
        std::vector<float> l (n), r (n);
        for (int i = 0; i < n; ++i)
        {
            l[i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 1000.0 * i / rate));
            r[i] = static_cast<float> (0.3 * std::sin (2.0 * M_PI * 300.0 * i / rate + 1.0));
        }
        const auto inL = l, inR = r;
        for (int pos = 0; pos < n; pos += 256)
        {
            float* ch[] = { l.data() + pos, r.data() + pos };
            limiter.process (ch, 2, 256);
        }
        EXPECT_EQ (limiter.gainDb, 0.0f);
        double err = 0.0;
        for (int i = 2 * latency; i < n; ++i)
        {
            err = std::max (err, static_cast<double> (std::fabs (l[i] - inL[i - latency])));
            err = std::max (err, static_cast<double> (std::fabs (r[i] - inR[i - latency])));
        }
        EXPECT_LT (err, 1e-3);
    }
}

// Whatever the input, no oversampled sample leaving the delay lines exceeds the ceiling in
// effect; NaN input becomes silence, never NaN output.
TEST (Limiter, OversampledPeaksStayUnderTheCeiling)
{
    Limiter limiter;
    ASSERT_TRUE (limiter.prepare (48000.0, 128, 2));
    limiter.setup ({ -3.0, 60.0 });
    const float ceiling = static_cast<float> (std::pow (10.0, -3.0 / 20.0));
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> l (128), r (128);
    float worst = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        const float level = block % 50 < 10 ? 0.1f : (block % 7 == 0 ? 1e7f : 4.0f);
        for (int i = 0; i < 128; ++i)
        {
            l[i] = level * d (rng);
            r[i] = (block % 3 == 0 ? 0.2f : 3.0f) * std::sin (0.49f * static_cast<float> (M_PI) * i);   // near Nyquist
        }
        if (block == 77)
            l[5] = std::numeric_limits<float>::quiet_NaN();
        float* ch[] = { l.data(), r.data() };
        quen::test::RealtimeGuard guard;
        limiter.process (ch, 2, 128);
        ASSERT_EQ (guard.allocations(), 0);
        for (int c = 0; c < 2; ++c)
            for (float v : limiter.upsampled[static_cast<std::size_t> (c)])
                worst = std::max (worst, std::fabs (v));
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
    }
    EXPECT_LE (worst, ceiling * (1.0f + 1e-6f));
    EXPECT_GT (worst, ceiling * 0.99f);

    // A NaN block on its own comes out as silence.
    limiter.reset();
    std::vector<float> nan (128, std::numeric_limits<float>::quiet_NaN()), zero (128, 0.0f);
    float* ch[] = { nan.data(), zero.data() };
    limiter.process (ch, 2, 128);
    for (float v : nan)
        ASSERT_EQ (v, 0.0f);
}

// A peak is met by a reduction that starts `lookahead` samples before it reaches the output; the
// reduction then shrinks by e every release time constant.
TEST (Limiter, AttackBeforeThePeakAndExponentialRelease)
{
    Limiter limiter;
    ASSERT_TRUE (limiter.prepare (48000.0, 64, 2));
    limiter.setup ({ -6.0, 60.0 });
    const int latency = limiter.latency(), look = limiter.lookahead;
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    std::vector<float> gains;
    for (int block = 0; block < 200; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        if (block == 10)
            l[0] = 1.0f;   // the peak enters at host sample 640
        for (int i = 0; i < 64; ++i)
        {
            float* one[] = { l.data() + i, r.data() + i };
            limiter.process (one, 2, 1);
            gains.push_back (limiter.gainDb);
        }
    }
    // The reduction begins as the peak's interpolated ramp enters the window: a few samples after
    // it enters the input, `lookahead` samples before it leaves through the delay.
    int first = -1;
    for (int i = 0; i < static_cast<int> (gains.size()); ++i)
        if (gains[static_cast<std::size_t> (i)] < 0.0f) { first = i; break; }
    ASSERT_GE (first, 640);
    // The interpolation filter spreads the peak over ±8 host samples around its centre.
    EXPECT_NEAR (640 + latency - first, look, 8);
    // Once the peak has left the window, each 60 ms (2880 host samples) shrink the reduction,
    // in dB, by e.
    const std::size_t released = 640 + 200;
    EXPECT_LT (gains[released], gains[released + 1]);
    const float g0 = gains[released], g1 = gains[released + 2880];
    EXPECT_NEAR (g1 / g0, std::exp (-1.0f), 2e-3f);
}

// A lower ceiling glides over about 2 ms; a higher one applies at once; after reset the next
// setup applies at once.
TEST (Limiter, CeilingGlidesDownJumpsUp)
{
    Limiter limiter;
    ASSERT_TRUE (limiter.prepare (48000.0, 96, 2));
    limiter.setup ({ -0.1, 60.0 });
    std::vector<float> l (96, 0.0f), r (96, 0.0f);
    float* ch[] = { l.data(), r.data() };
    limiter.process (ch, 2, 96);
    limiter.setup ({ -3.0, 60.0 });
    EXPECT_DOUBLE_EQ (limiter.ceilingDbCurrent, -0.1);
    limiter.process (ch, 2, 96);   // 2 ms: 1 − e^−1 of the way
    EXPECT_NEAR (limiter.ceilingDbCurrent, -3.0 + 2.9 * std::exp (-1.0), 1e-6);
    for (int i = 0; i < 30; ++i)
        limiter.process (ch, 2, 96);
    EXPECT_DOUBLE_EQ (limiter.ceilingDbCurrent, -3.0);
    limiter.setup ({ -0.5, 60.0 });
    EXPECT_DOUBLE_EQ (limiter.ceilingDbCurrent, -0.5);
    limiter.reset();
    limiter.setup ({ -2.0, 60.0 });
    EXPECT_DOUBLE_EQ (limiter.ceilingDbCurrent, -2.0);
    limiter.setup ({ std::nan (""), 60.0 });
    EXPECT_DOUBLE_EQ (limiter.ceilingDbTarget, -1.0);
}

// The limiter computes its envelope, gains and delay a chunk at a time. A plain per-sample
// version (sliding maximum by brute force, one delay-line step per sample) built from the same
// prepared settings must give bit-identical output and gain on random signals, for random block
// sizes (including blocks longer than the delay ring), gliding and jumping ceilings and 2 or 3
// channels.
namespace
{
struct ReferenceLimiter
{
    Oversampler oversampler;
    int window = 0, delay = 0, size = 0, writePos = 0;
    std::vector<std::vector<float>> ring;
    std::vector<float> peaks;   // every peak so far, after window − 1 leading zeros
    double ceilingDbCurrent = 0.0, ceilingDbTarget = 0.0, glideCoef = 0.0;
    float releaseCoef = 0.0f, gainDb = 0.0f;

    explicit ReferenceLimiter (const Limiter& l, int channels)
        : oversampler (l.oversampler), window (l.window), delay (l.delayLines[0].delay),
          size (l.delayLines[0].capacity + 1), ring (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (size), 0.0f)),
          peaks (static_cast<std::size_t> (l.window - 1), 0.0f), glideCoef (l.glideCoef), releaseCoef (l.releaseCoef)
    {
        oversampler.clear();
    }

    void process (float* const* ch, int channels, int n)
    {
        std::vector<std::vector<float>> up (static_cast<std::size_t> (channels), std::vector<float> (4 * static_cast<std::size_t> (n)));
        float* u[16];
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < n; ++i)
                ch[c][i] = std::isfinite (ch[c][i]) ? std::clamp (ch[c][i], -1.0e6f, 1.0e6f) : 0.0f;
            u[c] = up[static_cast<std::size_t> (c)].data();
        }
        oversampler.upsample (ch, channels, n, u);
        for (int i = 0; i < 4 * n; ++i)
        {
            if (ceilingDbTarget < ceilingDbCurrent)
            {
                const double d = (ceilingDbCurrent - ceilingDbTarget) * glideCoef;
                ceilingDbCurrent = d < 1e-9 ? ceilingDbTarget : ceilingDbTarget + d;
            }
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::max (peak, std::fabs (u[c][i]));
            peaks.push_back (peak);
            const float envelope = *std::max_element (peaks.end() - window, peaks.end());
            const float ceiling = static_cast<float> (std::pow (10.0, ceilingDbCurrent / 20.0));
            float target = 0.0f;
            if (! (envelope < ceiling * 0.999f))
                target = static_cast<float> (std::min (0.0, ceilingDbCurrent - 20.0 * std::log10 (std::max (static_cast<double> (envelope), 1e-12))));
            gainDb = std::min (gainDb * releaseCoef, target);
            const float g = std::exp (gainDb * 0.115129254649702284f);
            for (int c = 0; c < channels; ++c)
            {
                auto& line = ring[static_cast<std::size_t> (c)];
                line[static_cast<std::size_t> (writePos)] = u[c][i];
                const int readPos = (writePos - delay + size) % size;
                u[c][i] = line[static_cast<std::size_t> (readPos)] * g;
            }
            writePos = (writePos + 1) % size;
        }
        oversampler.decimate (u, channels, n, ch);
        if (! std::isfinite (gainDb) || std::fabs (gainDb) < 1e-15f)
            gainDb = 0.0f;
    }
};
} // namespace

TEST (Limiter, ChunkedProcessingMatchesPerSampleReference)
{
    struct Case { double rate; int channels; unsigned seed; };
    for (const Case c : { Case { 48000.0, 2, 1 }, Case { 44100.0, 3, 2 }, Case { 96000.0, 2, 3 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        constexpr int maxBlock = 2048;   // 8192 oversampled samples: longer than the delay ring
        Limiter limiter;
        ASSERT_TRUE (limiter.prepare (c.rate, maxBlock, c.channels));
        limiter.setup ({ -1.0, 20.0 });
        ASSERT_LT (limiter.delayLines[0].capacity + 1, 4 * maxBlock);
        ReferenceLimiter reference (limiter, c.channels);
        reference.ceilingDbCurrent = limiter.ceilingDbCurrent;
        reference.ceilingDbTarget = limiter.ceilingDbTarget;

        std::mt19937 rng (c.seed);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        std::uniform_int_distribution<int> blockSize (1, maxBlock);
        std::vector<std::vector<float>> ours (static_cast<std::size_t> (c.channels)), theirs = ours;
        float reduction = 0.0f;
        for (int block = 0; block < 120; ++block)
        {
            if (block % 17 == 5)
            {
                // Lower ceilings glide, higher ones jump.
                limiter.setup ({ block % 2 == 0 ? -9.0 : -0.5, 20.0 });
                reference.ceilingDbCurrent = limiter.ceilingDbCurrent;
                reference.ceilingDbTarget = limiter.ceilingDbTarget;
            }
            const int n = block % 9 == 0 ? 1 + block % 4 : blockSize (rng);
            const float level = block % 11 < 3 ? 0.05f : (block % 5 == 0 ? 8.0f : 1.5f);
            float* a[16];
            float* b[16];
            for (int ch = 0; ch < c.channels; ++ch)
            {
                auto& x = ours[static_cast<std::size_t> (ch)];
                x.resize (static_cast<std::size_t> (n));
                for (auto& v : x)
                    v = level * d (rng) * (d (rng) > 0.9f ? 3.0f : 1.0f);
                theirs[static_cast<std::size_t> (ch)] = x;
                a[ch] = x.data();
                b[ch] = theirs[static_cast<std::size_t> (ch)].data();
            }
            limiter.process (a, c.channels, n);
            reference.process (b, c.channels, n);
            ASSERT_EQ (limiter.gainDb, reference.gainDb) << "block " << block;
            ASSERT_EQ (limiter.ceilingDbCurrent, reference.ceilingDbCurrent) << "block " << block;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (a[ch][i], b[ch][i]) << "block " << block << ", channel " << ch << ", sample " << i;
            reduction = std::min (reduction, limiter.gainDb);
        }
        EXPECT_LT (reduction, -10.0f);   // the run did limit, hard
    }
}

TEST (LatencyRing, DelaysCopiesAndRecords)
{
    LatencyRing ring;
    ring.prepare (2, 63);
    std::vector<float> in (200), out (200, -1.0f);
    for (int i = 0; i < 200; ++i)
        in[static_cast<std::size_t> (i)] = static_cast<float> (i + 1);
    for (int pos = 0; pos < 200; pos += 50)
    {
        const float* s[] = { in.data() + pos };
        float* d[] = { out.data() + pos };
        ring.process (s, d, 1, 50);
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (out[static_cast<std::size_t> (i)], i < 63 ? 0.0f : static_cast<float> (i + 1 - 63)) << i;

    // In place, the line works the same way.
    LatencyRing inPlace;
    inPlace.prepare (1, 3);
    std::vector<float> x { 1, 2, 3, 4, 5 };
    float* io[] = { x.data() };
    inPlace.process (io, io, 1, 5);
    EXPECT_EQ (x, (std::vector<float> { 0, 0, 0, 1, 2 }));
    // With no output it only records: the next block comes out delayed as before.
    std::vector<float> y { 6, 7 };
    const float* rec[] = { y.data() };
    inPlace.process (rec, nullptr, 1, 2);
    std::vector<float> z { 0, 0, 0 };
    float* zz[] = { z.data() };
    inPlace.process (zz, zz, 1, 3);
    EXPECT_EQ (z, (std::vector<float> { 5, 6, 7 }));

    // Length 0 copies input to output.
    LatencyRing none;
    none.prepare (2, 0);
    std::fill (out.begin(), out.end(), -1.0f);
    const float* src[] = { in.data() };
    float* dst[] = { out.data() };
    none.process (src, dst, 1, 200);
    EXPECT_EQ (out, in);
}

// Pieces longer than the line, and recording-only calls between delaying ones, against a plain
// model of one long line.
TEST (LatencyRing, LongPiecesAndRecordingMatchOneLongLine)
{
    LatencyRing ring;
    ring.prepare (1, 63);
    std::vector<float> line;
    const int pieces[] = { 150, 7, 100, 63, 1, 64 };
    for (int k = 0; k < 18; ++k)
    {
        const int n = pieces[k % 6];
        std::vector<float> x (static_cast<std::size_t> (n)), y (static_cast<std::size_t> (n), -1.0f);
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t> (i)] = static_cast<float> (line.size() + static_cast<std::size_t> (i) + 1);
        const std::size_t start = line.size();
        line.insert (line.end(), x.begin(), x.end());
        const float* in[] = { x.data() };
        float* out[] = { y.data() };
        const bool record = k % 3 == 1;
        ring.process (in, record ? nullptr : out, 1, n);
        if (record)
            continue;
        for (int i = 0; i < n; ++i)
        {
            const std::size_t t = start + static_cast<std::size_t> (i);
            ASSERT_EQ (y[static_cast<std::size_t> (i)], t < 63 ? 0.0f : line[t - 63]) << "call " << k << ", sample " << i;
        }
    }
}
