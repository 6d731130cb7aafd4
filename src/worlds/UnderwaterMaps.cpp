// The underwater world's floor: hashes, the height, detail and caustic maps, the point queries,
// and the unit meshes its renderer instances (rock, tube, bell, tendrils and the five flora).
#include "UnderwaterWorld.h"

#include "SiblingMath.h"
#include "WalkerWorld.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace veldra::underwater
{
namespace
{
using Js = marnock::WalkerWorld::Js;
using namespace worlds::sibling;
using Vec3 = UnderwaterWorld::Vec3;
constexpr double pi = 3.141592653589793, twoPi = 6.283185307179586;
// The code below mixes side with the literals 256 and 65536, so it holds for a mapSide of 256 and
// nothing else.
constexpr int side = UnderwaterWorld::mapSide, texels = side * side;


// Sums octaves of smoothed lattice noise, each with twice the cells of the one before and gain
// times its amplitude. Dividing by the summed amplitudes makes a weighted mean: three octaves at
// gain 0.5 weigh 1, 0.5 and 0.25 and divide by 1.75.
double layeredNoise (int period, int octaves, int salt, double u, double v, double gain)
{
    double total = 0, weight = 0, amplitude = 1;
    for (int o = 0; o < octaves; ++o)
    {
        weight += amplitude;
        const double x = u * period, y = v * period, fx0 = std::floor (x), fy0 = std::floor (y);
        const double fx = x - fx0, fy = y - fy0;
        const int x0 = wrapIndex ((int) fx0, period), y0 = wrapIndex ((int) fy0, period);
        // The last cell of a row takes its far corner from column 0, which makes the noise tile
        // without a seam at every octave.
        const int x1 = (x0 + 1) % period, y1 = (y0 + 1) % period;
        auto c = [&] (int i, int j) { return UnderwaterWorld::hcell (i, j, salt); };
        const double sx = (3 - 2 * fx) * fx * fx, sy = (3 - 2 * fy) * fy * fy;
        const double r0 = c (x0, y0) + sx * (c (x1, y0) - c (x0, y0)), r1 = c (x0, y1) + sx * (c (x1, y1) - c (x0, y1));
        total += (r0 + sy * (r1 - r0)) * amplitude;
        // A different salt gives each octave its own lattice values, so the octaves don't repeat
        // one pattern at smaller scales.
        salt += 7919;
        period *= 2;
        amplitude *= gain;
    }
    return total / weight;
}

// Evaluates f over the map with u along the columns and v down the rows. Both stop at 255/256,
// since 1 would repeat the first texel of the tile.
template <typename F>
std::vector<float> grid (F&& f)
{
    std::vector<float> g ((std::size_t) texels);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            g[(std::size_t) (i * side + j)] = (float) f (j / 256.0, i / 256.0);
    return g;
}

// Stretches the map so its least value becomes 0 and its greatest 1, the range unitByte and the
// thresholds on the maps count on. The map must hold at least two different values, because their
// spread is the divisor.
void normalise (std::vector<float>& g)
{
    double lo = g[0], hi = g[0];
    for (float v : g)
        lo = std::min (lo, (double) v), hi = std::max (hi, (double) v);
    const double scale = 1 / (hi - lo);
    for (float& v : g)
        v = (float) ((v - lo) * scale);
}

// Draws bright lines where a point is almost equally far from its two nearest cell points, as on
// the borders of a Voronoi pattern.
std::vector<float> filaments (int period, int salt)
{
    std::vector<float> g ((std::size_t) texels);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
        {
            const double y = (i / 256.0) * period, x = (j / 256.0) * period;
            const int x0 = (int) std::floor (x), y0 = (int) std::floor (y);
            // Both start above any distance the 3 x 3 neighbourhood can give, which stays under 3.
            double f1 = 9, f2 = 9;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    // The hash takes wrapped cells while the distance below uses unwrapped ones,
                    // so a point beyond the edge lies in the right place and the lines join across
                    // tiles.
                    const int xc = wrapIndex (x0 + dx, period), yc = wrapIndex (y0 + dy, period);
                    const double d = Js::hypot (x - (x0 + dx + UnderwaterWorld::hcell (xc, yc, salt)), y - (y0 + dy + UnderwaterWorld::hcell (xc, yc, salt + 1)));
                    if (d < f1)
                        f2 = f1, f1 = d;
                    else if (d < f2)
                        f2 = d;
                }
            // The line fades out once the two distances differ by 0.11. A gap of 0.055 gives t =
            // 0.5 and a value of 0.5 to the power 1.3, about 0.41.
            const double t = clampTo ((f2 - f1) / 0.11, 0, 1);
            g[(std::size_t) (i * side + j)] = (float) std::pow (1 - (3 - 2 * t) * t * t, 1.3);
        }
    return g;
}

// Needs v in [0, 1] and truncates: 0.5 becomes 127, and 255 takes exactly 1.
std::uint8_t unitByte (float v) { return (std::uint8_t) (int) (255 * (double) v); }


// The largest vertex count that 16-bit indices can address, 0 to 65535.
constexpr int indexLimit = 65536;
} // namespace

std::uint32_t UnderwaterWorld::ih (std::uint32_t x) { return marnock::WalkerWorld::ih (x); }

double UnderwaterWorld::hcell (int x, int y, int salt) { return marnock::WalkerWorld::hcell (x, y, salt); }

double UnderwaterWorld::hs (int i, int salt) { return unitOf (ih (ih ((std::uint32_t) salt * 0x85EBCA77u) ^ (std::uint32_t) i * 0x9E3779B1u)); }

// Builds four noise channels and interleaves them, four floats a texel. floorHeight takes swell
// and fine relief from channel 0, the mound mask from 1, dunes from 2 and mound shapes from 3, so
// their order is fixed. The last one folds its noise about 0.5, which makes ridges there; 0.25 and
// 0.75 both give 0.5.
std::vector<float> UnderwaterWorld::makeHeight()
{
    std::array<std::vector<float>, 4> c {
        grid ([] (double u, double v) { return layeredNoise (2, 4, 101, u, v, 0.5); }),
        grid ([] (double u, double v) { return layeredNoise (3, 3, 202, u, v, 0.55); }),
        grid ([] (double u, double v) { return layeredNoise (3, 3, 303, u, v, 0.5); }),
        grid ([] (double u, double v) { return 1 - std::fabs (2 * layeredNoise (2, 2, 404, u, v, 0.5) - 1); }),
    };
    std::vector<float> map ((std::size_t) texels * 4);
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Normalising each channel on its own puts the middle of its range at the 0.5 that
        // floorHeight subtracts.
        normalise (c[k]);
        for (std::size_t t = 0; t < (std::size_t) texels; ++t)
            map[4 * t + k] = c[k][t];
    }
    return map;
}

// Packs a ripple relief into bytes: the slope along the columns, the slope along the rows, the
// height, and a constant 255.
std::vector<std::uint8_t> UnderwaterWorld::makeDetail()
{
    std::vector<float> h = grid ([] (double u, double v) {
        // The phase gains seven whole turns across u and one across v, so the ripples meet at the
        // tile edges. The noise bends them by up to 0.9 of a turn.
        const double s = 0.5 + 0.5 * Js::sin (twoPi * (0.9 * layeredNoise (3, 3, 505, u, v, 0.5) + (7 * u + v)));
        return (float) (0.35 * layeredNoise (16, 3, 606, u, v, 0.5) + (0.65 * s) * s);
    });
    normalise (h);
    auto at = [&] (int i, int j) { return (double) h[(std::size_t) (wrapIndex (i, side) * side + wrapIndex (j, side))]; };
    std::vector<std::uint8_t> out ((std::size_t) texels * 4);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
        {
            std::uint8_t* t = &out[(std::size_t) (i * side + j) * 4];
            // The slope is the difference of the two neighbours, wrapped at the edges. A
            // difference of 0.1 gives 38.1, stored as 166; flat ground gives 128.
            t[0] = slopeByte (((at (i, j + 1) - at (i, j - 1)) * 3) * 127);
            t[1] = slopeByte (((at (i + 1, j) - at (i - 1, j)) * 3) * 127);
            t[2] = unitByte ((float) at (i, j));
            t[3] = 255;
        }
    return out;
}

// Packs two filament patterns and two noise masks into one map, and returns the gain that belongs
// with them.
UnderwaterWorld::Caustic UnderwaterWorld::makeCaustic()
{
    const std::vector<float> r = filaments (9, 707), g = filaments (7, 808);
    std::vector<float> b = grid ([] (double u, double v) { return layeredNoise (3, 3, 909, u, v, 0.5); });
    normalise (b);
    std::vector<float> a = grid ([] (double u, double v) { return layeredNoise (3, 4, 1010, u, v, 0.55); });
    normalise (a);
    for (float& v : a)
    {
        // Widens the dark and bright areas of the mask: values up to 0.3 become 0, those from 0.8
        // become 1, and 0.55 gives 0.5.
        const double w = clampTo (2 * (v - 0.3), 0, 1);
        v = (float) ((3 - 2 * w) * w * w);
    }
    normalise (a);
    double sr = 0, sg = 0;
    for (std::size_t t = 0; t < (std::size_t) texels; ++t)
        sr += r[t], sg += g[t];
    Caustic out;
    // The inverse product of the two patterns' mean values. Means of 0.25 and 0.2 give a gain of
    // 20, which brings their product back to 1. The means come from the floats, before truncation
    // to bytes.
    out.gain = 1 / ((sr * (1.0 / 65536)) * (sg * (1.0 / 65536)));
    out.bytes.resize ((std::size_t) texels * 4);
    for (std::size_t t = 0; t < (std::size_t) texels; ++t)
    {
        out.bytes[4 * t] = unitByte (r[t]);
        out.bytes[4 * t + 1] = unitByte (g[t]);
        out.bytes[4 * t + 2] = unitByte (b[t]);
        out.bytes[4 * t + 3] = unitByte (a[t]);
    }
    return out;
}

// Makes the maps and jellies once; later calls return at once. Until built is set at the end,
// floorHeight answers 0 and fieldCell refuses every cell.
void UnderwaterWorld::build()
{
    if (built)
        return;
    height = makeHeight();
    detail = makeDetail();
    Caustic c = makeCaustic();
    caustic = std::move (c.bytes);
    causticGain = c.gain;
    makeJellies();
    built = true;
}

// Reads one channel of the height map with bilinear blending on a repeating tile.
double UnderwaterWorld::tap (int channel, double u, double v) const
{
    // Texel centres lie at half steps, so u = 0 falls midway between texel 255 and texel 0 and
    // blends them equally.
    const double tx = u * 256 - 0.5, tz = v * 256 - 0.5;
    const double fx0 = std::floor (tx), fz0 = std::floor (tz), fx = tx - fx0, fz = tz - fz0;
    const int x0 = wrapTexel (fx0, 256), z0 = wrapTexel (fz0, 256);
    const int x1 = (x0 + 1) % 256, z1 = (z0 + 1) % 256;
    auto t = [&] (int col, int row) { return (double) height[((std::size_t) row * side + (std::size_t) col) * 4 + (std::size_t) channel]; };
    const double r0 = (1 - fx) * t (x0, z0) + fx * t (x1, z0), r1 = fx * t (x1, z1) + (1 - fx) * t (x0, z1);
    return fz * r1 + (1 - fz) * r0;
}

// Adds broad swell, dunes, mounds and fine relief, sampled from the same map at tile sizes of 420,
// 96 and 27 units so that their repeats don't line up. With channels in [0, 1], swell gives ±5,
// dunes ±1.3, fine ±0.125 and mounds 0 to 1.8. fieldCell and floorRange bound this same sum, so a
// change here must be made there too.
double UnderwaterWorld::floorHeight (double x, double z) const
{
    if (! built)
        return 0;
    const double aR = tap (0, x / 420, z / 420), aG = tap (1, x / 420, z / 420);
    const double bB = tap (2, x / 96, z / 96);
    const double cR = tap (0, x / 27, z / 27), cA = tap (3, x / 27, z / 27);
    const double swell = 10 * (aR - 0.5), dunes = 2.6 * (bB - 0.5);
    // A mound needs both the small shape from cA and the broad mask from aG; either one at zero
    // removes it.
    const double mounds = smoothstep (0.55, 0.95, cA) * 1.8 * smoothstep (0.45, 0.75, aG), fine = 0.25 * (cR - 0.5);
    return (mounds + (dunes + swell)) + fine;
}

// Bounds the whole floor by putting each channel's extremes into the terms of floorHeight. The
// extremes need not occur at one place, so the true range may be narrower. Channels that run from
// 0 to 1 give -6.435 and 8.235, including the 0.01 margins.
std::pair<double, double> UnderwaterWorld::floorRange() const
{
    if (height.empty())
        return { 0, 0 };
    std::array<double, 4> lo, hi;
    for (std::size_t k = 0; k < 4; ++k)
        lo[k] = hi[k] = height[k];
    for (std::size_t t = 0; t < height.size(); ++t)
        lo[t % 4] = std::min (lo[t % 4], (double) height[t]), hi[t % 4] = std::max (hi[t % 4], (double) height[t]);
    const double low = 0.25 * (lo[0] - 0.5) + (2.6 * (lo[2] - 0.5) + 10 * (lo[0] - 0.5)) - 0.01;
    const double high = 0.25 * (hi[0] - 0.5) + (smoothstep (0.45, 0.75, hi[1]) * 1.8 * smoothstep (0.55, 0.95, hi[3]) + (10 * (hi[0] - 0.5) + 2.6 * (hi[2] - 0.5))) + 0.01;
    return { low, high };
}

// ---- Meshes ---------------------------------------------------------------------------------

namespace
{
Vec3 sub (const Vec3& a, const Vec3& b) { return { a[0] - b[0], a[1] - b[1], a[2] - b[2] }; }
Vec3 add (const Vec3& a, const Vec3& b) { return { a[0] + b[0], a[1] + b[1], a[2] + b[2] }; }
Vec3 scale (const Vec3& a, double s) { return { a[0] * s, a[1] * s, a[2] * s }; }
Vec3 cross (const Vec3& a, const Vec3& b) { return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] }; }
Vec3 unit (const Vec3& a) { return UnderwaterWorld::normalised (a); }

// (S + 1)(R + 1) vertices ring after ring, two triangles a grid square.
void gridIndices (UnderwaterWorld::Mesh& m, int s, int r)
{
    if (r == 0 || s <= 0)
        return;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < s; ++j)
        {
            // Rows are s + 1 vertices long. With s = 4, the square at i = 1, j = 2 has corners 7,
            // 8, 12 and 13, giving triangles 7, 8, 12 and 8, 13, 12.
            const int a = i * (s + 1) + j, b = a + 1, c = a + s + 1, d = c + 1;
            for (int v : { a, b, c, b, d, c })
                m.indices.push_back ((std::uint16_t) v);
        }
}

// The product is formed in 64 bits so large arguments can't overflow. A grid of 255 by 255 squares
// has 65536 vertices and just fits.
bool gridFits (int s, int r) { return s >= 0 && r >= 0 && (s + 1LL) * (r + 1LL) <= indexLimit; }

// Collects plant parts into one vertex and index list, then finish turns it into a mesh. A vertex
// is twelve numbers: position, normal, colour, two texture coordinates and a flag. Each part
// counts its indices from the vertices already present, so parts can be added in any order.
struct Flora
{
    std::vector<double> v;
    std::vector<int> idx;
    int vertex (const Vec3& p, const Vec3& n, const Vec3& c, double u, double vv, double flag)
    {
        for (double x : { p[0], p[1], p[2], n[0], n[1], n[2], c[0], c[1], c[2], u, vv, flag })
            v.push_back (x);
        return (int) v.size() / 12 - 1;
    }
    // Corners must be given in order around the quad, since both triangles share the diagonal from
    // a to c.
    void quad (int a, int b, int c, int d)
    {
        for (int i : { a, b, c, a, c, d })
            idx.push_back (i);
    }
    // Makes a cone with no base: one apex and n rim vertices that follow it. The normals use a
    // fixed upward share of 0.6, whatever the radius and height.
    void cone (int n, const Vec3& colour, double radius, double h, double flag)
    {
        const int apex = vertex ({ 0, h, 0 }, { 0, 1, 0 }, colour, 0.5, 1, flag);
        for (int i = 0; i < n; ++i)
        {
            const double th = ((double) i / n * 2) * pi, c = Js::cos (th), s = Js::sin (th);
            vertex ({ radius * c, 0, radius * s }, unit ({ c, 0.6, s }), colour, (double) i / n, 0, flag);
        }
        for (int j = 1; j <= n; ++j)
            for (int i : { apex + 1 + (j - 1), apex, apex + 1 + j % n })
                idx.push_back (i);
    }
    // Makes a flat strip of n segments, two vertices a row, with width and colour blended from one
    // end to the other. The side vector must have length 1 for w0 and w1 to be true widths.
    void ribbon (const Vec3& from, const Vec3& to, int n, const Vec3& side, const Vec3& c0, const Vec3& c1, double w0, double w1, double body, double tip)
    {
        const int first = (int) v.size() / 12;
        const Vec3 d = unit (sub (to, from));
        const Vec3 normal = unit (cross (d, side));
        for (int i = 0; i <= n; ++i)
        {
            const double t = (double) i / n, w = w0 + (w1 - w0) * t;
            const Vec3 centre = add (from, scale (sub (to, from), t)), colour = add (c0, scale (sub (c1, c0), t));
            // The last two rows carry the tip flag: with n = 5, rows 4 and 5.
            const double flag = i < n - 1 ? body : tip;
            vertex (sub (centre, scale (side, w * 0.5)), normal, colour, 0, t, flag);
            vertex (add (centre, scale (side, w * 0.5)), normal, colour, 1, t, flag);
        }
        for (int i = 0; i < n; ++i)
            quad (first + 2 * i, first + 2 * i + 1, first + 2 * i + 3, first + 2 * i + 2);
    }
    struct Point
    {
        Vec3 p;
        double radius;
        Vec3 colour;
        double flag;
    };
    // Joins rings of vertices around a path of points, with both ends left open.
    void tube (const std::vector<Point>& pts, int sides, double vStep)
    {
        const int m = (int) pts.size();
        int prev = -1;
        for (int i = 0; i < m; ++i)
        {
            // Inner points take their direction from the neighbours on both sides, so a ring at a
            // bend tilts halfway. The end points have one neighbour and use themselves as the
            // other.
            const Vec3 d = unit (sub (pts[(std::size_t) std::min (i + 1, m - 1)].p, pts[(std::size_t) (std::max (i, 1) - 1)].p));
            // A nearly vertical direction switches to the x axis, because its cross product with
            // the y axis would be close to zero and give no usable ring plane.
            const Vec3 h = std::fabs (d[1]) >= 0.9 ? Vec3 { 1, 0, 0 } : Vec3 { 0, 1, 0 };
            const Vec3 a = unit (cross (d, h)), b = cross (d, a);
            const int ring = (int) v.size() / 12;
            for (int k = 0; k < sides; ++k)
            {
                const double th = ((double) k / sides * 2) * pi;
                const Vec3 o = add (scale (a, Js::cos (th)), scale (b, Js::sin (th)));
                vertex (add (pts[(std::size_t) i].p, scale (o, pts[(std::size_t) i].radius)), o, pts[(std::size_t) i].colour, (double) k / sides, i * vStep, pts[(std::size_t) i].flag);
            }
            if (prev >= 0)
                for (int k = 0; k < sides; ++k)
                    quad (prev + k, prev + (k + 1) % sides, ring + (k + 1) % sides, ring + k);
            prev = ring;
        }
    }
    // Narrows the indices to 16 bits. A plant with too many vertices comes back as an empty mesh
    // with its stride set, since wrapped indices would join the wrong points.
    UnderwaterWorld::Mesh finish() const
    {
        UnderwaterWorld::Mesh m;
        m.stride = 12;
        if (v.size() / 12 > (std::size_t) indexLimit)
            return m;
        m.vertices.assign (v.begin(), v.end());
        for (int i : idx)
            m.indices.push_back ((std::uint16_t) i);
        return m;
    }
};

} // namespace

// Makes a rough rock by splitting each face of an icosahedron into four and moving each of the 42
// points in or out. It yields 80 separate triangles without indices.
UnderwaterWorld::Mesh UnderwaterWorld::icosphere (int seed)
{
    // The golden ratio places the twelve corners so that all edges are equally long.
    constexpr double t = 1.618033988749895;
    std::vector<Vec3> p { { -1, t, 0 }, { 1, t, 0 }, { -1, -t, 0 }, { 1, -t, 0 }, { 0, -1, t }, { 0, 1, t },
                          { 0, -1, -t }, { 0, 1, -t }, { t, 0, -1 }, { t, 0, 1 }, { -t, 0, -1 }, { -t, 0, 1 } };
    for (Vec3& v : p)
        v = unit (v);
    const int faces[20][3] = { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 }, { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 },
                               { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 },
                               { 3, 8, 9 }, { 4, 9, 5 }, { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } };
    // Neighbouring faces must share the midpoint of their common edge. The radius is drawn by
    // point number, so a second copy would move differently and open a crack.
    std::map<int, int> midpoints;
    auto mid = [&] (int a, int b) {
        // Point numbers stay below 42, far under 4096, so each pair has its own key in either
        // order.
        const int key = std::min (a, b) * 4096 + std::max (a, b);
        if (auto it = midpoints.find (key); it != midpoints.end())
            return it->second;
        p.push_back (unit (scale (add (p[(std::size_t) a], p[(std::size_t) b]), 0.5)));
        return midpoints[key] = (int) p.size() - 1;
    };
    std::vector<std::array<int, 3>> tris;
    for (const auto& f : faces)
    {
        const int ab = mid (f[0], f[1]), bc = mid (f[1], f[2]), ca = mid (f[2], f[0]);
        tris.push_back ({ f[0], ab, ca });
        tris.push_back ({ f[1], bc, ab });
        tris.push_back ({ f[2], ca, bc });
        tris.push_back ({ ab, bc, ca });
    }
    for (std::size_t n = 0; n < p.size(); ++n)
        p[n] = scale (p[n], hs ((int) n + 1, seed) * 0.44 + 0.78);
    Mesh m;
    m.stride = 6;
    for (const auto& tri : tris)
    {
        const Vec3 &a = p[(std::size_t) tri[0]], &b = p[(std::size_t) tri[1]], &c = p[(std::size_t) tri[2]];
        // One normal serves the whole triangle, which gives flat facets and is why corners aren't
        // shared.
        const Vec3 n = unit (cross (sub (b, a), sub (c, a)));
        for (const Vec3* v : { &a, &b, &c })
            for (double x : { (*v)[0], (*v)[1], (*v)[2], n[0], n[1], n[2] })
                m.vertices.push_back ((float) x);
    }
    return m;
}

// A tube of radius 1 along y from 0 to 1, with s sides and r rows of squares. Sizes that fail
// gridFits give an empty mesh with its stride set.
UnderwaterWorld::Mesh UnderwaterWorld::tubeMesh (int s, int r)
{
    Mesh m;
    m.stride = 3;
    if (! gridFits (s, r))
        return m;
    for (int i = 0; i <= r; ++i)
        for (int j = 0; j <= s; ++j)
        {
            const double th = ((double) j / s * 2) * pi;
            for (double x : { Js::cos (th), (double) i / r, Js::sin (th) })
                m.vertices.push_back ((float) x);
        }
    gridIndices (m, s, r);
    return m;
}

// Vertices hold just their fractions around and along the grid, not positions, so the bell's shape
// has to be computed from them by whatever draws it.
UnderwaterWorld::Mesh UnderwaterWorld::bellMesh (int s, int r)
{
    Mesh m;
    m.stride = 2;
    if (! gridFits (s, r))
        return m;
    for (int i = 0; i <= r; ++i)
        for (int j = 0; j <= s; ++j)
        {
            m.vertices.push_back ((float) ((double) j / s));
            m.vertices.push_back ((float) ((double) i / r));
        }
    gridIndices (m, s, r);
    return m;
}

// Each tendril is a separate strip, two vertices a row, holding the fraction along it, the side 0
// or 1 and the tendril's number. Negative or oversized counts give an empty mesh.
UnderwaterWorld::Mesh UnderwaterWorld::tendrilMesh (int tendrils, int segments)
{
    Mesh m;
    m.stride = 3;
    if (tendrils < 0 || segments < 0 || 2LL * tendrils * (segments + 1LL) > indexLimit)
        return m;
    for (int k = 0; k < tendrils; ++k)
        for (int j = 0; j <= segments; ++j)
            for (double sideValue : { 0.0, 1.0 })
                for (double x : { (double) j / segments, sideValue, (double) k })
                    m.vertices.push_back ((float) x);
    for (int k = 0; k < tendrils; ++k)
        for (int j = 0; j < segments; ++j)
        {
            // The first vertex of the row: with 10 segments a tendril has 22 vertices, so tendril
            // 1 starts at 22.
            const int c = 2 * ((segments + 1) * k + j);
            for (int v : { c, c + 1, c + 2, c + 1, c + 3, c + 2 })
                m.indices.push_back ((std::uint16_t) v);
        }
    return m;
}

// Builds the five plants in unit size, in the order fieldReach uses for kinds 3 to 7. Draws depend
// on fixed keys, so the shapes are the same on each call.
std::array<UnderwaterWorld::Mesh, 5> UnderwaterWorld::floraMeshes()
{
    std::array<Mesh, 5> out;
    {
        Flora f;
        for (int r = 0; r <= 8; ++r)
            for (int c = 0; c <= 8; ++c)
            {
                const double u = c * 0.125, v = r * 0.125;
                // The bend is multiplied by v, so the foot of the sheet is straight and the top
                // edge curves by up to 0.06 either way.
                f.vertex ({ u - 0.5, v, (Js::sin ((u - 0.5) * pi) * 0.06) * v }, { 0, 0, 1 }, { 0.55, 0.22, 0.68 }, u, v, 1);
            }
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                f.quad (r * 9 + c, r * 9 + c + 1, (r + 1) * 9 + c + 1, (r + 1) * 9 + c);
        out[0] = f.finish();
    }
    {
        Flora f;
        const Vec3 bark { 0.85, 0.45, 0.18 }, tipColour { 1.0, 0.72, 0.32 };
        f.tube ({ { { 0, 0, 0 }, 0.07, bark, 0 }, { { 0, 0.3, 0 }, 0.05, bark, 0 } }, 4, 1);
        for (std::uint32_t b = 0; b < 7; ++b)
        {
            // Branches stand 2π/7, about 0.9, apart, and the jitter stays below 0.4, so they keep
            // their order round the trunk.
            const double a = drawFor (b, 0x8ef01142) * 0.4 + (b / 7.0 + b / 7.0) * pi;
            const double e = drawFor (b, 0x6777bf28) * 0.35 + 0.55, l = drawFor (b, 0x6e230e06) * 0.2 + 0.55;
            const double ce = Js::cos (e), se = Js::sin (e);
            const double x = l * ce * Js::cos (a), z = Js::sin (a) * ce * l;
            const Vec3 middle { 0.5 * x, se * l * 0.5 + 0.28, 0.5 * z };
            // The branch starts at 0.28, just below the trunk's top at 0.3. Its tip rises by 1.1
            // times se * l against 0.5 at the middle, so the outer half is steeper.
            f.tube ({ { { 0, 0.28, 0 }, 0.045, bark, 1 }, { middle, 0.03, bark, 1 }, { { x, se * l * 1.1 + 0.28, z }, 0.012, tipColour, 11 } }, 3, 0.5);
            for (double turn : { -0.9, 0.9 })
            {
                // Two twigs leave the branch's middle, one to each side, and climb more steeply
                // than the branch.
                const double at = a + turn, et = e + 0.3, cet = Js::cos (et);
                const Vec3 end = add (middle, scale ({ Js::cos (at) * cet, Js::sin (et), Js::sin (at) * cet }, 0.28));
                f.tube ({ { middle, 0.025, bark, 1 }, { end, 0.01, tipColour, 11 } }, 3, 1);
            }
        }
        out[1] = f.finish();
    }
    {
        Flora f;
        f.cone (8, { 0.18, 0.46, 0.46 }, 0.32, 0.14, 0);
        for (std::uint32_t k = 0; k < 14; ++k)
        {
            const double a = drawFor (k, 0x517719eb) * 0.2 + (k / 14.0 + k / 14.0) * pi;
            const double e = drawFor (k, 0x9a4dcd8f) * 0.5 + 0.75, rho = drawFor (k, 0xf117dadf) * 0.16 + 0.08, len = drawFor (k, 0xccf25677) * 0.3 + 0.6;
            const double ca = Js::cos (a), sa = Js::sin (a), ce = Js::cos (e);
            const Vec3 root { ca * rho, 0.12, sa * rho };
            const Vec3 tip = add (root, scale ({ ce * ca, Js::sin (e), ce * sa }, len));
            // The side vector is horizontal and at right angles to the lean, so each blade shows
            // its broad face outward from the centre.
            f.ribbon (root, tip, 5, { -sa, 0, ca }, { 0.5, 0.28, 0.78 }, { 0.95, 0.5, 0.85 }, 0.07, 0.025, 2, 12);
        }
        out[2] = f.finish();
    }
    {
        Flora f;
        // A single upright blade of height 1 that narrows from 0.085 to 0.045 and has one flag
        // throughout.
        f.ribbon ({ 0, 0, 0 }, { 0, 1, 0 }, 8, { 1, 0, 0 }, { 0.42, 0.66, 0.72 }, { 0.55, 0.78, 0.82 }, 0.085, 0.045, 1, 1);
        out[3] = f.finish();
    }
    {
        Flora f;
        f.cone (6, { 0.35, 1.0, 0.9 }, 0.09, 0.12, 10);
        out[4] = f.finish();
    }
    return out;
}

UnderwaterWorld::Vec3 UnderwaterWorld::normalised (const Vec3& v)
{
    double l = Js::hypot (v[0], v[1], v[2]);
    // A zero or NaN length is replaced by 1, so a zero vector comes back as zero rather than NaN.
    if (! (l != 0) || std::isnan (l))
        l = 1;
    return { v[0] / l, v[1] / l, v[2] / l };
}
} // namespace veldra::underwater
