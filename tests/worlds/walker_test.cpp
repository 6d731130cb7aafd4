// The walker world: its tiling maps and guarded queries, the mushroom meshes and polar grid, the
// mushroom field and its discs, the gait and knee, the route's choice, and the step's inputs,
// beat lock, hits and wrap.
#include "worlds/SiblingMath.h"
#include "worlds/WalkerWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using veldra::marnock::WalkerWorld;
constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The function-local static runs its build once, on the first call, and hands every later caller
// the same const world. A test that needs to move or step a built world takes a copy first, as the
// non-finite test does, so no test sees another's changes.
const WalkerWorld& builtWorld()
{
    static const WalkerWorld w = [] {
        WalkerWorld b;
        b.build();
        return b;
    }();
    return w;
}

// A world whose disc cache holds exactly the discs given, so the route sees only them.
void onlyDiscs (WalkerWorld& w, std::initializer_list<std::array<double, 3>> discs)
{
    // The cache is keyed by the 8 m cell the walker stands in, so this must run after the walker
    // is placed: at x 8191.9, z 2125 the key is (1023, 265). Moving the walker to another cell
    // afterwards leaves a key that no longer matches.
    w.cacheValid = true;
    w.cacheX = (int) std::floor (w.x / 8);
    w.cacheZ = (int) std::floor (w.z / 8);
    w.gathered = 0;
    for (const auto& d : discs)
    {
        // Discs lie flat in one array, three doubles each: centre x, centre z, radius. Disc i
        // starts at 3 * i, while capPart and flag hold one entry per disc and are zeroed here so
        // nothing stays behind from an earlier gather.
        const auto i = (std::size_t) w.gathered++;
        w.discs[3 * i] = d[0];
        w.discs[3 * i + 1] = d[1];
        w.discs[3 * i + 2] = d[2];
        w.capPart[i] = 0;
        w.flag[i] = 0;
    }
}

TEST (WalkerTerrain, TapTilesEvery1024MetresAlsoBelowZero)
{
    const WalkerWorld& w = builtWorld();
    // The points straddle the tile's edges and both signs. An index taken with a plain remainder
    // would go negative for -0.7 or -2047.9, where the map has to continue without a seam.
    for (const auto& p : { std::array<double, 2> { 0, 0 }, { 1023.9, 5.3 }, { -0.7, -1500.25 }, { 333.3, -2047.9 }, { 1.0, 1023.0 } })
        for (int c = 0; c < 4; ++c)
        {
            const double v = w.tap (c, p[0], p[1]);
            EXPECT_NEAR (w.tap (c, p[0] + 1024, p[1]), v, 1e-9) << c << " at " << p[0] << ", " << p[1];
            EXPECT_NEAR (w.tap (c, p[0], p[1] - 1024), v, 1e-9);
        }
    // Between texel columns 511 and 0 the sample blends the two edge texels.
    const auto& m = w.mips[0];
    // A texel covers 1024 / 512 = 2 m with its centre at the odd metre, so x = 0 lies midway
    // between column 511 (centre -1) and column 0 (centre 1) and weighs both by a half. z = 1.0 is
    // the centre of row 0, so no other row enters.
    const double edge = 0.5 * (m[511 * 4] + m[0]);
    EXPECT_NEAR (w.tap (0, 0, 1.0), edge, 1e-6);
    EXPECT_EQ (w.tap (3, -5, 7), 1.0);
}

// A NaN or infinite position names no texel: the tap reads texel 0 and gives NaN. A start at
// such a position (or heading) starts at 0, a start far out is wrapped into the tile, and a step
// of no finite length passes no time.
TEST (WalkerTerrain, NonFinitePositionsReadInsideTheMaps)
{
    const WalkerWorld& w = builtWorld();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double bad : { nan, inf, -inf })
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_TRUE (std::isnan (w.tap (c, bad, 10))) << bad;
            EXPECT_TRUE (std::isnan (w.tap (c, 10, bad))) << bad;
        }
    // Huge but finite positions must still be reduced to a valid texel; converting 1e300 to an
    // integer directly would be undefined.
    EXPECT_TRUE (std::isfinite (w.tap (0, 1e300, -1e300)));

    for (const double bad : { nan, inf })
    {
        WalkerWorld started = w;
        started.startAt (bad, 5, bad);
        EXPECT_EQ (started.x, 0);
        EXPECT_EQ (started.heading, 0);
        started.step (1.0 / 60);
        WalkerWorld stepped = w;
        const double clock = stepped.clock;
        stepped.step (bad);
        EXPECT_EQ (stepped.clock, clock);
        // An ordinary step follows the rejected one, to show that the bad length left nothing
        // non-finite behind in the state.
        stepped.step (1.0 / 60);
        EXPECT_TRUE (std::isfinite (started.x) && std::isfinite (stepped.x) && std::isfinite (stepped.z));
    }
    WalkerWorld far = w;
    // The x start is a million tiles west plus 5 m, which wraps to 8192 - 5 = 8187; z is three
    // tiles plus 7. Doubles near 8.2e9 are about 1e-6 apart, which is why x gets the wider
    // tolerance.
    far.startAt (-8192 * 1e6 - 5, 3 * 8192 + 7, 0);
    EXPECT_NEAR (far.x, 8187, 1e-6);
    EXPECT_NEAR (far.z, 7, 1e-9);
}

TEST (WalkerTerrain, MipChainHalvesDownToTheMean)
{
    const WalkerWorld& w = builtWorld();
    // Ten levels run from 512 texels a side down to 1 (512 >> 9), with four channels per texel. If
    // every halving averages, the single last texel must equal the mean of level 0.
    ASSERT_EQ (w.mips.size(), 10u);
    for (std::size_t k = 0; k < w.mips.size(); ++k)
        EXPECT_EQ (w.mips[k].size(), (std::size_t) (512 >> k) * (std::size_t) (512 >> k) * 4);
    for (int c = 0; c < 4; ++c)
    {
        double sum = 0;
        for (std::size_t i = (std::size_t) c; i < w.mips[0].size(); i += 4)
            sum += w.mips[0][i];
        // The tolerance grows with the size of the mean, so a channel of large values is held to
        // the same relative error as one near zero.
        EXPECT_NEAR (w.mips.back()[(std::size_t) c], sum / (512 * 512), 1e-4 * (1 + std::fabs (sum / (512 * 512)))) << c;
    }
}

TEST (WalkerTerrain, DetailSlopesFollowTheReliefAndNeverReachZero)
{
    const auto d = WalkerWorld::buildDetail();
    ASSERT_EQ (d.size(), 64u * 64u * 4u);
    // Adding 64 before the remainder makes index -1 read row or column 63, so the slopes at the
    // border are compared across the wrap like those inside.
    auto at = [&] (int i, int j, int c) { return (int) d[(std::size_t) ((((i + 64) % 64) * 64 + (j + 64) % 64) * 4 + c)]; };
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j)
        {
            ASSERT_GE (at (i, j, 0), 1);
            ASSERT_GE (at (i, j, 1), 1);
            ASSERT_EQ (at (i, j, 3), 255);
            // The relief byte truncates 255 d, so the slope from it is good to about 3 units.
            const double gx = (at (i, j + 1, 2) - at (i, j - 1, 2)) / 255.0 * 381;
            const double gz = (at (i + 1, j, 2) - at (i - 1, j, 2)) / 255.0 * 381;
            // Slope bytes are clamped to 1..255, so the linear relation with the relief ends near
            // a slope of 127. Stopping at 120 keeps the clamp, and the error of the estimate, out
            // of the comparison.
            if (std::fabs (gx) < 120)
            {
                EXPECT_NEAR (at (i, j, 0), gx + 128, 3.5) << i << ", " << j;
            }
            if (std::fabs (gz) < 120)
            {
                EXPECT_NEAR (at (i, j, 1), gz + 128, 3.5) << i << ", " << j;
            }
        }
}

TEST (WalkerTerrain, SlopeBytesSpanOneTo255)
{
    struct Case
    {
        double slope;
        int byte;
    };
    for (const Case c : { Case { 0, 128 }, { 0.7, 128 }, { -0.7, 127 }, { 126.9, 254 }, { 127, 255 }, { 127.01, 255 }, { 1e9, 255 },
                          { -126.5, 1 }, { -127, 1 }, { -1e9, 1 } })
        EXPECT_EQ ((int) veldra::worlds::sibling::slopeByte (c.slope), c.byte) << c.slope;
}

// Before the build there are no maps to sample, so the ground reads flat and the density reads
// full. Unbuilt worlds can therefore be used in the field, route and step tests, and their
// mushrooms are not thinned.
TEST (WalkerTerrain, GuardedQueriesBeforeTheBuild)
{
    WalkerWorld w;
    EXPECT_EQ (w.groundH (12, -40), 0.0);
    EXPECT_EQ (w.density (12, -40), 1.0);
    EXPECT_NE (builtWorld().groundH (12, -40), 0.0);
}

TEST (WalkerMeshes, StalkRadiusAtFootAndTop)
{
    // Base radius for each of three kinds; the foot flares to 1.9 times it and the top narrows to
    // 0.82 times. Kinds repeat every three, so k + 3 has to give the same stalk.
    const double base[] = { 0.075, 0.07, 0.085 };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR (WalkerWorld::stalkRadius (k, 0), 1.9 * base[k], 1e-15);
        EXPECT_NEAR (WalkerWorld::stalkRadius (k, 1), 0.82 * base[k], 1e-15);
        EXPECT_EQ (WalkerWorld::stalkRadius (k + 3, 0.4), WalkerWorld::stalkRadius (k, 0.4));
    }
}

TEST (WalkerMeshes, MushroomMeshRingsAndSeams)
{
    for (int k = 0; k < 3; ++k)
    {
        const auto m = WalkerWorld::mushroomMesh (k, 12);
        ASSERT_EQ (m.stride, 9);
        // Twelve segments need 13 vertices a ring, because the seam vertex is stored twice, and 17
        // rings of 13 make 221. The rings form three separate strips of 7, 6 and 4, so there are 6
        // + 5 + 3 = 14 bands of 12 quads, or 336 triangles.
        ASSERT_EQ (m.vertexCount(), 221);
        ASSERT_EQ (m.indices.size(), 336u * 3);
        for (auto i : m.indices)
            ASSERT_LT (i, 221);
        for (int ring = 0; ring < 17; ++ring)
        {
            // First and last vertex of a ring share a position, but their around-the-ring
            // coordinate is 0 on one and 1 on the other. Merging them would make the last segment
            // run the coordinate backwards over the whole ring.
            const float* first = &m.vertices[(std::size_t) (ring * 13) * 9];
            const float* last = first + 12 * 9;
            EXPECT_NEAR (first[0], last[0], 1e-6);
            EXPECT_NEAR (first[2], last[2], 1e-6);
            EXPECT_EQ (first[7], 0.0f);
            EXPECT_EQ (last[7], 1.0f);
            // Float 8 names the strip a ring belongs to: 0 for rings 0 to 6, 1 for 7 to 12, 2 for
            // 13 to 16.
            EXPECT_EQ (first[8], ring < 7 ? 0.0f : (ring < 13 ? 1.0f : 2.0f));
        }
        // The foot sinks 0.06 below the ground; the gills' centre ring is the stalk's top.
        EXPECT_FLOAT_EQ (m.vertices[1], -0.06f);
        EXPECT_FLOAT_EQ (m.vertices[(std::size_t) (16 * 13) * 9], (float) WalkerWorld::stalkRadius (k, 1));
    }
}

TEST (WalkerMeshes, LatheClosesTheProfile)
{
    // Profile points are radius, then height. A ring of radius 0 is added at each end, so three
    // points become five rings of 9 vertices, joined by four bands of 8 quads.
    const auto m = WalkerWorld::lathe ({ { 1, 0 }, { 0.5, 1 }, { 0.8, 2 } }, 8);
    ASSERT_EQ (m.stride, 8);
    EXPECT_EQ (m.vertexCount(), 5 * 9);
    EXPECT_EQ (m.indices.size(), 4u * 8 * 2 * 3);
    EXPECT_EQ (m.vertices[0], 0.0f);                                // bottom ring radius 0
    EXPECT_EQ (m.vertices[4], -1.0f);                               // facing down
    EXPECT_EQ (m.vertices[(std::size_t) (4 * 9) * 8 + 1], 2.0f);    // top ring at the last height
}

TEST (WalkerMeshes, PolarGridFanAndRings)
{
    const auto m = WalkerWorld::polarGrid (2, 4, 1, 4);
    // One centre vertex plus two rings of 4 make 9; unlike the mushroom's rings, these have no
    // doubled seam vertex. The centre fan takes 4 triangles and the band between the rings takes
    // 8.
    ASSERT_EQ (m.vertexCount(), 9);
    ASSERT_EQ (m.indices.size(), (4u + 8u) * 3);
    EXPECT_EQ (m.vertices[0], 0.0f);
    for (int j = 0; j < 4; ++j)
    {
        // Each vertex is two floats, so after the centre the inner ring starts at float 2 and the
        // outer at float 10. They must lie at radius 1 and 4, the two radii asked for.
        EXPECT_NEAR (std::hypot (m.vertices[(std::size_t) (2 + 2 * j)], m.vertices[(std::size_t) (3 + 2 * j)]), 1.0, 1e-6);
        EXPECT_NEAR (std::hypot (m.vertices[(std::size_t) (10 + 2 * j)], m.vertices[(std::size_t) (11 + 2 * j)]), 4.0, 1e-6);
    }
    for (auto i : m.indices)
        EXPECT_LT (i, 9);
}

TEST (WalkerMeshes, MakersThatCannotFitGiveEmptyMeshes)
{
    struct Case
    {
        const char* what;
        WalkerWorld::Mesh mesh;
    };
    // Indices are 16 bits wide, so a maker refuses a mesh whose vertices they cannot number: the
    // grid would need 1 + 256 * 256 = 65,537 vertices, the mushroom 17 * 3856 = 65,552 and the
    // lathe 4 * 20,001 = 80,004. A refusal is an empty mesh, so callers can test for empty
    // vertices.
    const Case cases[] = {
        { "one ring", WalkerWorld::polarGrid (1, 8, 1, 4) },
        { "zero radius", WalkerWorld::polarGrid (4, 8, 0, 4) },
        { "negative radius", WalkerWorld::polarGrid (4, 8, 1, -4) },
        { "NaN radius", WalkerWorld::polarGrid (4, 8, nan, 4) },
        { "grid over 16 bits", WalkerWorld::polarGrid (256, 256, 1, 4) },
        { "mushroom over 16 bits", WalkerWorld::mushroomMesh (0, 3855) },
        { "mushroom of no segments", WalkerWorld::mushroomMesh (0, 0) },
        { "lathe over 16 bits", WalkerWorld::lathe ({ { 1, 0 }, { 1, 1 } }, 20000) },
        { "empty profile", WalkerWorld::lathe ({}, 8) },
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE (c.mesh.vertices.empty()) << c.what;
        EXPECT_TRUE (c.mesh.indices.empty()) << c.what;
    }
    // The largest that fits: 17 rings of 3855 vertices is 65,535.
    EXPECT_EQ (WalkerWorld::mushroomMesh (0, 3854).vertexCount(), 17 * 3855);
    // The grid may use every index: 1 + 255 * 257 is 65,536 vertices, numbered 0 to 65,535.
    EXPECT_EQ (WalkerWorld::polarGrid (255, 257, 1, 4).vertexCount(), 1 + 255 * 257);
}

TEST (WalkerField, CellsArePureAndRepeatEvery8192Metres)
{
    WalkerWorld w;
    for (int layer = 0; layer < 3; ++layer)
    {
        // The period is the number of a layer's cells in 8192 m, so cell cx + p is the same cell
        // one tile further east. Its mushroom must match in everything but x, or the field would
        // change when the walker wraps.
        const int p = WalkerWorld::layers[(std::size_t) layer].period;
        int found = 0;
        for (int cx = -30; cx < 30; ++cx)
        {
            WalkerWorld::Mushroom a, b, c;
            if (! w.mushroomAt (layer, cx, 7, a))
            {
                // An empty cell has to be empty one tile over as well; otherwise a mushroom would
                // appear or vanish at the wrap.
                EXPECT_FALSE (w.mushroomAt (layer, cx + p, 7, c));
                continue;
            }
            ++found;
            ASSERT_TRUE (w.mushroomAt (layer, cx, 7, b));
            ASSERT_TRUE (w.mushroomAt (layer, cx + p, 7, c));
            EXPECT_EQ (a.x, b.x);
            EXPECT_EQ (a.size, b.size);
            EXPECT_NEAR (c.x - a.x, 8192, 1e-9);
            EXPECT_EQ (c.z, a.z);
            EXPECT_EQ (c.size, a.size);
            EXPECT_EQ (c.kind, a.kind);
            EXPECT_EQ (c.hue, a.hue);
            EXPECT_EQ (c.lean, a.lean);
            EXPECT_EQ (c.glow, a.glow);
            EXPECT_EQ (a.keepOut - a.stalkR, layer == 2 ? 9.0 : 3.2);
            EXPECT_GE (a.size, WalkerWorld::layers[(std::size_t) layer].sizeMin);
            EXPECT_LE (a.size, WalkerWorld::layers[(std::size_t) layer].sizeMax);
            EXPECT_LE (std::fabs (a.lean), 0.14);
        }
        // Of the 60 cells scanned, more than 15 and fewer than 45 must be occupied, so a layer
        // that is always full or always empty fails.
        EXPECT_GT (found, 15) << layer;
        EXPECT_LT (found, 45) << layer;
    }
}

TEST (WalkerField, GroveDensityThinsTheFieldOnlyAfterTheBuild)
{
    WalkerWorld bare;
    const WalkerWorld& built = builtWorld();
    int bareCount = 0, inBareGround = 0, kept = 0;
    for (int cz = 0; cz < 128; ++cz) // the whole tile in the middle layer's cells
        for (int cx = 0; cx < 128; ++cx)
        {
            WalkerWorld::Mushroom m;
            const bool there = bare.mushroomAt (1, cx, cz, m);
            // Without maps, a cell of this layer is occupied exactly when its hash is at most
            // 0.52. This ties the field to hcell and its salt of 116; changing either moves every
            // mushroom.
            EXPECT_EQ (there, WalkerWorld::hcell (cx, cz, 116) <= 0.52);
            if (! there)
                continue;
            ++bareCount;
            const bool stays = built.mushroomAt (1, cx, cz, m);
            kept += stays ? 1 : 0;
            // Zero density must clear a cell whatever its hash says. At other densities a mushroom
            // may stay or go, so only the totals are compared below.
            if (built.density (m.x, m.z) == 0)
            {
                ++inBareGround;
                EXPECT_FALSE (stays);
            }
        }
    // Guards against an empty test: if no mushroom ever stood on bare ground, the check inside the
    // loop would never have run.
    EXPECT_GT (inBareGround, 0);
    EXPECT_LT (kept, bareCount);
}

TEST (WalkerField, NearestCapsKeepTheirDistanceAndOrder)
{
    WalkerWorld w;
    for (double h : { 0.0, 1.3, -2.5 })
    {
        // The heading also shifts the start, to x 2033, 2163 and 1783, so each round looks at
        // different mushrooms from a different direction.
        w.startAt (2033 + 100 * h, 2125, h);
        std::vector<WalkerWorld::Mushroom> caps;
        w.nearestCaps (400, caps);
        ASSERT_FALSE (caps.empty());
        // Fewer than 400 came back, so the distance limits ended this list and not the count. That
        // makes it the full list that the short one can be held against.
        EXPECT_LT (caps.size(), 400u);
        for (const auto& m : caps)
        {
            const double d = std::hypot (m.x - w.x, m.z - w.z);
            EXPECT_GE (d, 1.5);
            EXPECT_LE (d, 80);
        }
        std::vector<WalkerWorld::Mushroom> few;
        w.nearestCaps (3, few);
        ASSERT_EQ (few.size(), 3u);
        // A smaller limit must cut the same ordering short, not choose other caps: the third of
        // three is the third of all.
        EXPECT_EQ (few[2].x, caps[2].x);
    }
}

TEST (WalkerField, AvoidMarksShrinkOverThreeMinutes)
{
    WalkerWorld w;
    // An empty gathered cache means every disc counted below comes from a mark.
    onlyDiscs (w, {});
    w.marks[3] = { w.x + 5, w.z, 0 };
    struct Case
    {
        double now;
        int discs;
        double radius;
    };
    // The radius falls in a line from 12 to nothing over 180 s: at 90 s it is 12 * (1 - 90 / 180)
    // = 6. At 180 s the mark gives no disc at all, not one of radius 0.
    for (const Case& c : { Case { 0, 1, 12 }, Case { 90, 1, 6 }, Case { 180, 0, 0 }, Case { 200, 0, 0 } })
    {
        w.clock = c.now;
        w.nearDiscs (0);
        // Mark discs come after the gathered ones and count in discCount but not in gathered. The
        // cached part stays reusable while the marks are worked out again at each clock.
        EXPECT_EQ (w.gathered, 0);
        ASSERT_EQ (w.discCount, c.discs) << c.now;
        if (c.discs)
        {
            EXPECT_DOUBLE_EQ (w.discs[2], c.radius);
            EXPECT_EQ (w.nearCount, 1);
        }
    }
}

TEST (WalkerGait, StepEnvelopes)
{
    EXPECT_EQ (WalkerWorld::stepRise (0), 0.0);
    EXPECT_EQ (WalkerWorld::stepRise (0.5), 1.0);
    // The rise returns to the ground at the end of a step; the bound instead of an exact 0 leaves
    // room for rounding.
    EXPECT_LT (WalkerWorld::stepRise (1), 1e-20);
    EXPECT_EQ (WalkerWorld::stepThud (0), 0.0);
    EXPECT_EQ (WalkerWorld::stepThud (0.1), 1.0);
}

TEST (WalkerGait, KneeAtFullReachBeyondItAndAtTheHip)
{
    using V = WalkerWorld::Vec3;
    // The hip stands 9 m above the first foot, exactly the sum of both leg parts. Fully stretched,
    // the knee would lie on the hip-foot line and the hint could not choose a side; shortening the
    // reach to 8.955 keeps a small bend.
    const V hip { 1, 10, 2 }, bend { 0, 0, -1 };
    auto dist = [] (const V& a, const V& b) { return std::hypot (a[0] - b[0], a[1] - b[1], a[2] - b[2]); };
    // Straight below at 9 = 3.8 + 5.2: treated as 0.995 x 9, bending toward the hint.
    const V knee = WalkerWorld::kneeOf (hip, { 1, 1, 2 }, 3.8, 5.2, bend);
    EXPECT_NEAR (dist (knee, hip), 3.8, 1e-12);
    EXPECT_LT (knee[2], 2.0);
    // The knee stays in the plane spanned by the leg and the hint. Neither has any x part here, so
    // the knee keeps the hip's x.
    EXPECT_NEAR (knee[0], 1.0, 1e-12);
    // Beyond reach: the same knee as for a foot at 0.995 x 9 along the same line.
    const V far = WalkerWorld::kneeOf (hip, { 1, -20, 2 }, 3.8, 5.2, bend);
    const V reach = WalkerWorld::kneeOf (hip, { 1, 10 - 0.995 * 9, 2 }, 3.8, 5.2, bend);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (far[i], reach[i], 1e-12);
    // Hip and foot at one point: straight above the hip.
    const V up = WalkerWorld::kneeOf (hip, hip, 3.8, 5.2, bend);
    // With no direction from hip to foot there is nothing to normalise, so the fallback puts the
    // knee at 10 + 3.8 = 13.8. Without it the result would be NaN.
    EXPECT_EQ (up, (V { 1, 13.8, 2 }));
}

TEST (WalkerGait, FootprintAndBurstRingsOverwriteInOrder)
{
    WalkerWorld w;
    WalkerWorld::Leg leg;
    // Thirteen footfalls, then twelve plain bursts. Each footfall also pushes one burst of kind 0,
    // so the burst ring takes 25 entries in all.
    for (int i = 0; i < 25; ++i)
    {
        w.clock = i;
        leg.foot = { (double) i, 0, 0 };
        if (i < 13)
            w.footfall (leg);
        else
            w.pushBurst (i, 0, 0, 1, 1, 0, 1);
    }
    // The footprint ring holds 12, so the thirteenth footfall (x = 12) overwrites slot 0 and slot
    // 1 still has the second.
    EXPECT_EQ (w.footprints[0].x, 12.0f);
    EXPECT_EQ (w.footprints[1].x, 1.0f);
    EXPECT_EQ (w.footprints[0].radius, 1.52f);
    // The burst ring holds 24, so the 25th push lands in slot 0. Slot 1 keeps the burst of the
    // second footfall, with its kind 0.
    EXPECT_EQ (w.bursts[0].x, 24.0f);
    EXPECT_EQ (w.bursts[0].kind, 1.0f);
    EXPECT_EQ (w.bursts[1].x, 1.0f);
    EXPECT_EQ (w.bursts[1].kind, 0.0f);
    EXPECT_EQ (w.lastFootfall, 12.0);
}

TEST (WalkerRoute, OpenGroundChoosesTheWishAtFullSpeed)
{
    for (double wish : { 0.0, 0.1, -0.3 })
    {
        WalkerWorld w;
        onlyDiscs (w, {});
        w.speedFactor = 0.5;
        const auto t = w.wayAhead (wish, 0.5);
        // The 72 candidates are laid out around the wished turn with number 35 on the wish itself,
        // so open ground returns the wish unchanged. The speed factor, lowered to 0.5 beforehand,
        // must be back at 1.
        EXPECT_EQ (t.candidate, 35);
        EXPECT_NEAR (t.turn, wish, 1e-12);
        EXPECT_EQ (w.speedFactor, 1.0);
    }
}

TEST (WalkerRoute, DiscAheadTurnsToTheNearestClearStepOnTheOpenSide)
{
    for (double side : { 1.0, -1.0 })
    {
        WalkerWorld w; // heading 0: forward is -z, right is +x
        // The disc sits 15 m ahead and 1 m to one side, close enough to the line to block it. The
        // shorter way past is on the other side, so the turn takes the sign opposite to side.
        onlyDiscs (w, { { w.x + side * 1.0, w.z - 15, 3 } });
        const auto t = w.wayAhead (0, 0.5);
        EXPECT_LT (t.turn * side, 0) << side;
        double best = 0;
        for (double s : w.candSmooth)
            best = std::max (best, s);
        EXPECT_EQ (w.candSmooth[(std::size_t) t.candidate], best);
        // Distance in candidates from the wish. Every candidate nearer to it, on either side, must
        // score strictly less, which means that equal best scores go to the smaller turn.
        const int steps = std::abs (t.candidate - 35);
        for (int k = 0; k < 72; ++k)
            if (std::abs (k - 35) < steps)
            {
                EXPECT_LT (w.candSmooth[(std::size_t) k], best) << k;
            }
        EXPECT_LT (w.candScore[35], w.candScore[(std::size_t) t.candidate]);
        // No candidate is credited with more than the reach.
        for (double s : w.candScore)
            EXPECT_LE (s, 25.0);
    }
}

TEST (WalkerRoute, StandingInsideASqueezedDiscLetsTheWalkerLeave)
{
    WalkerWorld w;
    onlyDiscs (w, { { w.x + 2, w.z, 4 } });
    w.flag[0] = 1;
    w.squeeze = 1.5;
    const auto t = w.wayAhead (0, 0.5);
    // Every direction starts inside the disc, 2 m from the centre of a radius of 4. If that alone
    // scored all of them zero the walker could never get out, so the chosen one must stay above
    // zero.
    EXPECT_GT (w.candScore[(std::size_t) t.candidate], 0);
}

TEST (WalkerStep, SettersClampAndClearNaN)
{
    WalkerWorld w;
    struct GearCase
    {
        int in, out;
    };
    for (const GearCase c : { GearCase { 0, 1 }, { -5, 1 }, { 2, 2 }, { 7, 3 } })
    {
        w.setGear (c.in);
        EXPECT_EQ (w.gear, c.out) << c.in;
    }
    w.setBpm (1000);
    EXPECT_EQ (w.bpm, 300);
    // NaN compares false with both bounds and would pass through an ordinary clamp, so the setters
    // turn it into 0. Left in, it would spread into the rate and the phase.
    w.setBpm (nan);
    EXPECT_EQ (w.bpm, 0);
    w.setSteer (nan);
    EXPECT_EQ (w.steer, 0);
    w.setSteer (-4);
    EXPECT_EQ (w.steer, -1);
    w.setBass (2);
    EXPECT_EQ (w.bass, 1);
    w.setLevel (nan);
    EXPECT_EQ (w.level, 0);
}

TEST (WalkerStep, StridesLockOntoTheBeat)
{
    WalkerWorld w;
    w.setGear (2);
    w.setBpm (120);
    // Settling brings the stride rate straight to its target: 120 beats a minute are 2 strides a
    // second in gear 2.
    w.settle();
    EXPECT_EQ (w.rate, 2.0);
    w.phase = 0.3; // start out of step
    for (int i = 0; i < 600; ++i)
        w.step (1.0 / 60);
    // The phase before this frame's advance sits on the beat clock.
    double err = w.phaseBefore - w.beatClock;
    // Only the distance to the nearest whole beat matters, so the whole strides are dropped: an
    // error of 3.98 becomes -0.02.
    err -= std::round (err);
    EXPECT_LT (std::fabs (err), 0.01);
    const double before = w.phase;
    for (int i = 0; i < 60; ++i)
        w.step (1.0 / 60);
    EXPECT_NEAR (w.phase - before, 2.0, 0.02); // two beats a second, one stride each
}

TEST (WalkerStep, LevelJumpsHitOncePerWindow)
{
    WalkerWorld w;
    w.step (1.0 / 60);
    w.setLevel (0.5);
    const double dt = 1.0 / 60;
    w.step (dt);
    EXPECT_EQ (w.lastHit, w.clock);
    // The hit sets the flash to 0.8 and the same step already fades it, leaving 0.8 * exp(-4 /
    // 60), about 0.75.
    EXPECT_NEAR (w.hitFlash, 0.8 * std::exp (-4 * dt), 1e-12);
    int sparks = 0;
    // Burst times are stored as floats, so the clock is narrowed the same way before the exact
    // comparison.
    for (const auto& b : w.bursts)
        sparks += b.kind == 1.0f && b.time == (float) w.clock ? 1 : 0;
    EXPECT_EQ (sparks, 10);
    const double first = w.lastHit;
    // The level falls to 0 and then jumps further than the first time, but only four steps after
    // that hit. The window has to suppress it, so lastHit stays as it was.
    w.setLevel (0);
    for (int i = 0; i < 3; ++i)
        w.step (dt);
    w.setLevel (1);
    w.step (dt); // 0.083 s after the first
    EXPECT_EQ (w.lastHit, first);
}

TEST (WalkerStep, BuildOnceSettlesAndWalkingEastWraps)
{
    WalkerWorld w;
    w.build();
    const float* maps = w.mips[0].data();
    const double clock = w.clock;
    w.build();
    // The same data pointer shows that the second build returned early and did not refill or
    // reallocate the maps.
    EXPECT_EQ (w.mips[0].data(), maps);
    EXPECT_EQ (w.clock, clock);
    EXPECT_TRUE (w.settled);
    EXPECT_NE (w.bodyHeight, 0.0);

    WalkerWorld e;
    // Starts 0.1 m short of the tile's east edge, facing east (heading 0 looks along -z).
    // onlyDiscs comes after this because its key uses the position.
    e.startAt (8191.9, 2125, pi / 2);
    e.course = pi / 2;
    onlyDiscs (e, {});
    e.step (1.0 / 60);
    e.marks[0] = { e.x - 3, e.z, e.clock };
    const WalkerWorld before = e;
    // The loop stops soon after the wrap, when x drops from about 8192 to near 0, so little
    // walking separates the two states compared.
    for (int i = 0; i < 30 && e.x > 100; ++i)
        e.step (1.0 / 60);
    ASSERT_LT (e.x, 1);
    // Feet go on moving during these steps, hence the 1 m allowance; a foot left out of the wrap
    // would be 8192 m away.
    for (std::size_t l = 0; l < 2; ++l)
        EXPECT_NEAR (e.legs[l].foot[0] - e.x, before.legs[l].foot[0] - before.x, 1.0);
    // A mark does not move by itself, so its change is the wrap alone. It ends a little below 0:
    // stored positions follow the walker and are not wrapped one by one.
    EXPECT_NEAR (e.marks[0].x - before.marks[0].x, -8192, 1e-9);
}

TEST (WalkerRoute, ShiftKeepsRelativePositions)
{
    WalkerWorld w;
    onlyDiscs (w, {});
    for (int i = 0; i < 120; ++i)
        w.step (1.0 / 60);
    w.marks[1] = { w.x + 4, w.z - 1, w.clock };
    WalkerWorld s = w;
    // shiftWorld moves what is stored around the walker, not the walker itself, so the caller has
    // to change x by the same amount.
    s.x -= 8192;
    s.shiftWorld (-8192, 0);
    for (std::size_t l = 0; l < 2; ++l)
        for (const auto pick : { &WalkerWorld::Leg::foot, &WalkerWorld::Leg::from, &WalkerWorld::Leg::to })
        {
            EXPECT_NEAR ((s.legs[l].*pick)[0] - s.x, (w.legs[l].*pick)[0] - w.x, 1e-9);
            EXPECT_EQ ((s.legs[l].*pick)[2], (w.legs[l].*pick)[2]);
        }
    // Bursts and footprints keep float positions. Several thousand metres out, floats are about
    // 0.0005 m apart, so a shift and back cannot be held to the 1e-9 used for the doubles.
    for (std::size_t i = 0; i < w.bursts.size(); ++i)
        EXPECT_NEAR (s.bursts[i].x - s.x, w.bursts[i].x - w.x, 2e-3);
    for (std::size_t i = 0; i < w.footprints.size(); ++i)
        EXPECT_NEAR (s.footprints[i].x - s.x, w.footprints[i].x - w.x, 2e-3);
    EXPECT_NEAR (s.marks[1].x - s.x, 4, 1e-9);
}
} // namespace
