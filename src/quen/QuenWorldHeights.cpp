// The ground's height on the processor, from the same maps and constants the shaders use, so
// that what the world places stands on what is drawn. A query whose map is not made yet answers 0.
#include "quen/QuenWorld.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;
using world::smooth;
using world::u32;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double roadCornerX = 22920, roadCornerZ = 23080, roadSpan = 3200;
constexpr double featCornerX = 22120, featCornerZ = 22280, featTexel = 4.6875;
constexpr int roadSize = 256, featSize = 1024, profileSize = 2048;

// A texel coordinate clamped to [0, last] in floating point before it becomes an index; NaN
// takes the low edge.
double clampedCoord (double f, int last) { return f >= 0 ? (f <= last ? f : double (last)) : 0.0; }

// Bilinear weights of a clamped lookup: the lower texel (capped at last - 1) and the fraction.
struct ClampedTap
{
    int i, j;
    double tx, ty;
};

ClampedTap clampedTap (double fx, double fy, int size)
{
    fx = clampedCoord (fx, size - 1);
    fy = clampedCoord (fy, size - 1);
    const int i = std::min (int (std::floor (fx)), size - 2), j = std::min (int (std::floor (fy)), size - 2);
    return { i, j, fx - i, fy - j };
}

double bilinear (double p00, double p10, double p01, double p11, double tx, double ty)
{
    const double row0 = (1 - tx) * p00 + tx * p10;
    const double row1 = (1 - tx) * p01 + tx * p11;
    return (1 - ty) * row0 + ty * row1;
}
} // namespace

bool QuenWorld::baseMade() const { return baseMap.size() >= std::size_t (mapSize * mapSize * 4); }

double QuenWorld::tap (int channel, double u, double v) const
{
    if (! baseMade())
        return 0;
    // Repeats as a texture unit samples a wrapping texture; u32 wraps negative coordinates.
    const double fx = u * 256 - 0.5, fy = v * 256 - 0.5;
    const double x0 = std::floor (fx), y0 = std::floor (fy);
    const double tx = fx - x0, ty = fy - y0;
    const std::uint32_t c0 = u32 (x0) & 255u, c1 = (u32 (x0) + 1u) & 255u;
    const std::uint32_t r0 = u32 (y0) & 255u, r1 = (u32 (y0) + 1u) & 255u;
    const auto p = [&] (std::uint32_t col, std::uint32_t row) {
        return double (baseMap[(std::size_t (row) * 256 + col) * 4 + std::size_t (channel & 3)]);
    };
    return bilinear (p (c0, r0), p (c1, r0), p (c0, r1), p (c1, r1), tx, ty);
}

double QuenWorld::plainH (double x, double z) const
{
    if (! baseMade())
        return 0;
    return (tap (0, x / 2400, z / 2400) - 0.5) * 26 + (tap (0, x / 300 + 0.37, z / 300 + 0.61) - 0.5) * 5;
}

double QuenWorld::roadHeight (double phi) const
{
    if (roadProfile.size() < std::size_t (profileSize))
        return 0;
    const double t = phi / (2 * pi);
    const auto frac = [] (double v) { return v - std::trunc (v); };
    const double f = frac (frac (t) + 1);
    const double x = 2048 * f;
    const double fl = std::floor (x);
    // A NaN or infinite angle leaves no index to read: take entry 0 and let the weight carry NaN.
    const int i0 = fl >= 0 && fl < profileSize ? int (fl) : 0;
    const int i1 = (i0 + 1) % profileSize;
    const double w = x - fl;
    return w * roadProfile[std::size_t (i1)] + (1 - w) * roadProfile[std::size_t (i0)];
}

QuenWorld::RoadDist QuenWorld::roadDist (double x, double z)
{
    const double dx = x - 24520, dz = z - 24680;
    const double rho = Js::hypot (dx, dz);
    const double phi = Js::atan2 (dz, dx);
    const auto [r, dr] = loopR (phi);
    // The radial gap scaled to the distance from the curve; positive inside the loop.
    const double d = (r - rho) * r / std::sqrt (dr * dr + r * r);
    return { d, phi, r };
}

QuenWorld::CalderaField QuenWorld::calderaField (double x, double z) const
{
    if (roadMap.size() < std::size_t (roadSize * roadSize * 4))
        return { 0, 0, 0 };
    const double fi = std::floor ((x - roadCornerX) / roadSpan * 256);
    const double fj = std::floor ((z - roadCornerZ) / roadSpan * 256);
    if (! (fi >= 0 && fi < roadSize && fj >= 0 && fj < roadSize)) // outside the map, NaN too
        return { 0, 0, 0 };
    const double k = Js::round (roadMap[(std::size_t (fj) * roadSize + std::size_t (fi)) * 4 + 2]);
    if (! (k > 0 && k <= double (calderas.size())))
        return { 0, 0, 0 };
    const Caldera& c = calderas[std::size_t (k) - 1];

    const double F = c.floorRadius, Wd = c.wallWidth, Dp = c.depth, Rm = c.rimHeight;
    const double Hc = c.plainHeight, Ro = c.outerRadius;
    const double dist = Js::hypot (x - c.x, z - c.z);
    const double A = F + Wd;
    // Round the caldera the mesas' field is lowered, fading out 160 m past the rim.
    const double push = 0.16 * (1 - smooth ((dist - A) / ((A + 160) - A)));
    if (dist >= Ro)
        return { 0, 0, push };
    if (dist < A) // the floor lies Dp below the plain and the wall climbs to Rm above it
        return { smooth ((dist - F) / (A - F)) * (Dp + Rm) + (Hc - Dp), 1, push };
    const double r2 = (dist - F - Wd) / (Ro - F - Wd); // the outer slope
    return { Hc + Rm * (1 - r2) * (1 - r2), 1 - smooth (r2), push };
}

QuenWorld::RoadTap QuenWorld::roadTap (double x, double z) const
{
    if (roadMap.size() < std::size_t (roadSize * roadSize * 4))
        return { 0, 0 };
    const ClampedTap t = clampedTap ((x - roadCornerX) / roadSpan * 256 - 0.5, (z - roadCornerZ) / roadSpan * 256 - 0.5, roadSize);
    const auto p = [&] (int i, int j, int ch) { return double (roadMap[(std::size_t (j) * roadSize + std::size_t (i)) * 4 + std::size_t (ch)]); };
    const auto channel = [&] (int ch) {
        return bilinear (p (t.i, t.j, ch), p (t.i + 1, t.j, ch), p (t.i, t.j + 1, ch), p (t.i + 1, t.j + 1, ch), t.tx, t.ty);
    };
    return { channel (0), channel (1) };
}

QuenWorld::FeatTap QuenWorld::featTap (double x, double z) const
{
    if (featureMap.size() < std::size_t (featSize * featSize * 4))
        return { 0, 0, 0, 0 };
    const ClampedTap t = clampedTap ((x - featCornerX) / featTexel - 0.5, (z - featCornerZ) / featTexel - 0.5, featSize);
    const auto p = [&] (int i, int j, int ch) { return featureMap[(std::size_t (j) * featSize + std::size_t (i)) * 4 + std::size_t (ch)] / 255.0; };
    const auto channel = [&] (int ch) {
        return bilinear (p (t.i, t.j, ch), p (t.i + 1, t.j, ch), p (t.i, t.j + 1, ch), p (t.i + 1, t.j + 1, ch), t.tx, t.ty);
    };
    return { (channel (0) - 0.5) * 48, channel (1), channel (2), channel (3) };
}

double QuenWorld::terrainH (double x, double z, double ad) const
{
    if (! baseMade())
        return 0;
    const double u0 = x / 2400, v0 = z / 2400;
    const double u1 = x / 300 + 0.37, v1 = z / 300 + 0.61;
    const double u2 = x / 48 + 0.71, v2 = z / 48 + 0.13;
    const double aR = tap (0, u0, v0), aG = tap (1, u0, v0);
    const double bR = tap (0, u1, v1), bG = tap (1, u1, v1), bB = tap (2, u1, v1);
    const double cR = tap (0, u2, v2), cB = tap (2, u2, v2);
    const CalderaField cf = calderaField (x, z);
    const FeatTap fl = featTap (x, z);

    const double plain = (aR - 0.5) * 26 + (bR - 0.5) * 5;
    // The mesas' field, lowered within 160 m of the road and round the calderas.
    const double m = aG * 0.86 + bG * 0.14 - 0.11 * (1 - smooth ((ad - 30) / 130)) - cf.push;
    // Two terraces, 28 m and 16 m high.
    const double mesa = (28 * smooth ((m - 0.684) / 0.031999999999999917) + 16 * smooth ((m - 0.768) / 0.024000000000000021)) * (0.2 * bB + 0.9);
    const double fine = (cB - 0.5) * 0.9 + (cR - 0.5) * 0.35;
    const double lobe = 1.5 * smooth (fl.distance / (-5)); // a lava flow's raised lobe
    const double K = ((plain + mesa) + fine) + lobe;
    return (cf.height - K) * cf.weight + K;
}

double QuenWorld::floorHeight (double x, double z) const
{
    const RoadTap road = roadTap (x, z);
    const double ad = std::fabs (road.distance);
    const double tH = terrainH (x, z, ad);
    // The road's height rules up to 6.5 m out and gives way to the terrain by 45 m.
    const double w = smooth ((ad - 6.5) / 38.5);
    // A shallow edge, 10 cm deep, between 4 m and 9 m out.
    const double ditch = smooth ((ad - 4) / 1.2000000000000002) * 0.1 * (1 - smooth ((ad - 6) / 3));
    return road.height + (tH - road.height) * w - ditch;
}

double QuenWorld::slopeAt (double x, double z, double radius) const
{
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 8; ++k)
    {
        const double angle = ((k * 0.125) * 2) * pi;
        const double h = floorHeight (x + Js::cos (angle) * radius, z + Js::sin (angle) * radius);
        lo = std::min (lo, h);
        hi = std::max (hi, h);
    }
    return hi - lo;
}
} // namespace veldra::quen
