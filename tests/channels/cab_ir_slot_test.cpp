// The cabinet slot's conditioning: conversion of a 44.1 kHz impulse for a 48 kHz convolver, the
// trim with its fade, the silent impulse, the shaping change that re-conditions, and a second
// impulse that waits while the convolver is still switching to the first.
#include "SlotWithConvolver.h"
#include "channels/CabIrSlot.h"
#include "dsp/core/IrResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using veldra::channels::CabIrSlot;

struct SlotAt : quen::test::SlotWithConvolver
{
    explicit SlotAt (double rate) : SlotWithConvolver (rate) { EXPECT_TRUE (prepared); }
};
} // namespace

TEST (CabIrSlot, A44kImpulseIsConvertedWholeWithItsOnsetAtTheLead)
{
    SlotAt s (48000.0);
    const int lead = veldra::dsp::impulseResampleLead (44100.0, 48000.0);
    std::vector<float> dc (44100, 0.5f);
    s.slot.load (dc, 44100.0);
    ASSERT_EQ (s.slot.resampled.size(), 48000u + 2u * (size_t) lead);
    EXPECT_NEAR (s.slot.resampled[(size_t) lead + 24000], 0.5f * s.slot.conditioned().gain * 0.91875f, 1e-4f);

    // A unit impulse keeps the kernel's ringing ahead of its first sample: its level (the sum)
    // is whole, its peak sits exactly at the lead, and the slot hands that lead on for the dry
    // mix.
    std::vector<float> delta (4410, 0.0f);
    delta[0] = 1.0f;
    s.slot.load (delta, 44100.0);
    const auto& r = s.slot.resampled;
    const auto peak = std::max_element (r.begin(), r.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_EQ (peak - r.begin(), lead);
    double sum = 0.0;
    for (float v : r)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-3);
    const auto c = s.slot.conditioned();
    const auto played = std::max_element (c.impulse.begin(), c.impulse.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_EQ (played - c.impulse.begin(), c.lead);
    EXPECT_EQ (s.slot.lead, c.lead);
    EXPECT_NEAR (s.slot.irSeconds, 0.1f, 1e-6f);

    // The same rate is not converted and has no lead.
    s.slot.load (std::vector<float> (480, 0.25f), 48000.0);
    EXPECT_TRUE (s.slot.resampled.empty());
    EXPECT_EQ (s.slot.lead, 0);
}

// The cabinet meets its dry mix at the same moment at every host rate: the impulse as the stage
// plays it (its kept ringing ahead taken back by the dry mix's wait) has the phase it has at its
// own rate, to a fraction of a degree up to 10 kHz. A cabinet whose first samples are too quiet
// to be kept starts where it becomes audible at its own rate, at every rate.
TEST (CabIrSlot, TheCabinetStartsAtTheSameMomentAtEveryRate)
{
    std::vector<float> cab (2400, 0.0f);
    cab[0] = 1e-6f;   // below the floor: cut at every rate
    cab[1] = 2e-6f;
    cab[4] = 0.3f;
    cab[5] = 1.0f;
    cab[6] = -0.4f;
    for (size_t i = 7; i < cab.size(); ++i)
        cab[i] = 0.3f * std::sin (0.21f * (float) i) * std::exp (-(float) i / 150.0f);
    auto phaseDeg = [] (const std::vector<float>& h, int lead, double rate, double hz) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < h.size(); ++i)
        {
            const double w = 2.0 * M_PI * hz * ((double) i - lead) / rate;
            re += h[i] * std::cos (w);
            im -= h[i] * std::sin (w);
        }
        return std::atan2 (im, re) * 180.0 / M_PI;
    };
    auto conditionedAt = [&] (double rate) {
        SlotAt s (rate);
        s.slot.bassMode = 1;
        s.slot.ir = cab;
        s.slot.irRate = 48000.0;
        return s.slot.conditioned();
    };
    const auto at48 = conditionedAt (48000.0);
    ASSERT_EQ (at48.lead, 0);
    ASSERT_NEAR (at48.impulse[0], 0.3f * at48.gain, 1e-6f);   // the quiet samples went
    for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto c = conditionedAt (rate);
        EXPECT_GT (c.lead, 0) << rate;
        double worst = 0.0;
        for (double hz = 100.0; hz <= 10000.0; hz *= 1.1)
        {
            double d = phaseDeg (c.impulse, c.lead, rate, hz) - phaseDeg (at48.impulse, 0, 48000.0, hz);
            d = std::remainder (d, 360.0);
            worst = std::max (worst, std::abs (d));
        }
        EXPECT_LT (worst, 0.2) << rate << " Hz: degrees of phase off the 48 kHz impulse";
    }
}

// A 48 kHz cabinet played at 96 or 44.1 kHz keeps the magnitude response it has at 48 kHz (the
// conversion's own band edge aside) and its level: the ringing around it is not cut away.
TEST (CabIrSlot, ConvertedCabinetKeepsItsResponseAndLevel)
{
    std::vector<float> cab (1920, 0.0f);
    cab[0] = 1.0f;
    for (size_t i = 1; i < cab.size(); ++i)
        cab[i] = 0.2f * std::sin (0.37f * (float) i) * std::exp (-(float) i / 200.0f);
    auto magnitudeDb = [] (const std::vector<float>& h, double rate, double hz) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < h.size(); ++i)
        {
            re += h[i] * std::cos (2.0 * M_PI * hz * (double) i / rate);
            im -= h[i] * std::sin (2.0 * M_PI * hz * (double) i / rate);
        }
        return 10.0 * std::log10 (re * re + im * im);
    };
    SlotAt native (48000.0);
    native.slot.load (cab, 48000.0);
    const auto reference = native.slot.conditioned().impulse;
    for (double rate : { 44100.0, 96000.0 })
    {
        SlotAt s (rate);
        s.slot.load (cab, 48000.0);
        const auto r = s.slot.conditioned().impulse;
        double worst = 0.0;
        for (double hz = 20.0; hz <= 0.41 * std::min (rate, 48000.0); hz *= 1.05)
            worst = std::max (worst, std::abs (magnitudeDb (r, rate, hz) - magnitudeDb (reference, 48000.0, hz)));
        EXPECT_LT (worst, 0.05) << rate;
    }
}

// The conversion lowers the impulse by 48 / host kHz to keep its gain; the quiet ends it then
// loses must be the same stretch of time at every rate, or a higher rate cuts the low ringing of
// the box short. A 48 kHz cabinet with a 45 Hz tail reads the same in every third-octave band
// from 31.5 to 200 Hz, within 0.02 dB, at 44.1, 88.2, 96 and 192 kHz as at 48 kHz.
TEST (CabIrSlot, TheSameCabinetHasTheSameLowBandsAtEveryHostRate)
{
    std::vector<float> cab (4800, 0.0f);
    cab[0] = 1.0f;
    for (size_t i = 1; i < cab.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        cab[i] = (float) (0.1 * std::sin (2.0 * M_PI * 45.0 * t) * std::exp (-t / 0.015));
    }
    auto bandsDb = [] (const std::vector<float>& h, double rate) {
        std::vector<double> bands;
        for (double fc : { 31.5, 40.0, 50.0, 63.0, 80.0, 100.0, 125.0, 160.0, 200.0 })
        {
            double power = 0.0;
            for (int k = 0; k < 8; ++k)
            {
                const double hz = fc * std::pow (2.0, -1.0 / 6.0 + (k + 0.5) / 24.0);
                double re = 0.0, im = 0.0;
                for (size_t i = 0; i < h.size(); ++i)
                {
                    re += h[i] * std::cos (2.0 * M_PI * hz * (double) i / rate);
                    im -= h[i] * std::sin (2.0 * M_PI * hz * (double) i / rate);
                }
                power += re * re + im * im;
            }
            bands.push_back (10.0 * std::log10 (power / 8.0));
        }
        return bands;
    };
    auto conditionedAt = [&] (double rate) {
        SlotAt s (rate);
        s.slot.bassMode = 1;
        s.slot.ir = cab;
        s.slot.irRate = 48000.0;
        return s.slot.conditioned().impulse;
    };
    const auto at48 = conditionedAt (48000.0);
    const auto reference = bandsDb (at48, 48000.0);
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto impulse = conditionedAt (rate);
        const auto bands = bandsDb (impulse, rate);
        for (size_t b = 0; b < bands.size(); ++b)
            EXPECT_NEAR (bands[b], reference[b], 0.02) << rate << " Hz, band " << b;
        // The same tail in time: the kept length follows the rate.
        EXPECT_NEAR ((double) impulse.size() / rate, (double) at48.size() / 48000.0, 0.002) << rate;
    }
}

TEST (CabIrSlot, TrimKeepsAtLeast64SamplesWithAQuarterFade)
{
    SlotAt s (48000.0);
    s.slot.shaping.trimOn = true;
    s.slot.shaping.trim = 0.001f;
    std::vector<float> x (10000, 1.0f);
    s.slot.applyShaping (x, 48000.0);
    ASSERT_EQ (x.size(), 64u);
    EXPECT_EQ (x[47], 1.0f);
    EXPECT_NEAR (x[48], 0.5 + 0.5 * std::cos (M_PI / 16.0), 1e-6);
    EXPECT_EQ (x[63], 0.0f);

    std::vector<float> shortOne (40, 1.0f);   // under 64 samples: never trimmed
    s.slot.applyShaping (shortOne, 48000.0);
    EXPECT_EQ (shortOne.size(), 40u);
}

TEST (CabIrSlot, QuietImpulsesBecomeOneZeroAndLevelsAreCorrected)
{
    SlotAt s (48000.0);
    s.slot.ir.assign (100, 1e-5f);
    EXPECT_EQ (s.slot.conditioned().impulse, std::vector<float> { 0.0f });

    // A single tap of 0.1 is lifted by 20 dB to unit power; quiet lead-in and tail are cut.
    s.slot.ir.assign (50, 0.0f);
    s.slot.ir[20] = 0.1f;
    const auto c = s.slot.conditioned();
    EXPECT_NEAR (c.gain, 10.0f, 1e-4f);
    ASSERT_EQ (c.impulse.size(), 1u);
    EXPECT_NEAR (c.impulse[0], 1.0f, 1e-4f);

    s.slot.shaping.phaseInvert = true;
    EXPECT_NEAR (s.slot.conditioned().impulse[0], -1.0f, 1e-4f);
}

TEST (CabIrSlot, ShapingChangesReconditionAndASecondImpulseWaitsForTheSwitch)
{
    SlotAt s (48000.0);
    std::vector<float> ir (2000, 0.0f);
    ir[0] = 0.5f;
    ir[100] = 0.25f;
    s.slot.load (ir, 48000.0);
    EXPECT_TRUE (s.slot.ready);

    // While the convolver still switches to the first impulse the new one stays pending.
    auto next = s.slot.shaping;
    next.phaseInvert = true;
    EXPECT_TRUE (s.slot.setShaping (next));
    EXPECT_FALSE (s.slot.ready);
    EXPECT_FALSE (s.slot.commit());
    EXPECT_FALSE (s.slot.setShaping (next));   // the same shaping changes nothing
    s.settle();
    EXPECT_TRUE (s.slot.commit());
    EXPECT_TRUE (s.slot.ready);
    s.settle();
    EXPECT_LT (s.convolver.engine.slots[s.convolver.engine.activeSlot].paths[0].head[0], 0.0f);
}

TEST (CabIrSlot, SlopeChoices)
{
    const std::pair<float, int> cases[] = { { -1.0f, 6 }, { 0.0f, 6 }, { 1.0f, 12 }, { 2.4f, 18 }, { 3.0f, 24 }, { 4.0f, 48 }, { 9.0f, 48 } };
    for (const auto& [index, slope] : cases)
        EXPECT_EQ (veldra::channels::cabSlopeFromChoice (index), slope) << index;
}
