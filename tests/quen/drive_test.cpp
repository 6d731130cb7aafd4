// The scene driver: the level-to-hit detector, the lit switch, the knob push, the build-once
// step and poses, the constant answers, the glass from the dashboard, and the windscreen
// stand-in's hooks and call order.
#include "BuiltWorld.h"
#include "RealtimeGuard.h"
#include "SceneFixtures.h"

#include "quen/gl/QuenDrive.h"
#include "quen/WindscreenStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using veldra::quen::QuenDrive;
using veldra::quen::QuenWorld;
using veldra::quen::SceneArt;
using veldra::quen::WindscreenStandIn;

// A driver over an already built world (a copy of the shared one), lit.
std::unique_ptr<QuenDrive> litDrive()
{
    // The world is assigned by value, so a test may change it without touching the shared one and
    // without paying for a build. The drive has to be lit because hear drops levels while it is
    // not.
    auto d = std::make_unique<QuenDrive> (SceneArt {});
    d->world = quen::test::builtWorld();
    d->setLit (true);
    return d;
}

// One frame as the detector sees it: the level must be heard before the step, since the step uses
// the peak and then clears it.
void frame (QuenDrive& d, float level, double dt = 1.0 / 60)
{
    d.hear ({ level, 1 });
    d.step (dt);
}

// As a linear amplitude: 10 to the power of -12/20.
constexpr float minus12dB = 0.25118864f;

TEST (SceneDrive, SilenceToMinus12dBHitsOnceAtFullStrength)
{
    auto d = litDrive();
    const int before = d->world.hitCount;
    frame (*d, 0);
    frame (*d, minus12dB);
    EXPECT_EQ (d->world.hitCount, before + 1);
    EXPECT_DOUBLE_EQ (d->world.hitStrength, 1);
    EXPECT_EQ (d->peak, 0); // a step always clears the peak

    // Back to silence and the same jump again, within 0.14 s of stepped time: no hit.
    d->smoothed = 0;
    // With the smoothed level back at 0 this jump is as large as the first, so it is the short
    // time since the last hit that holds it back.
    frame (*d, minus12dB, 0.05);
    EXPECT_EQ (d->world.hitCount, before + 1);

    // A jump below 0.28 of the scale (-50 dB to -40 dB) never hits.
    auto quiet = litDrive();
    // Steps of 0.2 s are longer than the 0.14 s wait, so the size of the jump alone decides here.
    // The count from the first drive still serves, as both worlds are copies of the same one.
    frame (*quiet, 0, 0.2);
    frame (*quiet, 0.01f, 0.2);
    EXPECT_EQ (quiet->world.hitCount, before);
}

TEST (SceneDrive, NonFiniteLevelsAreIgnored)
{
    auto d = litDrive();
    const int before = d->world.hitCount;
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        frame (*d, bad);
        EXPECT_EQ (d->peak, 0);
        // The step has cleared the peak by now, so the smoothed level is where a bad value would
        // linger; the ordinary jump after the loop shows that detection still works.
        EXPECT_TRUE (std::isfinite (d->smoothed));
    }
    frame (*d, 0, 0.2);
    frame (*d, minus12dB);
    EXPECT_EQ (d->world.hitCount, before + 1);
}

TEST (SceneDrive, LitSwitchGuardsThePeakAndQuietsOnce)
{
    auto d = litDrive();
    d->setLit (false);
    // No step follows, because a step would clear the peak and hide whether the level was taken.
    d->hear ({ 0.5f, 1 });
    EXPECT_EQ (d->peak, 0) << "heard while unlit";

    d->setLit (true);
    d->hear ({ 0.5f, 1 });
    // The smoothed level and the time since the hit are set by hand so that switching off has
    // something to reset.
    d->smoothed = 0.4;
    d->world.sinceHit = 3;
    d->setLit (false);
    EXPECT_EQ (d->peak, 0);
    EXPECT_EQ (d->smoothed, 0);
    EXPECT_EQ (d->world.sinceHit, 10000) << "quieted";
    d->world.sinceHit = 3;
    d->setLit (false);
    EXPECT_EQ (d->world.sinceHit, 3) << "a second off does not quiet again";
}

TEST (SceneDrive, KnobsReachTheWorldOnlyWhenTheirBitsChange)
{
    auto d = litDrive();
    d->knob[0].store (0.5);
    d->step (0);
    EXPECT_EQ (d->world.knobTarget[0], 0.5);
    // A value the knob never held: if the next step pushed the unchanged knob again, 0.5 would
    // come back.
    d->world.knobTarget[0] = 0.9; // the world's own value stays while the knob is unchanged
    d->step (0);
    EXPECT_EQ (d->world.knobTarget[0], 0.9);
    d->knob[1].store (0.0);
    d->step (0);
    EXPECT_EQ (d->world.knobTarget[1], 0);
    d->world.knobTarget[1] = 0.7;
    // A comparison with == would take -0.0 for the 0.0 pushed before and leave 0.7 in the world.
    // The check below holds for either zero.
    d->knob[1].store (-0.0); // equal value, other bits: pushed
    d->step (0);
    EXPECT_EQ (d->world.knobTarget[1], 0);
}

TEST (SceneDrive, StepMakesNoAllocation)
{
    auto d = litDrive();
    // Run before the guard exists, so work done only on the first frame is not counted.
    frame (*d, 0);
    quen::test::RealtimeGuard guard;
    // A loud frame comes every 20 frames, a third of a second apart and so past the 0.14 s wait,
    // to bring hits into the guarded stretch as well as silence.
    for (int i = 0; i < 120; ++i)
        frame (*d, i % 20 == 0 ? minus12dB : 0.0f);
    EXPECT_EQ (guard.allocations(), 0);
}

TEST (SceneDrive, PoseBuildsSettlesAndGivesTheSameStillEveryTime)
{
    // Neither drive has a world yet, so pose has to build both; equal stills then also show that
    // separate builds agree.
    auto a = veldra::quen::makeQuenDrive ({});
    auto b = veldra::quen::makeQuenDrive ({});
    auto& qa = static_cast<QuenDrive&> (*a);
    for (auto* d : { a.get(), b.get() })
    {
        d->knob[0].store (0.45);
        d->setGear (2);
        d->pose (2, false);
    }
    ASSERT_TRUE (qa.world.built);
    // The pose has let no world time pass.
    EXPECT_EQ (qa.world.worldClock, 0);
    EXPECT_EQ (qa.world.gear, 2);
    EXPECT_FLOAT_EQ (a->glow.load(), float (1 - qa.world.sunlit));

    // The same as building, settling and settling the camera by hand.
    auto by = quen::test::builtCopy();
    by->setGear (2);
    by->setKnob (QuenWorld::drive, 0.45);
    by->settle();
    by->setPitchOffset (-0.052359877559829883);
    by->settleCamera();
    // Matching the hand-made world shows which calls pose amounts to, in that order; matching the
    // second drive shows that it repeats.
    const std::string still = QuenWorld::frameHash (qa.world.frame());
    EXPECT_EQ (still, QuenWorld::frameHash (by->frame()));
    EXPECT_EQ (still, QuenWorld::frameHash (static_cast<QuenDrive&> (*b).world.frame()));
}

// A frame drawn before the first timed step (a still at time 0, a shot) looks from the road, not
// from under it: the camera rides 2.6 m over the ground, and a 1/60 s step later it has moved no
// further than one step moves it.
TEST (SceneDrive, AZeroStepPlacesTheCameraOnTheRoad)
{
    auto a = veldra::quen::makeQuenDrive ({});
    auto& q = static_cast<QuenDrive&> (*a);
    // A step of no time still builds the world and places the camera, which is what a still at
    // time 0 relies on.
    q.step (0);
    ASSERT_TRUE (q.world.built);
    const auto f0 = q.world.frame();
    const double ground = q.world.groundAt (q.world.groundX, q.world.groundZ);
    EXPECT_NEAR (q.world.eyeHeight, ground + 2.6, 0.1);
    const double pitch0 = q.world.pitch;
    q.step (1.0 / 60);
    const auto f1 = q.world.frame();
    EXPECT_NEAR (f1.camRel[1], f0.camRel[1], 0.1);
    const double moved = std::hypot (f1.camRel[0] - f0.camRel[0], f1.camRel[2] - f0.camRel[2]);
    // Travel in one step is speed / 60; the factor 1.5 and the 0.001 leave a margin. At a speed of
    // 4.5 the limit is 4.5 / 60 × 1.5 + 0.001 = 0.1135.
    EXPECT_LE (moved, q.world.speed / 60 * 1.5 + 1e-3);
    EXPECT_NEAR (q.world.pitch, pitch0, 0.02);
}

TEST (SceneDrive, ConstantAnswersAndTheMissingRenderer)
{
    auto d = veldra::quen::makeQuenDrive ({});
    EXPECT_STREQ (d->name(), "Quen");
    EXPECT_EQ (d->gearCount(), 2);
    EXPECT_EQ (d->lightSteps(), 1);
    EXPECT_EQ (d->landscapeLook(), 0);
    EXPECT_EQ (d->speedFor (1), 4.5f);
    EXPECT_EQ (d->speedFor (3), 9.5f);
    EXPECT_EQ (d->reserved19(), 1.0);
    EXPECT_TRUE (d->reserved21().empty());
    EXPECT_EQ (d->frameMs(), -1);
    EXPECT_TRUE (d->glassAt (0.5f, 0.5f)) << "no dashboard: every point is glass";
    EXPECT_FALSE (d->showsDashboard());

    std::vector<std::uint8_t> pixels;
    // Arbitrary marks: a failed readPixels must leave the caller's width as it was.
    int w = 7, h = 9;
    EXPECT_FALSE (d->readPixels (pixels, w, h));
    EXPECT_EQ (w, 7);
    EXPECT_FALSE (d->buildGl());
    EXPECT_FALSE (d->glError().empty());
    EXPECT_TRUE (static_cast<QuenDrive&> (*d).world.built) << "buildGl builds the world first";
    // Drawing after the failed buildGl must return without a renderer, and the scene width stays
    // 0.
    d->draw (640, 360, 0, 0, 0, 1);
    EXPECT_EQ (d->sceneWidth(), 0);
}

TEST (SceneDrive, GlassComesFromTheDashboard)
{
    // Declared first, so the folder is removed after the drive and the screen are gone.
    quen::test::TempFolder dir;
    dir.write ("dashboard.webp", quen::test::dashboardWebp());
    auto d = veldra::quen::makeQuenDrive (veldra::quen::makeSceneArt (veldra::worlds::directoryFiles (dir.path)));
    WindscreenStandIn screen (*d);
    // The view has the picture's own size, so the points below are picture pixels: glass covers x
    // from 180 to 1489 and y from 90 to 519. Two points lie just inside opposite corners, and one
    // is the centre of the dial.
    const float w = quen::test::dashW, h = quen::test::dashH;
    struct Point { float x, y; bool glass; };
    const Point points[] = { { 800, 300, true }, { 200, 100, true }, { 1480, 510, true }, { 20, 20, false },
                             { 119.2f, 564.9f, false }, { 800, 800, false }, { 1600, 300, false } };
    for (const Point& p : points)
        EXPECT_EQ (screen.hitTest (p.x, p.y, w, h, true, true), p.glass) << p.x << ", " << p.y;
    EXPECT_FALSE (screen.hitTest (800, 300, w, h, false, true)) << "no clicks taken";
    // This point is on the opaque frame, yet with a width of 0 it cannot be mapped to the picture
    // and counts as hit.
    EXPECT_TRUE (screen.hitTest (20, 20, 0, h, true, true)) << "no size: the ordinary test";
}

TEST (WindscreenStandIn, HooksClampAndRound)
{
    // The gear is the channel plus one, held between 1 and the gear count.
    const std::tuple<int, int> gears[] = { { -1, 1 }, { 0, 1 }, { 1, 2 }, { 5, 2 } };
    for (const auto& [channel, gear] : gears)
        EXPECT_EQ (WindscreenStandIn::gearFor (channel, 2), gear) << channel;
    // Time steps are held between 0 and 0.05 s, and NaN becomes 0, so it cannot reach the clock.
    const std::pair<double, double> dts[] = { { -1, 0 }, { 0.016, 0.016 }, { 0.2, 0.05 }, { std::nan (""), 0 } };
    for (const auto& [in, out] : dts)
        EXPECT_EQ (WindscreenStandIn::clampDt (in), out) << in;

    auto d = veldra::quen::makeQuenDrive ({});
    WindscreenStandIn screen (*d);
    screen.feedKnobs (1.5, -0.2, std::nullopt);
    EXPECT_EQ (d->knob[0].load(), 1);
    EXPECT_EQ (d->knob[1].load(), 0);
    EXPECT_EQ (d->knob[2].load(), 0.2);
    d->glow.store (0.3f);
    // The glow is rounded to 64ths: 0.3 × 64 = 19.2, which gives 19 / 64.
    EXPECT_EQ (screen.glow(), 19.0f / 64);
}

TEST (WindscreenStandIn, LiveFramesFeedTheLevelOnlyWhileLit)
{
    auto d = veldra::quen::makeQuenDrive ({});
    auto& q = static_cast<QuenDrive&> (*d);
    q.world = quen::test::builtWorld();
    WindscreenStandIn screen (*d);
    WindscreenStandIn::Inputs in;
    in.channel = 1;
    in.bypass = 1;
    in.heard.level = minus12dB;
    const int before = q.world.hitCount;
    screen.live (in, 0.02);
    // Being unlit holds back only the sound here: bypass still parks the world, channel 1 still
    // selects gear 2 and the clock still moves on.
    EXPECT_EQ (q.world.hitCount, before) << "unlit";
    EXPECT_TRUE (q.world.parked);
    EXPECT_EQ (q.world.gear, 2);
    EXPECT_EQ (d->clock, 0.02);
    in.lit = true;
    // A silent frame first, so that the next one is a jump; its 1 s counts as 0.05, taking the
    // clock from 0.02 to 0.07.
    in.heard.level = 0;
    screen.live (in, 1.0);   // clamped to 0.05 s
    EXPECT_DOUBLE_EQ (d->clock, 0.07);
    in.heard.level = minus12dB;
    const auto shown = screen.live (in, 0.02);
    EXPECT_EQ (q.world.hitCount, before + 1);
    EXPECT_EQ (shown.speed, float (q.world.speed));
    EXPECT_EQ (shown.frameMs, -1);
}

TEST (WindscreenStandIn, StillStopsWhenTheGpuViewCannotRun)
{
    auto d = veldra::quen::makeQuenDrive ({});
    WindscreenStandIn screen (*d);
    WindscreenStandIn::Inputs in;
    in.channel = 1;
    in.width = 64, in.height = 36;
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    EXPECT_FALSE (screen.still (in, pixels, w, h));
    EXPECT_TRUE (pixels.empty());
    const auto& q = static_cast<QuenDrive&> (*d);
    EXPECT_TRUE (q.world.built);
    // Channel 1 would have selected gear 2, so gear 1 shows that the channel was never applied,
    // although the world had been built.
    EXPECT_EQ (q.world.gear, 1) << "stopped before the still's inputs";
}
} // namespace
