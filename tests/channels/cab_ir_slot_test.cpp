// The cabinet slot's conditioning: conversion of a 44.1 kHz impulse for a 48 kHz convolver, the
// trim with its fade, the silent impulse, the shaping change that re-conditions, and a second
// impulse that waits while the convolver is still switching to the first.
#include "channels/CabIrSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using veldra::channels::CabIrSlot;
using veldra::dsp::Convolver;

struct SlotAt
{
    explicit SlotAt (double rate) : slot (convolver)
    {
        EXPECT_TRUE (convolver.prepare (rate, 1, 512, 5.0));
        slot.hostRate = rate;
    }
    // Runs the engine until its switch to the committed impulse is over.
    void settle()
    {
        std::vector<float> x (512, 0.0f);
        float* ch[] = { x.data() };
        while (convolver.engine.switchState.load() != 0)
            convolver.engine.process (ch, ch, 512);
    }
    Convolver convolver;
    CabIrSlot slot;
};
} // namespace

TEST (CabIrSlot, A44kImpulseIsConvertedWhereItsFirstSampleBelongs)
{
    SlotAt s (48000.0);
    std::vector<float> dc (44100, 0.5f);
    s.slot.load (dc, 44100.0);
    ASSERT_EQ (s.slot.resampled.size(), 48000u);
    EXPECT_NEAR (s.slot.resampled[24000], 0.5f * 0.91875f, 1e-4f);

    std::vector<float> delta (4410, 0.0f);
    delta[0] = 1.0f;
    s.slot.load (delta, 44100.0);
    ASSERT_EQ (s.slot.resampled.size(), 4800u);
    const auto& r = s.slot.resampled;
    const auto peak = std::max_element (r.begin(), r.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_EQ (peak - r.begin(), 0);
    EXPECT_NEAR (s.slot.irSeconds, 0.1f, 1e-6f);

    // The same rate is not converted.
    s.slot.load (std::vector<float> (480, 0.25f), 48000.0);
    EXPECT_TRUE (s.slot.resampled.empty());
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
