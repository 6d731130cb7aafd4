// The underwater world: its tiling floor maps and queries, the unit meshes, the field of object
// cells and its sliding window, the jellies, the vehicle, camera and visitor, and the sprite
// sheet reader.
#include "worlds/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using veldra::underwater::UnderwaterWorld;
constexpr double pi = 3.141592653589793;

// Builds the world once, on the first call, and hands every test the same const object. A test
// that moves the vehicle or the jellies must take a copy, or it could not change anything.
const UnderwaterWorld& builtWorld()
{
    static const UnderwaterWorld w = [] {
        UnderwaterWorld b;
        b.build();
        return b;
    }();
    return w;
}

TEST (UnderwaterFloor, ChannelsSpanZeroToOneAndTile)
{
    const UnderwaterWorld& w = builtWorld();
    ASSERT_EQ (w.height.size(), 256u * 256u * 4u);
    for (std::size_t k = 0; k < 4; ++k)
    {
        // The four channels are interleaved, so a stride of 4 stays in channel k. Both bounds
        // start outside 0 to 1, on the wrong side, so that the first texel replaces them.
        float lo = 2, hi = -1;
        for (std::size_t t = k; t < w.height.size(); t += 4)
            lo = std::min (lo, w.height[t]), hi = std::max (hi, w.height[t]);
        EXPECT_EQ (lo, 0.0f) << k;
        EXPECT_NEAR (hi, 1.0f, 1e-6) << k;
    }
    // A tap takes its position in tiles, so adding 1 lands on the same texel; floorHeight takes
    // metres and repeats after 30240. The points include negative ones, where a plain remainder
    // would come out negative.
    for (const auto& p : { std::array<double, 2> { 0.1, 0.7 }, { -0.3, 2.25 }, { 0.999, -0.001 } })
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR (w.tap (k, p[0] + 1, p[1]), w.tap (k, p[0], p[1]), 1e-9);
    for (const auto& p : { std::array<double, 2> { 12.5, 7 }, { -400, 1000 }, { 29999, -5 } })
    {
        EXPECT_NEAR (w.floorHeight (p[0] + 30240, p[1]), w.floorHeight (p[0], p[1]), 1e-6);
        EXPECT_NEAR (w.floorHeight (p[0], p[1] - 30240), w.floorHeight (p[0], p[1]), 1e-6);
    }
}

// A NaN or infinite position names no texel: the tap reads texel 0 and gives NaN. A start at
// such a position (or heading) starts at 0, a start far out is wrapped into the tile, and a step
// of no finite length passes no time.
TEST (UnderwaterFloor, NonFinitePositionsReadInsideTheMaps)
{
    const UnderwaterWorld& w = builtWorld();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double bad : { nan, inf, -inf })
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_TRUE (std::isnan (w.tap (k, bad, 0.5))) << bad;
            EXPECT_TRUE (std::isnan (w.tap (k, 0.5, bad))) << bad;
        }
    // Huge but finite positions are still wrapped into the tile and must read a real value, unlike
    // the infinite ones above.
    EXPECT_TRUE (std::isfinite (w.tap (0, 1e300, -1e300)));

    for (const double bad : { nan, inf })
    {
        UnderwaterWorld started = w;
        // Each coordinate is judged on its own: the bad x becomes 0 while the good z stays 5.
        EXPECT_EQ (started.startAt (bad, 5, bad), (std::pair<double, double> { 0, 5 }));
        EXPECT_EQ (started.heading, 0);
        started.step (1.0 / 60);
        UnderwaterWorld stepped = w;
        const double clock = stepped.clock;
        stepped.step (bad);
        EXPECT_EQ (stepped.clock, clock);
        stepped.step (1.0 / 60);
        EXPECT_TRUE (std::isfinite (started.posX) && std::isfinite (stepped.posX) && std::isfinite (stepped.posZ));
    }
    UnderwaterWorld far = w;
    const auto at = far.startAt (-UnderwaterWorld::period * 1e6 - 5, 2 * UnderwaterWorld::period + 7, 0);
    EXPECT_NEAR (at.first, UnderwaterWorld::period - 5, 1e-6);
    EXPECT_NEAR (at.second, 7, 1e-9);
}

TEST (UnderwaterFloor, HeightStaysInsideTheRangeAndIsZeroBeforeTheBuild)
{
    UnderwaterWorld bare;
    EXPECT_EQ (bare.floorHeight (10, 20), 0.0);
    EXPECT_EQ (bare.floorRange(), (std::pair<double, double> { 0, 0 }));
    const UnderwaterWorld& w = builtWorld();
    const auto [low, high] = w.floorRange();
    EXPECT_LT (low, high);
    double seenLow = 1e9, seenHigh = -1e9;
    // The walk covers almost a whole period in x and nearly 55 km in z, so it starts at negative z
    // and crosses the tile's edge. The range must hold for interpolated heights too, not just at
    // the texels.
    for (int i = 0; i < 4000; ++i)
    {
        const double h = w.floorHeight (i * 7.31, i * 13.7 - 9000);
        ASSERT_GE (h, low);
        ASSERT_LE (h, high);
        seenLow = std::min (seenLow, h), seenHigh = std::max (seenHigh, h);
    }
    // A constant floor would pass the range checks above, so the heights seen must also differ by
    // more than 3.
    EXPECT_GT (seenHigh - seenLow, 3);
}

TEST (UnderwaterFloor, DetailSlopesAndCaustics)
{
    const UnderwaterWorld& w = builtWorld();
    // Wraps the indices so that the differences below can reach over the edge: j = -1 reads column
    // 255 and j = 256 reads column 0.
    auto at = [&] (int i, int j, int c) { return (int) w.detail[(std::size_t) ((((i + 256) % 256) * 256 + (j + 256) % 256) * 4 + c)]; };
    int flat = 0;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
        {
            ASSERT_GE (at (i, j, 0), 1);
            ASSERT_GE (at (i, j, 1), 1);
            ASSERT_EQ (at (i, j, 3), 255);
            // Channel 2 is the height as a byte, and channel 0 its slope along j, centred on 128.
            // Neighbours of 110 and 100 give 10 / 255 × 381 ≈ 14.9, so about 143 is expected. One
            // byte step of height already moves gx by 1.5, which the tolerance of 3.5 has to
            // absorb. Slopes of 120 and more are left out, as 128 plus or minus 127 is about all
            // that a byte can hold.
            const double gx = (at (i, j + 1, 2) - at (i, j - 1, 2)) / 255.0 * 381;
            if (std::fabs (gx) < 120)
            {
                ASSERT_NEAR (at (i, j, 0), gx + 128, 3.5) << i << ", " << j;
            }
            flat += at (i, j, 0) == 128 && at (i, j, 1) == 128 ? 1 : 0;
        }
    EXPECT_GT (flat, 0);
    EXPECT_EQ (w.caustic.size(), 256u * 256u * 4u);
    EXPECT_GT (w.causticGain, 1);
    EXPECT_TRUE (std::isfinite (w.causticGain));
}

TEST (UnderwaterMeshes, IcosphereLumpsBySeed)
{
    const auto a = UnderwaterWorld::icosphere (1), b = UnderwaterWorld::icosphere (2);
    ASSERT_EQ (a.stride, 6);
    // There are no indices, so every three vertices form a triangle: 240 vertices are 80
    // triangles, the 20 faces of an icosahedron split in four.
    ASSERT_EQ (a.vertexCount(), 240);
    EXPECT_TRUE (a.indices.empty());
    bool differ = false;
    for (int v = 0; v < 240; ++v)
    {
        const float* p = &a.vertices[(std::size_t) v * 6];
        const float* q = &b.vertices[(std::size_t) v * 6];
        const double ra = std::hypot (p[0], p[1], p[2]), rb = std::hypot (q[0], q[1], q[2]);
        ASSERT_GE (ra, 0.78 - 1e-6);
        ASSERT_LE (ra, 1.22 + 1e-6);
        // The same vertex in the same direction, at another radius.
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR (p[k] / ra, q[k] / rb, 1e-5);
        // The seeds need to differ at one vertex at least; single radii may coincide by chance.
        differ = differ || std::fabs (ra - rb) > 1e-3;
    }
    EXPECT_TRUE (differ);
}

TEST (UnderwaterMeshes, GridCountsAndSeams)
{
    const auto tube = UnderwaterWorld::tubeMesh (8, 4);
    // Each ring repeats its first vertex at the end, which gives (8 + 1) × (4 + 1) = 45 vertices
    // and 8 × 4 quads of two triangles. The loop checks that vertices 0 and 8 of a ring coincide,
    // since a gap there would show as a slit.
    EXPECT_EQ (tube.vertexCount(), 45);
    EXPECT_EQ (tube.indices.size(), 64u * 3);
    for (int r = 0; r <= 4; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (tube.vertices[(std::size_t) (r * 9) * 3 + (std::size_t) k], tube.vertices[(std::size_t) (r * 9 + 8) * 3 + (std::size_t) k], 1e-6);
    const auto tendrils = UnderwaterWorld::tendrilMesh (10, 12);
    // Ten separate ribbons, each 13 pairs of vertices: 10 × 13 × 2 = 260, with 10 × 12 × 2
    // triangles.
    EXPECT_EQ (tendrils.vertexCount(), 260);
    EXPECT_EQ (tendrils.indices.size(), 240u * 3);
    const auto bell = UnderwaterWorld::bellMesh (6, 3);
    EXPECT_EQ (bell.vertexCount(), 28);
    EXPECT_EQ (bell.indices.size(), 36u * 3);
    for (const auto* m : { &tube, &tendrils, &bell })
        for (auto i : m->indices)
            ASSERT_LT (i, m->vertexCount());
    struct Case
    {
        const char* what;
        UnderwaterWorld::Mesh mesh;
        bool vertices;
    };
    // Sizes whose vertices 16-bit indices can't address give an empty mesh instead of wrapped
    // indices: 256 × 257 = 65792 is too many. A tube of no rings differs from these, as it keeps
    // its vertices but has no triangles.
    const Case cases[] = {
        { "negative tube", UnderwaterWorld::tubeMesh (-1, 4), false },
        { "tube of no rings", UnderwaterWorld::tubeMesh (8, 0), true },
        { "tube over 16 bits", UnderwaterWorld::tubeMesh (255, 256), false },
        { "bell over 16 bits", UnderwaterWorld::bellMesh (1000, 100), false },
        { "tendrils over 16 bits", UnderwaterWorld::tendrilMesh (300, 200), false },
        { "negative tendrils", UnderwaterWorld::tendrilMesh (-2, 5), false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (! c.mesh.vertices.empty(), c.vertices) << c.what;
        EXPECT_TRUE (c.mesh.indices.empty()) << c.what;
    }
    // The largest tube that fits: 256 × 256 vertices, whose last index is 65535.
    EXPECT_EQ (UnderwaterWorld::tubeMesh (255, 255).vertexCount(), 65536);
}

TEST (UnderwaterMeshes, FloraCountsAndIndices)
{
    const auto flora = UnderwaterWorld::floraMeshes();
    // Fan lattice, bush of trunk, branches and twigs, anemone cone and ribbons, kelp, polyp.
    const int vertices[] = { 81, 8 + 7 * (9 + 12), 9 + 14 * 12, 18, 7 };
    const int triangles[] = { 128, 8 + 7 * (12 + 12), 8 + 14 * 10, 16, 6 };
    for (std::size_t k = 0; k < 5; ++k)
    {
        ASSERT_EQ (flora[k].stride, 12);
        EXPECT_EQ (flora[k].vertexCount(), vertices[k]) << k;
        EXPECT_EQ ((int) flora[k].indices.size(), 3 * triangles[k]) << k;
        for (auto i : flora[k].indices)
            ASSERT_LT (i, flora[k].vertexCount()) << k;
    }
    // The polyp glows and stands still; the kelp sways throughout.
    EXPECT_EQ (flora[4].vertices[11], 10.0f);
    // Float 11 is the last of a vertex's twelve, and vertex 17 is the last of the kelp's 18.
    EXPECT_EQ (flora[3].vertices[17 * 12 + 11], 1.0f);
}

TEST (UnderwaterField, CellsRepeatEveryPeriodAndNeedTheBuild)
{
    const UnderwaterWorld& w = builtWorld();
    UnderwaterWorld bare;
    UnderwaterWorld::Cell c;
    EXPECT_FALSE (w.fieldCell (8, 0, 0, c));
    EXPECT_FALSE (w.fieldCell (-1, 0, 0, c));
    for (int kind = 0; kind < 8; ++kind)
    {
        const auto& k = UnderwaterWorld::kinds[(std::size_t) kind];
        // The number of cells in one period of the floor. It is rounded, so m cells may come out
        // slightly longer or shorter than 30240 m.
        const int m = (int) std::lround (30240 / k.spacing);
        // Where M cells span the floor's period exactly, the floor repeats with them too; else
        // only the hashes repeat and the habitat may differ.
        const bool wholePeriod = m * k.spacing == 30240;
        int filled = 0;
        for (int i = -60; i < 60; ++i)
        {
            UnderwaterWorld::Cell a, b;
            const bool here = w.fieldCell (kind, i, 3, a);
            ASSERT_FALSE (bare.fieldCell (kind, i, 3, b));
            const bool there = w.fieldCell (kind, i + m, 3, b);
            if (wholePeriod)
            {
                ASSERT_EQ (there, here) << kind << " " << i;
            }
            // An empty cell has nothing to compare. Where m cells miss the period, one of the pair
            // may be empty without this being an error.
            if (! here || ! there)
                continue;
            ++filled;
            EXPECT_NEAR (b.x - a.x, m * k.spacing, 1e-6);
            EXPECT_EQ (b.z, a.z);
            EXPECT_EQ (b.thin, a.thin);
            // The two floor bounds of a cell have to enclose the floor under its object, with some
            // room between them.
            EXPECT_LT (a.floorLow, a.floorHigh);
            EXPECT_GE (w.floorHeight (a.x, a.z), a.floorLow);
            EXPECT_LE (w.floorHeight (a.x, a.z), a.floorHigh);
        }
        // Only kind 0 must turn up in this row of cells; for the other kinds the loop may have
        // found nothing to compare.
        if (kind == 0)
        {
            EXPECT_GT (filled, 0);
        }
    }
    EXPECT_EQ (UnderwaterWorld::fieldReach (8), (UnderwaterWorld::Vec3 { 0, 0, 0 }));
    // The product is 2.57725, and the added 0.1 makes the reach 2.67725. The mesh-based kinds
    // below must exceed that same 0.1, so a reach without a measured extent would fail.
    EXPECT_DOUBLE_EQ (UnderwaterWorld::fieldReach (0)[0], 1.586 * 1.3 * 1.25 + 0.1);
    for (int kind = 3; kind < 8; ++kind)
        EXPECT_GT (UnderwaterWorld::fieldReach (kind)[2], 0.1) << kind;
}

TEST (UnderwaterField, WindowEvaluatesOnlyCellsThatEnter)
{
    const UnderwaterWorld& w = builtWorld();
    for (int kind : { 0, 3 })
    {
        const int n = (int) UnderwaterWorld::kinds[(std::size_t) kind].window;
        UnderwaterWorld::FieldWindow win; // fresh, and kind 0 is its default kind
        // The first update has to evaluate all n × n cells even for kind 0. A window that merely
        // compared its kind with the requested one would take itself for up to date and stay
        // empty.
        win.update (w, kind, -5, 12);
        EXPECT_EQ (win.evaluated, n * n);
        const auto items = win.items;
        win.update (w, kind, -5, 12);
        EXPECT_EQ (win.evaluated, 0);
        EXPECT_EQ (win.items.size(), items.size());
        // One cell further along i brings in one new line of n cells; the rest are kept. The kept
        // cells must equal a fresh evaluation, and those at i = -5 must be gone.
        win.update (w, kind, -4, 12);
        EXPECT_EQ (win.evaluated, n);
        for (const auto& c : win.items)
        {
            UnderwaterWorld::Cell again;
            ASSERT_TRUE (w.fieldCell (kind, c.i, c.j, again));
            ASSERT_EQ (again.x, c.x);
            ASSERT_GE (c.i, -4);
            ASSERT_LT (c.i, -4 + n);
        }
    }
}

TEST (UnderwaterJellies, SortedFarthestFirstAndClearOfTheCamera)
{
    UnderwaterWorld w = builtWorld();
    ASSERT_EQ (w.jellies.size(), 120u);
    w.settle();
    w.settleCamera();
    for (int f = 0; f < 30; ++f)
    {
        // The 30 frames pass through three phases: cruising up to f = 10, boosted from 11 to 20,
        // and halted with boost still set from 21.
        w.boost = f > 10;
        w.halted = f > 20;
        w.step (1.0 / 30);
        // The jellies are updated after the step, so their distances belong to the camera position
        // just reached. Both the order and the clearance have to hold after every frame, not just
        // at the end.
        w.updateJellies (1.0 / 30);
        for (std::size_t i = 1; i < w.jellies.size(); ++i)
            ASSERT_GE (w.jellies[i - 1].distance, w.jellies[i].distance);
        // A giant keeps 7 m away, others a distance that grows with size: a size of 2 gives 2 ×
        // 1.3 + 1 = 3.6 m.
        for (const auto& j : w.jellies)
            ASSERT_GE (j.distance, (j.giant ? 7 : j.size * 1.3 + 1) - 1e-9);
    }
}

TEST (UnderwaterMotion, InputsClampAndGearSpeeds)
{
    UnderwaterWorld w;
    // Gears are clamped to 1 to 3, and the setter returns the value it kept. speedFor clamps
    // alike, so gear -2 yields the speed of gear 1.
    EXPECT_EQ (w.setGear (0), 1);
    EXPECT_EQ (w.setGear (7), 3);
    EXPECT_EQ (w.speedFor (3, true), 14.4);
    EXPECT_EQ (w.speedFor (-2, false), 1.6);
    // NaN passes through an ordinary min and max clamp unpredictably, so it has to be turned into
    // 0 explicitly. A NaN hit must also leave attackAge untouched.
    EXPECT_EQ (w.setSteer (std::nan ("")), 0);
    EXPECT_EQ (w.setPitchOffset (2), 0.5);
    EXPECT_EQ (w.hit (std::nan ("")), 0);
    EXPECT_EQ (w.attackAge, 0);
    w.halted = true;
    EXPECT_EQ (w.settle(), 0);
}

TEST (UnderwaterMotion, HeadingHoldsForTwoSecondsWithoutSteering)
{
    UnderwaterWorld w;
    w.startAt (100, 200, 0.4);
    w.settle();
    // 119 steps make 1.98 s, just inside the hold, so the heading must still be exactly 0.4. The
    // 120th step is not tested alone, because the rounded sum of sixtieths can fall on either side
    // of 2 s. The next 300 steps go well past it.
    for (int i = 0; i < 119; ++i)
        w.step (1.0 / 60);
    EXPECT_EQ (w.heading, 0.4);
    for (int i = 0; i < 300; ++i)
        w.step (1.0 / 60);
    EXPECT_NE (w.heading, 0.4);
}

TEST (UnderwaterMotion, WrapsAndMeasuresTheVisitorByItsNearestCopy)
{
    UnderwaterWorld w;
    // The start is 0.1 m before the wrap, so one step of 1/60 s crosses it only above 6 m/s, hence
    // the top gear and the settled speed.
    w.startAt (30239.9, 50, pi / 2); // heading east
    w.setGear (3);
    w.settle();
    w.step (1.0 / 60);
    EXPECT_LT (w.posX, 1);
    ASSERT_TRUE (w.visitor.active); // the first visitor comes on the first step
    EXPECT_EQ (w.visits, 1);
    // A visitor appears 26 to 32 m away; the extra metre on both sides allows for movement within
    // the step.
    EXPECT_GE (w.visitor.lastDistance, 26 - 1);
    EXPECT_LE (w.visitor.lastDistance, 32 + 1);
    // A visitor just across the wrap from the vehicle is 15 m away, not 30 km.
    w.startAt (30235, 50, pi / 2);
    // From 30235 to the wrap is 5 m and from there to x = 10 another 10 m. The tolerance of 0.5
    // covers what the vehicle and visitor move in one step.
    w.visitor.x = 10;
    w.visitor.z = 50;
    w.step (1.0 / 60);
    EXPECT_NEAR (w.visitor.lastDistance, 15, 0.5);
}

TEST (UnderwaterMotion, FirstStepAndSettleCameraPlaceTheCamera)
{
    UnderwaterWorld flat;
    flat.setPitchOffset (0.2);
    flat.settleCamera();
    // An unbuilt world has its floor at 0, which leaves the bare eye height of 1.7 and the fixed
    // downward tilt of 3.5 degrees added to the offset.
    EXPECT_DOUBLE_EQ (flat.camY, 1.7);
    EXPECT_DOUBLE_EQ (flat.camPitch, 0.2 - 3.5 * pi / 180);

    UnderwaterWorld w = builtWorld();
    w.startAt (1234, 567, 0.3);
    w.settle();
    // settle brings the vehicle to speed but leaves the camera alone. The first step then puts it
    // straight at its target, which is why the check below allows 1e-9 and no easing.
    ASSERT_EQ (w.camY, 0);
    w.step (1.0 / 60);
    // Heading 0 looks along negative z, so 4 m ahead is (+4 sin, -4 cos). The higher of the two
    // floors counts: with 2 here and 3 ahead the camera sits at 4.7.
    const double s = std::sin (w.heading), c = std::cos (w.heading);
    const double here = w.floorHeight (w.posX, w.posZ), ahead = w.floorHeight (w.posX + 4 * s, w.posZ - 4 * c);
    EXPECT_NEAR (w.camY, std::max (std::max (here, ahead) + 1.7, here + 1.1), 1e-9);
    const auto b = UnderwaterWorld::cameraBasis (0, 0);
    EXPECT_EQ (b[2], (UnderwaterWorld::Vec3 { 0, 0, -1 }));
    EXPECT_EQ (b[1], (UnderwaterWorld::Vec3 { 0, 1, 0 }));
}

TEST (UnderwaterSprites, DescriptionLines)
{
    using Sheet = UnderwaterWorld::SpriteSheet;
    const Sheet example = UnderwaterWorld::parseSprites ("# visitor: cells 512 x 288 px, 96.5 px per metre, atlas 8 x 2\ncell\nlamp nose 120 80 6 1 0.5\n");
    EXPECT_EQ (example.cellWidth, 512);
    EXPECT_EQ (example.cellHeight, 288);
    EXPECT_EQ (example.pxPerMetre, 96.5);
    EXPECT_EQ (example.atlasCols, 8);
    EXPECT_EQ (example.atlasRows, 2);
    ASSERT_EQ (example.cells.size(), 1u);
    ASSERT_EQ (example.cells[0].size(), 1u);
    EXPECT_EQ (example.cells[0][0], (UnderwaterWorld::Lamp { 120, 80, 6, 1, 0.5 }));

    // Without a header line the sheet keeps its defaults; a header that lacks one part, as in the
    // next case, falls back for that part alone.
    const Sheet empty = UnderwaterWorld::parseSprites ("");
    EXPECT_EQ (empty.cellWidth, 1024);
    EXPECT_EQ (empty.cellHeight, 576);
    EXPECT_EQ (empty.pxPerMetre, 0);
    EXPECT_EQ (empty.atlasCols, 4);
    EXPECT_EQ (empty.atlasRows, 4);
    EXPECT_TRUE (empty.cells.empty());

    const Sheet noAtlas = UnderwaterWorld::parseSprites ("# cells 64 x 32 px, 2 px per metre");
    EXPECT_EQ (noAtlas.cellWidth, 64);
    EXPECT_EQ (noAtlas.pxPerMetre, 2);
    EXPECT_EQ (noAtlas.atlasCols, 4);

    // Just one line counts here, the bare "cell". The first lamp comes before any cell, the second
    // has four numbers instead of five, and "cells", "cellar" and "lamps" merely begin with a
    // keyword.
    const Sheet skipped = UnderwaterWorld::parseSprites ("lamp a 1 2 3 4 5\ncells\ncell\nlamp a 1 2 3 4\ncellar\n# cell\nlamps a 1 2 3 4 5\n");
    ASSERT_EQ (skipped.cells.size(), 1u);
    EXPECT_TRUE (skipped.cells[0].empty());

    // Numbers are read from the front of a word: "2.5x" gives 2.5, while "abc" gives NaN and still
    // keeps the lamp. The carriage returns must not become part of "cell" or of the last number.
    const Sheet words = UnderwaterWorld::parseSprites ("cell\r\nlamp x abc 2.5x -1e2 +3 .5\r\n\r\ncell\r\n");
    ASSERT_EQ (words.cells.size(), 2u);
    ASSERT_EQ (words.cells[0].size(), 1u);
    EXPECT_TRUE (std::isnan (words.cells[0][0][0]));
    EXPECT_EQ (words.cells[0][0][1], 2.5);
    EXPECT_EQ (words.cells[0][0][2], -100);
    EXPECT_EQ (words.cells[0][0][3], 3);
    EXPECT_EQ (words.cells[0][0][4], 0.5);
}

TEST (UnderwaterSprites, ReadsOnlyTheViewItIsGiven)
{
    // The view stops inside "27": reading past its end would see 27 rows.
    const std::string text = "# cells 8 x 8 px, 1 px per metre atlas 3 x 27";
    // Cutting a view copies nothing, so the 7 still lies in memory right behind its end. Cutting
    // the string itself would make a copy and hide a read past the end.
    const auto sheet = UnderwaterWorld::parseSprites (std::string_view (text).substr (0, text.size() - 1));
    EXPECT_EQ (sheet.atlasCols, 3);
    EXPECT_EQ (sheet.atlasRows, 2);
}
} // namespace
