#pragma once
// The underwater world of a sibling product. This product takes from it only the two masks that
// reduce a dashboard picture to a coarse grid of cells: Glass (is the picture clear at a point?)
// and PanelMask (panel, glass or edge per cell, with margins). Both are plain values built once
// by `of` and only read afterwards, so any thread may read them.
#include <cstdint>
#include <vector>

namespace veldra::underwater
{
class UnderwaterWorld
{
public:
    // One alpha sample per step × step cell (its top-left pixel). Empty (no cells): no mask, and
    // every point counts as glass.
    struct Glass
    {
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        std::vector<std::uint8_t> cells;   // cols × rows, row after row from the top

        // rgba: width × height pixels of 4 bytes, tightly packed, alpha fourth; not kept.
        static Glass of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::int32_t step);
        // u, v: fractions of the picture's width and height from its top-left corner; outside
        // 0 … 1 (and NaN, taken as 0) they answer from the border cells. True where the cell's
        // alpha is below 128. Constant time, no allocation.
        bool open (float u, float v) const noexcept;
    };

    // Every cell classified: 1 panel (every cell within the opaque radius fully opaque), 2 glass
    // (not panel, and every cell within the clear radius has alpha 0 or 1), 0 edge.
    struct PanelMask
    {
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        std::int32_t step = 0;
        std::int32_t opaqueMargin = 0;   // pixels, rounded up to whole cells
        std::int32_t clearMargin = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> cells;

        static PanelMask of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::int32_t step,
                             std::int32_t opaqueMargin, std::int32_t clearMargin);
    };
};
} // namespace veldra::underwater
