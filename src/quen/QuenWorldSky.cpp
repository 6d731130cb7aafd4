// The sky: Jupiter fixed low over the road, two moons beside it, and the sun placed by a day
// parameter (its height) and a separation parameter (its distance from Jupiter), with the
// colour, strength and eclipse factors that follow from how near it stands to Jupiter's limb.
#include "quen/QuenWorld.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;
using world::clamp01;
using world::smooth;
using Vec3 = QuenWorld::Vec3;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double deg4_6 = 0.08028514559173916;     // 4.6 degrees: the eclipse's full depth
constexpr double deg40 = 0.69813170079773179;
constexpr double oneDegree = 0.017453292519943295;

Vec3 normalised (Vec3 v)
{
    double l = Js::hypot (v.x, v.y, v.z);
    // A zero vector comes back as zero instead of NaN.
    if (l == 0)
        l = 1;
    return { v.x / l, v.y / l, v.z / l };
}

Vec3 cross (const Vec3& a, const Vec3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

// Soft minimum and maximum of a and b with blend width k.
double softMin (double a, double b, double k)
{
    // The blend acts only while a and b are less than k apart. At a == b the result lies k / 4
    // below both, so callers that need a hard bound must clamp afterwards.
    const double h = std::max (k - std::fabs (a - b), 0.0) / k;
    return std::min (a, b) - 0.25 * k * h * h;
}

double softMax (double a, double b, double k)
{
    // The mirror of softMin: at a == b the result lies k / 4 above both.
    const double h = std::max (k - std::fabs (a - b), 0.0) / k;
    return std::max (a, b) + 0.25 * k * h * h;
}
} // namespace

double QuenWorld::jupRho()
{
    static const double rho = std::asin (0.16953284325349774); // Jupiter's angular radius
    return rho;
}

double QuenWorld::jupEl() { return 0.18325957145940461; } // 10.5 degrees

double QuenWorld::jupAz()
{
    static const double az = headingAt (160) + 0.10471975511965978; // 6 degrees right of the road
    return az;
}

QuenWorld::Vec3 QuenWorld::dirOf (double az, double el)
{
    const double ce = Js::cos (el);
    // Azimuth 0 looks along -z and a quarter turn along +x, the same convention as headingAt and
    // the atan2 in pathSun.
    return { Js::sin (az) * ce, Js::sin (el), -Js::cos (az) * ce };
}

const QuenWorld::JupFrame& QuenWorld::jupFrame()
{
    static const JupFrame frame = [] {
        JupFrame f;
        f.dir = dirOf (jupAz(), jupEl());
        const Vec3& c = f.dir;
        // Horizontal and square to the direction: looking along -z gives +x as right, and the
        // cross product below then gives +y as up.
        f.right = normalised ({ -c.z, 0, c.x });
        f.up = normalised (cross (f.right, c));
        // The spin axis leans a little to the right and toward the viewer.
        f.axis = normalised ({ 0.996 * f.up.x + 0.07 * f.right.x - 0.05 * c.x,
                               0.996 * f.up.y + 0.07 * f.right.y - 0.05 * c.y,
                               0.996 * f.up.z + 0.07 * f.right.z - 0.05 * c.z });
        return f;
    }();
    return frame;
}

// Points at a table of two entries that lives as long as the program; the caller has to know the
// count.
const QuenWorld::Moon* QuenWorld::moons()
{
    static const std::array<Moon, 2> table = [] {
        const double aJ = jupAz();
        return std::array<Moon, 2> {
            Moon { "Europa", dirOf (aJ + 0.43633231299858238, 0.16406094968746698), 0.0039269908169872417, { 0.86, 0.80, 0.70 } },
            Moon { "Ganymede", dirOf (aJ + -0.57595865315812877, 0.14311699866353503), 0.0047123889803846897, { 0.58, 0.54, 0.50 } },
        };
    }();
    return table.data();
}

double QuenWorld::sunHeightAt (double p, const SunMap& m)
{
    p = clamp01 (p);
    // Positive d is the side above the horizon, p before m.cross. Each side has its own height B
    // and width W, so m.cross must lie strictly between 0 and 1 or a width could become zero.
    const double d = m.cross - p;
    const double B = d >= 0 ? m.top : m.bottom;
    const double W = d >= 0 ? m.cross : 1 - m.cross;
    const double c = std::fabs (d) / W;
    const double k = m.slope * W / B;
    const double sign = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
    // A cubic that is 0 at the crossing and 1 at the end of its side, where it flattens out.
    // Because k scales the slope by W / B, both sides leave the crossing with the same slope,
    // m.slope, and the curve has no kink there.
    return ((k - 2) * (c * c * c) + ((3 - 2 * k) * (c * c) + c * k)) * sign * B;
}

double QuenWorld::sunSepAt (double p)
{
    p = clamp01 (p);
    const double rho = jupRho();
    constexpr double k0 = 1.3380857598623195; // 4.6 degrees per 0.06
    if (p <= 0.06)
        return p * k0 + (rho - deg4_6);
    // Chosen so that the middle piece, starting at the limb with slope k0, reaches exactly 40
    // degrees at p = 0.35: its rise is 0.29 times the mean of k0 and k1.
    const double k1 = (deg40 - rho) * 2 / 0.29 - k0;
    if (p <= 0.35)
    {
        const double q = p - 0.06;
        return (k1 - k0) / 0.29 * q * q * 0.5 + (k0 * q + rho);
    }
    const double q = p - 0.35;
    // Starts with the slope k1 on which the middle piece ended. The constant is twice the mean
    // slope needed from 40 to 180 degrees over the remaining 0.65, so p = 1 puts the sun opposite
    // Jupiter.
    return (7.5183413932063416 - k1 - k1) / 0.65 * q * q * 0.5 + (q * k1 + deg40);
}

// Derives the look from the separation s in radians and the eclipse progress u. Direction and day
// factors are left to the callers, sunSolve and pathSun.
QuenWorld::Sun QuenWorld::sunLook (double s, double u)
{
    const double rho = jupRho();
    Sun sun;
    sun.sep = s;
    constexpr double w = 0.0010681415022205296; // half the width over which the disc slides out
    // Half the disc shows when s equals rho; the step is symmetric about the limb.
    sun.shown = smooth ((s - (rho - w)) / ((rho + w) - (rho - w)));
    const double q = clamp01 ((s - rho) / (-0.069813170079773182) + 1); // 1 at the limb, 0 from 4 degrees out

    double g, b;
    // Green and blue fall through three bands that must meet at their ends: 0.84 and 0.56 at q =
    // 0.35, then 0.60 and 0.27 at q = 0.65. Changing an end value in one band without its
    // neighbour makes the colour jump.
    if (q < 0.35)
    {
        const double w1 = smooth (q / 0.2), b1 = smooth (q / 0.35);
        const double baseG = 0.975 + (0.94 - 0.975) * w1, baseB = 0.94 + (0.85 - 0.94) * w1;
        g = baseG + (0.84 - baseG) * b1;
        b = baseB + (0.56 - baseB) * b1;
    }
    else if (q < 0.65)
    {
        const double t = smooth ((q - 0.35) / 0.30000000000000004);
        g = 0.84 - 0.24 * t;
        b = 0.56 - 0.29000000000000004 * t;
    }
    else
    {
        const double t = smooth ((q - 0.65) / 0.35);
        g = 0.6 - 0.26999999999999996 * t;
        b = 0.27 - 0.15000000000000002 * t;
    }
    sun.colour = { 1, g, b };
    sun.power = 1 - 0.95 * std::pow (q, 1.8);
    sun.flat = q * q;
    sun.nearLimb = q;
    sun.behind = clamp01 ((rho - s) / deg4_6);
    // Progress up to 0.6 leaves this and the next two factors at 0. They fill at different rates,
    // reaching 1 at u = 1, 0.92 and 0.95.
    sun.totality = clamp01 ((u - 0.6) / 0.4);
    sun.eclipseAir = smooth ((u - 0.6) / 0.32000000000000006);
    sun.eclipseOpen = smooth ((u - 0.6) / 0.35);
    // At most 0.05, present only while some of the disc is hidden, and gone by u = 0.9.
    sun.crescent = (1 - smooth ((u - 0.6) / 0.30000000000000004)) * 0.05 * (1 - sun.shown);
    // Shading begins before the disc is touched: q = 0.4 is 2.4 degrees outside the limb. At the
    // limb this term is 0.6 and outweighs the half-hidden disc, which takes over once more than
    // 0.6 is hidden.
    sun.shade = std::max (1 - sun.shown, 0.6 * smooth ((q - 0.4) / 0.6));
    return sun;
}

// Turns a wanted height a and a wanted separation b into one consistent sun position. The two can
// conflict, so the separation is limited first, then the elevation is fitted to it, and the
// azimuth follows from both.
QuenWorld::Sun QuenWorld::sunSolve (double a, double b)
{
    const double rho = jupRho(), eJ = jupEl(), aJ = jupAz();
    // 17 degrees up at a = 1, the horizon at a = 0.35, 11 degrees down at a = 0.
    const double D = sunHeightAt (1 - a, { 0.29670597283903605, 0.19198621771937624, 0.65, deg40 });
    const double s0 = sunSepAt (b);
    const double E = pi - std::fabs (D + eJ); // the widest separation a sun at height D can have

    // The blend can undercut the smaller value by up to 5 degrees, hence the clamp back to a valid
    // angle.
    const double I = std::min (std::max (softMin (s0, E, 0.3490658503988659), 0.0), pi);

    // The sun's elevation lies within I of Jupiter's.
    const double J = I + eJ, N = eJ - I;
    constexpr double k = 0.05235987755982989; // 3 degrees
    const double L = softMin (D, J, k);
    const double M = softMax (L, N, k);
    // The soft blends can leave the reachable range N to J by a fraction of a degree. This hard
    // limit restores it, so that an azimuth exists for the elevation.
    const double U = std::min (J, std::max (N, M));

    // The spherical law of cosines solved for the azimuth difference. With I = 0 the elevation
    // equals Jupiter's, x is 1 and the azimuths coincide. The floor prevents division by zero near
    // the zenith, and the clamp keeps rounding from handing acos a value outside its domain.
    const double x = std::clamp ((Js::cos (I) - Js::sin (eJ) * Js::sin (U)) / std::max (Js::cos (eJ) * Js::cos (U), 1e-9), -1.0, 1.0);
    const double W = aJ - Js::acos (x); // the sun stands left of Jupiter

    const double Y = std::max ((rho - I) / deg4_6, 0.0);
    // The exponent is 1 / 0.85, which inverts the curve in pathSepAt, so inside the limb both
    // routes give the same progress for the same separation. Outside the limb Y is 0 and u stays
    // at 0.6.
    const double u = 0.6 + 0.4 * std::pow (std::min (Y, 1.0), 1.1764705882352942);

    Sun sun = sunLook (I, u);
    sun.dir = { Js::sin (W) * Js::cos (U), Js::sin (U), Js::cos (U) * -Js::cos (W) };
    sun.elevation = U;
    sun.azimuth = W;
    sun.dayHeight = D;

    // Ramps in degrees: S1 runs from -4 to 7, S2 from -11 to 7 and S4 from -3.6 to -2.6 of the
    // wanted height D. S3 runs from -0.2 to 5 of the solved elevation U, so direct light follows
    // where the sun really stands.
    const double S1 = smooth ((D + 0.069813170079773182) / 0.19198621771937624);
    const double S2 = smooth ((D + 0.19198621771937624) / 0.31415926535897931);
    const double S3 = smooth ((U + 0.0034906585039886592) / 0.090757121103705138);
    const double S4 = smooth ((D + 0.062831853071795868) / 0.017453292519943299);
    sun.day = S4;
    sun.low = 1 - S1;
    sun.dark = std::max (sun.shade, 1 - S1);
    sun.air = std::max (sun.eclipseAir, 1 - S2);
    sun.exposure = 1 + 0.6 * std::max (sun.eclipseOpen, 1 - S2);
    sun.sunlit = clamp01 (S4 * (sun.power * sun.shown) * S3);
    return sun;
}

double QuenWorld::pathSepAt (double p)
{
    p = clamp01 (p);
    const double r = jupRho() / oneDegree;
    if (p <= 0.4)
        return (1 + p / (-0.4)) * 25 + r;
    const double w = p <= 0.9 ? (p - 0.4) * 0.6 + 0.6 : p;
    return r + std::pow ((w - 0.6) / 0.4, 0.85) * (-4.6);
}

QuenWorld::Sun QuenWorld::pathSun (double p)
{
    p = clamp01 (p);
    const double s = pathSepAt (p) * oneDegree;
    // Must stay the same mapping as w in pathSepAt. Below p = 0.4 it falls under 0.6, where the
    // eclipse factors are clamped to 0.
    const double u = p <= 0.9 ? (p - 0.4) * 0.6 + 0.6 : p;

    // Along the fixed position angle 166 degrees on Jupiter's disc.
    const JupFrame& f = jupFrame();
    const double ca = Js::cos (2.8972465583105871), sa = Js::sin (2.8972465583105871);
    const Vec3 P { ca * f.right.x + sa * f.up.x, ca * f.right.y + sa * f.up.y, ca * f.right.z + sa * f.up.z };
    const double cs = Js::cos (s), ss = Js::sin (s);
    // P is a unit vector square to Jupiter's direction, so this mix stands exactly s away from it.
    const Vec3 v = normalised ({ cs * f.dir.x + ss * P.x, cs * f.dir.y + ss * P.y, cs * f.dir.z + ss * P.z });

    Sun sun = sunLook (s, u);
    sun.dir = v;
    sun.elevation = std::asin (v.y);
    sun.azimuth = Js::atan2 (v.x, -v.z);
    sun.dayHeight = sun.elevation;
    // This path has no night: the day factors are fixed and only the eclipse darkens the scene.
    sun.day = 1;
    sun.low = 0;
    sun.dark = sun.shade;
    sun.air = sun.eclipseAir;
    sun.exposure = 1 + 0.6 * sun.eclipseOpen;
    sun.sunlit = clamp01 (sun.power * sun.shown);
    return sun;
}
} // namespace veldra::quen
