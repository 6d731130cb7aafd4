// The walker world's ground maps and meshes: hashes, the tiling height map with its mip chain,
// the detail map, the point queries, the mushroom profiles and the mesh makers.
#include "WalkerWorld.h"

#include "SiblingMath.h"

#include <cmath>
#include <limits>

namespace veldra::marnock
{
namespace
{
using Js = WalkerWorld::Js;
using namespace worlds::sibling;
constexpr double twoPi = 6.283185307179586;

// The quintic has zero first and second derivatives at 0 and 1, so neighbouring cells meet without
// a crease; fade (0.5) is 0.5.
double fade (double t) { return t * t * t * (t * (6 * t - 15) + 10); }

// Periodic value noise in [0, 1] over a tile coordinate in [0, 1).
double noise (double u, double v, int p, int salt)
{
    const double gx = std::floor (u * p), gy = std::floor (v * p);
    const double fx = u * p - gx, fy = v * p - gy;
    const int cx = wrapIndex ((int) gx, p), cy = wrapIndex ((int) gy, p);
    // The next cell wraps to 0 after the last, which makes the noise tile. With p = 8 and u = 0.95
    // the cell is 7, the blend 0.6 and the neighbour cell 0.
    const int nx = (cx + 1) % p, ny = (cy + 1) % p;
    const double a = WalkerWorld::hcell (cx, cy, salt), b = WalkerWorld::hcell (nx, cy, salt);
    const double c = WalkerWorld::hcell (cx, ny, salt), d = WalkerWorld::hcell (nx, ny, salt);
    const double sx = fade (fx), sy = fade (fy);
    const double top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

double signedNoise (double u, double v, int p, int salt) { return 2 * noise (u, v, p, salt) - 1; }

// Octaves of signed noise, each period twice the last, weights falling by `gain`, normalised.
double octaves (double u, double v, int octaves, int period, int salt, double gain)
{
    // Dividing by the summed weights keeps the result in [-1, 1] for a positive gain. At least one
    // octave is required, since `norm` would otherwise stay 0.
    double sum = 0, norm = 0, w = 1;
    for (int k = 0; k < octaves; ++k)
    {
        // Doubling by shift keeps every period a whole number, so each octave still tiles. The
        // salt moves by 7 per octave so that the layers draw on different hash values.
        sum += w * signedNoise (u, v, period << k, salt + 7 * k);
        norm += w;
        w *= gain;
    }
    return sum / norm;
}

constexpr std::array<double, 3> stalkBase { 0.075, 0.07, 0.085 };
// Vertices number from 0, so 65536 of them use the indices 0 to 65535, which is all a 16-bit index
// can hold.
constexpr int indexLimit = 65536;
} // namespace

// Each step can be undone (xor with a right shift, multiplication by an odd number), so two
// different inputs never give the same output. Zero maps to zero.
std::uint32_t WalkerWorld::ih (std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double WalkerWorld::hcell (int x, int y, int salt)
{
    // Row and salt are hashed before the column is mixed in, so swapping x and y gives an
    // unrelated value. The casts to unsigned make negative cells and overflow wrap in a defined
    // way.
    const std::uint32_t h = ih (ih ((std::uint32_t) y * 0x85EBCA77u ^ (std::uint32_t) salt) ^ (std::uint32_t) x * 0x9E3779B1u);
    return unitOf (h);
}

std::vector<float> WalkerWorld::buildHeight()
{
    std::vector<float> map ((std::size_t) mapSide * mapSide * 4);
    for (int i = 0; i < mapSide; ++i)
        for (int j = 0; j < mapSide; ++j)
        {
            // Columns run along u and rows along v, the layout tap reads back. Both places use the
            // literal 512, so mapSide must stay 512 for the map to hold exactly one tile.
            const double u = j / 512.0, v = i / 512.0;
            const double f = octaves (u, v, 5, 8, 1101, 0.48);
            // One minus the absolute noise peaks where the noise crosses zero, which draws ridges.
            // Squaring narrows them: noise 0 adds the full 3.5 to the height, noise 0.5 only
            // 0.875.
            const double c = 1 - std::fabs (signedNoise (u, v, 6, 3303));
            const double height = 3.5 * c * c + (9 * signedNoise (u, v, 3, 2202) + 7.5 * f);
            // Octave values of -0.55 or less become 0 and values of 0.25 or more become 1. The
            // smoothstep stored in channel 1 softens both ends; -0.15 gives z = 0.5 and stays 0.5.
            const double z = clampTo ((octaves (u, v, 3, 4, 4404, 0.5) + 0.55) / 0.8, 0, 1);
            // Two octaves weighted 1 and 0.5, so dividing by 1.5 brings the sum back to [-1, 1]
            // before it is mapped to [0, 1].
            const double moss = 0.5 + 0.5 * (signedNoise (u, v, 32, 5505) + 0.5 * signedNoise (u, v, 64, 5512)) / 1.5;
            float* t = &map[((std::size_t) i * mapSide + (std::size_t) j) * 4];
            t[0] = (float) height;
            t[1] = (float) (z * z * (3 - 2 * z));
            t[2] = (float) moss;
            t[3] = 1.0f;
        }
    return map;
}

// The size must be a power of two and level0 must hold size * size texels of four floats. Halving
// stops at a single texel, so 512 gives ten levels with the full map first.
std::vector<std::vector<float>> WalkerWorld::mipChain (const std::vector<float>& level0, int size)
{
    std::vector<std::vector<float>> chain { level0 };
    for (int n = size; n > 1; n /= 2)
    {
        // This reference points into the vector that grows below. It stays usable because the last
        // read through it comes before push_back, which may move the elements.
        const std::vector<float>& up = chain.back();
        const int h = n / 2;
        std::vector<float> next ((std::size_t) h * h * 4);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < h; ++j)
                for (int c = 0; c < 4; ++c)
                {
                    auto at = [&] (int r, int col) { return (double) up[((std::size_t) r * n + (std::size_t) col) * 4 + (std::size_t) c]; };
                    const double sum = at (2 * i, 2 * j) + at (2 * i, 2 * j + 1) + at (2 * i + 1, 2 * j) + at (2 * i + 1, 2 * j + 1);
                    next[((std::size_t) i * h + (std::size_t) j) * 4 + (std::size_t) c] = (float) (sum * 0.25);
                }
        chain.push_back (std::move (next));
    }
    return chain;
}

std::vector<std::uint8_t> WalkerWorld::buildDetail()
{
    constexpr int n = detailSide;
    std::vector<float> d ((std::size_t) n * n);
    // The noise repeats every 64 texels, and the 0.5 + 0.5 mapping brings it into [0, 1], the
    // range the byte conversion below relies on.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            d[(std::size_t) (i * n + j)] = (float) (0.5 + 0.5 * octaves (j / 64.0, i / 64.0, 3, 4, 6606, 0.5));
    // Reads beyond an edge come from the opposite side, so the slopes at the border are those of a
    // repeated tile.
    auto at = [&] (int i, int j) { return (double) d[(std::size_t) (wrapIndex (i, n) * n + wrapIndex (j, n))]; };
    std::vector<std::uint8_t> out ((std::size_t) n * n * 4);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            std::uint8_t* t = &out[(std::size_t) (i * n + j) * 4];
            // A central difference across two texels, scaled before conversion: a difference of
            // 0.1 passes 38.1 to slopeByte.
            t[0] = slopeByte ((at (i, j + 1) - at (i, j - 1)) * 3 * 127);
            t[1] = slopeByte ((at (i + 1, j) - at (i - 1, j)) * 3 * 127);
            t[2] = (std::uint8_t) (int) (255 * at (i, j));
            t[3] = 255;
        }
    return out;
}

// Bilinear lookup in the finest level, to be called only once the mips exist; the public queries
// check `built` first.
double WalkerWorld::tap (int channel, double px, double pz) const
{
    const std::vector<float>& m = mips[0];
    // One tile spans 1024 world units, two per texel, and the half shift puts samples at texel
    // centres. px = 1 lands exactly on column 0, while px = 0 gives -0.5 and mixes columns 511 and
    // 0 equally.
    const double tx = px * (1.0 / 1024) * 512 - 0.5, tz = pz * (1.0 / 1024) * 512 - 0.5;
    const double fx0 = std::floor (tx), fz0 = std::floor (tz);
    const double fx = tx - fx0, fz = tz - fz0;
    const int x0 = wrapTexel (fx0, 512), z0 = wrapTexel (fz0, 512);
    const int x1 = (x0 + 1) % 512, z1 = (z0 + 1) % 512;
    auto v = [&] (int col, int row) { return (double) m[((std::size_t) row * mapSide + (std::size_t) col) * 4 + (std::size_t) channel]; };
    return fz * (fx * v (x1, z1) + (1 - fx) * v (x0, z1)) + (1 - fz) * ((1 - fx) * v (x0, z0) + fx * v (x1, z0));
}

// Before build the ground counts as flat at height 0, so callers may ask at any time.
double WalkerWorld::groundH (double px, double pz) const { return built ? tap (0, px, pz) : 0.0; }

// Before build the answer is full density, 1.
double WalkerWorld::density (double px, double pz) const { return built ? tap (1, px, pz) : 1.0; }

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. In each profile `top` and `gills` start at the same rim point and run inwards,
// which lets the two surfaces meet.
const WalkerWorld::Profile& WalkerWorld::profileOf (int kind)
{
    static const std::array<Profile, 3> profiles {
        Profile { 0.74, 0.46, { { { 1, -0.03 }, { 0.96, 0.04 }, { 0.84, 0.13 }, { 0.62, 0.21 }, { 0.34, 0.255 }, { 0, 0.27 } } },
                  { { { 1, -0.03 }, { 0.72, 0 }, { 0.4, 0.012 }, { 0, 0.01 } } } },
        Profile { 0.62, 0.33, { { { 1, -0.12 }, { 0.97, -0.02 }, { 0.85, 0.12 }, { 0.62, 0.26 }, { 0.32, 0.35 }, { 0, 0.38 } } },
                  { { { 1, -0.12 }, { 0.75, -0.06 }, { 0.45, -0.02 }, { 0, 0 } } } },
        Profile { 0.8, 0.62, { { { 1, 0 }, { 0.94, 0.045 }, { 0.72, 0.1 }, { 0.42, 0.135 }, { 0.18, 0.15 }, { 0, 0.155 } } },
                  { { { 1, 0 }, { 0.7, 0.025 }, { 0.38, 0.035 }, { 0, 0.02 } } } },
    };
    return profiles[(std::size_t) wrapIndex (kind, 3)];
}

double WalkerWorld::stalkRadius (int kind, double t)
{
    // t runs from 0 at the foot to 1 under the cap. The cubic term flares the foot: the factor is
    // 1.9 at t = 0 and 0.82 at t = 1, so the first kind goes from 0.1425 to 0.0615.
    return (1 - 0.18 * t) * ((1 + 0.9 * std::pow (1 - t, 3.0)) * stalkBase[(std::size_t) wrapIndex (kind, 3)]);
}

// Returns the index of the ring's first vertex, for joinRings. The stride must match what is
// appended: 8 floats, or 9 when `part` is not negative, and it must be the same for the whole
// mesh.
int WalkerWorld::addRing (Mesh& mesh, int stride, int segments, double radius, double y, double nr, double ny, double v, int part)
{
    const int first = (int) mesh.vertices.size() / stride;
    double l = Js::hypot (nr, ny);
    // A zero normal is stored as zeros instead of dividing by zero.
    if (l == 0)
        l = 1;
    // The last vertex repeats the first position but carries texture coordinate 1 instead of 0, so
    // the texture does not run backwards across the closing segment.
    for (int i = 0; i <= segments; ++i)
    {
        const double th = i * twoPi / segments;
        const double c = Js::cos (th), s = Js::sin (th);
        for (double value : { radius * c, y, radius * s, c * nr / l, ny / l, s * nr / l, v, (double) i / segments })
            mesh.vertices.push_back ((float) value);
        if (part >= 0)
            mesh.vertices.push_back ((float) part);
    }
    return first;
}

void WalkerWorld::addTriangle (Mesh& mesh, int a, int b, int c)
{
    // The cast drops the high bits, so index 65536 would become 0. The mesh makers therefore check
    // their vertex count before adding anything.
    for (int i : { a, b, c })
        mesh.indices.push_back ((std::uint16_t) i);
}

namespace
{
void joinRings (WalkerWorld::Mesh& mesh, int a, int b, int segments)
{
    // Each quad becomes two triangles, and swapping a and b reverses their winding. No modulo is
    // needed because of the repeated seam vertex: with 8 segments, a = 0 and b = 9, the last quad
    // uses 7, 8, 16 and 17.
    for (int k = 0; k < segments; ++k)
    {
        WalkerWorld::addTriangle (mesh, a + k, b + k, b + k + 1);
        WalkerWorld::addTriangle (mesh, a + k, b + k + 1, a + k + 1);
    }
}

// Rings of segments + 1 vertices, so the count checks against the 16-bit index range.
bool ringsFit (long long rings, int segments) { return segments >= 1 && rings * (segments + 1LL) <= indexLimit; }
} // namespace

WalkerWorld::Mesh WalkerWorld::mushroomMesh (int kind, int segments)
{
    Mesh mesh;
    mesh.stride = 9;
    // Seventeen rings are 7 for the stalk, 6 for the cap and 4 for the gills. A count that does
    // not fit returns an empty mesh with its stride set.
    if (! ringsFit (17, segments))
        return mesh;
    const Profile& p = profileOf (kind);
    const double h = p.stalkHeight, r = p.capRadius;
    int prev = -1;
    for (int i = 0; i <= 6; ++i)
    {
        const double t = i / 6.0;
        const double ny = (stalkRadius (kind, std::min (1.0, t + 0.01)) - stalkRadius (kind, std::max (0.0, t - 0.01))) / (-0.02 * (h + 0.06));
        // Heights run from -0.06 to h, so the foot reaches slightly below the mesh origin while
        // the top ends where the cap heights start.
        const int ring = addRing (mesh, 9, segments, stalkRadius (kind, t), t * (h + 0.06) - 0.06, 1, ny, t, 0);
        if (prev >= 0)
            joinRings (mesh, prev, ring, segments);
        prev = ring;
    }
    // Resetting `prev` keeps the cap from being joined to the last stalk ring; each part has its
    // own rings and part number.
    prev = -1;
    for (int k = 0; k <= 5; ++k)
    {
        const Point2 &a = p.top[(std::size_t) std::max (k - 1, 0)], &b = p.top[(std::size_t) std::min (k + 1, 5)];
        const int ring = addRing (mesh, 9, segments, p.top[(std::size_t) k][0] * r, h + p.top[(std::size_t) k][1], -(b[1] - a[1]), (b[0] - a[0]) * r, k / 5.0, 1);
        if (prev >= 0)
            joinRings (mesh, ring, prev, segments);
        prev = ring;
    }
    prev = -1;
    for (int j = 0; j <= 3; ++j)
    {
        const Point2 &a = p.gills[(std::size_t) std::max (j - 1, 0)], &b = p.gills[(std::size_t) std::min (j + 1, 3)];
        // The innermost gill ring takes the stalk's top radius in place of the table's 0, so the
        // underside ends around the stalk.
        const double radius = j == 3 ? stalkRadius (kind, 1) : p.gills[(std::size_t) j][0] * r;
        const int ring = addRing (mesh, 9, segments, radius, h + p.gills[(std::size_t) j][1], b[1] - a[1], -r * (b[0] - a[0]), j / 3.0, 2);
        if (prev >= 0)
            joinRings (mesh, prev, ring, segments);
        prev = ring;
    }
    return mesh;
}

WalkerWorld::Mesh WalkerWorld::lathe (const std::vector<Point2>& profile, int segments)
{
    Mesh mesh;
    mesh.stride = 8;
    const int n = (int) profile.size();
    if (n < 1 || ! ringsFit (n + 2LL, segments))
        return mesh;
    // A ring of radius 0 closes the bottom and another closes the top. Their normals point
    // straight down and up, apart from those of the profile rings.
    int prev = addRing (mesh, 8, segments, 0, profile[0][1], 0, -1, 0, -1);
    for (int i = 0; i < n; ++i)
    {
        // The normal is perpendicular to the line between the neighbouring points, and points
        // outwards when the profile runs upwards. At either end the point itself stands in for the
        // missing neighbour.
        const Point2 &a = profile[(std::size_t) std::max (i - 1, 0)], &b = profile[(std::size_t) std::min (i + 1, n - 1)];
        const int ring = addRing (mesh, 8, segments, profile[(std::size_t) i][0], profile[(std::size_t) i][1], b[1] - a[1], -(b[0] - a[0]),
                                  (i + 1.0) / (n + 1.0), -1);
        joinRings (mesh, prev, ring, segments);
        prev = ring;
    }
    const int top = addRing (mesh, 8, segments, 0, profile[(std::size_t) (n - 1)][1], 0, 1, 1, -1);
    joinRings (mesh, prev, top, segments);
    return mesh;
}

WalkerWorld::Mesh WalkerWorld::polarGrid (int rings, int sectors, double r0, double r1)
{
    Mesh mesh;
    mesh.stride = 2;
    // The radius law needs two rings and two positive radii (NaN fails the tests too).
    if (rings < 2 || sectors < 1 || ! (r0 > 0) || ! (r1 > 0) || 1LL + (long long) rings * sectors > indexLimit)
        return mesh;
    mesh.vertices = { 0.0f, 0.0f };
    for (int i = 0; i < rings; ++i)
    {
        // Radii grow by a constant factor, so the grid is fine near the centre and coarse far out:
        // r0 = 1, r1 = 100 and 3 rings give 1, 10 and 100.
        const double radius = r0 * std::pow (r1 / r0, (double) i / (rings - 1));
        for (int j = 0; j < sectors; ++j)
        {
            const double th = j * twoPi / sectors;
            mesh.vertices.push_back ((float) (radius * Js::cos (th)));
            mesh.vertices.push_back ((float) (radius * Js::sin (th)));
        }
    }
    // Vertex 0 is the centre and the first ring starts at 1. The modulo closes the fan: with 8
    // sectors the last triangle is 0, 8, 1.
    for (int e = 1; e <= sectors; ++e)
        addTriangle (mesh, 0, e, (e % sectors) + 1);
    for (int i = 1; i < rings; ++i)
        for (int g = 1; g <= sectors; ++g)
        {
            // These rings have no repeated seam vertex, so the last sector wraps to the first.
            // With 8 sectors, i = 1 and g = 8 the triangles are 8, 16, 9 and 8, 9, 1.
            const int h = g % sectors;
            addTriangle (mesh, sectors * (i - 1) + g, sectors * i + g, sectors * i + 1 + h);
            addTriangle (mesh, sectors * (i - 1) + g, sectors * i + 1 + h, sectors * (i - 1) + 1 + h);
        }
    return mesh;
}
} // namespace veldra::marnock
