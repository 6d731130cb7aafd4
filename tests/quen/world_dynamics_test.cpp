// The moon world's inputs and dynamics: setters, hits and bursts, the activity curves and the
// plume history ring, the needle, parking and pulling off, jumps along the loop and settling.
#include "BuiltWorld.h"
#include "quen/QuenWorld.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using veldra::quen::QuenWorld;

namespace
{
const double qnan = std::numeric_limits<double>::quiet_NaN();

using quen::test::builtCopy;

// The 1e-9 keeps rounding in the summed time from adding one step too many: 1 s at 1/60 should be
// 60 steps even if the sum ends just under 1.
void run (QuenWorld& w, double seconds, double dt = 1.0 / 60)
{
    for (double t = 0; t < seconds - 1e-9; t += dt)
        w.step (dt);
}
} // namespace

TEST (MoonWorldInputs, SettersClampTheirValues)
{
    QuenWorld w;
    struct KnobCase { double in, stored; };
    // Knobs are held to 0..1, and NaN becomes 0, so it can't spread into the smoothed values.
    for (const KnobCase& c : { KnobCase { qnan, 0 }, { 1.5, 1 }, { -2, 0 }, { 0.3, 0.3 } })
    {
        w.setKnob (QuenWorld::blend, c.in);
        EXPECT_EQ (w.knobTarget[1], c.stored) << c.in;
    }
    struct GearCase { int in, gear; };
    // Gears below 1 become 1 and those above 2 become 2; the frame's copy has to follow in the
    // same call.
    for (const GearCase& c : { GearCase { 0, 1 }, { -3, 1 }, { 7, 2 }, { 2, 2 }, { 1, 1 } })
    {
        w.setGear (c.in);
        EXPECT_EQ (w.gear, c.gear);
        EXPECT_EQ (w.frameGear, c.gear);
    }
    struct PitchCase { double in, stored; };
    for (const PitchCase& c : { PitchCase { 1, 0.5 }, { -1, -0.5 }, { qnan, 0 }, { 0.1, 0.1 } })
    {
        w.setPitchOffset (c.in);
        EXPECT_EQ (w.pitchOffset, c.stored) << c.in;
    }
}

TEST (MoonWorldInputs, HitsAddUpToTheirCaps)
{
    auto w = builtCopy();
    // Strength is capped at 1, so hit (2) adds the same 0.065 activity as a full hit.
    w->hit (2);
    EXPECT_DOUBLE_EQ (w->activity, 0.065);
    EXPECT_EQ (w->hitGlow, 1);
    EXPECT_EQ (w->hitStrength, 1);
    EXPECT_EQ (w->sinceHit, 0);
    for (int i = 1; i < 17; ++i)
        w->hit (1);
    // 17 full hits give 17 * 0.065 = 1.105, while the glow has already stopped at 3.
    EXPECT_NEAR (w->activity, 1.105, 1e-12);
    EXPECT_EQ (w->hitGlow, 3);
    for (int i = 17; i < 25; ++i)
        w->hit (1);
    // 25 hits would add up to 1.625, so the cap of 1.6 takes effect; the hit count goes on
    // regardless.
    EXPECT_EQ (w->activity, 1.6);
    EXPECT_EQ (w->hitCount, 25);
    w->hit (qnan);
    EXPECT_EQ (w->hitStrength, 0);
}

TEST (MoonWorldInputs, BurstsGoToTheNearestFeaturesAhead)
{
    auto w = builtCopy();
    // Facing away from everything: the hit counts but throws nothing.
    w->groundX = 24520, w->groundZ = 30000, w->yaw = 3.141592653589793;
    // Yaw pi looks along +z, and from z = 30000 the features lie behind.
    w->hit (1);
    EXPECT_EQ (w->hitCount, 1);
    EXPECT_TRUE (w->bursts.empty());
    // From the loop's south looking north over the plain, many features lie ahead.
    w->groundX = 24520, w->groundZ = 22000, w->yaw = 3.141592653589793;
    w->hit (0.5);
    ASSERT_EQ (w->bursts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        // This is the second hit, so the seeds are 14, 15 and 16: the burst's index plus seven
        // times the hit count, modulo 97.
        EXPECT_EQ (w->bursts[i].seed, std::uint32_t ((i + 7 * 2) % 97));
        // Ages start below zero, at -0.25, -0.37 and -0.49, so the three bursts go off one after
        // another.
        EXPECT_DOUBLE_EQ (w->bursts[i].age, -0.25 - 0.12 * double (i));
    }
    const double d0 = std::hypot (w->bursts[0].x - 24520, w->bursts[0].z - 22000);
    EXPECT_LE (d0, std::hypot (w->bursts[1].x - 24520, w->bursts[1].z - 22000));
    w->hit (1);
    w->hit (1);
    // Three hits made nine bursts but six are kept, the oldest going first.
    ASSERT_EQ (w->bursts.size(), 6u);
    EXPECT_EQ (w->bursts[0].seed, std::uint32_t ((0 + 7 * 3) % 97)); // the first hit's three dropped
    w->quiet();
    EXPECT_TRUE (w->bursts.empty());
    EXPECT_EQ (w->sinceHit, 10000);
}

TEST (MoonWorldInputs, ActivityCurvesAndHistoryRing)
{
    auto w = builtCopy();
    QuenWorld::Caldera dry;
    EXPECT_EQ (QuenWorld::lakeAct (dry, 0.9), 0);
    for (double a : { 0.0, 0.18, 1.0 })
        EXPECT_GE (QuenWorld::lakeAct (w->calderas[0], a), 0.12);
    // NaN passes through the curve unclamped, so callers have to keep it out of the activity.
    EXPECT_TRUE (std::isnan (QuenWorld::plumeAct (w->plumes[2], qnan)));

    // The great plume (wake 0.12, no floor) at the resting activity writes 27.
    w->writeColumn (5);
    EXPECT_EQ (w->history[5], 27);

    // 99 is a marker that shows which cells the writer touched.
    std::fill (w->history.begin(), w->history.end(), 99);
    w->worldClock = 0.8; // column 3
    w->historyColumn = 250;
    // The last column written was 250 and the clock is now at column 3, so the writer fills 251 to
    // 255, wraps, and fills 0 to 3. Column 250 itself is left alone.
    w->writeHist (false);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ (w->history[std::size_t (c)], (c > 250 || c <= 3) ? 27 : 99) << c;
    EXPECT_EQ (w->historyColumn, 3);
    EXPECT_EQ (w->history[15 * 256 + 3], 99); // rows past the fountains stay untouched

    const double dose = w->dose, rate = w->doseRate;
    const int count = w->doseCount;
    // A step of no time counts as a call but must leave the needle and its rate exactly where they
    // were.
    w->stepDose (0);
    EXPECT_EQ (w->doseCount, count + 1);
    EXPECT_EQ (w->dose, dose);
    EXPECT_EQ (w->doseRate, rate);
}

TEST (MoonWorldInputs, AutomaticHitsAndHeldActivity)
{
    auto w = builtCopy();
    w->setActivity (1, true);
    EXPECT_NEAR (w->act, 1, 1e-12);
    run (*w, 2);
    EXPECT_NEAR (w->act, 1, 1e-9); // held: it decays to itself
    w->setActivity (0.18, false);
    EXPECT_EQ (w->act, 0.18);
    w->setAuto (true);
    run (*w, 3);
    EXPECT_GE (w->autoCount, 5);
    EXPECT_LE (w->autoCount, 13);
    // Automatic hits go through the ordinary hit count, and with none made by hand the two must
    // agree.
    EXPECT_EQ (w->hitCount, w->autoCount);
}

TEST (MoonWorldStep, ParkingAndPullingOff)
{
    auto w = builtCopy();
    w->setGear (2);
    w->settle();
    EXPECT_EQ (w->speed, 9.5);
    w->parked = w->frameParked = true;
    run (*w, 5);
    EXPECT_LT (w->speed, 0.5);
    EXPECT_GT (w->lateral, 1.9);
    run (*w, 10);
    // The car must come to an exact stop, not creep at some tiny speed, or the position would
    // drift during the next second.
    EXPECT_EQ (w->speed, 0);
    const double resting = w->loopPos;
    run (*w, 1);
    EXPECT_EQ (w->loopPos, resting);

    w->lateral = 5.4, w->lateralRate = 0;
    w->parked = w->frameParked = false;
    // 1/32 has no rounding error in binary, so the end of the pull-off can be pinned to one step:
    // 175 steps are 5.46875 s and still shifting, and one more finishes at cruising speed in the
    // lane at 1.9.
    const double dt = 0.03125; // 176 steps are exactly 5.5 s
    for (int i = 0; i < 175; ++i)
        w->step (dt);
    EXPECT_LT (w->speed, 9.5);
    EXPECT_TRUE (w->shifting);
    w->step (dt);
    EXPECT_EQ (w->speed, 9.5);
    EXPECT_DOUBLE_EQ (w->lateral, 1.9);
    EXPECT_FALSE (w->shifting);
}

TEST (MoonWorldStep, GearChangeCancelsThePullOff)
{
    auto w = builtCopy();
    w->parked = w->frameParked = true;
    w->settle();
    // One step is taken while parked and one after release; the pull-off begins on the second.
    w->step (1.0 / 60);
    w->parked = w->frameParked = false;
    w->step (1.0 / 60);
    ASSERT_TRUE (w->shifting);
    w->setGear (2);
    w->step (1.0 / 60);
    EXPECT_FALSE (w->shifting);
}

TEST (MoonWorldStep, StartAtWrapsAndLaps)
{
    auto w = builtCopy();
    const double L = QuenWorld::loopLength();
    w->lapCount = 2;
    w->eyeHeight = 4;
    // A lap of -1 means keep the count. The position wraps, so -10 becomes L - 10.
    w->startAt (-10, -1);
    EXPECT_DOUBLE_EQ (w->loopPos, L - 10);
    EXPECT_EQ (w->lapCount, 2);
    EXPECT_EQ (w->eyeHeight, 0);
    const auto p = QuenWorld::roadPointAt (L - 10, w->lateral);
    EXPECT_EQ (w->groundX, p.x);
    // NaN falls back to the start of the loop, while a lap of 0 or more would replace the count,
    // here with 3.
    w->startAt (qnan, 3);
    EXPECT_EQ (w->loopPos, 0);
    EXPECT_EQ (w->lapCount, 3);

    // Starting 1 cm before the seam, one step crosses it and raises the count from 3 to 4.
    w->startAt (L - 0.01, -1);
    w->step (0.05);
    EXPECT_LT (w->loopPos, 1);
    EXPECT_EQ (w->lapCount, 4);
}

TEST (MoonWorldStep, SettleAndTheCamera)
{
    auto w = builtCopy();
    // Values away from rest show what settle changes: speed and the smoothed knobs jump to their
    // targets, while the sideways position and the parked amount stay.
    w->lateral = 3, w->parkedAmount = 0.4, w->hitGlow = 0.002, w->dose = 0.5;
    w->knobTarget = { 0.7, 0.3, 0.9 };
    w->settle();
    EXPECT_EQ (w->speed, 4.5);
    EXPECT_EQ (w->lateral, 3);
    EXPECT_EQ (w->parkedAmount, 0.4);
    EXPECT_EQ (w->dose, 0.5); // the needle keeps its place while the glow lasts
    EXPECT_EQ (w->smoothKnob, w->knobTarget);
    // Once the glow is gone, settle is free to move the needle to its resting place near 0.13.
    w->hitGlow = 0;
    w->settle();
    EXPECT_NEAR (w->dose, 0.13, 0.03);
    EXPECT_EQ (w->doseRate, 0);

    EXPECT_EQ (w->eyeHeight, 0);
    // An eye height of 0 means not placed. The first call sets the eye about 2.6 m above the
    // ground; later calls find it placed and change nothing.
    w->settleCamera();
    const double placed = w->eyeHeight;
    EXPECT_NEAR (placed, w->groundAt (w->groundX, w->groundZ) + 2.6, 0.02);
    w->step (1.0 / 60);
    const double eye = w->eyeHeight, pitch = w->pitch;
    w->settleCamera();
    EXPECT_EQ (w->eyeHeight, eye);
    EXPECT_EQ (w->pitch, pitch);

    QuenWorld unbuilt;
    unbuilt.settleCamera();
    EXPECT_EQ (unbuilt.eyeHeight, 0);
}

TEST (MoonWorldStep, StepAndHitsMakeNoAllocation)
{
    auto w = builtCopy();
    w->setGear (2);
    w->settle();
    // Settling and one step come before the guard, so any one-time setup they do isn't counted.
    w->step (1.0 / 60);
    quen::test::RealtimeGuard guard;
    // Ten seconds with 20 hits pass the limit of six bursts, so dropping old bursts and adding new
    // ones is covered too.
    for (int i = 0; i < 600; ++i)
    {
        if (i % 30 == 0)
            w->hit (1);
        w->step (1.0 / 60);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
