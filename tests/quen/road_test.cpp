// The road loop, its arc-length table, the frame along it and the camera basis.
#include "quen/QuenWorld.h"
#include "worlds/WalkerWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using veldra::quen::QuenWorld;
using Js = veldra::marnock::WalkerWorld::Js;

namespace
{
constexpr double L = 5147.139620441408;
constexpr double pi = 3.141592653589793;
} // namespace

TEST (RoadLoop, LengthTableAndWrapping)
{
    // Entry i is the distance along the road at i / 8192 of a full turn, so the last entry, 8192,
    // is the whole length.
    const auto& t = QuenWorld::loopTable();
    EXPECT_EQ (t[0], 0.0);
    EXPECT_EQ (QuenWorld::loopLength(), L);
    EXPECT_EQ (t[8192], L);
    // modL keeps distances from 0 up to but not including L, below zero as well. So L itself is
    // the start again, and thetaAt (L) gives 0 and not 2 pi.
    EXPECT_EQ (QuenWorld::modL (-1), L - 1);
    EXPECT_EQ (QuenWorld::modL (L), 0.0);
    EXPECT_EQ (QuenWorld::modL (2 * L + 7), 7.0);
    EXPECT_EQ (QuenWorld::thetaAt (0), 0.0);
    EXPECT_EQ (QuenWorld::thetaAt (L), 0.0);
    // Going back from a table entry must return the angle it was made for; 8191 tries the last
    // interval.
    for (int i : { 1, 1000, 4096, 8191 })
        EXPECT_NEAR (QuenWorld::thetaAt (t[std::size_t (i)]), i / 8192.0 * 2 * pi, 1e-12) << i;
}

TEST (RoadLoop, FrameAlongTheRoad)
{
    for (double s : { 0.0, 160.0, 1000.0, 2573.5, 5000.0 })
    {
        // thetaAt turns a distance into the angle that loopPoint, tangentAt and rightAt take;
        // roadPointAt and headingAt take the distance itself.
        const double theta = QuenWorld::thetaAt (s);
        const auto p = QuenWorld::loopPoint (theta);
        const auto q = QuenWorld::roadPointAt (s, 0);
        EXPECT_EQ (q.x, p.x);
        EXPECT_EQ (q.z, p.z);
        // Four metres to the right lies toward the loop's centre.
        const auto in = QuenWorld::roadPointAt (s, 4);
        EXPECT_NEAR (Js::hypot (in.x - p.x, in.z - p.z), 4, 1e-9);
        EXPECT_LT (Js::hypot (in.x - 24520, in.z - 24680), Js::hypot (p.x - 24520, p.z - 24680));
        // Heading and tangent agree.
        const double psi = QuenWorld::headingAt (s);
        const auto t = QuenWorld::tangentAt (theta);
        // A heading of 0 faces -z and a growing one turns towards +x, the same sense as the
        // camera's yaw below.
        EXPECT_NEAR (Js::sin (psi), t.x, 1e-12) << s;
        EXPECT_NEAR (-Js::cos (psi), t.z, 1e-12) << s;
        const auto r = QuenWorld::rightAt (theta);
        EXPECT_NEAR (r.x * t.x + r.z * t.z, 0, 1e-15);
    }
}

TEST (RoadLoop, NearestOnLoopReferences)
{
    // The first point is the loop's centre, over 520 m from the road. The distances found are
    // multiples of 0.25, the step of the finest search.
    const struct { double x, z, s, d; } cases[] = {
        { 24520, 24680, 80.25, 520.6400877258411 },
        { 25100, 24700, 3.75, 48.33540858695845 },
        { 24000, 25300, 1943.75, 15.91604513812527 },
    };
    for (const auto& c : cases)
    {
        const auto [s, d] = QuenWorld::nearestOnLoop (c.x, c.z);
        EXPECT_EQ (s, c.s) << c.x << ", " << c.z;
        EXPECT_EQ (d, c.d) << c.x << ", " << c.z;
    }
    // A point on the centreline just before the start refines past 0 and reports modulo L.
    const auto p = QuenWorld::roadPointAt (L - 1, 0);
    const auto [s, d] = QuenWorld::nearestOnLoop (p.x, p.z);
    // Checked against L - 1, not -1: a result left below 0 would be a whole loop off.
    EXPECT_NEAR (s, L - 1, 0.25);
    EXPECT_LT (d, 0.2);
}

TEST (RoadLoop, CameraBasis)
{
    const auto b = QuenWorld::cameraBasis (0, 0);
    EXPECT_EQ (b.right.x, 1.0);
    EXPECT_EQ (b.up.y, 1.0);
    EXPECT_EQ (b.forward.z, -1.0);
    // A quarter turn of yaw brings forward from -z round to +x; the zero is only near, as the
    // cosine of a rounded pi / 2 is not exactly 0.
    const auto side = QuenWorld::cameraBasis (pi / 2, 0);
    EXPECT_NEAR (side.forward.x, 1, 1e-15);
    EXPECT_NEAR (side.forward.z, 0, 1e-15);
    const auto tilted = QuenWorld::cameraBasis (0.7, 0.3);
    const auto dot = [] (const QuenWorld::Vec3& a, const QuenWorld::Vec3& c) { return a.x * c.x + a.y * c.y + a.z * c.z; };
    // The axes must stay at right angles with yaw and pitch combined, which the two simpler cases
    // cannot show.
    EXPECT_NEAR (dot (tilted.right, tilted.up), 0, 1e-15);
    EXPECT_NEAR (dot (tilted.up, tilted.forward), 0, 1e-15);
    EXPECT_NEAR (dot (tilted.forward, tilted.forward), 1, 1e-15);
}
