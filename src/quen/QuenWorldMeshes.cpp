// The meshes made in code: the one lumpy rock every rock instance shares, and one mesh for each
// of the ten structure kinds, assembled from five primitives (bar, box, band, dish, dome) that
// append whole flat-shaded triangles. Built in binary64 with Js lengths and angles, so the
// vertices are the same on every machine; handed over as floats.
#include "quen/QuenWorld.h"
#include "quen/MeshPrimitives.h"
#include "worlds/WalkerWorld.h"

#include <cmath>
#include <map>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;

namespace
{
using mesh::V;
using mesh::Mesh;
using mesh::pi;
using mesh::unit;
using mesh::cross;

// ---- rock

std::vector<float> makeRock (bool detailed)
{
    const double phi = 1.618033988749895;
    // The corners of a regular icosahedron, put on the unit sphere below so that the displacement
    // starts from a round shape.
    std::vector<V> verts { { -1, phi, 0 }, { 1, phi, 0 }, { -1, -phi, 0 }, { 1, -phi, 0 }, { 0, -1, phi }, { 0, 1, phi },
                           { 0, -1, -phi }, { 0, 1, -phi }, { phi, 0, -1 }, { phi, 0, 1 }, { -phi, 0, -1 }, { -phi, 0, 1 } };
    for (V& v : verts)
        v = unit (v);
    using Tri = std::array<int, 3>;
    // Corners run in the order that makes cross (b - a, c - a) point outwards; the shading normals
    // depend on it.
    const std::vector<Tri> base { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 }, { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 },
                                  { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 },
                                  { 3, 8, 9 }, { 4, 9, 5 }, { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } };
    std::map<int, int> midpoints;
    // Returns the index of an edge's midpoint, creating it on first use. Both faces on an edge
    // must get the same index: the displacement below hashes the index, so duplicates would move
    // apart and open a crack.
    const auto mid = [&] (int i, int j) {
        // The indices passed in are the 12 base corners, so a factor of 64 keeps the keys
        // distinct; edge 5-11 gives 331 in either direction.
        const int key = std::min (i, j) * 64 + std::max (i, j);
        if (auto found = midpoints.find (key); found != midpoints.end())
            return found->second;
        verts.push_back (unit ((verts[std::size_t (i)] + verts[std::size_t (j)]) * 0.5));
        const int index = int (verts.size()) - 1;
        midpoints.emplace (key, index);
        return index;
    };
    std::vector<Tri> fine;
    for (const Tri& t : base)
    {
        const int ab = mid (t[0], t[1]), bc = mid (t[1], t[2]), ca = mid (t[2], t[0]);
        // Three corner triangles and a middle one, all keeping the parent's winding: 20 faces
        // become 80.
        fine.push_back ({ t[0], ab, ca });
        fine.push_back ({ t[1], bc, ab });
        fine.push_back ({ t[2], ca, bc });
        fine.push_back ({ ab, bc, ca });
    }
    // Midpoints are appended after the 12 base corners, so those corners keep their indices, and
    // with them their displacement, in both versions. The coarse rock leaves the midpoints unused.
    const std::vector<Tri>& tris = detailed ? fine : base;

    for (std::size_t i = 0; i < verts.size(); ++i)
    {
        // Hashes the index with wrapping 32-bit arithmetic, so the lumps are repeatable and r lies
        // in [0, 1).
        std::uint32_t x = std::uint32_t (i) * 0x9E3779B1u + 0x81AF14C1u;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 13;
        const double r = double (x) / 4294967296.0;
        V& v = verts[i];
        double s = 0.78 + 0.38 * r;
        if (v.y < -0.3)
            s -= 0.25;
        // Heights are cut off at -0.45, which flattens the underside: y = -0.85 with s = 0.7 would
        // be -0.595 and becomes -0.45.
        v = { v.x * s, std::max (v.y * s, -0.45), v.z * s };
    }

    std::vector<float> out;
    out.reserve (tris.size() * 18);
    for (const Tri& t : tris)
    {
        const V a = verts[std::size_t (t[0])], b = verts[std::size_t (t[1])], c = verts[std::size_t (t[2])];
        // Taken from the displaced corners, so it has to follow the loop above.
        const V n = unit (cross (b - a, c - a));
        for (const V& p : { a, b, c })
        {
            // Blends the direction from the centre with the face normal, so facets stay visible
            // but softened. Corners are written out per triangle because a shared vertex gets a
            // different normal in each face.
            const V m = unit (p * 0.45 + n * 0.55);
            for (double f : { p.x, p.y, p.z, m.x, m.y, m.z })
                out.push_back (float (f));
        }
    }
    return out;
}

void mast (Mesh& m)
{
    // Listed in order round the square, so j and j + 1 are neighbours and ring can wrap with j %
    // 4.
    const int corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    for (const auto& c : corners)
        m.bar ({ 1.5 * c[0], 0, 1.5 * c[1] }, { 0.5 * c[0], 22, 0.5 * c[1] }, 0.24);
    for (int i = 0; i <= 5; ++i)
    {
        // s follows the legs' taper from 1.5 at the ground to 0.5 at height 22, so the rings meet
        // the legs: at y = 8.8 it is 1.1.
        const double y = 4.4 * i, s = 1.5 - y / 22;
        const auto ring = [&] (int j, double size, double height) { return V { size * corners[j % 4][0], height, size * corners[j % 4][1] }; };
        for (int j = 0; j < 4; ++j)
            m.bar (ring (j, s, y), ring (j + 1, s, y), 0.13, 0, i == 0 || i == 5 ? 0 : 1);
        if (i < 5)
        {
            const double y1 = 4.4 * (i + 1), s1 = 1.5 - y1 / 22;
            for (int j = 0; j < 4; ++j)
            {
                m.bar (ring (j, s, y), ring (j + 1, s1, y1), 0.09, 0, 1);
                m.bar (ring (j, s1, y1), ring (j + 1, s, y), 0.09, 0, 1);
            }
        }
    }
    m.bar ({ 0, 22, 0 }, { 0, 26, 0 }, 0.15);
    m.bar ({ -0.9, 24, 0 }, { 0.9, 24, 0 }, 0.09, 0, 1);
    m.box ({ 0, 0.9, 2.4 }, { 0.55, 0.9, 0.4 }, 1);
    m.dish ({ 0, 15.84, 1.275 }, { 0, 0.25, 1 }, 10, 1.2, 0.33);
    m.bar ({ 0, 26, 0 }, { 0, 26.32, 0 }, 0.32, 5, 2);
}

void dishKind (Mesh& m)
{
    for (int k = 0; k < 3; ++k)
    {
        // t1 is the next leg's angle; at k = 2 it reaches a full turn, so the last brace closes on
        // the first leg.
        const double t = 2 * pi * k / 3, t1 = 2 * pi * (k + 1) / 3;
        m.bar ({ 2.2 * Js::cos (t), 0, 2.2 * Js::sin (t) }, { 0, 5.5, 0 }, 0.22);
        // The legs run from radius 2.2 to the axis at height 5.5, so halfway up, at 2.75, they
        // stand at radius 1.1, where the braces meet them.
        m.bar ({ 1.1 * Js::cos (t), 2.75, 1.1 * Js::sin (t) }, { 1.1 * Js::cos (t1), 2.75, 1.1 * Js::sin (t1) }, 0.1, 0, 1);
    }
    m.bar ({ 0, 5.5, 0 }, { 0, 6.8, 0 }, 0.24);
    const V c { 0, 6.8, 0 };
    const V a = unit ({ 0.15, 0.62, 0.77 });
    m.dish (c, a, 14, 3.4, 0.95);
    m.bar (c, c + a * 2.5, 0.1, 0, 1);
    V u, v;
    // frameOf fills u and v, which serve as the axes of the circle the three struts start from.
    // Changing the aim a therefore moves dish, centre bar and struts together.
    Mesh::frameOf (a, u, v);
    for (int k = 0; k < 3; ++k)
    {
        const double p = 0.6 + 2 * pi * k / 3;
        m.bar (c + (u * Js::cos (p) + v * Js::sin (p)) * 3.2 + a * 0.85, c + a * 2.5, 0.05, 0, 1);
    }
    m.box ({ 1.6, 0.45, -1.4 }, { 0.5, 0.45, 0.35 }, 3, 0.4);
}

void module (Mesh& m)
{
    const double corners[4][2] = { { -2.1, -2.1 }, { 2.1, -2.1 }, { 2.1, 2.1 }, { -2.1, 2.1 } };
    for (const auto& c : corners)
        m.bar ({ c[0], 0, c[1] }, { c[0], 5.1, c[1] }, 0.22);
    for (double y : { 1.1, 5.1 })
        for (int j = 0; j < 4; ++j)
            m.bar ({ corners[j][0], y, corners[j][1] }, { corners[(j + 1) % 4][0], y, corners[(j + 1) % 4][1] }, 0.18);
    m.bar ({ -2.1, 1.1, -2.1 }, { 2.1, 5.1, -2.1 }, 0.1, 0, 1);
    m.bar ({ 2.1, 1.1, 2.1 }, { -2.1, 5.1, 2.1 }, 0.1, 0, 1);
    m.band ({ 0, 1.2, 0 }, 10, 1.3, 3.6, 1);
    m.bar ({ 2.1, 5.1, 0 }, { 4.1, 6.6, 0 }, 0.12, 0, 1);
    m.box ({ -2.18, 3.3, 0 }, { 0.04, 1.68, 1.764 }, 3);
}

void lander (Mesh& m)
{
    for (int k = 0; k < 4; ++k)
    {
        const double t = pi / 4 + k * pi / 2, C = Js::cos (t), S = Js::sin (t);
        // Both struts of a leg end at this point, and its height of 0.12 matches the last number
        // passed to the pad's band; change them together.
        const V foot { 2.6 * C, 0.12, 2.6 * S };
        m.bar ({ 1.2 * C, 1.25, 1.2 * S }, foot, 0.16);
        m.bar ({ 1.0 * C, 0.7, 1.0 * S }, foot, 0.1, 0, 1);
        m.band ({ 2.6 * C, 0, 2.6 * S }, 8, 0.42, 0.12);
    }
    m.band ({ 0, 0.6, 0 }, 6, 1, 0.7, 2);
    m.band ({ 0, 1.25, 0 }, 6, 1.55, 0.18, 1);
    m.box ({ 0, 1.98, 0 }, { 0.75, 0.55, 0.62 }, 3);
    m.box ({ 0.85, 1.78, 0.65 }, { 0.28, 0.35, 0.22 }, 2);
    m.bar ({ -0.9, 1.43, -0.4 }, { -0.9, 3.65, -0.4 }, 0.1);
    m.box ({ -0.9, 3.75, -0.4 }, { 0.16, 0.1, 0.12 }, 1);
    m.bar ({ 0.4, 1.43, -0.9 }, { 0.4, 2.75, -0.9 }, 0.12);
    m.dish ({ 0.4, 2.75, -0.9 }, { 0.2, 0.7, -0.68 }, 12, 0.95, 0.24);
}

void station (Mesh& m)
{
    m.bar ({ 0, 0, 0 }, { 0, 7, 0 }, 0.16);
    // Three stays, about 120 degrees apart at radius 2.2, meet the post at height 4.34.
    for (V from : { V { 2.2, 0, 0 }, V { -1.1, 0, 1.914 }, V { -1.1, 0, -1.914 } })
        m.bar (from, { 0, 4.34, 0 }, 0.06, 0, 1);
    m.bar ({ 0, 6.4, 0 }, { 2.1, 6.4, 0 }, 0.08, 0, 1);
    m.box ({ 2.1, 6.4, 0 }, { 0.18, 0.12, 0.12 }, 1);
    m.box ({ 0, 5.3, 0.22 }, { 0.22, 0.3, 0.1 }, 2);
    m.dish ({ 0, 3.5, -0.35 }, { 0, 0.45, -0.9 }, 10, 0.55, 0.14);
    m.box ({ 1.6, 0.18, 1.3 }, { 0.9, 0.18, 0.6 }, 0, 0.3);
    m.finned ({ 1.6, 0.36, 1.3 }, 0.85);
    m.band ({ -1.4, 0, 1.6 }, 10, 0.45, 0.25, 1);
    m.band ({ -1.4, 0.25, 1.6 }, 10, 0.45, 0.24, 1, 0);
    m.bar ({ 0, 0.05, 0 }, { -1.4, 0.05, 1.6 }, 0.04, 3, 1);
    m.bar ({ 0, 7, 0 }, { 0, 7.22, 0 }, 0.22, 5, 2);
}

void rover (Mesh& m)
{
    for (double x : { -2.1, 0.0, 2.1 })
        for (double s : { -1.0, 1.0 })
        {
            const double z0 = 1.45 * s - 0.21, z1 = 1.45 * s + 0.21;
            const auto theta = [] (int k) { return 2 * pi * k / 14; };
            // Centre height and radius are both 0.55, so the wheel's circle rests on y = 0.
            const auto P = [x] (double t, double z) { return V { x + 0.55 * Js::cos (t), 0.55 + 0.55 * Js::sin (t), z }; };
            for (int k = 0; k < 14; ++k)
            {
                const double t0 = theta (k), t1 = theta (k + 1), p = (t0 + t1) / 2;
                const V rim { Js::cos (p), Js::sin (p), 0 };
                m.tri (P (t0, z0), P (t1, z0), P (t1, z1), rim, 3);
                m.tri (P (t0, z0), P (t1, z1), P (t0, z1), rim, 3);
                // The two sides are fans around the hub. Their rim corners run in opposite orders
                // because they face opposite ways.
                m.tri ({ x, 0.55, z0 }, P (t1, z0), P (t0, z0), { 0, 0, -1 }, 3);
                m.tri ({ x, 0.55, z1 }, P (t0, z1), P (t1, z1), { 0, 0, 1 }, 3);
            }
            m.bar ({ x, 0.55, 1.2 * s }, { 0.55 * x, 1.2, 1.05 * s }, 0.12);
        }
    for (double s : { -1.0, 1.0 })
        m.bar ({ -2.1, 0.9, 1.22 * s }, { 2.1, 0.9, 1.22 * s }, 0.14);
    m.box ({ 0, 1.45, 0 }, { 2.45, 0.42, 1 }, 1);
    m.box ({ 0.3, 1.93, 0 }, { 1.6, 0.08, 0.95 }, 1);
    m.box ({ -0.9, 2.2, 0.45 }, { 0.55, 0.25, 0.32 }, 2);
    m.finned ({ -2.85, 1.2, 0 }, 1.65);
    m.bar ({ 1.9, 1.85, 0.62 }, { 1.9, 3.8, 0.62 }, 0.12);
    m.box ({ 1.9, 3.95, 0.62 }, { 0.16, 0.14, 0.34 }, 1);
    m.bar ({ -0.3, 2, -0.55 }, { -0.3, 2.5, -0.55 }, 0.1);
    m.dish ({ -0.3, 2.5, -0.55 }, { 0.35, 0.8, -0.3 }, 12, 0.62, 0.17);
    m.bar ({ 2.45, 1.35, -0.5 }, { 2.95, 1.8, -0.5 }, 0.11);
    m.bar ({ 2.95, 1.8, -0.5 }, { 2.55, 2.1, -0.2 }, 0.09);
    m.box ({ 2.55, 2.15, -0.2 }, { 0.14, 0.1, 0.14 }, 0);
    // A quarter turn about y puts the wheel axles along x: (x, y, z) becomes (-z, y, x).
    for (std::size_t i = 0; i < m.d.size(); i += 11)
        for (std::size_t at : { i, i + 3, i + 6 })
        {
            // Both coordinates are read before either is written. A triangle takes 11 values, with
            // its corners at 0, 3 and 6; the last two stay as they are. Point (2.1, 0.55, 1.45)
            // becomes (-1.45, 0.55, 2.1). Parts added after this loop would stay unturned.
            const double x = m.d[at], z = m.d[at + 2];
            m.d[at] = -z;
            m.d[at + 2] = x;
        }
}

void base (Mesh& m)
{
    m.dome ({ -14, 0, -6 }, 20, 11);
    m.dome ({ 16, 0, -12 }, 15, 9);
    m.dome ({ 22, 0, 14 }, 10, 6);
    m.dome ({ -32, 0, 14 }, 9, 5.5);
    const double entrances[4][4] = { { -14, 11.5, 3.4, 0 }, { 10, 0.5, 3, 0.3 }, { 24, 21.5, 2.4, 0 }, { -32, 20.5, 2.2, 0 } };
    for (const auto& e : entrances)
    {
        const double X = e[0], Z = e[1], H = e[2], yaw = e[3];
        // The same H goes into both the position and the size. The offsets in the next calls are
        // added to Z directly, whatever the yaw, which is passed to the boxes alone.
        m.box ({ X, H, Z }, { 3.2, H, 3.2 }, 1, yaw);
        m.box ({ X, 1.6, Z + 3.8 }, { 1.4, 1.6, 1.2 }, 1, yaw);
        m.box ({ X, 1.4, Z + 5.05 }, { 0.9, 1.2, 0.05 }, 3, yaw);
        m.box ({ X, 3.6, Z + 4.9 }, { 0.3, 0.14, 0.14 }, 6, yaw);
    }
    m.box ({ -25, 0.6, 15 }, { 3.6, 0.6, 7 }, 0);
    m.box ({ -25, 1.6, 9 }, { 3.2, 1.8, 0.4 }, 3);
    m.box ({ -25, 3.6, 9.3 }, { 0.5, 0.15, 0.15 }, 6);
    m.bar ({ 4, 0, -2 }, { 4, 16, -2 }, 0.3);
    m.dish ({ 4, 14, -2 }, { 0.3, 0.8, 0.5 }, 12, 1.6, 0.4);
    // This short cap starts where the pole ends, so a change to the pole's height has to be made
    // in both lines.
    m.bar ({ 4, 16, -2 }, { 4, 16.3, -2 }, 0.3, 5, 2);
    for (double x : { 30.0, 35.5, 41.0 })
        m.band ({ x, 0, -24 }, 10, 2.2, 5, 1);
}

void tubebase (Mesh& m)
{
    for (double X : { -15.0, 15.0 })
    {
        m.bar ({ X, 0, -6 }, { X, 18, 0 }, 0.5);
        m.bar ({ X, 0, 6 }, { X, 18, 0 }, 0.5);
        // At height 8.1 the legs have closed in from 6 to 6 * (1 - 8.1 / 18) = 3.3, which is where
        // this brace meets them.
        m.bar ({ X, 8.1, -3.3 }, { X, 8.1, 3.3 }, 0.25, 0, 1);
    }
    m.bar ({ -15, 18, 0 }, { 15, 18, 0 }, 0.7);
    m.bar ({ -15, 16.4, 0 }, { 15, 16.4, 0 }, 0.4);
    for (int i = 0; i <= 5; ++i)
    {
        const double x = -15 + 5 * i;
        // Six diagonals run from the upper beam down to the lower one, each 5 units along; the
        // last starts at x = 10 and ends at 15.
        m.bar ({ x, 18, 0 }, { x + 5, 16.4, 0 }, 0.18, 0, 1);
    }
    m.box ({ 2, 15.7, 0 }, { 1.2, 0.7, 1 }, 1);
    m.bar ({ 2, 15, 0 }, { 2, -18, 0 }, 0.08, 0, 1);
    m.box ({ 2, -18.5, 0 }, { 1, 1.2, 1 }, 0);
    for (int i = 0; i <= 23; ++i)
    {
        // The spiral turns 0.17 radian and drops 1 per piece, so each piece ends where the next
        // begins; 24 pieces reach y = -24.
        const double t = 0.4 + 0.17 * i;
        m.bar ({ 10.9 * Js::cos (t), double (-i), 10.9 * Js::sin (t) },
               { 10.9 * Js::cos (t + 0.17), double (-i - 1), 10.9 * Js::sin (t + 0.17) }, 1.2);
        if (i % 4 == 0)
            m.box ({ 10.5 * Js::cos (t), 1.6 - i, 10.5 * Js::sin (t) }, { 0.2, 0.12, 0.2 }, 6);
    }
    m.box ({ 0, 1.6, 17 }, { 4, 1.6, 3 }, 1);
    m.box ({ 0, 3.4, 17 }, { 4.4, 0.2, 3.4 }, 3);
    m.box ({ -4.1, 1.2, 17 }, { 0.05, 0.8, 0.6 }, 6);
    for (V at : { V { 0, -23.6, 0 }, V { -6, -23.6, 4 }, V { 5, -23.6, -5 }, V { 3, -23.6, 7 } })
        m.box (at, { 0.6, 0.35, 0.6 }, 6);
    m.band ({ -4, -24, -3 }, 8, 2.5, 2.6, 1);
    m.box ({ 6, -23, 2 }, { 2.5, 1, 1.5 }, 0);
}

void observatory (Mesh& m)
{
    m.box ({ 0, 2.4, 2 }, { 7, 2.4, 5 }, 1);
    m.band ({ 0, 0, 2 }, 8, 9.5, 3.4, 7, 7.2);
    m.box ({ 0, 5.2, 2 }, { 3, 0.4, 3 }, 3);
    m.box ({ 0, 2, 7.05 }, { 1.2, 1.6, 0.05 }, 3);
    m.box ({ 0, 4.2, 7 }, { 0.4, 0.15, 0.15 }, 6);
    for (double x : { -0.9, 0.9 })
    {
        // The sign keeps each bar on its own side while the pair narrows from 0.9 to 0.45 at the
        // far end.
        const double s = x < 0 ? -1 : 1;
        m.bar ({ x, 5.6, -2 }, { 0.45 * s, 9, -25 }, 0.28);
        m.bar ({ x, 4, -2 }, { 0.45 * s, 7.8, -25 }, 0.22);
    }
    // Eight steps of 2.875 cover the 23 units from z = -2 to -25, while 0.425 per step follows the
    // upper bars from 5.6 to 9. A change to the length of those bars needs new steps here.
    for (int j = 0; j <= 7; ++j)
        m.bar ({ 0, 5.6 + 0.425 * j, -2 - 2.875 * j }, { 0, 4.725 + 0.425 * j, -4.875 - 2.875 * j }, 0.12, 0, 1);
    m.bar ({ 0, 5.6, 2 }, { 0, 8.5, 6 }, 0.2);
    m.box ({ 0, 8.5, 6.5 }, { 1.2, 1, 1 }, 3);
    m.bar ({ 0, 9, -25 }, { 0, 1, -25 }, 0.05, 0, 1);
    m.box ({ 0, 0.4, -25 }, { 0.5, 0.6, 0.5 }, 0);
    m.box ({ 0, -0.3, -25 }, { 0.2, 0.15, 0.2 }, 6);
    m.bar ({ 4, 4.8, 4 }, { 4, 13, 4 }, 0.15);
    m.bar ({ 4, 13, 4 }, { 4, 13.25, 4 }, 0.25, 5, 2);
}

void plant (Mesh& m)
{
    m.box ({ -8, 6, -4 }, { 15, 6, 8 }, 1);
    m.box ({ -14, 13.5, -6 }, { 6, 1.5, 4 }, 1);
    m.box ({ -8, 12.2, -4 }, { 15.4, 0.25, 8.4 }, 3);
    m.box ({ -8, 3, 4.05 }, { 3.5, 3, 0.06 }, 3);
    m.box ({ -8, 6.6, 4 }, { 0.6, 0.15, 0.15 }, 6);
    const double tanks[4][2] = { { 12, -12 }, { 20, -12 }, { 12, -3 }, { 20, -3 } };
    for (const auto& [x, z] : tanks)
    {
        m.band ({ x, 0, z }, 12, 3.3, 9, 1);
        m.bar ({ 7, 7, -8 }, { x, 7.5, z }, 0.3, 0, 1);
    }
    m.box ({ 22, 3, 12 }, { 3, 3, 3 }, 0);
    m.band ({ 22, 6, 12 }, 4, 3.4, 2.4, 0, 1.2);
    m.bar ({ 22, 7, 11.2 }, { 6, 12, 3.2 }, 0.3);
    m.bar ({ 22, 7, 12.8 }, { 6, 12, 4.8 }, 0.3);
    // The line midway between the two bars above goes from (22, 7, 12) to (6, 12, 4) in eight
    // steps of (-2, 0.625, -1), and each piece starts on it.
    for (int j = 0; j <= 7; ++j)
        m.bar ({ 22.0 - 2 * j, 7 + 0.625 * j, 12.0 - j }, { 20.0 - 2 * j, 7.625 + 0.625 * j, 12.6 - j }, 0.1, 0, 1);
    m.box ({ -26, 0.8, 10.4 }, { 3.2, 0.8, 0.6 }, 3);
    m.box ({ -26, 0.8, 13.6 }, { 3.2, 0.8, 0.6 }, 3);
    m.box ({ -26, 2.3, 12 }, { 2.6, 0.7, 2 }, 1);
    m.box ({ -24.8, 3.8, 12.9 }, { 1, 0.8, 0.9 }, 1);
    // The two arm bars share the joint at (-19.5, 8, 12), so move it in both.
    m.bar ({ -24, 3, 12 }, { -19.5, 8, 12 }, 0.6);
    m.bar ({ -19.5, 8, 12 }, { -17.5, 4, 12 }, 0.45);
    m.box ({ -17.4, 3.3, 12 }, { 0.9, 0.7, 1.1 }, 3);
    m.bar ({ 10, 0, 8 }, { 10, 14, 8 }, 0.25);
    m.bar ({ 10, 14, 8 }, { 10, 14.3, 8 }, 0.3, 5, 2);
}
} // namespace

std::vector<float> QuenWorld::rockMesh (bool detailed) { return makeRock (detailed); }

std::vector<std::vector<float>> QuenWorld::structureMeshes()
{
    // A mesh's place in this table is its index in the result, so reordering the names renumbers
    // the kinds.
    void (*const kinds[10]) (Mesh&) = { mast, dishKind, module, lander, station, rover, base, tubebase, observatory, plant };
    std::vector<std::vector<float>> out;
    out.reserve (10);
    for (auto* make : kinds)
    {
        // A fresh Mesh for each kind keeps triangles from carrying over; rover relies on this,
        // since it turns everything the mesh holds.
        Mesh m;
        make (m);
        out.push_back (m.floats());
    }
    return out;
}
} // namespace veldra::quen
