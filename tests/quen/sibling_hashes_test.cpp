// The moon world and the two sibling worlds mix the same integer hashes: for integer arguments
// their cell and index hashes agree bit for bit, and the unit value reaches exactly 1 only for
// the 128 largest hashes.
#include "quen/QuenWorld.h"
#include "worlds/UnderwaterWorld.h"
#include "worlds/WalkerWorld.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
using veldra::marnock::WalkerWorld;
using veldra::quen::QuenWorld;
using veldra::underwater::UnderwaterWorld;

TEST (SiblingHashes, AgreeAcrossTheThreeWorlds)
{
    struct Case
    {
        int x, y, salt;
    };
    const Case cases[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 7 }, { -1, -1, 101 }, { 511, 255, 3303 }, { -70000, 123456, 16 * 2 + 109 },
                           { 2147483647, -2147483647, 1 }, { 42, 43, 0x7FFFFFFF } };
    for (const Case& c : cases)
    {
        const double w = WalkerWorld::hcell (c.x, c.y, c.salt);
        EXPECT_EQ (UnderwaterWorld::hcell (c.x, c.y, c.salt), w) << c.x << ", " << c.y << ", " << c.salt;
        EXPECT_EQ (QuenWorld::hcell (c.x, c.y, c.salt), w) << c.x << ", " << c.y << ", " << c.salt;
        EXPECT_EQ (UnderwaterWorld::hs (c.x, c.salt), UnderwaterWorld::hcell (c.x, c.salt, 0));
        EXPECT_EQ (QuenWorld::hs (c.x, c.salt), UnderwaterWorld::hs (c.x, c.salt));
    }
    EXPECT_EQ (WalkerWorld::hcell (0, 0, 0), 0.0);
    for (std::uint32_t v : { 0u, 1u, 0x9E3779B1u, 0xFFFFFFFFu })
    {
        EXPECT_EQ (UnderwaterWorld::ih (v), WalkerWorld::ih (v));
        EXPECT_EQ (QuenWorld::ih (v), WalkerWorld::ih (v));
    }
}

// The inverse of the 32-bit mix, so a test can pick the cell whose hash is a given value.
std::uint32_t inverseOdd (std::uint32_t a)
{
    std::uint32_t x = a; // Newton's iteration doubles the correct low bits each round
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

std::uint32_t unmix (std::uint32_t x)
{
    x ^= x >> 16;
    x *= inverseOdd (0x846CA68Bu);
    x ^= (x >> 15) ^ (x >> 30);
    x *= inverseOdd (0x7FEB352Du);
    x ^= x >> 16;
    return x;
}

TEST (SiblingHashes, UnitValueIsOneOnlyForTheTopHashes)
{
    // With y = 0 and salt 0 the inner mix is 0, so the cell's hash is ih (x * 0x9E3779B1).
    struct Case
    {
        std::uint32_t hash;
        bool one;
    };
    for (const Case c : { Case { 0xFFFFFF7Fu, false }, { 0xFFFFFF80u, true }, { 0xFFFFFFC0u, true }, { 0xFFFFFFFFu, true }, { 0x80000000u, false } })
    {
        const int x = (int) (unmix (c.hash) * inverseOdd (0x9E3779B1u));
        ASSERT_EQ (WalkerWorld::ih ((std::uint32_t) x * 0x9E3779B1u), c.hash);
        const double v = WalkerWorld::hcell (x, 0, 0);
        EXPECT_EQ (v == 1.0, c.one) << std::hex << c.hash;
        EXPECT_LE (v, 1.0);
        EXPECT_EQ (UnderwaterWorld::hcell (x, 0, 0), v);
        EXPECT_EQ (QuenWorld::hcell (x, 0, 0), v);
    }
}
} // namespace
