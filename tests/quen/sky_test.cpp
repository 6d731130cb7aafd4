// Jupiter, the moons and the sun's curves and solve against their reference values.
#include "quen/QuenWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using veldra::quen::QuenWorld;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double deg = 0.017453292519943295;
} // namespace

// Jupiter's azimuth and the solver's use one convention: atan2 (x, -z), measured from -z towards
// +x. Jupiter's direction lies almost along +z and slightly to -x, which gives 3.184, just past
// pi.
TEST (Sky, JupiterAndMoons)
{
    EXPECT_EQ (QuenWorld::jupRho(), 0.17035563140200236);
    EXPECT_EQ (QuenWorld::jupAz(), 3.1843694578351127);
    const auto& f = QuenWorld::jupFrame();
    const struct { const char* what; QuenWorld::Vec3 got, want; } dirs[] = {
        { "dir", f.dir, { -0.042048, 0.182236, 0.982355 } },
        { "right", f.right, { -0.999085, 0, -0.042764 } },
        { "axis", f.axis, { -0.060089, 0.970494, -0.233520 } },
    };
    // The wanted vectors carry six decimals, so 5e-7, half of the last digit, is the closest match
    // they can support.
    for (const auto& d : dirs)
    {
        EXPECT_NEAR (d.got.x, d.want.x, 5e-7) << d.what;
        EXPECT_NEAR (d.got.y, d.want.y, 5e-7) << d.what;
        EXPECT_NEAR (d.got.z, d.want.z, 5e-7) << d.what;
    }
    // Comparing addresses, not contents, shows that repeated calls hand out the same stored
    // object, so callers may keep the reference.
    EXPECT_EQ (&f, &QuenWorld::jupFrame());
    const auto* m = QuenWorld::moons();
    EXPECT_EQ (m, QuenWorld::moons());
    EXPECT_EQ (std::string (m[0].name), "Europa");
    EXPECT_EQ (std::string (m[1].name), "Ganymede");
    // acos of the y component is the angle from straight up, so 80.6 degrees here puts the moon
    // 9.4 degrees above the horizon.
    EXPECT_NEAR (std::acos (m[0].dir.y) , pi / 2 - 9.4 * deg, 1e-12);
}

TEST (Sky, HeightAndSeparationCurves)
{
    // The four numbers can be read off the cases: height 0.3 at p = 0, depth 0.2 at p = 1, zero
    // crossing at p = 0.65, and falling slope 0.7 there. Outside 0..1 the curve holds its end
    // values.
    const QuenWorld::SunMap m { 0.3, 0.2, 0.65, 0.7 };
    const struct { double p, want; } heights[] = { { 0, 0.3 }, { -2, 0.3 }, { 0.65, 0 }, { 1, -0.2 }, { 3, -0.2 } };
    for (const auto& h : heights)
        EXPECT_NEAR (QuenWorld::sunHeightAt (h.p, m), h.want, 1e-15) << h.p;
    // Crossing zero at the given rate.
    EXPECT_NEAR ((QuenWorld::sunHeightAt (0.65 + 1e-6, m) - QuenWorld::sunHeightAt (0.65 - 1e-6, m)) / 2e-6, -0.7, 1e-6);

    const double rho = QuenWorld::jupRho();
    // Radians here: rho is about 9.76 degrees, so the curve starts at 5.16 degrees, inside
    // Jupiter's disc, and reaches the limb at p = 0.06.
    EXPECT_NEAR (QuenWorld::sunSepAt (0), rho - 4.6 * deg, 1e-15);
    EXPECT_NEAR (QuenWorld::sunSepAt (0.06), rho, 1e-15);
    EXPECT_NEAR (QuenWorld::sunSepAt (0.35), 40 * deg, 1e-15);
    EXPECT_NEAR (QuenWorld::sunSepAt (1), pi, 1e-14);
    // The slope is continuous where the pieces meet.
    for (double p : { 0.06, 0.35 })
    {
        // One-sided slopes over 1e-7 differ slightly by curvature even on a smooth curve, hence
        // the 1e-5 tolerance; a kink at a joint would exceed it.
        const double e = 1e-7;
        const double left = (QuenWorld::sunSepAt (p) - QuenWorld::sunSepAt (p - e)) / e;
        const double right = (QuenWorld::sunSepAt (p + e) - QuenWorld::sunSepAt (p)) / e;
        EXPECT_NEAR (left, right, 1e-5) << p;
    }
    // pathSepAt answers in degrees, unlike sunSepAt, so rho is converted first.
    const double r = rho / deg;
    EXPECT_NEAR (QuenWorld::pathSepAt (0), r + 25, 1e-12);
    EXPECT_NEAR (QuenWorld::pathSepAt (0.4), r, 1e-12);
    EXPECT_NEAR (QuenWorld::pathSepAt (1), r - 4.6, 1e-12);
}

TEST (Sky, SunSolveReferenceSet)
{
    const auto s = QuenWorld::sunSolve (0.5, 0.5);
    EXPECT_EQ (s.sep, 1.093843286621019);
    EXPECT_EQ (s.dir.x, 0.86823319597194959);
    EXPECT_EQ (s.dir.y, 0.10189719118055456);
    EXPECT_EQ (s.dir.z, 0.48558014770153829);
    EXPECT_EQ (s.elevation, 0.10207435393206711);
    EXPECT_EQ (s.azimuth, 2.0807317061063548);
    EXPECT_EQ (s.low, 0.030584178337147438);
    EXPECT_EQ (s.dark, 0.030584178337147438);
    EXPECT_EQ (s.air, 0.011755133703698073);
    EXPECT_EQ (s.exposure, 1.0070530802222188);
    EXPECT_EQ (s.sunlit, 1.0);
}

TEST (Sky, SunSolveCorners)
{
    const auto high = QuenWorld::sunSolve (1, 1);
    EXPECT_NEAR (high.dayHeight, 17 * deg, 1e-15);
    EXPECT_EQ (high.shown, 1.0);
    EXPECT_EQ (high.colour, (std::array<double, 3> { 1, 0.975, 0.94 }));
    EXPECT_EQ (high.power, 1.0);
    EXPECT_EQ (high.day, 1.0);
    EXPECT_EQ (high.low, 0.0);
    EXPECT_EQ (high.exposure, 1.0);
    EXPECT_GT (high.sep, 2.5);

    for (double a : { 0.2, 0.5, 0.9 })
    {
        const auto e = QuenWorld::sunSolve (a, 0);
        EXPECT_EQ (e.shown, 0.0) << a;
        EXPECT_EQ (e.behind, 1.0) << a;
        EXPECT_EQ (e.totality, 1.0) << a;
        EXPECT_NEAR (e.colour[1], 0.33, 1e-15) << a;
        EXPECT_NEAR (e.colour[2], 0.12, 1e-15) << a;
        EXPECT_NEAR (e.power, 0.05, 1e-15) << a;
        EXPECT_EQ (e.shade, 1.0) << a;
        // Two directions can't differ in elevation by more than the angle between them, so this
        // ties elevation to sep without a reference value; 1e-12 absorbs rounding.
        EXPECT_LE (std::fabs (e.elevation - QuenWorld::jupEl()), e.sep + 1e-12) << a;
    }
    // With the first argument at 0 it is full night whatever the second one says, so the
    // separation knob must not leak into these fields.
    for (double b : { 0.0, 0.3, 1.0 })
    {
        const auto n = QuenWorld::sunSolve (0, b);
        EXPECT_NEAR (n.dayHeight, -11 * deg, 1e-15) << b;
        EXPECT_EQ (n.day, 0.0) << b;
        EXPECT_EQ (n.low, 1.0) << b;
        EXPECT_EQ (n.dark, 1.0) << b;
        EXPECT_EQ (n.air, 1.0) << b;
        EXPECT_EQ (n.exposure, 1.6) << b;
    }
    for (double p : { 0.0, 0.5, 1.0 })
    {
        const auto s = QuenWorld::pathSun (p);
        EXPECT_EQ (s.day, 1.0) << p;
        EXPECT_EQ (s.low, 0.0) << p;
        EXPECT_NEAR (std::hypot (s.dir.x, s.dir.y, s.dir.z), 1, 1e-15);
    }
}
