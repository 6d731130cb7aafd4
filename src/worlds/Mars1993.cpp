#include "worlds/Mars1993.h"
#include "worlds/LandscapeKernels.h"
#include "worlds/Mars1993Colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace veldra::corlen
{
namespace
{
using mars1993::component;
using mars1993::opaque;
using Map = std::array<std::uint8_t, 65536>;

constexpr std::uint8_t unset = 255;

std::uint8_t& at (Map& m, int x, int y) noexcept { return m[(std::size_t) (((y & 255) << 8) | (x & 255))]; }

// Halves away from zero, as an integer.
std::int64_t nearest (double v) noexcept { return std::llround (v); }


} // namespace

void Mars1993::displace (Map& map, int x0, int y0, int size, std::uint32_t& s)
{
    const int d = size / 2;
    // D(d): the low byte, as a signed 8-bit number, of (d · (s + 2070590)) >> 13 in 32-bit
    // wrapping arithmetic, the generator advancing before each use.
    auto offset = [&s, d]() {
        s = next (s);
        const std::uint32_t v = ((std::uint32_t) d * (s + 2070590u)) >> 13;
        return (int) (std::int8_t) (std::uint8_t) (v & 0xFFu);
    };
    auto clampCell = [] (int v) { return (std::uint8_t) std::clamp (v, 0, 254); };
    const int x1 = x0 + size, y1 = y0 + size;
    const int c00 = at (map, x0, y0), c10 = at (map, x1, y0), c11 = at (map, x1, y1), c01 = at (map, x0, y1);

    if (auto& top = at (map, x0 + d, y0); top == unset)
        top = clampCell (((c00 + c10) >> 1) + offset());
    if (auto& right = at (map, x1, y0 + d); right == unset)
        right = clampCell (((c10 + c11) >> 1) + offset());
    if (auto& bottom = at (map, x0 + d, y1); bottom == unset)
        bottom = clampCell (((c11 + c01) >> 1) + offset());
    if (auto& left = at (map, x0, y0 + d); left == unset)
        left = clampCell (((c00 + c01) >> 1) + offset());
    at (map, x0 + d, y0 + d) = clampCell (((c00 + c10 + c11 + c01) >> 2) + offset());

    if (d == 1)
        return;
    displace (map, x0, y0, d, s);
    displace (map, x0 + d, y0, d, s);
    displace (map, x0 + d, y0 + d, d, s);
    displace (map, x0, y0 + d, d, s);
}

void Mars1993::makeMaps (std::uint16_t seed, std::int32_t lookWanted)
{
    // Palette.
    look = lookWanted;
    palette[96] = 0xFFFFFFFFu;
    for (int i = 97; i < 256; ++i)
        palette[(std::size_t) i] = 0xFF000000u;
    switch (look)
    {
        case ice: makeIcePalette(); break;
        case titan: makeTitanPalette(); break;
        case walker: makeWalkerPalette(); break;
        case underwater: makeUnderwaterPalette(); break;
        default: makeMarsPalette(); break;
    }
    haze = 97;

    // Cloud map. One generator runs through the cloud, height and range maps in that order, so
    // the same seed always gives the same landscape.
    std::uint32_t s = next (seed & 0x7FFFu);
    cloud.fill (unset);
    at (cloud, 0, 0) = 0;
    at (cloud, 128, 0) = 254;
    at (cloud, 0, 128) = 254;
    at (cloud, 128, 128) = 0;
    displace (cloud, 0, 0, 256, s);
    for (auto& v : cloud)
        v = (std::uint8_t) (((v >> 3) & 31) | 64);

    // Height map, the generator continuing.
    height.fill (unset);
    at (height, 0, 0) = 128;
    s = next (s);
    displace (height, 0, 0, 256, s);

    // First smoothing, in place, in index order.
    auto& H = height;
    for (int j = 0; j < 65536; ++j)
        H[(std::size_t) j] = (std::uint8_t) ((H[(std::size_t) ((j - 257) & 0xFFFF)] + H[(std::size_t) ((j + 514) & 0xFFFF)]
                                              + H[(std::size_t) ((j + 4) & 0xFFFF)] + H[(std::size_t) j])
                                             >> 2);

    // The sea, or heights compressed toward 128 and their shades.
    if (look == titan)
        makeSea();
    else
    {
        for (auto& h : H)
            h = (std::uint8_t) (128 + ((int) h - 128) / 4);
        for (int j = 0; j < 65536; ++j)
            shade[(std::size_t) j] = (std::uint8_t) (32 + std::clamp (2 * ((int) H[(std::size_t) j] - (int) H[(std::size_t) ((j + 3) & 0xFFFF)]), -32, 31));
    }

    // Mountain ranges.
    if (hasGroundRamp())
        makeRanges (s ^ 0x5A5Au);

    // Second smoothing (after the shades were taken).
    for (int j = 0; j < 65536; ++j)
        H[(std::size_t) j] = (std::uint8_t) ((H[(std::size_t) ((j + 257) & 0xFFFF)] + H[(std::size_t) ((j + 256) & 0xFFFF)]
                                              + H[(std::size_t) ((j + 1) & 0xFFFF)] + H[(std::size_t) j])
                                             >> 2);
}

void Mars1993::makeSea()
{
    // The level: counting down from the top height, the first at which more than 4096 cells
    // lie above it.
    std::array<int, 256> count {};
    for (auto h : height)
        ++count[h];
    int level = 254, above = 0;
    for (; level > 0; --level)
    {
        above += count[(std::size_t) level + 1];
        if (above > 4096)
            break;
    }
    const Map h = height;
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const int j = (y << 8) | x;
            const int v = h[(std::size_t) j];
            if (v > level)
            {
                height[(std::size_t) j] = (std::uint8_t) (128 + (v - level) / 2);
                shade[(std::size_t) j] = (std::uint8_t) (16 + std::clamp (v - (int) h[(std::size_t) ((y << 8) | ((x + 3) & 255))], -16, 15));
            }
            else
            {
                const int swell = (int) nearest (11.0 * std::sin ((37.0 * y + 3.0 * x) * twoPi / 256.0)
                                                 + 5.0 * std::sin ((61.0 * y - 11.0 * x) * twoPi / 256.0));
                height[(std::size_t) j] = 128;
                shade[(std::size_t) j] = (std::uint8_t) (96 + std::clamp (v + swell - (int) h[(std::size_t) ((((y + 2) & 255) << 8) | x)], -31, 31));
            }
        }
}

void Mars1993::setRows (std::int32_t wantedRows, double viewAspect)
{
    rows = std::clamp (wantedRows & ~1, 2, maxRows);
    width = (std::int32_t) nearest (5.3451 * rows / 2.0) * 2;
    aspect = viewAspect;
    horizontalScale = aspect > 0.0 ? ((double) width / (double) rows) / aspect : 1.0;
    scale = rows / 200.0;
    horizon = rows / 2;
    skyRows = horizon - (std::int32_t) std::max<std::int64_t> (nearest (scale), 1);
    groundLimitRows = (std::int32_t) std::min<std::int64_t> (nearest (40.0 * scale), rows - horizon);
    frame.assign ((std::size_t) width * (std::size_t) rows, 0);
    line.assign ((std::size_t) width, 0);
    colour.assign ((std::size_t) width, 0);
    rangeClip.assign ((std::size_t) width, rows);
    rowTermX.assign (2 * (std::size_t) rows, 0.0);
    rowTermY.assign (2 * (std::size_t) rows, 0.0);
    skyStart.assign ((std::size_t) rows, 0);
    skyStep.assign ((std::size_t) rows, 0);
    skyTables.assign ((std::size_t) rows * 256, 0);
    rowFill.assign ((std::size_t) rows, 0);
    cells.assign (65536, 0);
    bandTables.assign (60 * 256 + 4, 0);
    if (stripCount != strips())
        workers = stripCount > 1 ? std::make_unique<StripWorkers> (stripCount) : nullptr;
}

int Mars1993::defaultStrips() { return (int) std::clamp (std::thread::hardware_concurrency(), 1u, 4u); }


std::uint16_t Mars1993::altitudeAt (std::uint16_t x, std::uint16_t y) const
{
    const int cx = (x >> 4) & 255, cy = (y >> 4) & 255, fx = x & 15, fy = y & 15;
    auto H = [this] (int cellX, int cellY) { return (int) height[(std::size_t) (((cellY & 255) << 8) | (cellX & 255))]; };
    const int a = 16 * H (cx, cy) + (H (cx + 1, cy) - H (cx, cy)) * fx;
    const int b = 16 * H (cx, cy + 1) + (H (cx + 1, cy + 1) - H (cx, cy + 1)) * fx;
    const int v = (16 * a + (b - a) * fy) & 0xFFFF;
    return (std::uint16_t) (v < 59135 ? v + 6400 : 65535);
}

// Every pass works in strips of columns, each pixel as it would be alone. Where no planet is
// drawn between the sky and the ground, one strip takes its columns through the sky, the ranges
// and the ground in turn, so the threads meet once a frame and every column's bytes stay with
// one thread.
void Mars1993::render (std::uint16_t x, std::uint16_t y)
{
    if (width == 0)
        return;
    const auto alt = altitudeAt (x, y);
    prepareSky (alt, x, y);
    prepareGround (alt, x, y);
    if (look == titan || look == ice)
    {
        acrossStrips (width, [this] (int first, int end) { skyColumns (first, end); });
        if (look == titan)
            drawSaturn();
        else
            drawJupiter();
        acrossStrips (width, [this] (int first, int end) { groundColumns (first, end); });
        return;
    }
    prepareRanges();
    acrossStrips (width, [&] (int first, int end) {
        skyColumns (first, end);
        clipRangesToGround (alt, x, y, first, end);
        rangeColumns (0, first, end);
        rangeColumns (1, first, end);
        std::fill (rangeClip.begin() + first, rangeClip.begin() + end, rows);
        groundColumns (first, end);
    });
}

// The cloud ceiling. Row j sees the ceiling at a distance (16.16 map units) that grows toward
// the horizon; the row is walked across the cloud map in 16.16 fixed point from x · 512 (the
// ceiling drifts at an eighth of the ground's pace), centred on the camera as the ground's bands
// are (half the frame's width of steps to the left), and the row's distance is added to y · 512
// to pick the ceiling row it crosses. Each row's start, step and ceiling (through the row's
// gradient table) are taken once; the rows below, down to the ground gradient's end, are filled
// with one value each.
void Mars1993::prepareSky (std::uint16_t alt, std::uint16_t x, std::uint16_t y)
{
    const std::uint32_t numerator = (((0u - (std::uint32_t) alt) << 10) & 0x3ffe000u) | 0x8000000u;
    const int gradientDivisor = skyRows < 3 ? 1 : skyRows - 1;
    std::array<std::uint8_t, 256> table;
    for (int k = 0; k < 256; ++k)
        table[(std::size_t) k] = (std::uint8_t) k;
    for (int j = 0; j < skyRows; ++j)
    {
        if (hasGroundRamp())
        {
            const int l = (int) nearest (16.0 * j / gradientDivisor);
            for (int index = 64; index < 96; ++index)
                table[(std::size_t) index] = (std::uint8_t) (64 + std::clamp (l + (index - 64) / 2, 0, 31));
        }
        const double distance = std::floor ((double) numerator / ((horizon - j) / scale - 1.0));
        const auto dist = (std::int64_t) distance;
        const auto step = (std::int64_t) std::floor ((double) dist / (128.0 * scale));
        const std::uint32_t row = ((((std::uint32_t) y << 9) + (std::uint32_t) dist) >> 16) & 255u;
        skyStart[(std::size_t) j] = ((std::uint32_t) x << 9) - (std::uint32_t) step * (std::uint32_t) (width >> 1);
        skyStep[(std::size_t) j] = (std::uint32_t) step;
        const std::uint8_t* ceiling = cloud.data() + (row << 8);
        std::uint8_t* lut = skyTables.data() + (std::size_t) j * 256;
        for (int k = 0; k < 256; ++k)
            lut[k] = table[ceiling[k]];
    }
    for (int j = std::max (skyRows, 0); j < horizon; ++j)
        rowFill[(std::size_t) j] = haze;
    for (int j = 0; j < groundLimitRows; ++j)
    {
        const std::int64_t v = ((alt / 2 + 10) / ((std::int64_t) std::floor (j / scale) + 4)) >> 7;
        rowFill[(std::size_t) (horizon + j)] = (std::uint8_t) std::min<std::int64_t> (63, v);
    }
}

void Mars1993::skyColumns (int first, int end)
{
    const std::size_t w = (std::size_t) width;
    for (int j = 0; j < skyRows; ++j)
        landscape::skyRow (frame.data() + (std::size_t) j * w + (std::size_t) first, end - first,
                           skyTables.data() + (std::size_t) j * 256, skyStart[(std::size_t) j] + (std::uint32_t) first * skyStep[(std::size_t) j],
                           skyStep[(std::size_t) j]);
    for (int j = std::max (skyRows, 0); j < horizon + groundLimitRows; ++j)
        std::memset (frame.data() + (std::size_t) j * w + (std::size_t) first, rowFill[(std::size_t) j], (std::size_t) (end - first));
}

void Mars1993::drawSky (std::uint16_t alt, std::uint16_t x, std::uint16_t y)
{
    prepareSky (alt, x, y);
    acrossStrips (width, [this] (int first, int end) { skyColumns (first, end); });
}

int Mars1993::bandDepth (int band) noexcept
{
    return band <= 40 ? band : band <= 50 ? 40 + 2 * (band - 40) : 60 + 4 * (band - 50);
}

// A depth band's walk: its ground line's base row and height factor, and the walk over the
// map. The walk keeps u (the cell, 8 bits) and v (the fraction, 15 bits): each column adds step
// to u · 65536 + 2v and drops the lowest bit. As 2v is even, that is adding step with its lowest
// bit cleared, modulo 2^24, so column c sits at start + (c + 1) · advance and a strip starts
// anywhere without walking up to its first column.
landscape::GroundBand Mars1993::groundBand (int band, std::uint16_t alt, std::uint16_t x, std::uint16_t y) const
{
    const int h = bandDepth (band);
    const int fy = y & 15, cy = y >> 4;
    const int d = 16 * h + 15 - fy;
    landscape::GroundBand g;
    if (band != 1)
    {
        g.base = horizon + (std::int32_t) std::floor (scale * alt / d);
        g.k = (std::int32_t) std::floor (scale * 65536.0 / d);
    }
    const auto step = (std::int32_t) std::floor (64.0 * d / scale);
    const std::uint32_t p = (std::uint32_t) x * 4096u - (std::uint32_t) step * (std::uint32_t) (width >> 1);
    g.start = p & 0xFFFFFEu;
    g.advance = (std::uint32_t) step & ~1u;
    g.rowBase = (std::uint32_t) ((cy + h) & 255) << 8;
    return g;
}

// One depth band of the ground pass: for every column its ground line D (the frame row, −1
// above the frame) and 8.8 colour F through the row table T, handed to `column`.
template <typename Column>
void Mars1993::walkBand (int band, std::uint16_t alt, std::uint16_t x, std::uint16_t y, const std::uint8_t* T, Column&& column,
                         int c0, int c1) const
{
    const auto g = groundBand (band, alt, x, y);
    const std::int32_t base = g.base, k = g.k;
    const std::uint32_t e = g.advance, rowBase = g.rowBase;
    std::uint32_t P = (g.start + (std::uint32_t) c0 * e) & 0xFFFFFFu;
    const std::uint8_t* S = shade.data();
    const std::uint8_t* H = height.data();
    const int end = c1 < 0 ? width : c1;
    const std::int32_t lastRow = rows - 1;
    for (int c = c0; c < end; ++c)
    {
        P = (P + e) & 0xFFFFFFu;
        const std::uint32_t u = P >> 16, v = (P & 0xFFFFu) >> 1;
        const std::uint32_t a = rowBase + u, a1 = (a + 1) & 0xFFFFu;
        const int hv = 256 * H[a] + (((int) H[a1] - (int) H[a]) * (int) v >> 7);
        const std::int32_t row = base - (std::int32_t) (((std::uint32_t) hv * (std::uint32_t) k) >> 16);
        const std::int32_t D = row < 0 ? -1 : std::min (row, lastRow);
        if constexpr (std::is_invocable_v<Column, int, std::int32_t, std::int32_t>)
            column (c, D, 256 * T[S[a]] + ((int) T[S[a1]] - (int) T[S[a]]) * 2 * (int) ((P >> 9) & 127u));
        else
            column (c, D);
    }
}

void Mars1993::drawGround (std::uint16_t alt, std::uint16_t x, std::uint16_t y)
{
    prepareGround (alt, x, y);
    acrossStrips (width, [this] (int first, int end) { groundColumns (first, end); });
}

// The lines and colours start above the frame; on a vector path every band's row table
// (identity but for the entries plainsRow or seaRow sets), its walk, and the maps packed per
// cell are taken once for all strips.
void Mars1993::prepareGround (std::uint16_t alt, std::uint16_t x, std::uint16_t y)
{
    std::fill (line.begin(), line.end(), 32000);
    std::fill (colour.begin(), colour.end(), 0);
    groundAt = { alt, x, y };
    if (landscape::path() == landscape::Path::portable)
        return;
    for (int i = 60; i >= 1; --i)
    {
        std::uint8_t* T = bandTables.data() + (std::size_t) (60 - i) * 256;
        for (int k = 0; k < 256; ++k)
            T[k] = (std::uint8_t) k;
        if (hasGroundRamp())
            plainsRow (T, bandDepth (i));
        else if (look == titan)
            seaRow (T, bandDepth (i));
        auto& band = groundBands[(std::size_t) (60 - i)];
        band = groundBand (i, alt, x, y);
        band.table = T;
    }
    for (std::size_t a = 0; a < 65536; ++a)
    {
        const std::size_t a1 = (a + 1) & 0xFFFFu;
        cells[a] = (std::uint32_t) height[a] | (std::uint32_t) shade[a] << 8 | (std::uint32_t) height[a1] << 16 | (std::uint32_t) shade[a1] << 24;
    }
}

// Columns [first, end) take every band, far to near: on a vector path in blocks, the columns
// past the last whole block (or all, on the portable path) one by one.
void Mars1993::groundColumns (int first, int end)
{
    first = landscape::groundColumns (groundBands.data(), 60, first, end, cells.data(), line.data(), colour.data(), frame.data(),
                                      (std::size_t) width, rows);
    if (first == end)
        return;
    const auto [alt, x, y] = groundAt;
    // The frame's bytes may alias anything, so the fill works from copies of the pointers and
    // the row stride rather than re-reading them after every byte.
    std::int32_t* const lines = line.data();
    std::int32_t* const colours = colour.data();
    std::uint8_t* const pixels = frame.data();
    const std::size_t w = (std::size_t) width;
    std::array<std::uint8_t, 256> T;
    for (int k = 0; k < 256; ++k)
        T[(std::size_t) k] = (std::uint8_t) k;
    for (int i = 60; i >= 1; --i)
    {
        const int h = bandDepth (i);
        if (hasGroundRamp())
            plainsRow (T.data(), h);
        else if (look == titan)
            seaRow (T.data(), h);
        walkBand (i, alt, x, y, T.data(), [lines, colours, pixels, w] (int c, std::int32_t D, std::int32_t F) {
            const std::int32_t old = lines[c], oldF = colours[c];
            lines[c] = D;
            colours[c] = F;
            if (D > old)
            {
                const std::int32_t n = D - old, slope = (F - oldF) / n;
                std::uint8_t* px = pixels + (std::size_t) (old + 1) * w + (std::size_t) c;
                std::int32_t f = oldF;
                for (std::int32_t t = 0; t < n; ++t, px += w, f += slope)
                    *px = (std::uint8_t) (f >> 8);
            }
        }, first, end);
    }
}

// The ground pass overdraws every row below its farthest band's line in each column (each
// nearer band fills from the line before it down to its own, and the nearest reaches the last
// row), so the ranges need not draw below that line: rangeClip holds it per column.
void Mars1993::clipRangesToGround (std::uint16_t alt, std::uint16_t x, std::uint16_t y, int first, int end)
{
    walkBand (60, alt, x, y, nullptr, [this] (int c, std::int32_t D) { rangeClip[(std::size_t) c] = std::max (D + 1, 0); }, first, end);
}

void Mars1993::plainsRow (std::uint8_t* row, int depth)
{
    const double x = depth * 0.35 / 100.0;
    for (int k = 0; k < 64; ++k)
        row[k] = (std::uint8_t) (98 + std::clamp<std::int64_t> (nearest (k * 48.0 / 63.0 * (1.0 - x) + 63.0 * x), 0, 63));
}

void Mars1993::seaRow (std::uint8_t* row, int depth)
{
    for (int k = 0; k < 32; ++k)
        row[k] = (std::uint8_t) (193 - k);
    const double q = depth / (20.0 + depth), c = 34.0 - 20.0 * q, m = 1.0 - 0.85 * q;
    for (int shadeValue = -32; shadeValue < 32; ++shadeValue)
        row[64 + shadeValue + 32] = (std::uint8_t) (98 + std::clamp<std::int64_t> (nearest (shadeValue * m + c), 0, 63));
}

void Mars1993::makeMarsPalette()
{
    auto set = [this] (int entry, float r, float g, float b) {
        palette[(std::size_t) entry] = opaque (component (r), component (g), component (b));
    };
    for (int i = 0; i < 64; ++i)
    {
        const float t = std::clamp ((float) (i - 18) / 22.0f, 0.0f, 1.0f);
        const float s = t * t * (3.0f - 2.0f * t);
        set (i, 0.57769233f + 0.19230765f * s, 0.34410256f + 0.18589741f * s, 0.1897436f + 0.1602564f * s);
    }
    for (int i = 0; i < 32; ++i)
    {
        const float t = (float) i / 31.0f;
        set (64 + i, 0.68f + 0.13f * t, 0.48f + 0.1f * t, 0.35f + 0.05f * t);
    }
    palette[97] = opaque (196, 135, 89);
    for (int i = 0; i < 64; ++i)
    {
        if (i < 24)
        {
            const float t = (float) i / 24.0f;
            set (98 + i, 0.17f + 0.3f * t, 0.08f + 0.16f * t, 0.03f + 0.07f * t);
        }
        else
        {
            const float t = (float) (i - 24) / 39.0f;
            set (98 + i, 0.47f + 0.3f * t, 0.24f + 0.29f * t, 0.1f + 0.25f * t);
        }
    }
    for (int i = 0; i < 32; ++i)
    {
        const float t = (float) i / 31.0f;
        set (162 + i, 0.34f + 0.46f * t, 0.2f + 0.32f * t, 0.12f + 0.2f * t);
        set (194 + i, 0.62f + 0.18f * t, 0.43f + 0.17f * t, 0.3f + 0.14f * t);
    }
}

void Mars1993::expand (std::uint32_t* argb, std::int32_t stride) const
{
    acrossStrips (rows, [&] (int first, int end) {
        landscape::expandRows (frame.data(), width, first, end, palette.data(), argb, (std::size_t) stride);
    });
}
} // namespace veldra::corlen
