#pragma once
// The software landscape's hot loops, each on the widest vector path this CPU has: AVX-512
// (F, BW, DQ, VL and VBMI: byte lookups in registers), AVX2, or portable. Every path gives the
// same bytes: the loops are integer lookups and the IEEE additions, truncations and comparisons
// of the portable code, lane by lane. The environment variable QUEN_SIMD ("portable", "avx2",
// "avx512") caps the choice, so tests can run every path the machine has.
#include <cstddef>
#include <cstdint>

namespace veldra::corlen::landscape
{
enum class Path
{
    portable,
    avx2,
    avx512
};

// Chosen once per process.
Path path() noexcept;

// out[c] = lut[((p + c · step) >> 16) & 255] for c in [0, n), in 32-bit wrapping arithmetic.
void skyRow (std::uint8_t* out, int n, const std::uint8_t* lut, std::uint32_t p, std::uint32_t step) noexcept;

// Rows [first, end) of a frame of palette indices, `width` wide, into 0xAARRGGBB pixels
// `stride` apart per row.
void expandRows (const std::uint8_t* frame, int width, int first, int end, const std::uint32_t* palette, std::uint32_t* argb,
                 std::size_t stride) noexcept;

// One column of a mountain range: rows [top, stop) of the column at `out` (rows `stride` apart)
// take base + clamp (shade[Y · 256 + X] + light, 0, 31) with X = nearest (ux + termX[y] + px)
// and Y = nearest (uy - termY[y] + py) (halves away from zero, low 8 bits), each sum rounded in
// that order.
struct RangeColumn
{
    const double* termX;
    const double* termY;
    double ux, uy, px, py;
    int light, base;
};
void rangeColumn (std::uint8_t* out, std::size_t stride, int top, int stop, const RangeColumn& c, const std::uint8_t* shade) noexcept;

// One depth band of the ground pass (far to near): column c's map position is
// (start + (c + 1) · advance) mod 2^24, its cell rowBase + bits 16–23 of it, its fraction bits
// 1–15; the ground line is base − ((height · k) >> 16), the colour taken through `table`.
struct GroundBand
{
    std::uint32_t start = 0, advance = 0, rowBase = 0;
    std::int32_t base = 32000, k = 0;
    const std::uint8_t* table = nullptr;
};

// The ground pass over columns [first, end) on a vector path: every band in turn, each
// column's line and colour carried in lines/colours, each band filling from the line before it
// down to its own with the colour interpolated between theirs. cells[a] packs height[a],
// shade[a], height[a + 1] and shade[a + 1] (indices mod 65536) from the low byte up; each band's
// table has 4 readable bytes past its 256. Returns the first column not drawn (first on the
// portable path), from which the caller draws the rest its own way.
int groundColumns (const GroundBand* bands, int bandCount, int first, int end, const std::uint32_t* cells, std::int32_t* lines,
                   std::int32_t* colours, std::uint8_t* frame, std::size_t stride, int rows) noexcept;
} // namespace veldra::corlen::landscape
