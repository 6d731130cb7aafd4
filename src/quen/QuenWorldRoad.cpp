// The road loop: a wobbly closed curve in polar form round the centre (24520, 24680), its
// arc-length table, the frame along it, the nearest-point search and the camera basis.
#include "quen/QuenWorld.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double centreX = 24520, centreZ = 24680;
constexpr int steps = 8192;
constexpr double stepScale = 1.0 / 8192; // 2^-13

// The unnormalised tangent d(point)/d(theta).
QuenWorld::Point2 tangentRaw (double theta)
{
    const auto [r, dr] = QuenWorld::loopR (theta);
    const double c = Js::cos (theta), s = Js::sin (theta);
    return { dr * c - r * s, r * c + dr * s };
}
} // namespace

std::pair<double, double> QuenWorld::loopR (double theta)
{
    const double a2 = 2 * theta + 2.8623, a3 = 3 * theta + 2.1, a5 = 5 * theta + 4, a7 = 7 * theta + 1.3;
    double r = 200 * Js::cos (a2) + 760;
    r += 40 * Js::cos (a3);
    r += 22 * Js::cos (a5);
    r += 10 * Js::cos (a7);
    double dr = 0 - 400 * Js::sin (a2);
    dr -= 120 * Js::sin (a3);
    dr -= 110 * Js::sin (a5);
    dr -= 70 * Js::sin (a7);
    return { r, dr };
}

QuenWorld::Point2 QuenWorld::loopPoint (double theta)
{
    const double r = loopR (theta).first;
    return { r * Js::cos (theta) + centreX, r * Js::sin (theta) + centreZ };
}

const std::array<double, 8193>& QuenWorld::loopTable()
{
    // Built once on first use (thread-safe static initialisation) and kept.
    static const std::array<double, 8193> table = [] {
        std::array<double, 8193> t {};
        Point2 prev = loopPoint (0);
        for (int i = 1; i <= steps; ++i)
        {
            const Point2 p = loopPoint (((i * stepScale) * 2) * pi);
            t[std::size_t (i)] = t[std::size_t (i - 1)] + Js::hypot (p.x - prev.x, p.z - prev.z);
            prev = p;
        }
        return t;
    }();
    return table;
}

double QuenWorld::loopLength() { return loopTable()[steps]; }

double QuenWorld::modL (double s)
{
    const double L = loopLength();
    return std::fmod (std::fmod (s, L) + L, L);
}

double QuenWorld::thetaAt (double s)
{
    const auto& e = loopTable();
    const double a = modL (s);
    int lo = 0, hi = steps;
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) >> 1;
        if (a >= e[std::size_t (mid)])
            lo = mid;
        else
            hi = mid;
    }
    const double span = std::max (e[std::size_t (lo + 1)] - e[std::size_t (lo)], 1e-9);
    return (((a - e[std::size_t (lo)]) / span) + lo) * stepScale * 2 * pi;
}

QuenWorld::Point2 QuenWorld::tangentAt (double theta)
{
    const Point2 t = tangentRaw (theta);
    const double d = Js::hypot (t.x, t.z);
    return { t.x / d, t.z / d };
}

QuenWorld::Point2 QuenWorld::rightAt (double theta)
{
    // The tangent turned a quarter toward the loop's inside: the right-hand side of travel.
    const Point2 t = tangentRaw (theta);
    const double d = Js::hypot (t.x, t.z);
    return { -t.z / d, t.x / d };
}

QuenWorld::Point2 QuenWorld::roadPointAt (double s, double offset)
{
    const double theta = thetaAt (s);
    const Point2 p = loopPoint (theta);
    const Point2 n = rightAt (theta);
    return { p.x + offset * n.x, p.z + offset * n.z };
}

double QuenWorld::headingAt (double s)
{
    const Point2 t = tangentRaw (thetaAt (s));
    const double d = Js::hypot (t.x, t.z);
    return Js::atan2 (t.x / d, -t.z / d);
}

std::pair<double, double> QuenWorld::nearestOnLoop (double x, double z)
{
    const double L = loopLength();
    double best = 0, bestD = 1e18;
    const auto consider = [&] (double s) {
        const Point2 q = roadPointAt (s, 0);
        const double D = (q.x - x) * (q.x - x) + (q.z - z) * (q.z - z);
        if (D < bestD) // strictly: ties keep the earlier s
        {
            bestD = D;
            best = s;
        }
    };
    if (L > 0)
        for (double s = 0; s < L; s += 5)
            consider (s);
    // The window's end follows the best point, so it runs on 5 m past each closer find.
    for (double s = best - 5; s <= best + 5; s += 0.25)
        consider (s);
    return { modL (best), std::sqrt (bestD) };
}

QuenWorld::Basis QuenWorld::cameraBasis (double yaw, double pitch)
{
    const double cy = Js::cos (yaw), sy = Js::sin (yaw), cp = Js::cos (pitch), sp = Js::sin (pitch);
    return { { cy, 0, sy }, { -sy * sp, cp, cy * sp }, { sy * cp, sp, -cy * cp } };
}
} // namespace veldra::quen
