/*
 * Reduces RGBA pictures to coarse grids of cells. Glass::of samples one alpha per cell and open
 * looks a point up in that grid, while PanelMask::of first gathers the lowest and highest alpha of
 * each cell and then classifies cells from their neighbourhood. Both builders round the grid up,
 * so partial cells at the right and bottom count, and return an empty mask for a null picture or
 * non-positive sizes.
 */
#include "worlds/UnderwaterWorld.h"

#include <algorithm>

namespace veldra::underwater
{
namespace
{
// Cells of a side: ceil(length / step) in unsigned arithmetic (no overflow near 2^31).
std::int32_t cellsOf (std::int32_t length, std::int32_t step)
{
    // Needs length and step above zero, which both builders check first. Length 1921 with step 8
    // gives 1928 / 8 = 241 cells, the last one pixel wide.
    return (std::int32_t) (((std::uint32_t) length + (std::uint32_t) step - 1u) / (std::uint32_t) step);
}

// A fraction of the grid as a cell index, clamped in floating point first (NaN as 0) so the
// conversion is always defined.
std::int32_t cellAt (float fraction, std::int32_t count) noexcept
{
    const float scaled = fraction * (float) count;
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on
    // cell 0.
    if (! (scaled > 0.0f))
        return 0;
    // A fraction of 1 scales to count, one past the end: with 240 cells it must answer 239.
    if (scaled >= (float) (count - 1))
        return count - 1;
    return (std::int32_t) scaled;
}
} // namespace

UnderwaterWorld::Glass UnderwaterWorld::Glass::of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::int32_t step)
{
    Glass g;
    if (rgba == nullptr || width <= 0 || height <= 0 || step <= 0)
        return g;
    g.cols = cellsOf (width, step);
    g.rows = cellsOf (height, step);
    g.cells.assign ((std::size_t) g.cols * (std::size_t) g.rows, 0);
    for (std::int32_t r = 0; r < g.rows; ++r)
        for (std::int32_t c = 0; c < g.cols; ++c)
        {
            // Rounding up never puts a sample outside the picture: for width 1921 and step 8 the
            // last column, 240, reads x = 1920.
            const std::size_t x = (std::size_t) c * (std::size_t) step, y = (std::size_t) r * (std::size_t) step;
            g.cells[(std::size_t) r * (std::size_t) g.cols + (std::size_t) c] = rgba[(y * (std::size_t) width + x) * 4 + 3];
        }
    return g;
}

bool UnderwaterWorld::Glass::open (float u, float v) const noexcept
{
    if (cells.empty())
        return true;
    const std::int32_t c = cellAt (u, cols), r = cellAt (v, rows);
    // The signed cast turns 128 … 255 negative: 127 stays 127 and is open, 128 becomes -128 and is
    // not.
    return (std::int8_t) cells[(std::size_t) r * (std::size_t) cols + (std::size_t) c] >= 0;
}

UnderwaterWorld::PanelMask UnderwaterWorld::PanelMask::of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height,
                                                           std::int32_t step, std::int32_t opaqueMarginPx, std::int32_t clearMarginPx)
{
    PanelMask m;
    if (rgba == nullptr || width <= 0 || height <= 0 || step <= 0)
        return m;
    m.step = step;
    m.width = width;
    m.height = height;
    m.cols = cellsOf (width, step);
    m.rows = cellsOf (height, step);
    const std::size_t n = (std::size_t) m.cols * (std::size_t) m.rows;
    // Each starts at the opposite extreme, so a cell's first pixel replaces both.
    std::vector<std::uint8_t> lowest (n, 255), highest (n, 0);
    for (std::int32_t y = 0; y < height; ++y)
    {
        const std::uint8_t* row = rgba + (std::size_t) y * (std::size_t) width * 4;
        const std::size_t cellRow = (std::size_t) (y / step) * (std::size_t) m.cols;
        for (std::int32_t x = 0; x < width; ++x)
        {
            const std::uint8_t a = row[(std::size_t) x * 4 + 3];
            auto& lo = lowest[cellRow + (std::size_t) (x / step)];
            auto& hi = highest[cellRow + (std::size_t) (x / step)];
            lo = std::min (lo, a);
            hi = std::max (hi, a);
        }
    }
    // Margins become whole cells, in 64 bits so the sum cannot overflow: 10 pixels at step 8 is 17
    // / 8 = 2 cells, stored as 16 pixels.
    const std::int32_t a = (std::int32_t) (((std::int64_t) opaqueMarginPx + step - 1) / step);
    const std::int32_t b = (std::int32_t) (((std::int64_t) clearMarginPx + step - 1) / step);
    m.opaqueMargin = a * step;
    m.clearMargin = b * step;
    m.cells.assign (n, 0);
    const std::int32_t R = std::max (a, b);
    for (std::int32_t r = 0; r < m.rows; ++r)
        for (std::int32_t c = 0; c < m.cols; ++c)
        {
            bool panel = true, glass = true;
            // The window is clipped to the grid, so whatever lies beyond the picture never counts
            // against a border cell.
            for (std::int32_t rr = std::max (r - R, 0); rr <= std::min (r + R, m.rows - 1); ++rr)
                for (std::int32_t cc = std::max (c - R, 0); cc <= std::min (c + R, m.cols - 1); ++cc)
                {
                    const std::int32_t dx = cc > c ? cc - c : c - cc, dy = rr > r ? rr - r : r - rr;
                    const std::size_t k = (std::size_t) rr * (std::size_t) m.cols + (std::size_t) cc;
                    // A single pixel of alpha 254 is enough to deny panel to every cell within a
                    // cells, diagonals included.
                    if (dx <= a && dy <= a && lowest[k] != 255)
                        panel = false;
                    if (dx <= b && dy <= b && highest[k] >= 2)
                        glass = false;
                }
            m.cells[(std::size_t) r * (std::size_t) m.cols + (std::size_t) c] = panel ? 1 : glass ? 2 : 0;
        }
    return m;
}
} // namespace veldra::underwater
