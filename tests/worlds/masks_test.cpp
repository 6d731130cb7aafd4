// The dashboard masks: which pixels the glass samples, where it is open, and how the panel mask
// classifies cells with its margins, near the border and with negative radii.
#include "worlds/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Glass = veldra::underwater::UnderwaterWorld::Glass;
using PanelMask = veldra::underwater::UnderwaterWorld::PanelMask;

struct Picture
{
    int width, height;
    std::vector<std::uint8_t> rgba;
    Picture (int w, int h, std::uint8_t alpha = 255) : width (w), height (h), rgba ((std::size_t) (w * h * 4), alpha) {}
    std::uint8_t& alpha (int x, int y) { return rgba[(std::size_t) ((y * width + x) * 4 + 3)]; }
};

TEST (Glass, SamplesTheTopLeftPixelOfEachCell)
{
    Picture p (10, 6, 0);
    int k = 1;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            p.alpha (x, y) = (std::uint8_t) (k++);
    const auto g = Glass::of (p.rgba.data(), 10, 6, 4);
    EXPECT_EQ (g.cols, 3);
    EXPECT_EQ (g.rows, 2);
    // Pixels (0,0), (4,0), (8,0), (0,4), (4,4), (8,4).
    EXPECT_EQ (g.cells, (std::vector<std::uint8_t> { 1, 5, 9, 41, 45, 49 }));
}

TEST (Glass, OpenBelowAlpha128AndClampedToTheBorder)
{
    Picture p (8, 4, 200);
    p.alpha (0, 0) = 127;   // cell (0, 0) clear
    p.alpha (4, 0) = 128;   // cell (1, 0) not
    const auto g = Glass::of (p.rgba.data(), 8, 4, 4);
    ASSERT_EQ (g.cols, 2);
    struct Case { float u, v; bool open; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& c : { Case { 0.1f, 0.5f, true }, Case { 0.6f, 0.5f, false }, Case { -3.0f, 0.0f, true },
                           Case { 1.0f, 0.0f, false }, Case { 7.0f, -1.0f, false }, Case { nan, 0.2f, true },
                           Case { nan, nan, true }, Case { inf, 0.0f, false }, Case { -inf, inf, true } })
        EXPECT_EQ (g.open (c.u, c.v), c.open) << c.u << ", " << c.v;

    // No mask answers open everywhere; a 1 × 1 picture answers every point from its one cell.
    for (const auto& empty : { Glass {}, Glass::of (nullptr, 8, 4, 4), Glass::of (p.rgba.data(), 0, 4, 4),
                               Glass::of (p.rgba.data(), 8, 4, 0) })
    {
        EXPECT_TRUE (empty.cells.empty());
        EXPECT_TRUE (empty.open (0.5f, 0.5f));
    }
    Picture one (1, 1, 255);
    const auto single = Glass::of (one.rgba.data(), 1, 1, 4);
    ASSERT_EQ (single.cells.size(), 1u);
    EXPECT_FALSE (single.open (0.0f, 0.0f));
    EXPECT_FALSE (single.open (0.99f, 5.0f));
}

// A 4 × 4-cell picture (step 2): the left half opaque, the right half clear, one cell of the
// right half at alpha 1 and one at alpha 2.
Picture halves()
{
    Picture p (8, 8, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            p.alpha (x, y) = 0;
    p.alpha (6, 0) = 1;   // cell (3, 0): still glass
    p.alpha (5, 7) = 2;   // cell (2, 3): not glass
    return p;
}

TEST (PanelMask, ClassifiesCellsWithTheirMargins)
{
    auto p = halves();
    // Margins 0: each cell alone.
    const auto alone = PanelMask::of (p.rgba.data(), 8, 8, 2, 0, 0);
    EXPECT_EQ (alone.cols, 4);
    EXPECT_EQ (alone.opaqueMargin, 0);
    EXPECT_EQ (alone.cells, (std::vector<std::uint8_t> { 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2 }));
    // A margin of one cell (2 px): cells next to the other half become edges; the border clips
    // the neighbourhood instead of wrapping it.
    const auto margin = PanelMask::of (p.rgba.data(), 8, 8, 2, 1, 2);
    EXPECT_EQ (margin.opaqueMargin, 2);
    EXPECT_EQ (margin.clearMargin, 2);
    EXPECT_EQ (margin.cells, (std::vector<std::uint8_t> { 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0 }));
}

TEST (PanelMask, NegativeRadiiPassTheirTestAndBadInputGivesAnEmptyMask)
{
    auto p = halves();
    // At step 4 a margin of −6 still has radius 0, −7 has radius −1.
    EXPECT_EQ (PanelMask::of (p.rgba.data(), 8, 8, 4, -6, 0).opaqueMargin, 0);
    const auto opaqueNegative = PanelMask::of (p.rgba.data(), 8, 8, 4, -7, 0);
    EXPECT_EQ (opaqueNegative.opaqueMargin, -4);
    for (auto c : opaqueNegative.cells)
        EXPECT_EQ (c, 1);
    const auto clearNegative = PanelMask::of (p.rgba.data(), 8, 8, 2, 0, -3);
    EXPECT_EQ (clearNegative.cells, (std::vector<std::uint8_t> { 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2 }));
    for (auto c : PanelMask::of (p.rgba.data(), 8, 8, 2, -3, -3).cells)
        EXPECT_EQ (c, 1);

    for (const auto& bad : { PanelMask::of (nullptr, 8, 8, 2, 0, 0), PanelMask::of (p.rgba.data(), -1, 8, 2, 0, 0),
                             PanelMask::of (p.rgba.data(), 8, 0, 2, 0, 0), PanelMask::of (p.rgba.data(), 8, 8, 0, 0, 0) })
    {
        EXPECT_EQ (bad.cols, 0);
        EXPECT_EQ (bad.rows, 0);
        EXPECT_EQ (bad.step, 0);
        EXPECT_EQ (bad.width, 0);
        EXPECT_EQ (bad.height, 0);
        EXPECT_TRUE (bad.cells.empty());
    }
}
} // namespace
