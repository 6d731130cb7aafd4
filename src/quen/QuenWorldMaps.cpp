// Integer hashes, half-precision rounding and the four terrain maps. Every map tiles: all
// neighbour reads wrap at 256.
#include "quen/QuenWorld.h"
#include "quen/TerrainFields.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;
using world::byteOf;
using world::u32;
using namespace world;

namespace
{
// The size must be a power of two: wrap masks with N - 1, and the fractal halves its block from N
// down to 2.
constexpr int N = QuenWorld::mapSize;
constexpr double twoM32 = 1.0 / 4294967296.0;
using world::Field;

// Marks the places where a value drops to single precision. These roundings shape the results, so
// removing or merging them changes the maps.
float f32 (double v) { return float (v); }
// The mask also handles negative indices: with N at 256, -1 becomes 255 and 256 becomes 0.
int wrap (int i) { return i & (N - 1); }

// A wrapping diamond-square fractal driven by the Mulberry32 generator.
class DiamondSquare
{
public:
    // Fills the whole grid during construction, from coarse blocks to fine. Point (0, 0) is never
    // written and stays at zero; the first square step wraps all four of its corners to it. Every
    // other point takes one draw, which makes the loop order part of the result.
    DiamondSquare (std::uint32_t seed, double roughness) : a (seed), g (std::size_t (N * N), 0.0f)
    {
        float amp = 1.0f;
        for (int b = N; b >= 2; b /= 2)
        {
            squareStep (b, amp);
            diamondStep (b, amp);
            amp = f32 (double (amp) * double (f32 (roughness)));
        }
    }

    Field take() { return std::move (g); }

private:
    std::uint32_t a;
    Field g;

    float& at (int row, int col) { return g[std::size_t (row * N + col)]; }

    // Steps the state by a fixed constant and scrambles a copy of it. Rounding to float can lift
    // the largest words to exactly 1, so the upper end is included.
    double draw()
    {
        a += 0x6D2B79F5u;
        std::uint32_t t = (a ^ (a >> 15)) * (a | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return double (f32 (double (t ^ (t >> 14)) * twoM32));
    }

    // Maps the draw from 0..1 to -1..1, scales it by amp and adds the mean of the four neighbours.
    // With r = 0.75, amp = 0.5 and sum = 2 that is 0.25 + 0.5 = 0.75.
    float displaced (float sum, float amp)
    {
        const double r = draw();
        return f32 (double (f32 (double (f32 (r * 2.0 - 1.0)) * double (amp))) + double (sum) * 0.25);
    }

    void squareStep (int b, float amp)
    {
        const int h = b / 2;
        for (int m = 0; m < N; m += b)
            for (int i = 0; i < N; i += b)
            {
                float sum = at (m, i) + at (m, wrap (i + b));
                sum += at (wrap (m + b), i);
                sum += at (wrap (m + b), wrap (i + b));
                at (m + h, i + h) = displaced (sum, amp);
            }
    }

    void diamondStep (int b, float amp)
    {
        const int h = b / 2;
        // Rows on a block edge start at h and the rows between them at 0: for b = 4, row 0 fills
        // columns 2, 6, 10 and row 2 fills 0, 4, 8. Each point reads two block corners and two
        // block centres, so squareStep must have run at this size first.
        for (int v = 0; v < N; v += h)
            for (int j = (v & h) == 0 ? h : 0; j < N; j += b)
            {
                float sum = at (v, wrap (j - h)) + at (v, wrap (j + h));
                sum += at (wrap (v - h), j);
                sum += at (wrap (v + h), j);
                at (v, j) = displaced (sum, amp);
            }
    }
};

// fmod (fmod (a, n) + n, n). Lattice coordinates are small whole numbers, for which the
// integer remainder is the same exact result without the library call.
double pmod (double a, double n)
{
    // The lattice's own case: a whole number in [0, 2n).
    if (a >= 0 && a < n + n && a == double (std::int64_t (a)))
        return a < n ? a : a - n;
    const double limit = 9007199254740992.0; // 2^53
    if (std::fabs (a) < limit && std::fabs (n) < limit)
    {
        const auto ia = std::int64_t (a), in = std::int64_t (n);
        // Adding the period before the second remainder brings negatives into range: -1 with
        // period 8 gives 7. A zero period goes on to fmod, since an integer remainder by zero is
        // undefined.
        if (double (ia) == a && double (in) == n && in != 0)
            return double (((ia % in) + in) % in);
    }
    return std::fmod (std::fmod (a, n) + n, n);
}

// floor (x), through an integer conversion where that is exact (and not at zero, whose sign
// floor keeps).
double floorOf (double x)
{
    // The negated test also sends NaN to std::floor, because converting NaN to an integer is
    // undefined.
    if (! (std::fabs (x) < 4503599627370496.0) || x == 0) // 2^52
        return std::floor (x);
    // The cast truncates towards zero, so a negative fraction needs one more step down: -1.5 gives
    // -1, then -2.
    const double t = double (std::int64_t (x));
    return t > x ? t - 1 : t;
}

// Cubic ease with zero slope at 0 and 1, so neighbouring noise cells join without a crease.
double ease (double s) { return (3.0 - 2.0 * s) * (s * s); }

// The scenes share one integer hash (the walker world's), so their maps draw from the same words.
std::uint32_t mixWord (std::uint32_t x) { return marnock::WalkerWorld::ih (x); }

// Mixes y with the salt first and then folds in x, so the two coordinates play different parts and
// (x, y) does not simply mirror (y, x).
double cellHash (double x, double y, double salt)
{
    const std::uint32_t a = u32 (x) * 0x9E3779B1u;
    const std::uint32_t b = u32 (y) * 0x85EBCA77u;
    const std::uint32_t h = mixWord (a ^ mixWord (b ^ u32 (salt)));
    // The single-precision rounding is part of the value: hashes near 2^32 give exactly 1.
    return double (f32 (double (h) * twoM32));
}

// Value noise over a lattice whose corner values come from `corner` (x, y).
template <typename Corner>
double valueNoiseOver (double u, double v, double px, double py, const Corner& corner)
{
    // fx and fy stay unwrapped for the fractions below, while their wrapped copies choose the
    // corners. With px = 4 and u = 255/256, fx is 3, so the right-hand corner is column 0 and the
    // noise tiles.
    const double fx = floorOf (u * px), fy = floorOf (v * py);
    const double x0 = pmod (fx, px), x1 = pmod (fx + 1, px);
    const double y0 = pmod (fy, py), y1 = pmod (fy + 1, py);
    const double c00 = corner (x0, y0), c10 = corner (x1, y0);
    const double c01 = corner (x0, y1), c11 = corner (x1, y1);
    const double sx = ease (u * px - fx), sy = ease (v * py - fy);
    const double bottom = c00 + sx * (c10 - c00);
    const double top = c01 + sx * (c11 - c01);
    return bottom + sy * (top - bottom);
}

// One square lattice's corner hashes, made once: the noise map reads each corner many times.
class Lattice
{
public:
    Lattice (int period, double seed) : n (period), values (std::size_t (period * period))
    {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                values[std::size_t (y * n + x)] = cellHash (x, y, seed);
    }

    double noise (double u, double v) const
    {
        return valueNoiseOver (u, v, n, n, [this] (double x, double y) { return values[std::size_t (y) * std::size_t (n) + std::size_t (x)]; });
    }

private:
    int n;
    std::vector<double> values;
};
} // namespace

namespace world
{
Field diamondSquare (std::uint32_t seed, double roughness) { return DiamondSquare (seed, roughness).take(); }

// Stretches the field to run from 0 to about 1. It needs at least two different values, as a flat
// field would divide by zero.
void normalise (Field& f)
{
    const auto [lo, hi] = std::minmax_element (f.begin(), f.end());
    // Copied first, because lo and hi point into the field that the loop overwrites.
    const float low = *lo;
    const float inv = 1.0f / (*hi - low);
    for (float& v : f)
        v = (v - low) * inv;
}

Field baseLayer (std::uint32_t seed, int passes, double roughness)
{
    Field g = diamondSquare (seed, roughness);
    Field n (g.size());
    // At least one smoothing pass runs, even for passes = 0. Each pass reads g and writes n, so it
    // sees none of its own output.
    for (int pass = 0; pass < std::max (passes, 1); ++pass)
    {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                const double c = g[std::size_t (y * N + x)];
                const double p = g[std::size_t (wrap (y - 2) * N + wrap (x + 3))];
                const double q = g[std::size_t (wrap (y + 4) * N + wrap (x - 2))];
                n[std::size_t (y * N + x)] = f32 (double (f32 (c * 0.5 + p * 0.25)) + q * 0.25);
            }
        std::swap (g, n);
    }
    normalise (g);
    return g;
}

double valueNoise (double u, double v, double px, double py, double seed)
{
    return valueNoiseOver (u, v, px, py, [seed] (double x, double y) { return cellHash (x, y, seed); });
}
} // namespace world

std::uint32_t QuenWorld::ih (std::uint32_t x) { return mixWord (x); }

double QuenWorld::hcell (double x, double y, double salt) { return cellHash (x, y, salt); }

double QuenWorld::hs (double i, double salt) { return hcell (i, salt, 0); }

double QuenWorld::toHalf (double v)
{
    constexpr double smallestNormal = 6.103515625e-05; // 2^-14
    if (std::fabs (v) < smallestNormal)
        return Js::round (v * 16777216.0) * 0x1p-24; // the subnormal step
    int e = 0;
    std::frexp (v, &e);
    // frexp puts the magnitude in [2^(e-1), 2^e), so this step leaves 11 significant bits. For v =
    // 1, e is 1 and the step is 2^-10.
    const double step = std::ldexp (1.0, e - 11);
    const double r = Js::round (v / step) * step;
    if (std::isnan (r))
        return r;
    return std::clamp (r, -65504.0, 65504.0); // no infinity: the largest finite half
}

std::vector<float> QuenWorld::makeBase()
{
    const Field layers[4] = { baseLayer (7101, 2, 0.5), baseLayer (7202, 2, 0.54),
                              baseLayer (7303, 1, 0.66), baseLayer (7404, 1, 0.52) };
    std::vector<float> map (std::size_t (N * N * 4));
    for (std::size_t i = 0; i < std::size_t (N * N); ++i)
        for (std::size_t c = 0; c < 4; ++c)
            map[i * 4 + c] = float (toHalf (layers[c][i]));
    return map;
}

std::vector<std::uint8_t> QuenWorld::makeDetail()
{
    Field a = diamondSquare (5505, 0.62), b = diamondSquare (5606, 0.55);
    normalise (a);
    normalise (b);
    const auto A = [&] (int x, int y) { return double (a[std::size_t (wrap (y) * N + wrap (x))]); };
    std::vector<std::uint8_t> map (std::size_t (N * N * 4));
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            // Central difference of field a, offset so that flat ground gives 128. A height change
            // of 0.1 gives 50.8 and is stored as 178; a rise of 0.25 or more hits the clamp and
            // gives 255.
            const double dx = std::clamp ((A (x + 1, y) - A (x - 1, y)) * 4 * 127, -127.0, 127.0);
            const double dy = std::clamp ((A (x, y + 1) - A (x, y - 1)) * 4 * 127, -127.0, 127.0);
            std::uint8_t* t = &map[std::size_t (y * N + x) * 4];
            t[0] = byteOf (std::trunc (dx + 128));
            t[1] = byteOf (std::trunc (dy + 128));
            t[2] = byteOf (std::trunc (A (x, y) * 255));
            t[3] = byteOf (std::trunc (double (b[std::size_t (y * N + x)]) * 255));
        }
    return map;
}

std::vector<std::uint8_t> QuenWorld::makeNoise()
{
    // Octaves of a channel step their seeds by 7919.
    const Lattice r[5] = { { 4, 1101 }, { 8, 9020 }, { 16, 16939 }, { 32, 24858 }, { 64, 32777 } };
    const Lattice g[4] = { { 8, 1202 }, { 16, 9121 }, { 32, 17040 }, { 64, 24959 } };
    const Lattice b[2] = { { 16, 1303 }, { 32, 9222 } };
    const Lattice a (64, 1404);
    Field fields[4];
    for (Field& f : fields)
        f.resize (std::size_t (N * N));
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            // u and v stay below 1, so each lattice spans the map exactly once; period 4 makes
            // cells 64 texels wide.
            const double u = x / 256.0, v = y / 256.0;
            double sr = 0;
            sr += r[0].noise (u, v);
            sr += 0.5 * r[1].noise (u, v);
            sr += 0.25 * r[2].noise (u, v);
            sr += 0.125 * r[3].noise (u, v);
            sr += 0.0625 * r[4].noise (u, v);
            double sg = 0;
            sg += g[0].noise (u, v);
            sg += 0.5 * g[1].noise (u, v);
            sg += 0.25 * g[2].noise (u, v);
            sg += 0.125 * g[3].noise (u, v);
            double sb = 0;
            sb += b[0].noise (u, v);
            sb += 0.35 * b[1].noise (u, v);
            const std::size_t i = std::size_t (y * N + x);
            // Each divisor is the sum of its octave weights, here 1 + 0.5 + 0.25 + 0.125 + 0.0625
            // = 1.9375.
            fields[0][i] = f32 (sr / 1.9375);
            fields[1][i] = f32 (sg / 1.875);
            fields[2][i] = f32 (sb / 1.35);
            fields[3][i] = f32 (a.noise (u, v));
        }
    std::vector<std::uint8_t> map (std::size_t (N * N * 4));
    for (std::size_t c = 0; c < 4; ++c)
    {
        // The averaged noise need not fill 0..1, so each channel is stretched before it becomes
        // bytes.
        normalise (fields[c]);
        for (std::size_t i = 0; i < std::size_t (N * N); ++i)
            map[i * 4 + c] = byteOf (std::trunc (double (fields[c][i]) * 255));
    }
    return map;
}

// Nothing is blended here: each texel and channel has its own hash, with salts 7 to 10 keeping the
// four channels apart. A hash of exactly 1 gives 255.
std::vector<std::uint8_t> QuenWorld::makeCells()
{
    std::vector<std::uint8_t> map (std::size_t (N * N * 4));
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            for (int k = 0; k < 4; ++k)
                map[std::size_t (y * N + x) * 4 + std::size_t (k)] = byteOf (std::trunc (255 * cellHash (x, y, 7 + k)));
    return map;
}
} // namespace veldra::quen
