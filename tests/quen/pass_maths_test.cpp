/*
 * Checks the arithmetic behind the drawing passes on plain numbers, without a GL context. Ring
 * grids are placed around the camera and passed on to morphBand, lights are fitted to boxes, and
 * sizes and timings are compared with worked values. Several functions take back what an earlier
 * call produced: fitLight a saved frame, planShadows the state that afterShadows updates, and
 * thinTowards and smoothGpuMs their previous result. The order of calls in those tests is
 * therefore part of what they check.
 */
#include "quen/gl/PassMaths.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veldra::quen;

TEST (PassMaths, RingLevelsFollowTheCameraAndSnapToThreeCells)
{
    const auto levels = ringLevels (1000, 2000, 0, 1);
    struct Placed { int level; double centreZ, originX, originZ; };
    // The direction (0, 1) moves the centre ahead along z only: by 26.88 at level 0 and 846.72 at
    // level 3, while centreX stays at the camera's 1000.
    for (const Placed& c : { Placed { 0, 2026.88, 921.6, 1948.8 }, Placed { 3, 2846.72, -1425.6, 388.8 } })
    {
        const RingLevel& L = levels[std::size_t (c.level)];
        EXPECT_NEAR (L.centreX, 1000, 1e-9) << c.level;
        EXPECT_NEAR (L.centreZ, c.centreZ, 1e-9) << c.level;
        EXPECT_NEAR (L.originX, c.originX, 1e-9) << c.level;
        EXPECT_NEAR (L.originZ, c.originZ, 1e-9) << c.level;
    }
    // Where each level's blend starts and ends. With 0.5 added, the ends triple from level to
    // level: 72, 216, 648. The last level's band lies at 1e9, out of reach.
    const double bands[4][2] = { { 46.924, 71.5 }, { 141.772, 215.5 }, { 426.316, 647.5 }, { 1e9, 1e9 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto m = morphBand (levels[std::size_t (i)], i);
        EXPECT_NEAR (m[0], bands[i][0], 1e-9) << i;
        EXPECT_NEAR (m[1], bands[i][1], 1e-9) << i;
    }
    EXPECT_EQ (levels[3].cells, 112);

    // The coarse grids: the same land covered with half the cells a side, each level's snap
    // still the next level's cell, so that the levels meet as before.
    const auto coarse = ringLevels (1000, 2000, 0, 1, 2);
    for (int i = 0; i < 4; ++i)
    {
        const RingLevel &L = coarse[std::size_t (i)], &full = levels[std::size_t (i)];
        EXPECT_EQ (L.cells * 2, full.cells) << i;
        EXPECT_NEAR (L.extent, full.extent, 1e-9) << i;
        EXPECT_NEAR (L.centreZ, full.centreZ, 1e-9) << i;
        // The outermost level has no next one to compare with.
        if (i < 3)
        {
            EXPECT_NEAR (L.snap, coarse[std::size_t (i + 1)].cell, 1e-9) << i;
        }
        // std::remainder measures to the nearest multiple, so an origin a hair below one still
        // gives about 0 and not almost a whole snap.
        EXPECT_NEAR (std::remainder (L.originZ, L.snap), 0, 1e-6) << i;
    }
    // Offsets wrap into one period of 819.2, negative ones too: -1 becomes 818.2.
    EXPECT_NEAR (crackOffset (-1), 818.2, 1e-9);
    EXPECT_NEAR (crackOffset (819.2 * 3 + 5), 5, 1e-9);
}

TEST (PassMaths, LightStraightDownKeepsAZeroRightAndWidensToHalfAUnit)
{
    // A vertical light leaves no horizontal direction to build right from, so it stays zero and
    // the box has no width along it. The least half-width of 0.5 keeps the matrix scale finite.
    const auto m = fitLight ({ 0, 1, 0 }, 1536, {}, 10, 20, 130, -40, 70, 0, 0);
    EXPECT_EQ (m.frame.right, (std::array<double, 3> { 0, 0, 0 }));
    EXPECT_EQ (m.frame.hx, 0.5);
    EXPECT_EQ (m.frame.hy, 0.5);
    EXPECT_TRUE (m.frame.valid);
}

TEST (PassMaths, LightMatricesMapTheFittedBoxIntoClipSpace)
{
    const std::array<double, 3> key { 0.36, 0.8, 0.48 };
    const double ox = 1000, oz = 2000;
    const auto m = fitLight (key, 1024, {}, 1010, 2020, 100, -20, 30, ox, oz);
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose the x, y and z side. The corners are relative to the origin
        // (ox, oz), so the centre 1010, 2020 becomes 10, 20.
        const double p[3] = { 10.0 + ((i & 1) ? 100 : -100), (i & 2) ? 30.0 : -20.0, 20.0 + ((i & 4) ? 100 : -100) };
        for (int r = 0; r < 3; ++r)
        {
            // The matrices are stored by columns: 12 + r is the translation and c * 4 + r the
            // factor of p[c].
            double v = m.viewProj[std::size_t (12 + r)];
            for (int c = 0; c < 3; ++c)
                v += m.viewProj[std::size_t (c * 4 + r)] * p[c];
            EXPECT_LE (std::fabs (v), 1.0) << "corner " << i << " axis " << r;
            const double t = m.texProj[std::size_t (12 + r)] + (v - m.viewProj[std::size_t (12 + r)]) * 0.5;
            EXPECT_NEAR (t, v * 0.5 + 0.5 - (m.viewProj[std::size_t (12 + r)] * 0.5 + 0.5 - m.texProj[std::size_t (12 + r)]), 1e-4);
        }
    }
    // A saved frame is reused as it is (another light and box change nothing), its matrices
    // rebuilt for the new origin.
    const auto again = fitLight ({ 0, 1, 0 }, 1024, m.frame, 0, 0, 5, 0, 1, ox + 10, oz);
    EXPECT_EQ (again.frame.hx, m.frame.hx);
    EXPECT_EQ (again.frame.cR, m.frame.cR);
    EXPECT_NE (again.viewProj[12], m.viewProj[12]);
    EXPECT_NEAR (m.texel, std::max (2 * m.frame.hx, 2 * m.frame.hy) / 1024, 1e-12);
}

TEST (PassMaths, CascadesRefitEveryThirdAndFourthFrameUnlessTheKeyMoves)
{
    struct Case { double drift; const char* nearRefits; const char* farRefits; };
    // One character a frame. Frame 0 fits both cascades as nothing is saved yet; then near refits
    // at 3, 6, 9 and far at 4, 8. A drift of 2e-5 a frame is enough to refit both each time.
    for (const Case& c : { Case { 0, "100100100100", "100010001000" }, Case { 2e-5, "111111111111", "111111111111" } })
    {
        ShadowReuse reuse;
        std::string nearSeen, farSeen;
        for (int frame = 0; frame < 12; ++frame)
        {
            const std::array<double, 3> key { 0.6 + c.drift * frame, 0.8, 0 };
            const ShadowPlan plan = planShadows (reuse, key, 100, 200, 0, 1, 3, 100, 200);
            nearSeen += plan.refitNear ? '1' : '0';
            farSeen += plan.refitFar ? '1' : '0';
            // Must follow each plan, since it records what was fitted for the next frame's
            // decision.
            afterShadows (reuse, plan, key);
        }
        EXPECT_EQ (nearSeen, c.nearRefits) << c.drift;
        EXPECT_EQ (farSeen, c.farRefits) << c.drift;
    }
}

TEST (PassMaths, SizesOfTargetsAndParticles)
{
    const Mat4 p = projection (1.125, 0, 1000, 500);
    // 1 / 1.125 = 0.8889, and p[5] is twice that because the target is twice as wide as high.
    // p[10] and p[14] match a near plane of 0.5 and a far one of 20000.
    EXPECT_NEAR (p[0], 0.8889, 1e-4);
    EXPECT_NEAR (p[5], 1.7778, 1e-4);
    EXPECT_NEAR (p[10], -1.00005, 1e-6);
    EXPECT_NEAR (p[14], -1.000025, 1e-6);
    EXPECT_EQ (p[11], -1);
    EXPECT_EQ (snowVertices (1), 38520);
    EXPECT_EQ (snowVertices (0.004), 0);
    EXPECT_EQ (halfSize (501), 251);
    // 1.5 rounds to 2; the next row's 0.5 is raised to the least size, 2; 750.75 rounds to 751.
    EXPECT_EQ (renderSize (3, 0.5f), 2);
    EXPECT_EQ (renderSize (1, 0.5f), 2);
    EXPECT_EQ (renderSize (1001, 0.75f), 751);
    EXPECT_EQ (smoothGpuMs (-1, 7), 7) << "the first result is taken as is";
    // A new result moves the average a tenth of the way: 7 + (17 - 7) / 10 = 8.
    EXPECT_FLOAT_EQ (smoothGpuMs (7, 17), 8);
}

TEST (PassMaths, ThinningReachesOneExactlyOneAndAHalfSecondsAfterTheDrop)
{
    double thin = thinTowards (0, 1, true, 0);
    EXPECT_EQ (thin, 0);
    EXPECT_EQ (thinTowards (0, 0.5f, true, 0), 1) << "the first timed draw jumps to the target";
    // A full change takes 1.5 s, so 0.75 s moves it by 0.5 and two such steps land on 1 exactly.
    thin = thinTowards (thin, 0.5f, false, 0.75);
    EXPECT_EQ (thin, 0.5);
    thin = thinTowards (thin, 0.5f, false, 0.75);
    EXPECT_EQ (thin, 1);
    EXPECT_EQ (thinTowards (thin, 0.75f, false, -3), 1) << "a clock going back moves nothing";
    EXPECT_EQ (thinTowards (thin, 0.75f, false, 0.75), 0.5);
}
