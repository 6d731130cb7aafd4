// The impulse resampler: output counts and refusals, the settings that fall back to their
// defaults, the kernel cache giving the same samples as direct evaluation, band-limiting when
// downsampling, the padded conversion landing the first input sample on output 0, and every
// vector path against a plain evaluation of the kernel, tap by tap.
#include "dsp/core/IrResampler.h"

#include "Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using veldra::dsp::IrResampler::resample;
using veldra::dsp::IrResamplerSettings;

std::vector<float> noise (int n, unsigned seed) { return quen::test::noise (static_cast<std::size_t> (n), seed); }

// The phase is computed afresh from i, so rounding does not build up over a long tone. The
// frequency is a fraction of the sample rate: 0.1 at 96 kHz is 9.6 kHz.
std::vector<float> sine (int n, double cyclesPerSample)
{
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (std::sin (2.0 * M_PI * cyclesPerSample * i));
    return x;
}

// The conversion written out as plainly as it can be: every tap's sine and Bessel series
// evaluated on its own, in double precision, summed in order.
std::vector<float> plainResample (const std::vector<float>& x, double inRate, double outRate, IrResamplerSettings s)
{
    // Power series of the modified Bessel function I0: each term is the one before times q / i².
    // For v = 53, q is 702.25, so the terms grow up to i = 26 and only then shrink; the loop needs
    // room well past that point.
    auto i0 = [] (double v) {
        const double q = v * v / 4.0;
        double sum = 1.0, term = 1.0;
        for (int i = 1; i < 64; ++i)
        {
            term *= q / (static_cast<double> (i) * i);
            sum += term;
            if (term < 1e-17 * sum)
                break;
        }
        return sum;
    };
    const double ratio = outRate / inRate;
    // 3000 samples from 44.1 to 48 kHz make 3265.3, rounded to 3265. One sample at ratio 1/6
    // rounds to 0 and is raised to 1.
    const int n = std::max (static_cast<int> (std::round (static_cast<double> (x.size()) * ratio)), 1);
    const int u = std::max (s.halfTaps, 1);
    // Zero is a legal beta: I0(0) is 1, so the window becomes rectangular. Negative values and NaN
    // both fail the comparison and take 8.
    const double beta = s.beta >= 0.0 ? s.beta : 8.0;
    // Cutoff in cycles per input sample, lowered with the ratio when downsampling. Ratio 0.5 gives
    // 0.5 · 0.5 · 0.95 = 0.2375, just under the output's Nyquist of 0.25; any upsampling gives
    // 0.475.
    const double fc = 0.5 * std::min (ratio, 1.0) * (s.cutoff > 0.0 && s.cutoff <= 1.0 ? s.cutoff : 0.95);
    std::vector<float> y (static_cast<std::size_t> (n));
    for (int j = 0; j < n; ++j)
    {
        // Position of output j in input samples, with sample centres aligned: at ratio 0.5, output
        // 0 sits at 0.5, midway between inputs 0 and 1.
        const double K = (j + 0.5) / ratio - 0.5;
        // The floor matters for negative positions: at ratio 2, output 0 sits at −0.25 and needs L
        // = −1. A plain cast would give 0 and shift the taps by one.
        const auto L = static_cast<long> (std::floor (K));
        double sum = 0.0, sumW = 0.0;
        // 2u taps, u on each side of K. With K = 0.5 and u = 32 they run from −31 to 32.
        for (long m = L - u + 1; m <= L + u; ++m)
        {
            const double t = K - static_cast<double> (m), r = t / u;
            // At t = 0 the quotient would be 0 / 0; its limit there is 2·fc.
            const double sinc = std::fabs (t) < 1e-12 ? 2.0 * fc : std::sin (2.0 * M_PI * fc * t) / (M_PI * t);
            // Kaiser window, 1 at the centre. When K is a whole number the last tap has r = −1 and
            // gets weight 0; the test also keeps the square root's argument positive.
            const double w = sinc * (std::fabs (r) < 1.0 ? i0 (beta * std::sqrt (1.0 - r * r)) / i0 (beta) : 0.0);
            // Counted before the bounds check, so taps beyond the block act as zero samples.
            // Outputs near an end therefore lose level instead of being scaled up.
            sumW += w;
            if (m >= 0 && m < static_cast<long> (x.size()))
                sum += x[static_cast<std::size_t> (m)] * w;
        }
        // Dividing by the weight sum gives a constant input a gain of exactly 1, up to rounding,
        // wherever the whole kernel lies inside the block.
        y[static_cast<std::size_t> (j)] = sumW != 0.0 ? static_cast<float> (sum / sumW) : 0.0f;
    }
    return y;
}

// Covers from up to but not including to, which must be greater than from.
double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double> (x[i]) * x[i];
    return std::sqrt (s / static_cast<double> (to - from));
}
} // namespace

TEST (IrResampler, OutputCountsAndRefusals)
{
    const auto x = noise (44100, 1);
    EXPECT_EQ (resample (x.data(), 44100, 44100.0, 48000.0, {}).size(), 48000u);
    EXPECT_EQ (resample (x.data(), 1, 48000.0, 8000.0, {}).size(), 1u);   // at least one output

    struct Case
    {
        const char* what;
        const float* samples;
        int count;
        double in, out;
        IrResamplerSettings settings;
    };
    // A refusal is an empty result. 44100 samples at ratio 381 would make 16802100 outputs, just
    // over 2^24 = 16777216.
    const Case refused[] = {
        { "no samples", nullptr, 10, 48000.0, 44100.0, {} },
        { "count 0", x.data(), 0, 48000.0, 44100.0, {} },
        { "rate 0", x.data(), 10, 0.0, 44100.0, {} },
        { "negative rate", x.data(), 10, 48000.0, -1.0, {} },
        { "NaN rate", x.data(), 10, std::nan (""), 44100.0, {} },
        { "infinite rate", x.data(), 10, 48000.0, INFINITY, {} },
        { "over 2^24 outputs", x.data(), 44100, 1.0, 381.0, {} },
        { "4097 half-taps", x.data(), 10, 48000.0, 44100.0, { 4097, 8.0, 0.95 } },
        { "beta 53.5", x.data(), 10, 48000.0, 44100.0, { 32, 53.5, 0.95 } },
    };
    for (const auto& c : refused)
        EXPECT_TRUE (resample (c.samples, c.count, c.in, c.out, c.settings).empty()) << c.what;
    EXPECT_EQ (resample (x.data(), 100, 48000.0, 44100.0, { 32, 53.0, 0.95 }).size(), 92u) << "beta 53 is accepted";
}

TEST (IrResampler, OutOfRangeSettingsActAsTheirDefaults)
{
    const auto x = noise (500, 2);
    // The defaults are spelled out here, and each setting below spoils one of them. Whole vectors
    // are compared, so a single differing float fails.
    const auto reference = resample (x.data(), 500, 44100.0, 48000.0, { 32, 8.0, 0.95 });
    for (const IrResamplerSettings s : { IrResamplerSettings { 32, -1.0, 0.95 }, IrResamplerSettings { 32, 8.0, 0.0 },
                                         IrResamplerSettings { 32, 8.0, 1.5 } })
        EXPECT_EQ (resample (x.data(), 500, 44100.0, 48000.0, s), reference) << s.beta << " " << s.cutoff;
}

TEST (IrResampler, CachedKernelsGiveTheSameSamples)
{
    const auto x = noise (6000, 3);
    // 48000 / 44100 is 160 / 147, so the kernel's fractional positions recur every 160 outputs.
    // 47999 / 44100 reduces to 6857 / 6300, and the 6530 outputs end before any position recurs.
    for (const double out : { 48000.0, 47999.0, 96000.0, 22050.0 })
        EXPECT_EQ (resample (x.data(), 6000, 44100.0, out, {}),
                   veldra::dsp::IrResampler::resampleUncached (x.data(), 6000, 44100.0, out, {}))
            << out;
}

TEST (IrResampler, DownsamplingBandLimitsToTheOutputNyquist)
{
    // Ratio 0.5: a tone at 0.1 cycles per input sample passes, one at 0.35 (above the output's
    // Nyquist of 0.25) is removed.
    const auto pass = resample (sine (8000, 0.1).data(), 8000, 96000.0, 48000.0, {});
    const auto stop = resample (sine (8000, 0.35).data(), 8000, 96000.0, 48000.0, {});
    ASSERT_EQ (pass.size(), 4000u);
    EXPECT_NEAR (rms (pass, 500, 3500), std::sqrt (0.5), 0.005);
    // Unfiltered, 0.35 cycles per input sample would be 0.7 per output sample and fold to 0.3 at
    // full level. The range skips the ends, where the kernel reaches past the input.
    EXPECT_LT (rms (stop, 500, 3500), 1e-3);
}

TEST (IrResampler, PaddedConversionStartsAtTheFirstSampleAndKeepsItsLevel)
{
    // 147 samples at 44.1 kHz last exactly as long as 160 at 48 kHz, so this padding shifts the
    // result by a whole number of outputs.
    EXPECT_EQ (veldra::dsp::impulseLeadPadding (44100.0, 48000.0), 147);
    EXPECT_EQ (veldra::dsp::impulseLeadPadding (48000.0, 44100.0), 160);
    EXPECT_EQ (veldra::dsp::impulseLeadPadding (48000.0, 96000.0), 64);
    EXPECT_EQ (veldra::dsp::impulseLeadPadding (44100.5, 48000.0), 64);

    std::vector<float> delta (1000, 0.0f);
    delta[0] = 1.0f;
    const auto y = veldra::dsp::resampleImpulse (delta.data(), 1000, 44100.0, 48000.0);
    ASSERT_EQ (y.size(), 1088u);
    // Compared by magnitude, so a larger negative lobe would be found as well.
    const auto peak = std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_EQ (peak - y.begin(), 0);

    // A block that starts at full level keeps it from its first sample on: no kernel is cut.
    std::vector<float> ones (4410, 1.0f);
    const auto z = veldra::dsp::resampleImpulse (ones.data(), 4410, 44100.0, 48000.0);
    ASSERT_EQ (z.size(), 4800u);
    EXPECT_NEAR (z[2400], 1.0f, 1e-4f);
}

// The grid can be placed: the default is the centre-aligned conversion itself, and {−J, 0} puts
// input sample 0 exactly on output J, its kernel symmetric about it at every ratio.
TEST (IrResampler, APlacedGridPutsTheFirstSampleOnAnOutput)
{
    const auto x = noise (700, 9);
    // The output count is passed in here, so it has to match what resample derives: 700 · 160 /
    // 147 = 761.9, rounded to 762.
    EXPECT_EQ (veldra::dsp::IrResampler::resampleOnto (x.data(), 700, 44100.0, 48000.0, {}, {}, 762),
               resample (x.data(), 700, 44100.0, 48000.0, {}));
    std::vector<float> delta (200, 0.0f);
    delta[0] = 1.0f;
    for (const double out : { 48000.0, 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        const int J = veldra::dsp::impulseResampleLead (48000.0, out);
        // 2J + 1 outputs leave J on each side of the impulse, so the symmetric kernel is not cut
        // off on one side only.
        const auto y = veldra::dsp::IrResampler::resampleOnto (delta.data(), 200, 48000.0, out, {}, { -(double) J, 0.0 }, 2 * J + 1);
        ASSERT_EQ (y.size(), (std::size_t) (2 * J + 1)) << out;
        double sum = 0.0, moment = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            sum += y[i];
            moment += y[i] * (double) i;
        }
        // The centre of mass shows shifts of a fraction of an output, which the position of the
        // largest sample below cannot.
        EXPECT_NEAR (moment / sum, J, 1e-4) << out;
        EXPECT_EQ (std::max_element (y.begin(), y.end()) - y.begin(), J) << out;
    }
    EXPECT_TRUE (veldra::dsp::IrResampler::resampleOnto (x.data(), 700, 44100.0, 48000.0, {}, {}, 0).empty());
    EXPECT_TRUE (veldra::dsp::IrResampler::resampleOnto (x.data(), 700, 44100.0, 48000.0, {}, { NAN, 0.0 }, 10).empty());
}

TEST (IrResampler, EveryPathMatchesThePlainKernelWithinOnePartPerMillion)
{
    // Run once per vector path (QUEN_SIMD); the largest difference from the plain evaluation,
    // relative to the largest output, stays within 1e-6, cached and uncached alike.
    struct Case
    {
        const char* what;
        int count;
        double in, out;
        IrResamplerSettings settings;
    };
    // In the last case 10 samples become 11 outputs, and every kernel reaches past both ends of
    // the block.
    const Case cases[] = {
        { "44.1 to 48 kHz", 3000, 44100.0, 48000.0, {} },
        { "48 to 44.1 kHz", 3000, 48000.0, 44100.0, {} },
        { "unrelated, the cache giving up", 6000, 44100.0, 47999.0, {} },
        { "halving", 3000, 96000.0, 48000.0, {} },
        { "odd tap count, rectangular window", 2000, 44100.0, 96000.0, { 7, 0.0, 0.5 } },
        { "one tap each side, the steepest window", 2000, 48000.0, 44100.0, { 1, 53.0, 0.95 } },
        { "long kernel", 2000, 32000.0, 44100.0, { 100, 20.0, 0.9 } },
        { "a block shorter than the kernel", 10, 44100.0, 48000.0, {} },
    };
    for (const auto& c : cases)
    {
        const auto x = noise (c.count, 7);
        const auto plain = plainResample (x, c.in, c.out, c.settings);
        // The tolerance scales with the largest output, so samples near a zero crossing are not
        // judged against their own tiny size.
        double peak = 0.0;
        for (const float v : plain)
            peak = std::max (peak, static_cast<double> (std::fabs (v)));
        for (const bool cached : { true, false })
        {
            const auto y = resample (x.data(), c.count, c.in, c.out, c.settings, cached);
            // Must stop the test on a mismatch, since the loop below indexes plain by the size of
            // y.
            ASSERT_EQ (y.size(), plain.size()) << c.what;
            double worst = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i)
                worst = std::max (worst, static_cast<double> (std::fabs (y[i] - plain[i])));
            EXPECT_LE (worst, 1e-6 * peak) << c.what << (cached ? " (cached)" : " (uncached)");
        }
    }
}
