// The matched Butterworth filters: order per slope, each pole pair's magnitude at the cutoff equal
// to its Q, the clamped cutoff, DC through the low-pass and out of the high-pass. The level
// measure's transform: the direct DFT, and the same bits on every vector path as the butterflies
// with their twiddles advanced span by span, block by block.
#include "dsp/core/ButterworthFilter.h"
#include "dsp/core/ImpulseLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using veldra::dsp::ButterworthSection;

double magnitude (const ButterworthSection& c, double omega)
{
    const std::complex<double> z1 = std::polar (1.0, -omega), z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

int order (const ButterworthSection (&s)[4], int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += s[i].a2 != 0.0 ? 2 : 1;
    return n;
}

// The transform with its twiddle recurrence restarted for every block of every span, each
// product written out in single precision: the arithmetic the fast transform must repeat exactly.
void stepwiseFft (std::complex<float>* values, int count, bool inverse)
{
    for (int i = 1, j = 0; i < count; ++i)
    {
        int bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (values[i], values[j]);
    }
    for (int span = 2; span <= count; span <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * M_PI / span;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (int start = 0; start < count; start += span)
        {
            std::complex<double> w (1.0, 0.0);
            for (int k = 0; k < span / 2; ++k)
            {
                const float wr = static_cast<float> (w.real()), wi = static_cast<float> (w.imag());
                const auto a = values[start + k];
                const auto c = values[start + k + span / 2];
                const std::complex<float> b (c.real() * wr - c.imag() * wi, c.real() * wi + c.imag() * wr);
                values[start + k] = a + b;
                values[start + k + span / 2] = a - b;
                w = { w.real() * step.real() - w.imag() * step.imag(), w.real() * step.imag() + w.imag() * step.real() };
            }
        }
    }
}
} // namespace

TEST (Butterworth, SlopesGiveTheirOrderAndPairsMeetTheirQAtTheCutoff)
{
    struct Case
    {
        int slope, order;
        std::vector<double> q;   // Q of each pair in running order
    };
    const Case cases[] = {
        { 6, 1, {} },
        { 12, 2, { 0.70710678 } },
        { 18, 3, { 1.0 } },
        { 24, 4, { 0.5411961, 1.30656296 } },
        { 48, 8, { 0.50979558, 0.60134489, 0.89997622, 2.56291545 } },
        { 7, 2, { 0.70710678 } },   // any other slope acts as 12
    };
    const double rate = 48000.0, fc = 1000.0, omega = 2.0 * M_PI * fc / rate;
    for (const bool highPass : { false, true })
        for (const auto& c : cases)
        {
            ButterworthSection s[4];
            const int count = veldra::dsp::butterworthSections (rate, highPass, c.slope, static_cast<float> (fc), s);
            EXPECT_EQ (order (s, count), c.order) << c.slope;
            std::size_t pair = 0;
            for (int i = 0; i < count; ++i)
                if (s[i].a2 != 0.0)
                {
                    EXPECT_NEAR (magnitude (s[i], omega), c.q[pair++], 1e-6) << c.slope << (highPass ? " high" : " low");
                }
            EXPECT_EQ (pair, c.q.size());
        }
}

TEST (Butterworth, CutoffIsHeldBetween10HzAndPoint49OfTheRate)
{
    auto same = [] (float a, float b) {
        ButterworthSection x[4], y[4];
        veldra::dsp::butterworthSections (48000.0, false, 24, a, x);
        veldra::dsp::butterworthSections (48000.0, false, 24, b, y);
        return x[0].b0 == y[0].b0 && x[0].a1 == y[0].a1 && x[1].a2 == y[1].a2;
    };
    EXPECT_TRUE (same (2.0f, 10.0f));
    EXPECT_TRUE (same (30000.0f, 23520.0f));
    EXPECT_FALSE (same (100.0f, 10.0f));
}

TEST (Butterworth, LowPassKeepsAConstantAndHighPassRemovesIt)
{
    for (const int slope : { 6, 12, 18, 24, 48 })
    {
        std::vector<float> low (48000, 1.0f), high (48000, 1.0f);
        veldra::dsp::filterButterworth (48000.0, low, false, slope, 2000.0f);
        veldra::dsp::filterButterworth (48000.0, high, true, slope, 80.0f);
        EXPECT_NEAR (low.back(), 1.0f, 1e-4f) << slope;
        EXPECT_NEAR (high.back(), 0.0f, 1e-4f) << slope;
    }
    // The first-order low-pass passes half the rate at the analogue magnitude there.
    ButterworthSection s[4];
    veldra::dsp::butterworthSections (48000.0, false, 6, 1000.0f, s);
    EXPECT_NEAR (magnitude (s[0], M_PI), 1.0 / std::sqrt (24.0 * 24.0 + 1.0), 1e-9);
}

TEST (ImpulseLevel, FftMatchesTheDirectTransform)
{
    std::vector<std::complex<float>> x (16);
    for (int i = 0; i < 16; ++i)
        x[static_cast<std::size_t> (i)] = { std::sin (0.7f * i), std::cos (1.3f * i) };
    auto forward = x;
    veldra::dsp::complexFft (forward.data(), 16, false);
    for (int k = 0; k < 16; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < 16; ++n)
            sum += std::complex<double> (x[static_cast<std::size_t> (n)]) * std::polar (1.0, -2.0 * M_PI * k * n / 16.0);
        EXPECT_NEAR (forward[static_cast<std::size_t> (k)].real(), sum.real(), 1e-5);
        EXPECT_NEAR (forward[static_cast<std::size_t> (k)].imag(), sum.imag(), 1e-5);
    }
    veldra::dsp::complexFft (forward.data(), 16, true);   // unscaled: 16 × the input
    EXPECT_NEAR (forward[3].real(), 16.0f * x[3].real(), 1e-4f);
}

TEST (ImpulseLevel, FftRepeatsTheStepwiseTransformBitForBit)
{
    // Run once per vector path (QUEN_SIMD). Sizes below, at and above every vector width.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (const int count : { 2, 4, 8, 16, 32, 64, 1024, 131072 })
        for (const bool inverse : { false, true })
        {
            std::vector<std::complex<float>> x (static_cast<std::size_t> (count));
            for (auto& v : x)
                v = { d (rng), d (rng) };
            auto expected = x;
            stepwiseFft (expected.data(), count, inverse);
            veldra::dsp::complexFft (x.data(), count, inverse);
            EXPECT_EQ (std::memcmp (x.data(), expected.data(), x.size() * sizeof x[0]), 0) << count << (inverse ? " inverse" : "");
        }
}

TEST (ImpulseLevel, WeightedPowerRepeatsThePlainSumBitForBit)
{
    // Run once per vector path (QUEN_SIMD): the transform of the zero-padded samples and the
    // per-bin weights summed in bin order, as written out plainly, to the last bit.
    using veldra::dsp::LevelWeighting;
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    std::vector<float> x (30000);
    for (auto& v : x)
        v = d (rng);
    for (const double rate : { 44100.0, 22050.0 })
        for (const auto weighting : { LevelWeighting::bassBand, LevelWeighting::lowPass2k })
        {
            const bool bass = weighting == LevelWeighting::bassBand;
            const int m = static_cast<int> (std::min<double> (x.size(), std::round (rate)));
            int f = 256;
            while (f < 2 * m)
                f *= 2;
            std::vector<std::complex<float>> spectrum (static_cast<std::size_t> (f));
            for (int i = 0; i < m; ++i)
                spectrum[static_cast<std::size_t> (i)] = x[static_cast<std::size_t> (i)];
            stepwiseFft (spectrum.data(), f, false);
            double sumW = 0.0, sumWP = 0.0;
            for (int k = 1; k <= (bass ? f / 2 - 1 : f / 2); ++k)
            {
                const double hz = k * rate / f;
                const double hi = hz / 120.0, lo = 40.0 / hz;
                const double w = bass ? 1.0 / ((1.0 + hi * hi * hi * hi) * (1.0 + lo * lo * lo * lo)) : 1.0 / (1.0 + (hz / 2000.0) * (hz / 2000.0));
                const auto& v = spectrum[static_cast<std::size_t> (k)];
                sumW += w;
                sumWP += w * (k == f / 2 ? static_cast<double> (v.real()) * v.real() : static_cast<double> (std::norm (v)));
            }
            EXPECT_EQ (veldra::dsp::weightedPower (x, rate, weighting), sumWP / sumW) << rate << (bass ? " bass" : " low-pass");
        }
}

TEST (ImpulseLevel, CorrectionBringsThePowerToOneWithinThirtyDecibels)
{
    using veldra::dsp::LevelWeighting;
    struct Case
    {
        float amplitude, gain;
    };
    // A single tap has a flat spectrum of its amplitude squared.
    const Case cases[] = { { 1.0f, 1.0f }, { 0.1f, 10.0f }, { 0.05f, 20.0f }, { 1e-4f, 1.0f }, { 100.0f, 0.0316227749f } };
    for (const auto& c : cases)
    {
        const std::vector<float> x { c.amplitude };
        EXPECT_NEAR (veldra::dsp::levelCorrection (x, 48000.0, LevelWeighting::lowPass2k), c.gain, c.gain * 1e-5f) << c.amplitude;
    }
    EXPECT_EQ (veldra::dsp::levelCorrection ({}, 48000.0, LevelWeighting::lowPass2k), 1.0f);
    // The bass band weighs 40 … 120 Hz: a 1 kHz tone barely counts, an 80 Hz tone does.
    std::vector<float> tone80 (48000), tone1k (48000);
    for (int i = 0; i < 48000; ++i)
    {
        tone80[static_cast<std::size_t> (i)] = 0.01f * static_cast<float> (std::sin (2.0 * M_PI * 80.0 * i / 48000.0));
        tone1k[static_cast<std::size_t> (i)] = 0.01f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * i / 48000.0));
    }
    EXPECT_GT (veldra::dsp::weightedPower (tone80, 48000.0, LevelWeighting::bassBand),
               1000.0 * veldra::dsp::weightedPower (tone1k, 48000.0, LevelWeighting::bassBand));
}
