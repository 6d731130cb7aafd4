#pragma once
// The five primitives the structure meshes are assembled from (bar, box, band, dish, dome, and
// the finned cylinder made of a band and boxes), each appending whole flat-shaded triangles of
// 11-double vertices: position, normal, across, material, flag. Every triangle is wound
// counter-clockwise seen from the side its normal points to.
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldra::quen::mesh
{
using Js = marnock::WalkerWorld::Js;
constexpr double pi = 3.141592653589793;

struct V
{
    double x = 0, y = 0, z = 0;
};
inline V operator+ (V a, V b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline V operator- (V a, V b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline V operator* (V a, double s) { return { a.x * s, a.y * s, a.z * s }; }
inline V cross (V a, V b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
inline double length (V a) { return Js::hypot (a.x, a.y, a.z); }

// a / |a|, with a zero length counted as 1.
inline V unit (V a)
{
    double l = length (a);
    if (l == 0)
        l = 1;
    return { a.x / l, a.y / l, a.z / l };
}

// One kind's stream of 11-double vertices and the five primitives that append to it.
struct Mesh
{
    std::vector<double> d;

    void vertex (V p, V n, V across, double material, double flag)
    {
        for (double f : { p.x, p.y, p.z, n.x, n.y, n.z, across.x, across.y, across.z, material, flag })
            d.push_back (f);
    }

    void tri (V a, V b, V c, V n, V aa, V ab, V ac, double material, double flag)
    {
        vertex (a, n, aa, material, flag);
        vertex (b, n, ab, material, flag);
        vertex (c, n, ac, material, flag);
    }

    void tri (V a, V b, V c, V n, double material, double flag = 0) { tri (a, b, c, n, {}, {}, {}, material, flag); }

    // The two triangles of a quad given counter-clockwise round n.
    void quad (V p0, V p1, V p2, V p3, V n, double material) { tri (p0, p1, p2, n, material), tri (p0, p2, p3, n, material); }

    // The unit axis a and two unit axes across it, as a bar and a dish build them.
    static void frameOf (V a, V& u, V& v)
    {
        const V aux = std::fabs (a.y) < 0.9 ? V { 0, 1, 0 } : V { 1, 0, 0 };
        u = unit (cross (a, aux));
        v = cross (a, u);
    }

    void bar (V A, V B, double w, double material = 0, double flag = 0)
    {
        const V d = unit (B - A);
        V u, v;
        frameOf (d, u, v);
        const double h = w / 2;
        const double diag = 0.70710678118654757;
        struct Corner { V p, across; };
        // (u, v, d) is right-handed: v × d = u, d × u = v, u × v = d.
        const auto at = [&] (V end, double su, double sv) {
            return Corner { end + u * (su * h) + v * (sv * h), (u * su + v * sv) * diag };
        };
        const auto face = [&] (Corner c0, Corner c1, Corner c2, Corner c3, V n) {
            tri (c0.p, c1.p, c2.p, n, c0.across, c1.across, c2.across, material, flag);
            tri (c0.p, c2.p, c3.p, n, c0.across, c2.across, c3.across, material, flag);
        };
        face (at (A, 1, -1), at (A, 1, 1), at (B, 1, 1), at (B, 1, -1), u);
        face (at (A, -1, -1), at (B, -1, -1), at (B, -1, 1), at (A, -1, 1), u * -1.0);
        face (at (A, -1, 1), at (B, -1, 1), at (B, 1, 1), at (A, 1, 1), v);
        face (at (A, -1, -1), at (A, 1, -1), at (B, 1, -1), at (B, -1, -1), v * -1.0);
        face (at (B, -1, -1), at (B, 1, -1), at (B, 1, 1), at (B, -1, 1), d);
        face (at (A, -1, -1), at (A, -1, 1), at (A, 1, 1), at (A, 1, -1), d * -1.0);
    }

    void box (V c, V half, double material = 0, double yaw = 0)
    {
        const double co = Js::cos (yaw), si = Js::sin (yaw);
        const auto turn = [&] (double x, double y, double z) { return V { x * co + z * si, y, -x * si + z * co }; };
        const auto p = [&] (double sx, double sy, double sz) { return c + turn (sx * half.x, sy * half.y, sz * half.z); };
        quad (p (-1, -1, -1), p (-1, -1, 1), p (-1, 1, 1), p (-1, 1, -1), turn (-1, 0, 0), material);
        quad (p (1, -1, -1), p (1, 1, -1), p (1, 1, 1), p (1, -1, 1), turn (1, 0, 0), material);
        quad (p (-1, -1, -1), p (1, -1, -1), p (1, -1, 1), p (-1, -1, 1), turn (0, -1, 0), material);
        quad (p (-1, 1, -1), p (-1, 1, 1), p (1, 1, 1), p (1, 1, -1), turn (0, 1, 0), material);
        quad (p (-1, -1, -1), p (-1, 1, -1), p (1, 1, -1), p (1, -1, -1), turn (0, 0, -1), material);
        quad (p (-1, -1, 1), p (1, -1, 1), p (1, 1, 1), p (-1, 1, 1), turn (0, 0, 1), material);
    }

    void band (V c, int n, double r0, double h, double material, double r1)
    {
        const auto theta = [n] (int k) { return 2 * pi * k / n; };
        const auto lower = [&] (int k) { return c + V { r0 * Js::cos (theta (k)), 0, r0 * Js::sin (theta (k)) }; };
        const auto upper = [&] (int k) { return c + V { r1 * Js::cos (theta (k)), h, r1 * Js::sin (theta (k)) }; };
        for (int k = 0; k < n; ++k)
        {
            const double p = (theta (k) + theta (k + 1)) / 2;
            const V side = unit ({ h * Js::cos (p), r0 - r1, h * Js::sin (p) });
            tri (lower (k), upper (k + 1), lower (k + 1), side, material);
            tri (lower (k), upper (k), upper (k + 1), side, material);
            if (r1 > 0)
                tri (upper (k), c + V { 0, h, 0 }, upper (k + 1), { 0, 1, 0 }, material);
        }
    }

    void band (V c, int n, double r, double h, double material = 0) { band (c, n, r, h, material, r); }

    void dish (V c, V axis, int n, double r, double depth)
    {
        const V a = unit (axis);
        V u, v;
        frameOf (a, u, v);
        const auto point = [&] (double rho, int k) {
            const double t = 2 * pi * k / n;
            const double q = rho / r;
            return c + (u * Js::cos (t) + v * Js::sin (t)) * rho + a * (depth * (q * q));
        };
        for (int k = 0; k < n; ++k)
        {
            const V i0 = point (r / 2, k), i1 = point (r / 2, k + 1), o0 = point (r, k), o1 = point (r, k + 1);
            const V f = unit (cross (i0 - c, i1 - c));
            tri (c, i0, i1, f, 4);
            tri (c, i1, i0, f * -1.0, 4);
            const V q = unit (cross (o0 - i0, o1 - i0));
            tri (i0, o0, o1, q, 4);
            tri (i0, o1, i1, q, 4);
            tri (i0, o1, o0, q * -1.0, 4);
            tri (i0, i1, o1, q * -1.0, 4);
        }
    }

    void dome (V c, double r, double h)
    {
        const auto f = [] (int k) { return std::sqrt (1 - (k / 6.0) * (k / 6.0)); };
        for (int k = 0; k < 6; ++k)
            band (c + V { 0, k * h / 6, 0 }, 16, r * f (k), h / 6, 7, k + 1 == 6 ? 0.0 : std::max (r * f (k + 1), 0.0));
    }

    // The finned cylinder of the station and the rover: a band and eight thin fins round it.
    void finned (V base, double finY)
    {
        band (base, 10, 0.32, 0.95, 3);
        for (int j = 0; j < 8; ++j)
        {
            const double p = j * pi / 4;
            box ({ base.x + 0.42 * Js::cos (p), finY, base.z + 0.42 * Js::sin (p) }, { 0.02, 0.42, 0.14 }, 3, -p);
        }
    }

    std::vector<float> floats() const { return std::vector<float> (d.begin(), d.end()); }
};

} // namespace veldra::quen::mesh
