// RealFftEngine: accepted sizes, exact inverse, spectra that multiply into a convolution, and one
// digest of its floats on every machine.
#include "dsp/core/AlignedBuffer.h"
#include "dsp/core/RealFftEngine.h"
#include "dsp/core/SimdPath.h"

#include "Noise.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using veldra::dsp::AlignedBuffer;
using veldra::dsp::RealFftEngine;

using quen::test::noise;

TEST (RealFftEngine, SetupAcceptsOnlyPowersOfTwoFrom32To2Pow26)
{
    struct Case { std::int32_t n; bool ok; };
    const Case cases[] = { { 16, false }, { 48, false }, { 0, false }, { -64, false }, { 1 << 27, false },
                           { 31, false }, { 32, true }, { 4096, true }, { 1 << 26, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        RealFftEngine e;
        EXPECT_EQ (e.setup (c.n), c.ok);
        EXPECT_EQ (e.size(), c.ok ? c.n : 0);
    }

    // A failed setup releases a working engine: it then leaves every buffer untouched.
    RealFftEngine e;
    ASSERT_TRUE (e.setup (64));
    EXPECT_FALSE (e.setup (48));
    EXPECT_EQ (e.size(), 0);
    std::vector<float> x (64, 1.0f), spec (64, 7.0f), acc (64, 3.0f);
    e.forward (x.data(), spec.data());
    e.inverse (x.data(), spec.data());
    e.convolveAccumulate (x.data(), x.data(), acc.data());
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (spec[i], 7.0f);
        ASSERT_EQ (acc[i], 3.0f);
    }

    // Setting up twice with the same size gives a working transform.
    ASSERT_TRUE (e.setup (128));
    ASSERT_TRUE (e.setup (128));
    std::vector<float> t = noise (128, 5), s (128), back (128);
    e.forward (t.data(), s.data());
    e.inverse (s.data(), back.data());
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (back[i], t[i], 1e-6f);
}

TEST (RealFftEngine, InverseOfForwardIsIdentity)
{
    for (std::int32_t n = 32; n <= 65536; n *= 2)
    {
        SCOPED_TRACE (n);
        RealFftEngine e;
        ASSERT_TRUE (e.setup (n));
        const std::vector<float> x = noise (static_cast<std::size_t> (n), static_cast<unsigned> (n));
        const std::vector<float> original = x;
        AlignedBuffer spectrum (static_cast<std::size_t> (n));
        std::vector<float> back (static_cast<std::size_t> (n));

        quen::test::RealtimeGuard guard;
        e.forward (x.data(), spectrum.data());
        e.inverse (spectrum.data(), back.data());
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.locks(), 0);

        EXPECT_EQ (x, original);   // the time block is read only
        float err = 0.0f;
        for (std::int32_t i = 0; i < n; ++i)
            err = std::max (err, std::fabs (back[i] - x[i]));
        EXPECT_LT (err, 2e-6f * std::log2 (static_cast<float> (n)));
    }
}

// With x and h zero in their upper halves, inverse (forward x × forward h) is their linear
// convolution — the property the overlap-save convolver rests on. Accumulating twice doubles it.
TEST (RealFftEngine, ZeroPaddedProductIsLinearConvolution)
{
    for (std::int32_t n : { 32, 256, 4096 })
    {
        SCOPED_TRACE (n);
        const std::size_t half = static_cast<std::size_t> (n) / 2;
        std::vector<float> x = noise (half, 1), h = noise (half, 2);
        x.resize (static_cast<std::size_t> (n), 0.0f);
        h.resize (static_cast<std::size_t> (n), 0.0f);

        RealFftEngine e;
        ASSERT_TRUE (e.setup (n));
        AlignedBuffer a (static_cast<std::size_t> (n)), b (static_cast<std::size_t> (n)), acc (static_cast<std::size_t> (n));
        std::vector<float> y (static_cast<std::size_t> (n));
        e.forward (x.data(), a.data());
        e.forward (h.data(), b.data());
        quen::test::RealtimeGuard guard;
        e.convolveAccumulate (a.data(), b.data(), acc.data());
        e.convolveAccumulate (a.data(), b.data(), acc.data());
        EXPECT_EQ (guard.allocations(), 0);
        e.inverse (acc.data(), y.data());

        double peak = 0.0, err = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        {
            double ref = 0.0;
            for (std::size_t j = 0; j <= k; ++j)
                ref += static_cast<double> (x[j]) * h[k - j];
            peak = std::max (peak, std::fabs (2.0 * ref));
            err = std::max (err, std::fabs (y[k] - 2.0 * ref));
        }
        EXPECT_LT (err, 1e-5 * peak);
    }
}

// The series form adds the same products in the same order as one call per partition, so the
// sums agree bit for bit, DC and Nyquist (real bins) included, at the smallest size and above,
// added to what the accumulator held or started from zero; so do its ranges and its two-channel
// form.
TEST (RealFftEngine, SeriesAccumulateEqualsOneCallPerPartition)
{
    for (std::int32_t n : { 32, 256, 4096 })
        for (int count : { 1, 3, 37 })
        {
            SCOPED_TRACE (testing::Message() << "N " << n << ", " << count << " partitions");
            RealFftEngine fft;
            ASSERT_TRUE (fft.setup (n));
            std::vector<std::vector<float>> a, b;
            std::vector<const float*> pa, pb;
            for (int i = 0; i < count; ++i)
            {
                a.push_back (noise (static_cast<std::size_t> (n), 10u + static_cast<unsigned> (i)));
                b.push_back (noise (static_cast<std::size_t> (n), 100u + static_cast<unsigned> (i)));
            }
            for (int i = 0; i < count; ++i)
            {
                pa.push_back (a[static_cast<std::size_t> (i)].data());
                pb.push_back (b[static_cast<std::size_t> (i)].data());
            }
            std::vector<float> one = noise (static_cast<std::size_t> (n), 7), series = one;
            for (int i = 0; i < count; ++i)
                fft.convolveAccumulate (pa[static_cast<std::size_t> (i)], pb[static_cast<std::size_t> (i)], one.data());
            fft.convolveAccumulateSeries (pa.data(), pb.data(), count, series.data());
            ASSERT_EQ (series, one);

            // From zero: the same as accumulating into a cleared buffer, whatever acc held.
            std::vector<float> cleared (static_cast<std::size_t> (n), 0.0f), fresh = noise (static_cast<std::size_t> (n), 8);
            for (int i = 0; i < count; ++i)
                fft.convolveAccumulate (pa[static_cast<std::size_t> (i)], pb[static_cast<std::size_t> (i)], cleared.data());
            fft.convolveAccumulateSeries (pa.data(), pb.data(), count, fresh.data(), true);
            ASSERT_EQ (fresh, cleared);

            // Gathered range by range (the first holding the real DC and Nyquist bins, the
            // others not), onto the sums or from zero: the same floats as the whole series.
            const std::int32_t mid = std::max (RealFftEngine::rangeStep, n / 2);
            const std::int32_t cuts[] = { 0, RealFftEngine::rangeStep, mid, n };
            for (bool fromZero : { false, true })
            {
                std::vector<float> ranged = noise (static_cast<std::size_t> (n), 7);
                for (int r = 0; r + 1 < 4; ++r)
                    if (cuts[r] < cuts[r + 1])
                        fft.convolveAccumulateSeriesRange (pa.data(), pb.data(), count, ranged.data(), cuts[r], cuts[r + 1], fromZero);
                ASSERT_EQ (ranged, fromZero ? cleared : one);
            }

            // Two channels against the same spectra: each channel's sums as its own series.
            std::vector<float> first = noise (static_cast<std::size_t> (n), 7), second = noise (static_cast<std::size_t> (n), 9);
            std::vector<float> secondOne = second;
            fft.convolveAccumulateSeries (pb.data(), pb.data(), count, secondOne.data());
            fft.convolveAccumulatePairSeries (pa.data(), pb.data(), pb.data(), count, first.data(), second.data(), 0, mid);
            if (mid < n)
                fft.convolveAccumulatePairSeries (pa.data(), pb.data(), pb.data(), count, first.data(), second.data(), mid, n);
            ASSERT_EQ (first, one);
            ASSERT_EQ (second, secondOne);
            std::vector<float> pairZero0 = noise (static_cast<std::size_t> (n), 3), pairZero1 = noise (static_cast<std::size_t> (n), 4);
            std::vector<float> clearedB (static_cast<std::size_t> (n), 0.0f);
            fft.convolveAccumulateSeries (pb.data(), pb.data(), count, clearedB.data());
            fft.convolveAccumulatePairSeries (pa.data(), pb.data(), pb.data(), count, pairZero0.data(), pairZero1.data(), 0, n, true);
            ASSERT_EQ (pairZero0, cleared);
            ASSERT_EQ (pairZero1, clearedB);
        }

    // A range that is not whole multiples of rangeStep within the size changes nothing.
    RealFftEngine fft;
    ASSERT_TRUE (fft.setup (256));
    const std::vector<float> a = noise (256, 1), b = noise (256, 2);
    const float* pa[] = { a.data() };
    const float* pb[] = { b.data() };
    for (const auto& [from, to] : { std::pair { 0, 48 }, std::pair { 16, 64 }, std::pair { 64, 64 }, std::pair { 0, 288 }, std::pair { -32, 32 } })
    {
        std::vector<float> acc (288, 1.0f), acc1 = acc;
        fft.convolveAccumulateSeriesRange (pa, pb, 1, acc.data(), from, to);
        fft.convolveAccumulatePairSeries (pa, pa, pb, 1, acc.data(), acc1.data(), from, to);
        ASSERT_EQ (acc, std::vector<float> (288, 1.0f)) << from << " … " << to;
        ASSERT_EQ (acc1, std::vector<float> (288, 1.0f)) << from << " … " << to;
    }
}

// The FFT library picks its codelets by the CPU's units at run time, which no path choice of
// ours caps, so the runs of one machine cannot show a difference between machine kinds: the
// transforms' floats are held to a digest, the same on an AVX-512 machine and an AVX2-only one
// and on the emulated AVX-512 build (the wide paths share one; the portable path's split step,
// without fused multiply-adds, has its own). A library built with codelets for units only one
// machine kind has, or another release of it, fails here.
TEST (RealFftEngine, TransformsGiveOneDigestOnEveryMachine)
{
    std::uint64_t digest = 14695981039346656037ull;   // FNV-1a over the floats' bytes
    auto take = [&digest] (const std::vector<float>& v) {
        for (const float x : v)
        {
            const auto bits = std::bit_cast<std::uint32_t> (x);
            for (int b = 0; b < 32; b += 8)
                digest = (digest ^ ((bits >> b) & 0xffu)) * 1099511628211ull;
        }
    };
    for (const std::int32_t n : { 32, 64, 128, 512, 2048, 8192, 16384, 65536 })
    {
        RealFftEngine fft;
        ASSERT_TRUE (fft.setup (n));
        const auto x = noise (static_cast<std::size_t> (n), static_cast<unsigned> (n) + 3);
        std::vector<float> spectrum (x.size()), back (x.size());
        fft.forward (x.data(), spectrum.data());
        fft.inverse (spectrum.data(), back.data());
        take (spectrum);
        take (back);
    }
    const bool wide = veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable;
    EXPECT_EQ (digest, wide ? 0x2c44e985fc87101eull : 0x6f1010404eaa24e3ull) << std::hex << digest << " on the " << (wide ? "wide" : "portable") << " path";
}
