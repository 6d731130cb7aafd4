// PreampEq: matched cut slopes, shelves and peaks at their named frequencies, the bass-chain
// rule and the redesign-on-change contract.
#include "dsp/effects/PreampEq.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using veldra::dsp::BiquadCoefficients;
using veldra::dsp::designMatchedPeak;
using veldra::dsp::PreampEq;

namespace
{
std::complex<double> response (double b0, double b1, double b2, double a1, double a2, double hz, double fs)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * hz / fs);
    return (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
}

// The magnitude in dB of every enabled slot in a row of slots.
double rowDb (const PreampEq& eq, int first, int last, double hz)
{
    std::complex<double> h = 1.0;
    for (int s = first; s <= last; ++s)
        if (eq.sectionOn[s])
        {
            const auto& c = eq.sections[s][0];
            h *= response (c.b0, c.b1, c.b2, c.a1, c.a2, hz, eq.sampleRate);
        }
    return 20.0 * std::log10 (std::abs (h));
}

double coefficientsDb (const BiquadCoefficients& c, double hz, double fs)
{
    return 20.0 * std::log10 (std::abs (response (c.b0, c.b1, c.b2, c.a1, c.a2, hz, fs)));
}

PreampEq designed (const PreampEq::Settings& s, double fs = 48000.0)
{
    PreampEq eq;
    eq.sampleRate = fs;
    eq.design (s, true);
    return eq;
}
} // namespace

// A high-pass at 1000 Hz is −3.01 dB at its corner for every slope and follows the Butterworth
// magnitude an octave below: −6.99, −12.30, −18.13, −24.10, −48.16 dB.
TEST (PreampEq, CutSlopes)
{
    struct Case { int slope, order; };
    for (const Case c : { Case { 6, 1 }, Case { 12, 2 }, Case { 18, 3 }, Case { 24, 4 }, Case { 48, 8 } })
    {
        SCOPED_TRACE (c.slope);
        PreampEq::Settings s;
        s.hpOn = true;
        s.hpHz = 1000.0;
        s.hpSlope = c.slope;
        s.lpOn = true;
        s.lpHz = 6000.0;
        s.lpSlope = c.slope;
        const PreampEq eq = designed (s);
        const double butterworth = -10.0 * std::log10 (1.0 + std::pow (2.0, 2.0 * c.order));
        EXPECT_NEAR (rowDb (eq, 0, 3, 1000.0), -3.0103, 0.01);
        EXPECT_NEAR (rowDb (eq, 0, 3, 500.0), butterworth, 0.01);
        EXPECT_NEAR (rowDb (eq, 0, 3, 12000.0), 0.0, 0.05);   // passband, well above the corner
        EXPECT_NEAR (rowDb (eq, 4, 7, 6000.0), -3.0103, 0.01);
        EXPECT_NEAR (rowDb (eq, 4, 7, 0.0), 0.0, 0.01);
        int used = 0;
        for (int slot = 0; slot < 4; ++slot)
            used += eq.sectionOn[slot] ? 1 : 0;
        EXPECT_EQ (used, (c.order + 1) / 2);
    }
}

TEST (PreampEq, ShelvesAndPeaks)
{
    PreampEq::Settings s;
    s.loDb = 6.0;
    s.loHz = 100.0;
    s.hiDb = 6.0;
    s.hiHz = 8000.0;
    const PreampEq eq = designed (s);
    const double g6 = 6.0, g3 = 20.0 * std::log10 (std::sqrt (std::pow (10.0, 6.0 / 20.0)));
    EXPECT_NEAR (rowDb (eq, 8, 8, 0.0), g6, 0.01);
    EXPECT_NEAR (rowDb (eq, 8, 8, 100.0), g3, 0.01);
    EXPECT_NEAR (rowDb (eq, 8, 8, 24000.0), 0.0, 0.01);
    EXPECT_NEAR (rowDb (eq, 12, 12, 0.0), 0.0, 0.01);
    // The prototype's own value at Nyquist: (g + c0⁴)/(1/g + c0⁴) with c0 = 2·8000/48000.
    const double G = std::pow (10.0, 0.3), c4 = std::pow (1.0 / 3.0, 4.0);
    EXPECT_NEAR (rowDb (eq, 12, 12, 24000.0), 10.0 * std::log10 ((G + c4) / (1.0 / G + c4)), 0.01);
    EXPECT_NEAR (rowDb (eq, 12, 12, 24000.0), 5.92, 0.01);

    // A peak reaches its gain at the centre; a cut is the exact inverse of the same boost.
    for (double q : { 0.3, 1.0, 8.0 })
    {
        SCOPED_TRACE (q);
        const auto boost = designMatchedPeak (1000.0, 48000.0, q, std::pow (10.0, 6.0 / 20.0));
        const auto cut = designMatchedPeak (1000.0, 48000.0, q, std::pow (10.0, -6.0 / 20.0));
        EXPECT_NEAR (coefficientsDb (boost, 1000.0, 48000.0), 6.0, 0.01);
        EXPECT_NEAR (coefficientsDb (boost, 0.0, 48000.0), 0.0, 0.01);
        for (double hz : { 20.0, 300.0, 1000.0, 5000.0, 23000.0 })
            EXPECT_NEAR (coefficientsDb (boost, hz, 48000.0) + coefficientsDb (cut, hz, 48000.0), 0.0, 1e-9) << hz;
    }

    // 0 dB switches a shelf or band off; 0.000001 dB is designed with g = 1.00001 (and is on).
    PreampEq::Settings flat;
    flat.band[0].db = 0.0;
    flat.loDb = 0.000001;
    const PreampEq f = designed (flat);
    EXPECT_FALSE (f.sectionOn[9]);
    EXPECT_FALSE (f.sectionOn[12]);
    EXPECT_TRUE (f.sectionOn[8]);
    EXPECT_NEAR (rowDb (f, 8, 8, 0.0), 20.0 * std::log10 (1.0 / 1.00001), 1e-7);   // the g = 1.00001 design
    EXPECT_NEAR (rowDb (f, 8, 8, 24000.0), 0.0, 1e-7);
}

TEST (PreampEq, BassChainRuleAndSlopeChoices)
{
    PreampEq eq;
    eq.design (eq.settings, true);
    PreampEq::Settings read;
    read.hpOn = read.lpOn = read.band3On = true;
    read.band[0] = { 3.0, 100.0, 1.0 };
    read.band[1].db = 5.0;
    read.band[2].db = 5.0;
    EXPECT_TRUE (eq.update (read, true));
    EXPECT_FALSE (eq.sectionOn[0]);
    EXPECT_FALSE (eq.sectionOn[4]);
    EXPECT_FALSE (eq.sectionOn[10]);
    EXPECT_FALSE (eq.sectionOn[11]);
    EXPECT_EQ (eq.settings.band[0].hz, 200.0);
    EXPECT_NEAR (rowDb (eq, 9, 9, 200.0), 3.0, 0.01);

    // Other chain kinds keep the settings as read.
    PreampEq guitar;
    EXPECT_TRUE (guitar.update (read, false));
    EXPECT_TRUE (guitar.sectionOn[0]);
    EXPECT_TRUE (guitar.sectionOn[11]);
    EXPECT_EQ (guitar.settings.band[0].hz, 100.0);

    struct Case { double choice; int slope; };
    for (const Case c : { Case { 0.0, 6 }, Case { 1.0, 12 }, Case { 2.5, 18 }, Case { 3.5, 48 }, Case { 7.0, 48 },
                          Case { -3.0, 6 }, Case { 1.4, 12 } })
        EXPECT_EQ (PreampEq::slopeFromChoice (c.choice), c.slope) << c.choice;
}

// An unchanged parameter set never redesigns; changing one gain redesigns once and keeps the
// running state; the run flushes tiny state and never allocates.
TEST (PreampEq, RedesignsOnlyOnChangeAndKeepsState)
{
    PreampEq eq;
    eq.numChannels = 2;
    PreampEq::Settings s;
    s.loDb = 4.0;
    s.band[0].db = -3.0;
    eq.design (s, true);
    EXPECT_FALSE (eq.update (s, true));

    std::vector<float> l (256, 0.5f), r (256, 0.5f), third (256, 0.5f);
    float* ch[] = { l.data(), r.data(), third.data() };
    quen::test::RealtimeGuard guard;
    eq.process (ch, 3, 256);
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (l, r);
    EXPECT_EQ (third[100], 0.5f);   // only numChannels channels run
    const float z = eq.sections[8][0].z1;
    EXPECT_NE (z, 0.0f);

    s.loDb = 5.0;
    EXPECT_TRUE (eq.update (s, true));
    EXPECT_FALSE (eq.update (s, true));
    EXPECT_EQ (eq.sections[8][0].z1, z);

    PreampEq::Settings withNaN = s;
    withNaN.hiHz = std::nan ("");
    EXPECT_TRUE (PreampEq::differs (withNaN, withNaN));

    // Silence after a signal decays the state below 1e-15 and flushes it to exact zeros.
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    for (int i = 0; i < 2000; ++i)
        eq.process (ch, 2, 256);
    EXPECT_EQ (eq.sections[8][0].z1, 0.0f);
    EXPECT_EQ (eq.sections[9][1].z2, 0.0f);
}
