// Light on the surface, the skyline, and the per-frame record: lava lights, lamps, the
// structure lists by 70 m cell, the caps, the dashboard picture's readers, and the frame hash.
#include "BuiltWorld.h"
#include "quen/QuenWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using veldra::quen::QuenWorld;

namespace
{
using quen::test::builtCopy;

// A world posed as the scene driver poses a still: knobs, settle, pitch offset, camera placed.
std::unique_ptr<QuenWorld> posed (double day, double sep)
{
    // The order matters: settle brings the smoothed knobs to their targets, and settleCamera
    // places the camera only once, so the pitch offset has to be in before it.
    auto w = builtCopy();
    w->setKnob (QuenWorld::drive, day);
    w->setKnob (QuenWorld::blend, sep);
    w->settle();
    w->setPitchOffset (-3 * 3.141592653589793 / 180);
    w->settleCamera();
    return w;
}

QuenWorld::Sun clearSun()
{
    // A sep of 1.2 rad is far outside Jupiter's radius of about 0.17, so no eclipse ring adds to
    // the light.
    QuenWorld::Sun s;
    s.sep = 1.2, s.shown = 1, s.colour = { 1, 0.97, 0.94 }, s.power = 1.1, s.day = 1, s.low = 0, s.nearLimb = 0;
    s.dir = { 0.3, 0.8, -0.52 }, s.exposure = 1.2, s.elevation = 0.9;
    return s;
}
} // namespace

TEST (MoonWorldLight, DaylightKeyIsTheSunAndFillIsJupitersShine)
{
    const QuenWorld::Sun s = clearSun();
    EXPECT_EQ (QuenWorld::ringLevel (s).first, 0);
    const auto light = QuenWorld::surfaceLight (s);
    EXPECT_EQ (light.keyDir, (std::array<double, 3> { 0.3, 0.8, -0.52 }));
    // The key is a plain product, compared exactly: red comes to 1 * 1.1 * 2.1 = 2.31.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (light.keyColour[std::size_t (i)], s.colour[std::size_t (i)] * s.power * 2.1 * s.shown * s.day);
    const auto& J = QuenWorld::jupFrame().dir;
    EXPECT_EQ (light.fillDir, (std::array<double, 3> { J.x, J.y, J.z }));
    EXPECT_EQ (light.fillColour, QuenWorld::jupShineOf (s));
    EXPECT_EQ (light.keyOn, 1);
}

TEST (MoonWorldLight, RingLevelThroughTheEclipse)
{
    QuenWorld::Sun s = clearSun();
    s.sep = QuenWorld::jupRho() * 0.5;
    struct Case { double totality, low, level; };
    // The floor is 0.035, reached at a totality of 0.75. Without totality a high sun adds 0.125,
    // giving 0.16, and a low sun keeps 15 percent of that, giving 0.05375.
    for (const Case& c : { Case { 0.75, 0, 0.035 }, { 0.9, 1, 0.035 }, { 0, 0, 0.16 }, { 0, 1, 0.035 + 0.15 * 0.125 } })
    {
        s.totality = c.totality, s.low = c.low;
        EXPECT_NEAR (QuenWorld::ringLevel (s).first, c.level, 1e-12) << c.totality << " " << c.low;
    }
    // A sun below the horizon with a ring: the key comes from between the sun and Jupiter.
    s.totality = 0.2, s.low = 1, s.dir = { 0.1, -0.2, -0.97 }, s.shade = 0.5, s.behind = 0.5;
    const auto light = QuenWorld::surfaceLight (s);
    EXPECT_GT (light.keyDir[1], s.dir.y);
    EXPECT_GT (light.keyColour[0], 0);
    // A direction taken between two others is shorter than 1, so it must be brought back to unit
    // length before use in shading.
    EXPECT_NEAR (std::hypot (light.keyDir[0], light.keyDir[1], light.keyDir[2]), 1, 1e-12);
}

TEST (MoonWorldLight, SkylineAndNeedle)
{
    auto w = builtCopy();
    const double x = w->groundX, z = w->groundZ;
    QuenWorld::Sun s = clearSun();
    s.azimuth = 1.3;
    // The sun's centre is put exactly on the skyline at its own azimuth, so half of it should
    // show.
    s.elevation = w->skylineAt (s.azimuth, 5, x, z);
    EXPECT_GE (s.elevation, -0.0018);
    EXPECT_NEAR (w->sunOverSkyline (s, 5, x, z).first, 0.5, 1e-9);
    s.elevation = 0.2;
    EXPECT_EQ (w->sunOverSkyline (s, 5, x, z), (std::pair<double, double> { 1, 1 }));

    // Values outside 0..1 stop at the ends of the dial, so the needle can't swing past its scale.
    EXPECT_EQ (QuenWorld::needle (2, -40, 220), QuenWorld::needle (1, -40, 220));
    EXPECT_EQ (QuenWorld::needle (-1, -40, 220), QuenWorld::needle (0, -40, 220));
    EXPECT_NEAR (QuenWorld::needle (0, 90, 0).second, -1, 1e-15);
}

TEST (MoonWorldFrame, DaylightHasNoLampsAndTheNightHas)
{
    auto noon = posed (1, 1);
    const auto day = noon->frame();
    // Precondition for the rest: lamps are expected off only while dark is at most 0.02, so the
    // test stops here if the pose isn't bright enough.
    ASSERT_LE (noon->dark, 0.02);
    EXPECT_EQ (day.lampCount, 0);
    // Unused lamp slots are parked a million metres down, where they light nothing.
    for (const auto& lamp : day.lampPos)
        EXPECT_EQ (lamp, (std::array<float, 4> { 0, -1000000, 0, 1 }));
    // An empty box has its minimum above its maximum, so no point can fall inside and the first
    // lamp added sets both ends.
    EXPECT_EQ (day.lampBoxMin, (std::array<double, 2> { 1e9, 1e9 }));
    EXPECT_EQ (day.lampBoxMax, (std::array<double, 2> { -1e9, -1e9 }));
    EXPECT_EQ (day.lampColour[0], noon->dark * 1.1);
    EXPECT_EQ (day.calderaCount, 9);
    EXPECT_EQ (day.sunVis[0], noon->sunK);

    auto night = posed (0, 1);
    const auto dark = night->frame();
    EXPECT_GT (dark.lampCount, 0); // site 1's machines stand ahead of the start
    EXPECT_LE (dark.lampCount, 6);
    // With at least one lamp the box is the right way round.
    EXPECT_LT (dark.lampBoxMin[0], dark.lampBoxMax[0]);
}

TEST (MoonWorldFrame, LavaLightsNeedLakesOrActiveFountains)
{
    auto w = posed (0, 1);
    // Moves the viewer to the point of the road nearest the second caldera and keeps the lap
    // count.
    w->startAt (QuenWorld::nearestOnLoop (w->calderas[1].x, w->calderas[1].z).first, -1);
    // startAt cleared the eye height, so the camera has to be placed again before a frame is
    // taken.
    w->settleCamera();
    EXPECT_GE (w->frame().pointCount, 1);
    // With the lakes emptied, the fountains are the remaining source, and at this activity they
    // must give no light.
    for (auto& c : w->calderas)
        c.lakeFraction = 0;
    const auto f = w->frame();
    EXPECT_EQ (f.pointCount, 0);
    EXPECT_EQ (f.lavaGlow, (std::array<double, 3> { 0, 0, 0 }));
}

TEST (MoonWorldFrame, StructureListsRefillOnlyOnACellChange)
{
    auto w = posed (0.5, 1);
    // Half a metre short of a cell border: 24499.5 / 70 rounds down to 349, and 24650 / 70 to 352.
    w->groundX = 70 * 350 - 0.5, w->groundZ = 70 * 352 + 10;
    w->frame();
    EXPECT_EQ (w->cellKey, "349,352");
    QuenWorld::Structure marker;
    marker.kind = 0, marker.x = w->groundX + 5, marker.z = w->groundZ;
    // The marker is put straight into the list as a tracer. It survives a frame in the same cell
    // and is gone after a refill.
    w->kindLists[0].push_back (marker);
    const auto still = w->frame();
    EXPECT_EQ (w->kindLists[0].back().x, marker.x);
    w->groundX += 1; // across x = 70 * 350
    w->frame();
    EXPECT_EQ (w->cellKey, "350,352");
    EXPECT_TRUE (w->kindLists[0].empty() || w->kindLists[0].back().x != marker.x);
    (void) still;
}

TEST (MoonWorldFrame, VisibilityBehindTheCamera)
{
    auto w = posed (0.5, 1);
    w->groundX = 24000.5, w->groundZ = 30000.5, w->yaw = 0; // looking along -z, far from all hardware
    // This first frame fills the lists for the current cell. Later frames in the same cell don't
    // refill them, so the structures placed by hand below stay in.
    w->frame();
    for (auto& list : w->kindLists)
        list.clear();
    // (dx, dz) from the camera; +z is behind. The last lies outside the view cone but within
    // 160 m of the point 110 m ahead, so it only casts a shadow.
    struct Case { double dx, dz; int draw, shadow; };
    // The cut behind the camera lies between 54 and 56 m. The structure at (150, -60) is 158.1 m
    // from the point 110 m ahead, just inside 160. The one 54 m behind is 164 m from that point
    // and still casts a shadow, because what is drawn also counts there.
    for (const Case& c : { Case { 0, 54, 1, 1 }, { 0, 56, 0, 0 }, { 0, -100, 1, 1 }, { 150, -60, 0, 1 }, { 0, -2300, 0, 0 } })
    {
        QuenWorld::Structure s;
        s.kind = 3, s.x = w->groundX + c.dx, s.z = w->groundZ + c.dz, s.scale = 1;
        w->kindLists[3] = { s };
        const auto f = w->frame();
        EXPECT_EQ (f.structures[3].drawCount, c.draw) << c.dx << "," << c.dz;
        EXPECT_EQ (f.structures[3].shadowCount, c.shadow) << c.dx << "," << c.dz;
        // Eight floats per structure, and the data includes those that only cast a shadow, so its
        // size follows shadowCount and not drawCount.
        EXPECT_EQ (f.structures[3].data.size(), std::size_t (8 * c.shadow));
    }
}

TEST (MoonWorldFrame, EmitterAndCalderaCaps)
{
    auto w = posed (0.5, 1);
    QuenWorld::Burst b;
    b.x = w->groundX + 100, b.z = w->groundZ, b.age = 1, b.strength = 1;
    // Added directly, because hit() keeps at most six; the frame itself must pass on all nine.
    for (int i = 0; i < 9; ++i)
        w->bursts.push_back (b);
    auto f = w->frame();
    EXPECT_EQ (f.emitters[2].size(), 9u);
    EXPECT_EQ (f.emitters[2][0][5], 10.0f); // a burst of no radius is drawn at size 10
    w->calderas.resize (15, w->calderas[0]);
    // The world may hold more calderas than the frame has room for; the count stops at 12.
    EXPECT_EQ (w->frame().calderaCount, 12);
}

TEST (MoonWorldFrame, GlassBoundsAndInk)
{
    std::vector<std::uint8_t> pic (10 * 10 * 4, 255);
    EXPECT_FALSE (QuenWorld::glassBounds (pic.data(), 10, 10, 0).has_value());
    // Clears the alpha of the pixel in column 3, row 4, making it the only glass in an opaque
    // picture.
    pic[(4 * 10 + 3) * 4 + 3] = 0;
    struct Case { int pad; double x0, y0, x1, y1; };
    // Bounds are fractions of the picture and take in the whole pixel: columns 3 to 4 give 0.3 to
    // 0.4. A pad of 2 widens that to 0.1 and 0.6, and a pad of 9 would leave the picture, so it
    // stops at 0 and 1.
    for (const Case& c : { Case { 0, 0.3, 0.4, 0.4, 0.5 }, { 2, 0.1, 0.2, 0.6, 0.7 }, { 9, 0, 0, 1, 1 } })
    {
        const auto r = QuenWorld::glassBounds (pic.data(), 10, 10, c.pad);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ ((std::array<double, 4> { r->x0, r->y0, r->x1, r->y1 }), (std::array<double, 4> { c.x0, c.y0, c.x1, c.y1 }));
    }
    EXPECT_FALSE (QuenWorld::glassBounds (pic.data(), 0, 10, 0).has_value());

    // Red is 0 in the left five columns and 255 in the right five; green is 51 everywhere, which
    // reads as 0.2.
    for (int i = 0; i < 100; ++i)
        pic[std::size_t (i) * 4] = std::uint8_t (i % 10 < 5 ? 0 : 255), pic[std::size_t (i) * 4 + 1] = 51, pic[std::size_t (i) * 4 + 2] = 0;
    const auto left = QuenWorld::inkAt (pic.data(), 10, 10, 2.5, 2.5, 1);
    ASSERT_TRUE (left.has_value());
    EXPECT_EQ (*left, (std::array<double, 3> { 0, 0.2, 0 }));
    // The window runs from 4.5 to 5.5 and so takes one column of each half: the mean red is 0.5.
    const auto across = QuenWorld::inkAt (pic.data(), 10, 10, 5, 5.5, 0.5); // columns 4 and 5, inclusive
    ASSERT_TRUE (across.has_value());
    EXPECT_DOUBLE_EQ ((*across)[0], 0.5);
    // A window wholly off the picture has no pixels to average, so the answer is empty instead of
    // a division by zero.
    EXPECT_FALSE (QuenWorld::inkAt (pic.data(), 10, 10, -20, -20, 3).has_value());
}

TEST (MoonWorldFrame, PosedWorldsGiveEqualFrames)
{
    auto a = posed (0.45, 1), b = posed (0.45, 1);
    // Both worlds get the same four hits, at steps 0, 30, 60 and 90, so any hidden randomness or
    // shared state would show as different hashes.
    for (int i = 0; i < 120; ++i)
    {
        if (i % 30 == 0)
            a->hit (1), b->hit (1);
        a->step (1.0 / 60), b->step (1.0 / 60);
    }
    const auto fa = a->frame(), fb = b->frame();
    EXPECT_EQ (QuenWorld::frameHash (fa), QuenWorld::frameHash (fb));
    b->step (1.0 / 60);
    // One further step must change the hash; otherwise it could be equal above just by ignoring
    // what moves.
    EXPECT_NE (QuenWorld::frameHash (fa), QuenWorld::frameHash (b->frame()));
    EXPECT_GT (fa.emitters[2].size(), 0u);
    EXPECT_GT (fa.rocksLarge.size() + fa.rocksSmall.size(), 0u);
    // At most 700 small rocks, eight floats each.
    EXPECT_LE (fa.rocksSmall.size(), 700u * 8);
}
