// Hashes, half-precision rounding and the terrain maps against their worked values.
#include "quen/QuenWorld.h"
#include "quen/TerrainFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using veldra::quen::QuenWorld;
namespace world = veldra::quen::world;

namespace
{
const double qnan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A map is 256 texels wide, stored row by row with four channels a texel: (1, 0) starts at value 4
// and (0, 1) at value 1024. x and y index straight into the map, so callers assert its size first.
template <typename Map>
std::array<double, 4> texel (const Map& m, int x, int y)
{
    const auto i = std::size_t (y * 256 + x) * 4;
    return { double (m[i]), double (m[i + 1]), double (m[i + 2]), double (m[i + 3]) };
}
} // namespace

TEST (WorldHashes, WorkedValuesTruncationWrapAndNonFinite)
{
    EXPECT_EQ (QuenWorld::ih (0), 0u);
    EXPECT_EQ (QuenWorld::hs (0, 0), 0.0);
    EXPECT_EQ (QuenWorld::hcell (0, 0, 7), 0.33076348900794983);
    EXPECT_EQ (QuenWorld::hs (1, 0), 0.42703574895858765);
    // The two-argument hash is the three-argument one with a salt of 0.
    EXPECT_EQ (QuenWorld::hs (5, 3), QuenWorld::hcell (5, 3, 0));
    // Each row gives two inputs that must hash alike, which pins how inputs are reduced and not
    // the hash values: -1 becomes 2^32 - 1 = 4294967295, and 2^32 + 3 becomes 3.
    const struct { double x, y, salt, sameX, sameY, sameSalt; } same[] = {
        { 2.9, 0, 0, 2, 0, 0 },                  // truncation
        { -2.9, 0, 0, -2, 0, 0 },                // toward zero
        { -1, 0, 0, 4294967295.0, 0, 0 },        // negative values wrap
        { 4294967296.0 + 3, 1, 2, 3, 1, 2 },     // wider values wrap
        { qnan, 5, 1, 0, 5, 1 },                 // non-finite hash as 0
        { 3, inf, 1, 3, 0, 1 },
        { 3, 4, -inf, 3, 4, 0 },
    };
    for (const auto& c : same)
        EXPECT_EQ (QuenWorld::hcell (c.x, c.y, c.salt), QuenWorld::hcell (c.sameX, c.sameY, c.sameSalt)) << c.x << ", " << c.y << ", " << c.salt;
}

TEST (WorldHashes, ToHalfRoundsHalvesUpAndClampsTheRange)
{
    // Halves between 2048 and 4096 are 2 apart, so 2049 is a tie and goes up to 2050, while -2049
    // goes up to -2048: ties move towards plus infinity, not away from zero. The smallest half
    // above 0 is 2^-24; 1e-8 is under half of that and gives 0, 3e-8 is just over. At 65520
    // ordinary rounding would reach infinity; here the largest half, 65504, is kept.
    const struct { double v, want; } cases[] = {
        { 2049, 2050 }, { -2049, -2048 }, { std::ldexp (1.0, -25), std::ldexp (1.0, -24) },
        { 0.1, 0.0999755859375 }, { 1.0 / 3, 0.333251953125 }, { 1e-8, 0 }, { 3e-8, std::ldexp (1.0, -24) },
        { 65519, 65504 }, { 65520, 65504 }, { -1e9, -65504 }, { inf, 65504 }, { 0.5, 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QuenWorld::toHalf (c.v), c.want) << c.v;
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE (std::isnan (QuenWorld::toHalf (qnan)));
}

TEST (WorldFields, DiamondSquareWorkedValuesAndNormalisedEnds)
{
    world::Field g = world::diamondSquare (7101, 0.5);
    EXPECT_EQ (g[0], 0.0f);
    EXPECT_EQ (double (g[1]), -0.04748140275478363);
    EXPECT_EQ (double (g[128 * 256 + 128]), -0.07096540927886963);
    world::normalise (g);
    const auto [lo, hi] = std::minmax_element (g.begin(), g.end());
    EXPECT_EQ (*lo, 0.0f);
    EXPECT_EQ (*hi, 1.0f);
    // The top is (hi - lo) times the rounded 1 / (hi - lo), which can land one step below 1.
    const world::Field layer = world::baseLayer (7303, 1, 0.66);
    // The low end is exact whatever the factor, since lo - lo is 0. Only the top needs the slack
    // of 2^-24, the gap between 1 and the float just below it.
    EXPECT_EQ (*std::min_element (layer.begin(), layer.end()), 0.0f);
    EXPECT_GE (*std::max_element (layer.begin(), layer.end()), 1.0f - 0x1p-24f);
    EXPECT_LE (*std::max_element (layer.begin(), layer.end()), 1.0f);
    // Value noise repeats with its period.
    EXPECT_EQ (world::valueNoise (0.375, 0.6875, 8, 8, 5), world::valueNoise (1.375, -0.3125, 8, 8, 5));
}

TEST (WorldMaps, FirstTexelsOfEveryMap)
{
    using T = std::array<double, 4>;
    const auto base = QuenWorld::makeBase();
    const auto detail = QuenWorld::makeDetail();
    const auto noise = QuenWorld::makeNoise();
    const auto cells = QuenWorld::makeCells();
    // 256 * 256 texels of 4 channels. A wrong size ends the test here, before texel can read out
    // of bounds.
    ASSERT_EQ (base.size(), 262144u);
    ASSERT_EQ (detail.size(), 262144u);
    ASSERT_EQ (noise.size(), 262144u);
    ASSERT_EQ (cells.size(), 262144u);
    EXPECT_EQ (texel (base, 0, 0), (T { 0.7177734375, 0.2359619140625, 0.7744140625, 0.126220703125 }));
    EXPECT_EQ (texel (base, 1, 0), (T { 0.70458984375, 0.2452392578125, 0.74365234375, 0.12335205078125 }));
    EXPECT_EQ (texel (cells, 0, 0), (T { 84, 88, 197, 92 }));
    EXPECT_EQ (texel (cells, 1, 0), (T { 248, 83, 12, 184 }));
    EXPECT_EQ (texel (cells, 0, 1), (T { 83, 183, 50, 76 }));
    EXPECT_EQ (texel (detail, 0, 0), (T { 109, 125, 207, 43 }));
    EXPECT_EQ (texel (detail, 1, 0), (T { 102, 127, 205, 47 }));
    EXPECT_EQ (texel (detail, 0, 1), (T { 99, 146, 210, 53 }));
    EXPECT_EQ (texel (noise, 0, 0), (T { 50, 117, 42, 237 }));
    EXPECT_EQ (texel (noise, 1, 0), (T { 51, 120, 43, 216 }));
    EXPECT_EQ (texel (noise, 0, 1), (T { 50, 121, 41, 220 }));

    // Every base value is one a half-precision texture holds.
    EXPECT_TRUE (std::all_of (base.begin(), base.end(), [] (float v) { return QuenWorld::toHalf (v) == v; }));

    // The detail slopes wrap: column 0's slope reads column 255, and it agrees with the relief
    // channel's neighbours (within the relief bytes' truncation).
    for (int y : { 0, 77, 255 })
    {
        const double right = texel (detail, 1, y)[2], left = texel (detail, 255, y)[2];
        // 128 stands for a level slope. One relief byte is worth 4 * 127 / 255, about 2 slope
        // units, so a tolerance of 4 covers about two bytes.
        EXPECT_NEAR (texel (detail, 0, y)[0] - 128, (right - left) / 255 * 4 * 127, 4.0) << y;
    }
    // Normalised noise fields reach both ends of the byte range.
    for (std::size_t c = 0; c < 4; ++c)
    {
        std::uint8_t lo = 255, hi = 0;
        // Each channel is scanned by itself, so one that misses an end cannot hide behind another.
        for (std::size_t i = c; i < noise.size(); i += 4)
            lo = std::min (lo, noise[i]), hi = std::max (hi, noise[i]);
        EXPECT_EQ (lo, 0) << c;
        EXPECT_EQ (hi, 255) << c;
    }
}
