// Height queries over a small hand-made world: wrapping and clamped lookups, the caldera's
// pieces, the road's grading, and non-finite or unmade inputs that must not read out of bounds.
#include "quen/QuenWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using veldra::quen::QuenWorld;

namespace
{
const double qnan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;

// Road map texel (i, j) is centred on these world coordinates.
double texelX (double i) { return 22920 + 12.5 * (i + 0.5); }
double texelZ (double j) { return 23080 + 12.5 * (j + 0.5); }

// A world whose road runs along texel column 127 (signed distance 12.5 m per column, height
// rising with the row), with one caldera centred on texel (60, 60) whose reach covers the
// texels within 300 m, a base map of small distinct values and no lava flows.
struct HandMadeWorld : ::testing::Test
{
    QuenWorld w;
    QuenWorld::Caldera& caldera() { return w.calderas[0]; }

    void SetUp() override
    {
        w.baseMap.resize (256 * 256 * 4);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int c = 0; c < 4; ++c)
                    w.baseMap[std::size_t ((y * 256 + x) * 4 + c)] = float ((x * 7 + y * 13 + c * 3) % 17) / 16;
        QuenWorld::Caldera k;
        k.floorRadius = 40, k.wallWidth = 10, k.depth = 5, k.rimHeight = 2, k.outerRadius = 120;
        k.x = texelX (60), k.z = texelZ (60), k.plainHeight = 3;
        w.calderas.push_back (k);
        w.roadMap.resize (256 * 256 * 4);
        for (int j = 0; j < 256; ++j)
            for (int i = 0; i < 256; ++i)
            {
                float* t = &w.roadMap[std::size_t ((j * 256 + i) * 4)];
                t[0] = float (12.5 * (i - 127));
                t[1] = float (j) / 8;
                t[2] = std::hypot (texelX (i) - k.x, texelZ (j) - k.z) < 300 ? 1.0f : 0.0f;
            }
        w.featureMap.assign (1024 * 1024 * 4, 255); // every point 24 m outside any flow
        w.roadProfile.resize (2048);
        for (int i = 0; i < 2048; ++i)
            w.roadProfile[std::size_t (i)] = std::sin (i * 0.01) * 3;
    }
};
} // namespace

TEST_F (HandMadeWorld, BaseMapTapWrapsIncludingNegativeCoordinates)
{
    for (int c = 0; c < 4; ++c)
        for (double u : { 0.125, 0.4, 0.99, -0.3 })
        {
            const double v = 0.6;
            EXPECT_NEAR (w.tap (c, u + 1, v), w.tap (c, u, v), 1e-12) << c << " " << u;
            EXPECT_NEAR (w.tap (c, u, v - 3), w.tap (c, u, v), 1e-12) << c << " " << u;
        }
    // At a texel centre the tap is that texel.
    EXPECT_EQ (w.tap (2, 5.5 / 256, 9.5 / 256), ((5 * 7 + 9 * 13 + 6) % 17) / 16.0);
}

TEST_F (HandMadeWorld, RoadHeightWrapsTheProfile)
{
    for (double phi : { 0.0, 1.0, 3.0, -0.5, -2.5 })
    {
        EXPECT_NEAR (w.roadHeight (phi + 2 * pi), w.roadHeight (phi), 1e-12) << phi;
        EXPECT_NEAR (w.roadHeight (phi - 4 * pi), w.roadHeight (phi), 1e-12) << phi;
    }
    EXPECT_EQ (w.roadHeight (0), 0.0);
    EXPECT_NEAR (w.roadHeight (2 * pi * 100.5 / 2048), (w.roadProfile[100] + w.roadProfile[101]) / 2, 1e-12);
}

TEST_F (HandMadeWorld, CalderaFieldPieces)
{
    const auto& k = caldera();
    // push NaN: not checked at that distance.
    const struct { const char* what; double dx; double height, weight, push; } cases[] = {
        { "centre", 0, k.plainHeight - k.depth, 1, 0.16 },
        { "floor edge", 40, k.plainHeight - k.depth, 1, 0.16 },
        { "outer radius", 120, 0, 0, qnan },
        { "floor + wall + 160", 210, 0, 0, 0 },
        { "beyond the push", 250, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto f = w.calderaField (k.x + c.dx, k.z);
        EXPECT_EQ (f.height, c.height) << c.what;
        EXPECT_EQ (f.weight, c.weight) << c.what;
        if (! std::isnan (c.push))
        {
            EXPECT_EQ (f.push, c.push) << c.what;
        }
    }
    // A texel naming a caldera the world does not hold gives none.
    w.roadMap[std::size_t ((60 * 256 + 60) * 4 + 2)] = 2;
    const auto missing = w.calderaField (k.x, k.z);
    EXPECT_EQ (missing.height + missing.weight + missing.push, 0.0);
    w.roadMap[std::size_t ((60 * 256 + 60) * 4 + 2)] = 1;
    // On the floor the terrain is replaced by the floor's height.
    EXPECT_NEAR (w.terrainH (k.x + 10, k.z, 500), k.plainHeight - k.depth, 1e-12);
    // No caldera outside the road map, nor in texels outside every caldera's reach.
    for (const auto& p : { QuenWorld::Point2 { 0, 0 }, { 22919, 24000 }, { 24000, 26281 }, { texelX (200), texelZ (200) } })
    {
        const auto f = w.calderaField (p.x, p.z);
        EXPECT_EQ (f.height, 0.0);
        EXPECT_EQ (f.weight, 0.0);
        EXPECT_EQ (f.push, 0.0);
    }
}

TEST_F (HandMadeWorld, FloorHeightFollowsTheRoadThenTheTerrain)
{
    for (double j : { 10.0, 100.0, 200.0 })
    {
        const double x = texelX (127), z = texelZ (j);
        EXPECT_EQ (w.roadTap (x, z).distance, 0.0);
        EXPECT_EQ (w.floorHeight (x, z), j / 8) << j;
        // From 45 m out the terrain alone.
        const double far = texelX (127 + 4); // 50 m to the right
        EXPECT_NEAR (w.floorHeight (far, z), w.terrainH (far, z, 50), 1e-12) << j;
    }
    EXPECT_EQ (w.slopeAt (texelX (90), texelZ (90), 0), 0.0);
    EXPECT_GT (w.slopeAt (texelX (90), texelZ (90), 30), 0.0);
}

TEST_F (HandMadeWorld, NonFiniteCoordinatesClampOrAnswerNothing)
{
    // Clamped lookups take the low edge for NaN and the far edge for +inf.
    const struct { double x, z, sameX, sameZ; } edges[] = {
        { qnan, 24000, -1e9, 24000 },
        { 24000, qnan, 24000, -1e9 },
        { inf, 24000, 1e9, 24000 },
        { -inf, -inf, -1e9, -1e9 },
    };
    for (const auto& e : edges)
    {
        EXPECT_EQ (w.roadTap (e.x, e.z).distance, w.roadTap (e.sameX, e.sameZ).distance) << e.x << " " << e.z;
        EXPECT_EQ (w.roadTap (e.x, e.z).height, w.roadTap (e.sameX, e.sameZ).height) << e.x << " " << e.z;
        EXPECT_EQ (w.featTap (e.x, e.z).distance, w.featTap (e.sameX, e.sameZ).distance) << e.x << " " << e.z;
        const auto f = w.calderaField (e.x, e.z);
        EXPECT_EQ (f.height + f.weight + f.push, 0.0);
    }
    // The rest carries NaN through without reading outside any map.
    for (double bad : { qnan, inf, -inf })
    {
        EXPECT_TRUE (std::isnan (w.roadHeight (bad)));
        EXPECT_FALSE (std::isnan (w.roadTap (bad, bad).height));
        w.floorHeight (bad, 24000);
        w.terrainH (24000, bad, bad);
        w.slopeAt (24000, 24000, bad);
        w.tap (0, bad, 0.5);
    }
}

TEST (UnmadeWorld, QueriesAnswerZero)
{
    const QuenWorld w;
    EXPECT_EQ (w.tap (0, 0.3, 0.4), 0.0);
    EXPECT_EQ (w.plainH (24000, 24000), 0.0);
    EXPECT_EQ (w.roadHeight (1.0), 0.0);
    EXPECT_EQ (w.roadTap (24000, 24000).height, 0.0);
    EXPECT_EQ (w.featTap (24000, 24000).distance, 0.0);
    EXPECT_EQ (w.calderaField (24000, 24000).push, 0.0);
    EXPECT_EQ (w.terrainH (24000, 24000, 10), 0.0);
    EXPECT_EQ (w.floorHeight (24000, 24000), 0.0);
    EXPECT_EQ (w.slopeAt (24000, 24000, 5), 0.0);
}

TEST (RoadDistance, SignedDistanceFromTheLoop)
{
    // On the loop the distance is zero; inside the loop it is positive.
    const double theta = 1.2;
    const auto p = QuenWorld::loopPoint (theta);
    const auto d = QuenWorld::roadDist (p.x, p.z);
    EXPECT_NEAR (d.d, 0, 1e-9);
    EXPECT_NEAR (d.phi, theta, 1e-12);
    EXPECT_EQ (d.r, QuenWorld::loopR (d.phi).first);
    EXPECT_GT (QuenWorld::roadDist (24520 + 10, 24680).d, 400);
}
