// One partial read from a stretch: alone it reads its frequency under any decay; beside a
// steady line a bin or two away the plain peak is pulled, and fitting the line jointly with the
// partial takes the pull out.
#include "tuner/TunerPartial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using veldra::TunerPartial;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

double centsOff (double hz, double truth) { return 1200.0 * std::log2 (hz / truth); }

// A partial decaying at `decay` per second beside a line `lineDb` under its start (steady, or
// decaying at `lineDecay` per second), 0.3 s at 12 kHz.
std::vector<float> stretchOf (double hz, double decay, double lineHz, double lineDb, double lineDecay = 0.0, double linePhase = 2.1)
{
    constexpr double fs = 12000.0;
    std::vector<float> x (3600);
    for (std::size_t j = 0; j < x.size(); ++j)
    {
        const double t = (double) j / fs;
        x[j] = (float) (0.3 * std::exp (-decay * t) * std::sin (twoPi * hz * t + 0.7)
                        + 0.3 * std::pow (10.0, lineDb / 20.0) * std::exp (-lineDecay * t) * std::sin (twoPi * lineHz * t + linePhase));
    }
    return x;
}
} // namespace

TEST (TunerPartialFit, ASteadyLineBesideThePartialIsFittedOutOfItsPeak)
{
    // Cents: the plain peak at least this far off, the fitted one under that.
    struct Case { double hz, decay, lineHz, lineDb; double plainAtLeast, fittedUnder; };
    const Case cases[] {
        { 55.0, 0.4, 50.0, -30.0, 1.0, 0.05 },    // 1.5 bins under it
        { 55.0, 2.0, 60.0, -20.0, 4.0, 0.3 },     // a fast decay beside a stronger line above
        { 103.0, 0.4, 100.0, -30.0, 0.15, 0.1 },  // 0.9 bin away
        { 41.2, 0.4, 50.0, -26.0, 0.2, 0.02 },    // 2.6 bins away
    };
    TunerPartial p;
    p.prepare (4096);
    for (const auto& c : cases)
    {
        const auto x = stretchOf (c.hz, c.decay, c.lineHz, c.lineDb);
        p.load (x.data(), (int) x.size(), c.hz * 1.003, 12000.0);
        const auto plain = p.peak();
        const auto fitted = p.peakBeside (&c.lineHz, 1);
        ASSERT_TRUE (fitted.has_value()) << c.hz << " beside " << c.lineHz;
        EXPECT_LT (std::abs (centsOff (fitted->hz, c.hz)), c.fittedUnder) << c.hz << " beside " << c.lineHz;
        if (plain)
        {
            EXPECT_GE (std::abs (centsOff (plain->hz, c.hz)), c.plainAtLeast) << c.hz << " beside " << c.lineHz;
        }
        // The partial's amplitude and phase with the line fitted: 0.3 e^(i(0.7 − π/2)) / 2 at
        // the stretch's start, as its peak says.
        const auto a = p.amplitudeBeside (c.hz, &c.lineHz, 1);
        EXPECT_NEAR (std::arg (a), 0.7 - twoPi / 4.0, 0.02) << c.hz;
    }
}

TEST (TunerPartialFit, LinesOnThePartialOrNoneLeaveThePlainPeak)
{
    const auto x = stretchOf (50.3, 0.4, 500.0, -90.0);
    TunerPartial p;
    p.prepare (4096);
    p.load (x.data(), (int) x.size(), 50.2, 12000.0);
    const double onIt = 50.0;   // 0.09 bin away: it cannot be parted from the partial
    const auto plain = p.peak(), none = p.peakBeside (nullptr, 0), beside = p.peakBeside (&onIt, 1);
    ASSERT_TRUE (plain && none && beside);
    EXPECT_EQ (plain->hz, none->hz);
    EXPECT_EQ (plain->hz, beside->hz);
    EXPECT_LT (std::abs (centsOff (plain->hz, 50.3)), 0.1);
}

TEST (TunerPartialFit, AnotherStringsLineBesideThePartialIsFoundAndFittedOut)
{
    // Another string's partial 2 to 8 bins away, within 20 dB of the partial, is found and its
    // pull taken out; the partial's own sidelobes, however fast it decays, and weaker lines are
    // no line. Cents: the plain peak at least this far off, the fitted one under that.
    struct Case { double hz, decay, lineHz, lineDb; int found; double plainAtLeast, fittedUnder; };
    const Case cases[] {
        { 41.2, 0.4, 30.87, 0.0, 1, 1.0, 0.1 },      // a B string beside an E string: 3.1 bins
        { 41.2, 3.0, 30.87, 6.0, 1, 1.0, 0.2 },      // stronger, beside a fast-decaying partial
        { 98.0, 0.4, 110.0, -10.0, 1, 0.1, 0.05 },   // 3.6 bins above
        { 87.3, 0.4, 65.4, 6.0, 1, 0.0, 0.05 },      // a C string beside an F string: 6.6 bins
        { 55.0, 0.4, 500.0, -90.0, 0, 0.0, 0.05 },   // alone
        { 55.0, 8.0, 500.0, -90.0, 0, 0.0, 0.05 },   // alone, 21 dB of decay over the stretch
        { 41.2, 0.4, 30.87, -26.0, 0, 0.0, 0.1 },    // too weak to pull it a tenth of a cent
    };
    TunerPartial p;
    p.prepare (4096);
    for (const auto& c : cases)
    {
        const auto x = stretchOf (c.hz, c.decay, c.lineHz, c.lineDb);
        p.load (x.data(), (int) x.size(), c.hz * 1.003, 12000.0);
        const auto plain = p.peak();
        ASSERT_TRUE (plain.has_value()) << c.hz << " beside " << c.lineHz;
        double lines[TunerPartial::maxLines];
        const int n = p.linesBeside (plain->hz, plain->power, lines, 0);
        ASSERT_EQ (n, c.found) << c.hz << " beside " << c.lineHz;
        if (n == 1)
        {
            EXPECT_NEAR (lines[0], c.lineHz, 0.05 * p.bin()) << c.hz << " beside " << c.lineHz;   // pulled a little by the partial
        }
        EXPECT_GE (std::abs (centsOff (plain->hz, c.hz)), c.plainAtLeast) << c.hz << " beside " << c.lineHz;
        const auto fitted = p.peakBeside (lines, n);
        ASSERT_TRUE (fitted.has_value()) << c.hz << " beside " << c.lineHz;
        EXPECT_LT (std::abs (centsOff (fitted->hz, c.hz)), c.fittedUnder) << c.hz << " beside " << c.lineHz;
    }
}

TEST (TunerPartialFit, EachFittedLinesAmplitudeLandsBesideItsOwnLine)
{
    // Lines asked for in any order, one too near the partial to be fitted: each fitted line's
    // amplitude lands at its own index (a steady line a·sin(2πft + φ) has amplitude a/2 at
    // phase φ − π/2), the unfitted one's is 0, and the partial's is as without it.
    constexpr double fs = 12000.0, hz = 55.0;
    struct Line { double hz, amplitude, phase; };
    const Line lines[] { { 68.0, 0.2, 1.1 }, { 55.4, 0.0, 0.0 }, { 45.0, 0.1, -0.4 } };
    std::vector<float> x (3600);
    for (std::size_t j = 0; j < x.size(); ++j)
    {
        const double t = (double) j / fs;
        double v = 0.3 * std::sin (twoPi * hz * t + 0.7);
        for (const auto& l : lines)
            v += l.amplitude * std::sin (twoPi * l.hz * t + l.phase);
        x[j] = (float) v;
    }
    TunerPartial p;
    p.prepare (4096);
    p.load (x.data(), (int) x.size(), hz, fs);
    const double at[] { lines[0].hz, lines[1].hz, lines[2].hz };
    std::complex<double> amplitude[3];
    const auto a = p.amplitudeBeside (hz, at, 3, amplitude);
    EXPECT_NEAR (std::abs (a), 0.15, 1e-3);
    EXPECT_NEAR (std::arg (a), 0.7 - twoPi / 4.0, 0.01);
    EXPECT_EQ (amplitude[1], std::complex<double> {});
    for (int i : { 0, 2 })
    {
        EXPECT_NEAR (std::abs (amplitude[i]), 0.5 * lines[i].amplitude, 1e-3) << lines[i].hz;
        EXPECT_NEAR (std::arg (amplitude[i]), lines[i].phase - twoPi / 4.0, 0.01) << lines[i].hz;
    }
}

TEST (TunerPartialFit, AnotherStringsLineIsFittedOutAsItDecays)
{
    // A second string's line 3.3 bins from the partial, as strong, dying faster than it: fitted
    // as a steady line, what the fit leaves of it pulls the peak by a cent or two, as the two
    // lines' phases turn from stretch to stretch; fitted as the line it is, falling at its own
    // rate, the pull is gone. Decays in nepers a second; cents over twelve relative phases.
    constexpr double fs = 12000.0, hz = 32.6, lineHz = 43.6;
    struct Case { double decay, lineDecay, steadyAtLeast; };
    const Case cases[] { { 1.0, 4.0, 1.2 }, { 3.0, 3.0, 1.5 }, { 0.4, 6.0, 1.5 } };
    TunerPartial p;
    p.prepare (4096);
    for (const auto& c : cases)
    {
        double steadyWorst = 0.0, decayingWorst = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            const auto x = stretchOf (hz, c.decay, lineHz, 0.0, c.lineDecay, twoPi * k / 12.0);
            p.load (x.data(), (int) x.size(), hz * 1.001, fs);
            const double decay = c.lineDecay / fs;
            const auto steady = p.peakBeside (&lineHz, 1), decaying = p.peakBeside (&lineHz, 1, &decay);
            ASSERT_TRUE (steady && decaying) << c.lineDecay;
            steadyWorst = std::max (steadyWorst, std::abs (centsOff (steady->hz, hz)));
            decayingWorst = std::max (decayingWorst, std::abs (centsOff (decaying->hz, hz)));
            // Its amplitude at the stretch's start, as it was made.
            std::complex<double> line;
            p.amplitudeBeside (hz, &lineHz, 1, &line, &decay);
            EXPECT_NEAR (std::abs (line), 0.15, 2e-3) << c.lineDecay;
        }
        EXPECT_GE (steadyWorst, c.steadyAtLeast) << c.lineDecay;
        EXPECT_LT (decayingWorst, 0.05) << c.lineDecay;
    }
}

TEST (TunerPartialPaths, EveryPathGivesThePortableBitsWhateverTheBlockSplit)
{
    // Stretches that leave fewer than four whole blocks, a group of 64 with and without a
    // shorter last block, and groups with odd blocks left over; frequencies on the guess and a
    // fraction or two of a bin off it. Loaded and read on any pair of paths, the energy and the
    // spectrum's value are the bits of the portable paths'; within a bin of the guess on
    // stretches of a thousand samples and more (where the block sums' expansion holds) the
    // value is the direct sum's.
    constexpr double fs = 3000.0;
    const int lengths[] { 40, 64, 16 * 63 + 5, 16 * 64, 16 * 65 + 15, 16 * 131, 3601 };
    const double offBins[] { 0.0, 0.3, -0.55, 1.7 };
    std::vector<veldra::dsp::SimdPath> paths { veldra::dsp::SimdPath::portable };
    if (veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable)
        paths.push_back (veldra::dsp::SimdPath::avx2);
    TunerPartial portable, p;
    portable.prepare (4096);
    p.prepare (4096);
    for (int m : lengths)
    {
        std::vector<float> x ((std::size_t) m);
        for (int j = 0; j < m; ++j)
            x[(std::size_t) j] = (float) (0.3 * std::exp (-0.5 * j / fs) * std::sin (twoPi * 110.0 * j / fs + 0.4) + 0.05 * std::sin (twoPi * 163.0 * j / fs));
        portable.load (x.data(), m, 110.0, fs, veldra::dsp::SimdPath::portable);
        for (auto loaded : paths)
        {
            p.load (x.data(), m, 110.0, fs, loaded);
            EXPECT_EQ (p.windowedEnergy(), portable.windowedEnergy()) << m << " samples";
            for (double off : offBins)
            {
                const double f = 110.0 + off * portable.bin();
                std::complex<double> direct;
                for (int j = 0; j < m; ++j)
                    direct += (0.5 - 0.5 * std::cos (twoPi * j / m)) * (double) x[(std::size_t) j] * std::polar (1.0, -twoPi * f * j / fs);
                const auto expected = portable.value (f, veldra::dsp::SimdPath::portable);
                for (auto path : paths)
                {
                    const auto v = p.value (f, path);
                    EXPECT_EQ (std::memcmp (&v, &expected, sizeof v), 0) << m << " samples, " << off << " bins off, paths " << (int) loaded << ", " << (int) path;
                    if (m >= 1000 && std::abs (off) <= 1.0)
                    {
                        EXPECT_LT (std::abs (v - direct), 1e-6 * std::abs (direct)) << m << " samples, " << off << " bins off";
                    }
                }
            }
        }
    }
}

TEST (TunerPartialPaths, PartialsSharingWindowsReadAsPartialsWithTheirOwn)
{
    // Two partials share a bank of windows and take turns at six lengths, more than the bank
    // keeps, so that lengths come back after they were dropped; each reads every stretch with
    // the bits of a partial that computes its own windows.
    constexpr double fs = 3000.0;
    const int lengths[] { 1600, 1600, 2000, 1309, 2400, 3600, 2000, 1309, 2800, 1600, 3600, 3200, 1309 };
    std::vector<float> x (4096);
    for (std::size_t j = 0; j < x.size(); ++j)
        x[j] = (float) (0.3 * std::sin (twoPi * 82.4 * (double) j / fs + 0.2) + 0.1 * std::sin (twoPi * 165.1 * (double) j / fs));
    veldra::TunerWindows windows;
    windows.prepare (4096);
    TunerPartial shared[2], own;
    for (auto& p : shared)
    {
        p.prepare (4096);
        p.shareWindows (&windows);
    }
    own.prepare (4096);
    int turn = 0;
    for (int m : lengths)
    {
        auto& p = shared[turn++ % 2];
        p.load (x.data(), m, 82.0, fs);
        own.load (x.data(), m, 82.0, fs);
        for (double f : { 82.0, 82.4, 83.1 })
        {
            const auto a = p.value (f), b = own.value (f);
            EXPECT_EQ (std::memcmp (&a, &b, sizeof a), 0) << m << " samples at " << f << " Hz";
        }
        EXPECT_EQ (p.windowedEnergy(), own.windowedEnergy()) << m << " samples";
    }
}
