// The effects' inline sine, tangent and 2^x against the fixed-order FastMath functions: the
// per-sample loops rely on them returning the same bits.
#include "dsp/effects/EffectMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Comparing bit patterns is stricter than == in one way and looser in another: 0.0 and -0.0 count
// as different, while a NaN matches a NaN with the same bits.
std::uint64_t bits (double v) { return std::bit_cast<std::uint64_t> (v); }
} // namespace

TEST (FxMath, InlineCopiesMatchFastMathBitForBit)
{
    using namespace veldra::dsp;
    // Random arguments over each function's working range plus the edges and special values.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    // The 64-bit state wraps on overflow by design. Dropping 11 bits leaves 53, which a double
    // holds exactly, and scaling by 2^-53 gives a fraction in [0, 1). The fixed start value makes
    // a failing argument come up again on the next run.
    auto uniform = [&state] (double lo, double hi)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<double> (state >> 11) * 0x1.0p-53;
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Values sit on both sides of a limit: 16777216 is 2^24, 1024 is where 2^x overflows a double,
    // and below -1022 the result is subnormal.
    const double specials[] = { 0.0, -0.0, 1.5707963267948966, -1.5707963267948966, 3.141592653589793, 16777215.9, 16777216.0,
                                -16777216.0, 1022.9, 1023.0, 1023.5, 1024.0, -1021.9, -1022.0, -1022.5, -1074.2, -1080.0, inf, -inf,
                                nan, 1.0e-300, -1.0e-300 };
    for (double x : specials)
    {
        EXPECT_EQ (bits (fx::sinInline (x)), bits (fastSin (x))) << x;
        EXPECT_EQ (bits (fx::tanInline (x)), bits (fastTan (x))) << x;
        EXPECT_EQ (bits (fx::exp2Inline (x)), bits (fastExp2 (x))) << x;
    }
    const struct { double lo, hi; } trigRanges[] = { { -7.0, 7.0 }, { -1000.0, 1000.0 }, { 0.0, 1.6e7 } };
    for (const auto& r : trigRanges)
        for (int i = 0; i < 200000; ++i)
        {
            const double x = uniform (r.lo, r.hi);
            // ASSERT stops at the first mismatch, so a broken copy does not print hundreds of
            // thousands of failures.
            ASSERT_EQ (bits (fx::sinInline (x)), bits (fastSin (x))) << x;
            ASSERT_EQ (bits (fx::sinInline (x + 1.5707963267948966)), bits (fastSin (x + 1.5707963267948966))) << x;
            ASSERT_EQ (bits (fx::tanInline (x)), bits (fastTan (x))) << x;
        }
    for (int i = 0; i < 400000; ++i)
    {
        // Even turns stay within ±30; odd turns reach into overflow and underflow.
        const double x = i % 2 == 0 ? uniform (-30.0, 30.0) : uniform (-1080.0, 1030.0);
        ASSERT_EQ (bits (fx::exp2Inline (x)), bits (fastExp2 (x))) << x;
    }
}
