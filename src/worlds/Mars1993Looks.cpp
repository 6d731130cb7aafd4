// The parts of the software landscape that differ by look: the palettes of the ice, Titan,
// walker and underwater looks, the two mountain ranges over the horizon (Mars, walker,
// underwater), Jupiter over the ice and Saturn over Titan. These use the platform's ordinary
// floating-point functions; every value that becomes a pixel position or a palette index is
// clamped to its range first, so no aspect or scale can make the conversion undefined.
#include "worlds/Mars1993.h"
#include "worlds/LandscapeKernels.h"
#include "worlds/Mars1993Colour.h"

#include <algorithm>
#include <cmath>

namespace veldra::corlen
{
namespace
{
using mars1993::component;
using mars1993::opaque;
struct Rgb
{
    float r, g, b;
};



std::uint32_t packed (Rgb c) noexcept { return opaque (component (c.r), component (c.g), component (c.b)); }

// From a to b by t, per component (single precision).
Rgb mix (Rgb a, Rgb b, float t) noexcept
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

float smooth (float x) noexcept
{
    const float c = std::clamp (x, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

double smooth (double x) noexcept
{
    const double c = std::clamp (x, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

constexpr int dither[4][4] = { { 0, 8, 2, 10 }, { 12, 4, 14, 6 }, { 3, 11, 1, 9 }, { 15, 7, 13, 5 } };

double threshold (int row, int column) noexcept { return (dither[row & 3][column & 3] + 0.5) / 16.0; }

// A value as an integer in lo … hi; NaN gives lo.
int clampToInt (double v, int lo, int hi) noexcept
{
    if (! (v > lo))
        return lo;
    if (v >= hi)
        return hi;
    return (int) v;
}

double frac (double v) noexcept { return v - std::trunc (v); }

// The low-level regions every look but Mars shares in shape: 0 … 63 by the smooth step from
// entry 18 to 40, 64 … 95 by i / 31.
void setLand (std::array<std::uint32_t, 256>& p, Rgb from, Rgb to)
{
    for (int i = 0; i < 64; ++i)
        p[(std::size_t) i] = packed (mix (from, to, smooth ((float) (i - 18) / 22.0f)));
}

void setRamp (std::array<std::uint32_t, 256>& p, int first, int count, Rgb from, Rgb to)
{
    for (int i = 0; i < count; ++i)
        p[(std::size_t) (first + i)] = packed (mix (from, to, (float) i / (float) (count - 1)));
}

// 64 entries from 98: i ≤ 31 from a to b by i / 32, then from b to c by (i − 32) / 31.
void setTwoPartRamp (std::array<std::uint32_t, 256>& p, Rgb a, Rgb b, Rgb c)
{
    for (int i = 0; i < 64; ++i)
        p[(std::size_t) (98 + i)] = packed (i <= 31 ? mix (a, b, (float) i / 32.0f) : mix (b, c, (float) (i - 32) / 31.0f));
}

// One profile of the ranges: midpoint displacement over 1024 wrapping values, then normalised
// and shaped so that only the part above `floor` of the span (the rest being `span`) rises, to
// at most `top`.
void rangeProfile (std::array<float, 1024>& v, std::uint32_t& s, float amplitude, float decay, float floor, float span, float top)
{
    v.fill (0.0f);
    for (int level = 0; level < 10; ++level)
    {
        const int h = 512 >> level;
        for (int j = h; j < 1024; j += 2 * h)
        {
            s = Mars1993::next (s);
            const float r = (float) s / 53125.0f - 0.5f;
            v[(std::size_t) j] = (v[(std::size_t) (j - h)] + v[(std::size_t) ((j + h) % 1024)]) * 0.5f + r * amplitude;
        }
        amplitude *= decay;
    }
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    const float low = *lo, d = std::max (*hi - low, 0.000001f);
    for (auto& x : v)
    {
        const float n = (x - low) / d;
        x = n > floor ? std::pow ((n - floor) / span, 1.3f) * top : 0.0f;
    }
}

// A profile sampled between its entries (double precision), clamped at both ends. The callers'
// positions lie within −24 … 1047.
double sampleProfile (const std::array<float, 1024>& p, double x) noexcept
{
    const double kd = std::trunc (x);
    const int k = (int) kd;
    const double f = x - kd;
    const int left = std::clamp (k, 0, 1023);
    const int right = k < -1 ? 0 : std::min (k, 1022) + 1;
    return p[(std::size_t) right] * f + p[(std::size_t) left] * (1.0 - f);
}
} // namespace

void Mars1993::makeIcePalette()
{
    const Rgb deep { 0.15f, 0.23f, 0.40f }, pale { 0.70f, 0.77f, 0.87f }, white { 1.0f, 1.0f, 1.0f };
    for (int i = 0; i < 32; ++i)
        palette[(std::size_t) i] = packed (mix (deep, pale, (float) i / 32.0f));
    for (int i = 32; i < 64; ++i)
        palette[(std::size_t) i] = packed (mix (pale, white, (float) (i - 32) / 31.0f));
    for (int i = 64; i < 96; ++i)
        palette[(std::size_t) i] = 0xFF000000u;
    palette[97] = opaque (150, 171, 204);

    const float pi = 3.14159265358979f;
    for (int b = 0; b < 24; ++b)
    {
        const float m = ((b + 0.5f) / 24.0f - 0.5f) * pi, t = m + 0.12f;
        const float o = 0.5f + 0.5f * std::sin (14.0f * m + 0.6f);
        const float base = 0.7f * smooth ((o - 0.2f) / 0.6f) + 0.3f * (0.5f + 0.5f * std::sin (31.0f * m + 1.7f));
        const float v = base + (0.85f - base) * smooth ((0.08f - std::abs (m)) / 0.08f);
        Rgb c { 0.56f + 0.39f * v, 0.36f + 0.54f * v, 0.24f + 0.56f * v };
        c = mix (c, { 0.74f, 0.62f, 0.50f }, 0.5f * smooth ((std::abs (t) - 0.35f) / 0.1f) * (1.0f - smooth ((std::abs (t) - 0.45f) / 0.15f)));
        c = mix (c, { 0.78f, 0.70f, 0.58f }, smooth ((std::abs (m) - 0.9f) / 0.4f));
        c = mix (c, { 0.62f, 0.60f, 0.68f }, smooth ((std::abs (m) - 1.15f) / 0.3f));
        for (int k = 0; k < 6; ++k)
        {
            const float f = 0.045f + 0.25f * (float) k;
            palette[(std::size_t) (98 + 6 * b + k)] = packed ({ c.r * f, c.g * f, c.b * f });
        }
    }
    for (int k = 0; k < 6; ++k)
    {
        const float f = 0.045f + 0.25f * (float) k;
        palette[(std::size_t) (242 + k)] = packed ({ 0.8f * f, 0.48f * f, 0.36f * f });
    }
}

void Mars1993::makeTitanPalette()
{
    setLand (palette, { 0.279375f, 0.18625f, 0.0978125f }, { 0.60f, 0.50f, 0.52f });
    setRamp (palette, 64, 32, { 0.40f, 0.25f, 0.12f }, { 0.81f, 0.54f, 0.25f });
    palette[97] = opaque (166, 140, 179);
    setTwoPartRamp (palette, { 0.12f, 0.08f, 0.05f }, { 0.42f, 0.28f, 0.14f }, { 0.60f, 0.42f, 0.23f });
    for (int i = 0; i < 32; ++i)   // the land ramp, 193 darkest
        palette[(std::size_t) (193 - i)] = packed (mix ({ 0.12f, 0.08f, 0.07f }, { 0.50f, 0.35f, 0.20f }, (float) i / 31.0f));

    const float haze[3] = { std::pow (0.605f, 2.2f), std::pow (0.395f, 2.2f), std::pow (0.185f, 2.2f) };
    for (int b = 0; b < 12; ++b)
    {
        const float c = 2.0f * (b + 0.5f) / 12.0f - 1.0f;
        const float d = std::clamp (0.5f + 0.17f * std::sin (8.5f * c + 0.7f) + 0.08f * std::sin (21.0f * c + 2.0f), 0.0f, 1.0f);
        const float p = smooth ((std::abs (c) - 0.75f) / 0.2f);
        const float e = 0.66f + 0.16f * d, g = 0.56f + 0.18f * d, q = 0.40f + 0.16f * d;
        const float channel[3] = { e + (0.55f - e) * p, 0.85f * (g + (0.56f - g) * p), 0.65f * (q + (0.62f - q) * p) };
        for (int k = 0; k < 4; ++k)
        {
            const float f = 0.044f + (float) k * 0.956f / 3.0f;
            int out[3];
            for (int n = 0; n < 3; ++n)
            {
                const float x = f * channel[n], h = haze[n];
                const float y = h + 0.42f * ((x + 0.2f * (h - x)) - h);
                out[n] = component (std::pow (std::max (y, 0.0f), 1.0f / 2.2f));
            }
            palette[(std::size_t) (194 + 4 * b + k)] = opaque (out[0], out[1], out[2]);
        }
    }
    palette[242] = opaque (163, 119, 75);
    palette[243] = opaque (166, 122, 79);
    palette[244] = opaque (168, 125, 82);
}

void Mars1993::makeWalkerPalette()
{
    setLand (palette, { 0.12774193f, 0.20064515f, 0.20548385f }, { 0.30f, 0.12f, 0.16f });
    setRamp (palette, 64, 32, { 0.10f, 0.05f, 0.20f }, { 0.42f, 0.14f, 0.14f });
    palette[97] = opaque (77, 31, 41);
    setTwoPartRamp (palette, { 0.04f, 0.02f, 0.06f }, { 0.12f, 0.10f, 0.13f }, { 0.16f, 0.62f, 0.52f });
    setRamp (palette, 162, 32, { 0.03f, 0.02f, 0.05f }, { 0.14f, 0.08f, 0.16f });
    setRamp (palette, 194, 32, { 0.16f, 0.07f, 0.14f }, { 0.26f, 0.11f, 0.16f });
}

void Mars1993::makeUnderwaterPalette()
{
    setLand (palette, { 0.4780645f, 0.3941936f, 0.5741935f }, { 0.06f, 0.40f, 0.44f });
    setRamp (palette, 64, 32, { 0.30f, 0.62f, 0.62f }, { 0.06f, 0.36f, 0.40f });
    palette[97] = opaque (15, 102, 112);
    setTwoPartRamp (palette, { 0.10f, 0.07f, 0.16f }, { 0.42f, 0.34f, 0.52f }, { 0.72f, 0.62f, 0.80f });
    setRamp (palette, 162, 32, { 0.03f, 0.08f, 0.10f }, { 0.10f, 0.20f, 0.24f });
    setRamp (palette, 194, 32, { 0.05f, 0.26f, 0.30f }, { 0.08f, 0.33f, 0.37f });
}

void Mars1993::makeRanges (std::uint32_t seed)
{
    std::uint32_t s = seed;
    rangeProfile (nearProfile, s, 1.0f, 0.5f, 0.36f, 0.64f, 0.4f);
    rangeProfile (farProfile, s, 1.0f, 0.52f, 0.32f, 0.68f, 0.12f);
}

// The texture coordinates are X = nearest(0.6u + 0.8w + 97p), Y = nearest(0.8u − 0.6w + 61p)
// with u from the column and w from the row: the row terms of both passes are taken once per
// row, each sum is rounded in the same order as written out per pixel.
void Mars1993::prepareRanges()
{
    const int limit = std::min (horizon + groundLimitRows, rows);
    for (int pass = 0; pass < 2; ++pass)
    {
        const double phi = pass == 0 ? 1.4 : 0.9;
        double* termX = rowTermX.data() + (std::size_t) pass * (std::size_t) rows;
        double* termY = rowTermY.data() + (std::size_t) pass * (std::size_t) rows;
        for (int y = 0; y < limit; ++y)
        {
            const double w = ((skyRows - y) / scale) * phi;
            termX[y] = 0.8 * w;
            termY[y] = 0.6 * w;
        }
    }
}

void Mars1993::drawRanges()
{
    if (width == 0)
        return;
    prepareRanges();
    acrossStrips (width, [this] (int first, int end) {
        rangeColumns (0, first, end);
        rangeColumns (1, first, end);
    });
}

// The first row a range profile draws in a column at profile position x, or `limit` when it
// leaves the column alone.
int Mars1993::rangeTop (const std::array<float, 1024>& profile, double x, int limit) const
{
    const double g = sampleProfile (profile, x) * rows;
    if (! (g >= 0.5))
        return limit;
    return std::min (std::max (clampToInt (std::round (skyRows - g), -1, rows), 0), limit);
}

// The columns [first, end) of one pass of the ranges (rowTermX/Y hold the row terms from
// row pass · rows).
// The near pass overdraws the far one from its own top down to the same stop, so the far pass
// stops at the near range's top.
void Mars1993::rangeColumns (int pass, int first, int end)
{
    const int W = width;
    const int limit = std::min (horizon + groundLimitRows, rows);
    const auto& profile = pass == 0 ? farProfile : nearProfile;
    const double phi = pass == 0 ? 1.4 : 0.9;
    const int base = pass == 0 ? 194 : 162;
    for (int c = first; c < end; ++c)
    {
        const double x = c * 1023.0 / std::max (W - 1, 1);
        const int top = rangeTop (profile, x, limit);
        int stop = std::min (limit, rangeClip[(std::size_t) c]);
        if (pass == 0)
            stop = std::min (stop, rangeTop (nearProfile, x, limit));
        if (top >= stop)
            continue;
        const double slope = (sampleProfile (profile, x + 24.0) - sampleProfile (profile, x - 24.0)) * rows / (48.0 * W / 1023.0);
        const int light = (int) std::llround (13.0 * std::clamp (slope, -1.0, 1.0)) - 16;
        const double u = (c / scale) * phi;
        const double ux = 0.6 * u, uy = 0.8 * u, px = 97.0 * pass, py = 61.0 * pass;
        const std::size_t terms = (std::size_t) pass * (std::size_t) rows;
        const landscape::RangeColumn column { rowTermX.data() + terms, rowTermY.data() + terms, ux, uy, px, py, light, base };
        landscape::rangeColumn (frame.data() + (std::size_t) c, (std::size_t) W, top, stop, column, shade.data());
    }
}

void Mars1993::drawJupiter()
{
    const int W = width;
    if (W == 0 || skyRows <= 0)
        return;
    const double cx = 0.7063 * W, cy = horizon - 0.152 * rows, rho = 0.343 * rows, rhoX = rho * horizontalScale;
    const int firstRow = std::max (clampToInt (std::floor (cy - rho), -1, rows), 0);
    const int lastRow = std::min (skyRows - 1, clampToInt (std::ceil (cy + rho), -1, rows));
    for (int i = firstRow; i <= lastRow; ++i)
    {
        const double l = (cy - i) / rho;
        const double half = std::sqrt (std::max (1.0 - l * l, 0.0)) * rhoX;
        const int firstColumn = std::max (clampToInt (std::ceil (cx - half), -1, W), 0);
        const int lastColumn = std::min (W - 1, clampToInt (std::floor (cx + half), -1, W));
        if (firstColumn > lastColumn)
            continue;
        const double lat = std::asin (std::clamp (l, -1.0, 1.0));
        const int band = std::clamp (clampToInt ((lat / 3.14159265358979 + 0.5) * 24.0, -1, 24), 0, 23);
        const int base = 98 + 6 * band;
        const double spotLatitude = (lat - 0.36) * (lat - 0.36) / (0.085 * 0.085);
        for (int j = firstColumn; j <= lastColumn; ++j)
        {
            const double x = (j - cx) / rhoX;
            const double z = std::sqrt (std::max (1.0 - x * x - l * l, 0.0));
            const double D = 0.551357058 * x + 0.329893524 * l + 0.766273879 * z;
            const double L = (0.55 + 0.45 * z) * (0.9 + 0.1 * std::max (D, 0.0)) * smooth ((D + 0.06) / 0.4);
            const double v = 5.0 * std::clamp (L, 0.0, 1.0);
            const int level = std::min (clampToInt (v, 0, 5) + (frac (v) > threshold (i, j) ? 1 : 0), 5);
            const double lon = std::asin (std::clamp (x / std::max (std::cos (lat), 0.000001), -1.0, 1.0));
            const bool spot = (lon - 0.35) * (lon - 0.35) / (0.21 * 0.21) + spotLatitude < 0.8;
            frame[(std::size_t) i * (std::size_t) W + (std::size_t) j] = (std::uint8_t) ((spot ? 242 : base) + level);
        }
    }
}

void Mars1993::drawSaturn()
{
    const int W = width;
    if (W == 0 || skyRows <= 0)
        return;
    const double cx = 0.39328 * W, cy = horizon - 0.15346 * rows, rho = 0.06951 * rows, rhoX = rho * horizontalScale;
    const double o = 1.0 / rho + 0.07;
    const int firstRow = std::max (clampToInt (std::floor (cy - 1.1 * rho), -1, rows), 0);
    const int lastRow = std::min (skyRows - 1, clampToInt (std::ceil (cy + 1.1 * rho), -1, rows));
    const int firstColumn = std::max (clampToInt (std::floor (cx - 2.35 * rhoX), -1, W), 0);
    const int lastColumn = std::min (W - 1, clampToInt (std::ceil (cx + 2.35 * rhoX), -1, W));
    const double cosT = std::cos (13.0 * 3.14159265358979 / 180.0), sinT = std::sin (13.0 * 3.14159265358979 / 180.0);
    for (int i = firstRow; i <= lastRow; ++i)
        for (int j = firstColumn; j <= lastColumn; ++j)
        {
            const double v = (cy - i) / rho, u = (j - cx) / rhoX;
            const double a = u * cosT - v * sinT, w = u * sinT + v * cosT;
            const double B = std::hypot (a, w / 0.075);
            const double ring = smooth ((B - 1.22) / (1.30 - 1.22)) * (1.0 - smooth ((B - 2.18) / (2.27 - 2.18)))
                              * (1.0 - 0.8 * smooth ((B - 1.90) / (1.93 - 1.90)) * (1.0 - smooth ((B - 1.99) / (2.02 - 1.99))));
            const int ringColour = 242 + std::clamp (clampToInt ((0.15 * std::sin (31.0 * B) + 0.15) / 0.3 * 3.0, -1, 3), 0, 2);
            const double K = w / 0.9, L = std::hypot (a, K);
            const double cover = 1.0 - smooth ((L - (1.0 - o)) / (2.0 * o));
            const double theta1 = threshold (i, j);
            const double theta2 = (dither[(i & 3) ^ 2][(j & 3) ^ 2] + 0.5) / 16.0;
            auto& px = frame[(std::size_t) i * (std::size_t) W + (std::size_t) j];
            if (w > 0.0 && ring > theta1)
                px = (std::uint8_t) ringColour;
            if (cover > theta1)
            {
                const double z = std::sqrt (std::max (1.0 - L * L, 0.0));
                const double lit = smooth ((0.751768737 * z + 0.555928178 * a + 0.354665514 * K + 0.15) / 0.6);
                const double P = (0.55 + 0.45 * z) * (0.08 + 0.92 * lit);
                const double shadow = std::exp (-((w + 0.16) / 0.05) * ((w + 0.16) / 0.05));
                const double shadeValue = (P * (1.0 - 0.6 * lit * shadow) - 0.044) / 0.956;
                const double q = 3.0 * std::clamp (shadeValue, 0.0, 1.0);
                const int level = std::min (clampToInt (q, 0, 3) + (frac (q) > theta2 ? 1 : 0), 3);
                const int band = std::clamp (clampToInt ((K + 1.0) * 0.5 * 12.0, -1, 12), 0, 11);
                px = (std::uint8_t) (194 + 4 * band + level);
            }
            if (w <= 0.0 && ring > theta1)
                px = (std::uint8_t) ringColour;
        }
}
} // namespace veldra::corlen
