// Correction bands: cookbook coefficients, clamps, the band-section travel, the 24-band limit,
// the curve grid and the minimum-phase FIR.
#include "rigs/CorrectionBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace
{
using namespace kestrune::rigplayer;
using namespace veldra::device;
using cplx = std::complex<double>;

// Evaluates the transfer function on the unit circle, in dB. z stands for one sample of delay,
// hence the negative angle, and the leading 1.0 in the denominator means the coefficients are
// already divided by a0.
double gainDbAt (const Biquad& b, double f, double fs)
{
    const cplx z = std::polar (1.0, -2.0 * std::numbers::pi * f / fs);
    return 20.0 * std::log10 (std::abs ((b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z)));
}

// Sums the taps against a rotating phasor, which is the Fourier transform at a single frequency.
// It costs one pass over the taps per call but allows frequencies that lie on no FFT bin.
double firGainDbAt (const std::vector<float>& h, double f, double fs)
{
    cplx s = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        s += (double) h[n] * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) n / fs);
    return 20.0 * std::log10 (std::abs (s));
}

// 20 Hz to 20 kHz is three decades, so 3 × 40 steps and one end point make 121, with index 40 one
// decade up at 200 Hz. The last point must be exactly 20000, without rounding error.
TEST (RpCurveGrid, FortyPointsPerDecade)
{
    const auto g = makeCurveGrid();
    ASSERT_EQ (g.size(), 121u);
    EXPECT_NEAR (g[40], 200.0, 1e-9);
    EXPECT_NEAR (g[80], 2000.0, 1e-9);
    EXPECT_EQ (g[120], 20000.0);
}

TEST (RpBandCoefficients, CookbookShapesAndClamps)
{
    // Bell: the full gain at its centre, flat far away; A = 10^(6/40).
    const auto peak = bandBiquad (bell, 1000.0, 0.7, 6.0, 0.5, 48000.0);
    EXPECT_NEAR (gainDbAt (peak, 1000.0, 48000.0), 6.0, 1e-9);
    EXPECT_NEAR (gainDbAt (peak, 5.0, 48000.0), 0.0, 1e-3);
    // alpha is sin(w0) / (2 Q), and with Q 0.7 the divisor is 1.4. The expected b0 and a2 below
    // are divided by a0 = 1 + alpha / A.
    const double A = std::pow (10.0, 6.0 / 40.0), w0 = 2 * std::numbers::pi * 1000.0 / 48000.0, alpha = std::sin (w0) / 1.4;
    EXPECT_NEAR (A, 1.4125, 1e-4);
    EXPECT_NEAR (peak.b0, (1 + alpha * A) / (1 + alpha / A), 1e-12);
    EXPECT_NEAR (peak.a2, (1 - alpha / A) / (1 + alpha / A), 1e-12);

    // The shelves are measured at 1 Hz and just under the 24 kHz Nyquist limit, where they have
    // settled: one end carries the full gain, the other none.
    const auto low = bandBiquad (lowShelf, 200.0, 0.7, -4.0, 0.5, 48000.0);
    EXPECT_NEAR (gainDbAt (low, 1.0, 48000.0), -4.0, 1e-3);
    EXPECT_NEAR (gainDbAt (low, 23999.0, 48000.0), 0.0, 1e-3);
    const auto high = bandBiquad (highShelf, 3000.0, 0.7, 5.0, 0.5, 48000.0);
    EXPECT_NEAR (gainDbAt (high, 23999.0, 48000.0), 5.0, 1e-3);
    // A tilt of 6 dB is shared between the two ends, -3 dB in the bass and +3 dB in the treble.
    const auto tiltHalf = bandBiquad (tilt, 1000.0, 0.7, 6.0, 0.5, 48000.0);
    EXPECT_NEAR (gainDbAt (tiltHalf, 1.0, 48000.0), -3.0, 1e-3);
    EXPECT_NEAR (gainDbAt (tiltHalf, 23999.0, 48000.0), 3.0, 1e-3);

    // Each row pairs an out-of-range input with the limit it must act like: 10 Hz at the bottom,
    // 0.49 × 48000 = 23520 Hz at the top, Q from 0.05 to 20. The comparison is exact, so the
    // limits have to apply before any coefficient is computed.
    const struct { double hz, q, sameHz, sameQ; } clamps[] = { { 5.0, 1.0, 10.0, 1.0 }, { 30000.0, 1.0, 23520.0, 1.0 },
                                                               { 500.0, 0.01, 500.0, 0.05 }, { 500.0, 50.0, 500.0, 20.0 } };
    for (const auto& c : clamps)
        EXPECT_EQ (bandBiquad (bell, c.hz, c.q, 3.0, 0.5, 48000.0), bandBiquad (bell, c.sameHz, c.sameQ, 3.0, 0.5, 48000.0)) << c.hz << " " << c.q;
}

// A knob from 0 to 8 whose captures were made at "4". The band reaches -10 dB at the bottom and
// +12 dB at the top, and its centre moves to 400 Hz only towards the top, because hzAt[0] is left
// unset.
ToneSection bandSection()
{
    ToneSection s;
    s.name = "Bass";
    s.placement = "post";
    s.sweep = 8;
    s.reference.assign (1, '4');
    ToneBand b;
    b.type = bell;
    b.hz = 100.0;
    b.q = 1.0;
    b.rangeDb[0] = -10.0;
    b.rangeDb[1] = 12.0;
    b.hzAt[1] = 400.0;
    s.bands.push_back (b);
    return s;
}

TEST (RpSideBands, TravelFromTheReferenceAndTheBandLimit)
{
    const std::vector<ToneSection> sections { bandSection() };
    // Gain travels in a straight line from the reference, frequency by ratio. "6" is halfway from
    // 4 to 8: half of 12 dB is 6 dB, and 100 Hz moves to 200 Hz, the geometric mean of 100 and
    // 400, not to 250. At the reference the band is still made, with 0 dB.
    const struct { const char* pos; double gain; double hz; } cases[] = {
        { "4", 0.0, 100.0 }, { "8", 12.0, 400.0 }, { "0", -10.0, 100.0 }, { "2", -5.0, 100.0 }, { "6", 6.0, 200.0 },
    };
    for (const auto& c : cases)
    {
        Settings pos { { "Bass", c.pos } };
        const auto made = sideBands (sections, pos, 1, 48000.0);
        ASSERT_EQ (made.set.count, 1) << c.pos;
        EXPECT_EQ (made.list[0], bandBiquad (bell, c.hz, 1.0, c.gain, 0.5, 48000.0)) << c.pos;
    }
    // A position that isn't a number produces no band at all instead of falling back to the
    // reference.
    Settings none { { "Bass", "x" } };
    EXPECT_EQ (sideBands (sections, none, 1, 48000.0).set.count, 0);
    Settings pos { { "Bass", "8" } };
    EXPECT_EQ (sideBands (sections, pos, 0, 48000.0).set.count, 0);   // a post section is not on the pre side

    ToneSection many = bandSection();
    many.bands.assign (30, many.bands[0]);
    // Of thirty bands the first 24 fit; the other six are counted in dropped, so the caller can
    // tell that the correction is incomplete.
    const auto full = sideBands ({ many }, pos, 1, 48000.0);
    EXPECT_EQ (full.set.count, 24);
    EXPECT_EQ (full.dropped, 6);
    EXPECT_EQ (full.set.sections[23], full.list[23]);
}

TEST (RpCurves, HoldTrustAndFlatCurves)
{
    const std::vector<double> grid { 20, 40, 80, 160 };
    // Values outside the range are replaced by the nearest grid point inside it. Between 50 and
    // 100 Hz there is just 80 Hz, so its 3 fills the curve.
    EXPECT_EQ (holdOutside ({ 1, 2, 3, 4 }, grid, 50, 100), (std::vector<double> { 3, 3, 3, 3 }));
    EXPECT_EQ (holdOutside ({ 1, 2, 3, 4 }, grid, 30, 200), (std::vector<double> { 2, 2, 3, 4 }));
    // A reversed range trusts nothing and gives a flat curve, while a curve whose length differs
    // from the grid's is returned as it came.
    EXPECT_EQ (holdOutside ({ 1, 2, 3, 4 }, grid, 100, 50), (std::vector<double> (4, 0.0)));
    EXPECT_EQ (holdOutside ({ 1, 2 }, grid, 50, 100), (std::vector<double> { 1, 2 }));

    TrustedRange t;
    t.levels = 2;
    t.loIndex = 5;
    t.hiIndex = 3;
    // The index form follows the same rule: low index above high gives zeros. With 1 and 2 both
    // ends are included, so 1, 2, 3, 4 becomes 2, 2, 3, 3.
    EXPECT_EQ (trustedCurve ({ 1, 2, 3, 4, 5, 6, 7 }, t), (std::vector<double> (7, 0.0)));
    t.loIndex = 1;
    t.hiIndex = 2;
    EXPECT_EQ (trustedCurve ({ 1, 2, 3, 4 }, t), (std::vector<double> { 2, 2, 3, 3 }));

    const auto g = makeCurveGrid();
    // A curve of 0.04 dB throughout isn't worth a filter. The empty result means no FIR, so
    // callers must not expect 1024 taps every time.
    EXPECT_TRUE (minimumPhaseFir (std::vector<double> (g.size(), 0.04), g, 48000.0).empty());
}

// Random smooth targets: sums of wide bumps on a log-frequency axis, up to about ±9 dB.
TEST (RpMinimumPhaseFir, FollowsSmoothTargetsWithinAQuarterDecibel)
{
    const auto grid = makeCurveGrid();
    // The fixed seed repeats the same curves on each run, so a failure can be reproduced.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> centre (std::log10 (80.0), std::log10 (12000.0)), gain (-6.0, 6.0), width (0.3, 0.6);
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (int trial = 0; trial < 4; ++trial)
        {
            std::vector<double> curve (grid.size(), 0.0);
            for (int k = 0; k < 3; ++k)
            {
                const double c = centre (rng), gdb = gain (rng), w = width (rng);
                // A bell on the log10 axis, with w as its standard deviation in decades.
                for (size_t i = 0; i < grid.size(); ++i)
                    curve[i] += gdb * std::exp (-0.5 * std::pow ((std::log10 (grid[i]) - c) / w, 2.0));
            }
            curve = holdOutside (curve, grid, 50.0, 20000.0);
            const auto h = minimumPhaseFir (curve, grid, fs);
            ASSERT_EQ (h.size(), 1024u);
            double worst = 0.0;
            // Points above 0.45 of the rate are left out because they are too near Nyquist: at
            // 44.1 kHz the limit is 19845 Hz, which drops the last grid point.
            for (size_t i = 0; i < grid.size(); ++i)
                if (grid[i] >= 40.0 && grid[i] <= 0.45 * fs)
                    worst = std::max (worst, std::abs (firGainDbAt (h, grid[i], fs) - curve[i]));
            EXPECT_LT (worst, 0.25) << "rate " << fs << " trial " << trial;
            // Minimum phase: the energy sits at the start.
            double early = 0.0, total = 0.0;
            // The conditional picks which sum to add to, so total holds just the energy from tap
            // 256 on and the whole is early + total.
            for (size_t n = 0; n < h.size(); ++n)
                (n < 256 ? early : total) += (double) h[n] * h[n];
            EXPECT_GT (early / (early + total), 0.99);
        }
}
} // namespace
