// Drive: the diode clipper's bracket and Newton steps, knob clamping, the oversampling factor per
// rate, and a bounded, allocation-free signal path.
#include "dsp/effects/Drive.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using veldra::dsp::diodeClip;
using veldra::dsp::DriveChannel;

namespace
{
// One Newton step on the symmetric pair, written from the circuit: i(v) = 2·Is·sinh(v/nVt).
double newtonStep (double v, double b, double r)
{
    const double is = 2.52e-9, nvt = 0.0452892;
    const double f = 2.0 * is * std::sinh (v / nvt) + v / r - b;
    const double df = 2.0 * is / nvt * std::cosh (v / nvt) + 1.0 / r;
    return v - f / df;
}
} // namespace

TEST (FxDrive, ClipperStaysInsideItsBracket)
{
    struct Case
    {
        double current, guess;
    };
    const double r = 4700.0;
    // |b·R| ≤ 0.2 V: no tightening, a single Newton step from the clamped guess.
    for (const Case c : { Case { 1e-5, 0.0 }, Case { -3e-5, -0.01 }, Case { 4e-5, 1.0 } })
    {
        const double e = c.current * r;
        const double start = std::clamp (c.guess, std::min (e, 0.0), std::max (e, 0.0));
        EXPECT_DOUBLE_EQ (diodeClip (false, c.current, r, c.guess), newtonStep (start, c.current, r)) << c.current;
    }
    // Large currents: never above the voltage at which the diodes alone carry b, nor the open circuit.
    for (const double b : { 1e-3, 0.05, -0.02, 10.0 })
        for (const bool asym : { false, true })
        {
            const double v = diodeClip (asym, b, r, 0.0);
            const double carried = asym ? (b >= 0 ? 2.0 * 0.0452892 * std::log1p (b / 2.52e-9) : -0.0452892 * std::log1p (-b / 2.52e-9))
                                        : 0.0452892 * std::asinh (b / (2.0 * 2.52e-9));
            EXPECT_LE (std::fabs (v), std::fabs (carried) + 1e-12) << b << " " << asym;
            EXPECT_LE (std::fabs (v), std::fabs (b * r));
            EXPECT_GE (v * b, 0.0);   // same sign as the current
        }
}

TEST (FxDrive, KnobsOutsideTheRangeActAsTheEnds)
{
    for (int variant : { 0, 1, 2, 3, 4 })
    {
        DriveChannel a, b;
        a.variant = b.variant = variant;
        a.prepare (48000.0);
        b.prepare (48000.0);
        a.setKnobs (15.0f, -3.0f, 12.0f);
        b.setKnobs (10.0f, 0.0f, 10.0f);
        EXPECT_EQ (a.gainDb(), b.gainDb()) << variant;
        EXPECT_EQ (a.inputHighPassHz(), b.inputHighPassHz());
        EXPECT_EQ (a.polyHz(), b.polyHz());
    }
    DriveChannel v3;
    v3.variant = 3;
    v3.prepare (48000.0);
    v3.setKnobs (10.0f, 5.0f, 5.0f);
    EXPECT_DOUBLE_EQ (v3.gainDb(), 44.0);   // 6 + 38 · g
}

TEST (FxDrive, OversamplingFactorFollowsTheRate)
{
    struct Case
    {
        double rate;
        unsigned factor;
    };
    for (const Case c : { Case { 44100.0, 8 }, Case { 48000.0, 8 }, Case { 88200.0, 4 }, Case { 96000.0, 4 }, Case { 192000.0, 2 } })
    {
        DriveChannel d;
        d.prepare (c.rate);
        EXPECT_TRUE (d.isPrepared());
        EXPECT_EQ (d.factor(), c.factor) << c.rate;
    }
}

TEST (FxDrive, DrivenSineStaysBoundedWithoutAllocating)
{
    DriveChannel d;
    d.prepare (48000.0);
    d.setKnobs (10.0f, 5.0f, 10.0f);
    std::vector<float> x (1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (2.0 * M_PI * 110.0 * static_cast<double> (i) / 48000.0));
    quen::test::RealtimeGuard guard;
    d.process (x.data(), static_cast<int> (x.size()));
    EXPECT_EQ (guard.allocations(), 0);
    float peak = 0.0f;
    for (float v : x)
    {
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::fabs (v));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (peak, 2.0f);   // the diodes hold the swing near their forward voltage

    // A NaN sample counts as silence and nothing more: the block equals one with a 0 there.
    DriveChannel e;
    e.prepare (48000.0);
    e.setKnobs (10.0f, 5.0f, 10.0f);
    std::vector<float> withNaN (x.size()), withZero (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        withNaN[i] = withZero[i] = static_cast<float> (std::sin (2.0 * M_PI * 110.0 * static_cast<double> (i) / 48000.0));
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    withZero[5] = 0.0f;
    DriveChannel f = e;
    e.process (withNaN.data(), static_cast<int> (withNaN.size()));
    f.process (withZero.data(), static_cast<int> (withZero.size()));
    EXPECT_EQ (withNaN, withZero);
}
