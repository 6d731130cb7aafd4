// Edge values and accuracy of the written-out log2, exp2, sin and tan.
#include "dsp/core/FastMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace veldra::dsp;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double tiny = 4.9406564584124654e-324;   // 2^-1074, the smallest subnormal
}

TEST (FastMath, Log2EdgeValues)
{
    EXPECT_EQ (fastLog2 (-0.0), -inf);
    EXPECT_EQ (fastLog2 (0.0), -inf);
    EXPECT_TRUE (std::isnan (fastLog2 (-1.0)));
    EXPECT_TRUE (std::isnan (fastLog2 (-inf)));
    EXPECT_EQ (fastLog2 (inf), inf);
    EXPECT_EQ (fastLog2 (tiny), -1074.0);
    EXPECT_EQ (fastLog2 (1.0), 0.0);
    EXPECT_EQ (fastLog2 (8.0), 3.0);
    EXPECT_EQ (fastLog2 (std::ldexp (1.0, -1030)), -1030.0);   // subnormal power of two

    // A NaN comes back as the very same NaN (payload kept).
    const double nan = std::bit_cast<double> (0x7ff8000000001234ull);
    EXPECT_EQ (std::bit_cast<std::uint64_t> (fastLog2 (nan)), 0x7ff8000000001234ull);
}

TEST (FastMath, Exp2EdgeValues)
{
    EXPECT_EQ (fastExp2 (1024.0), inf);
    EXPECT_EQ (fastExp2 (inf), inf);
    EXPECT_EQ (fastExp2 (-1075.0), 0.0);
    EXPECT_FALSE (std::signbit (fastExp2 (-1075.0)));
    EXPECT_EQ (fastExp2 (-inf), 0.0);
    EXPECT_EQ (fastExp2 (-1074.0), tiny);
    EXPECT_EQ (fastExp2 (-1023.0), std::ldexp (1.0, -1023));
    EXPECT_EQ (fastExp2 (0.0), 1.0);
    EXPECT_EQ (fastExp2 (10.0), 1024.0);
    EXPECT_TRUE (std::isnan (fastExp2 (std::numeric_limits<double>::quiet_NaN())));
    // ±0.5 take n = ±1 (half away from zero) and still land on √2 and 1/√2.
    EXPECT_NEAR (fastExp2 (0.5), std::sqrt (2.0), 4e-16);
    EXPECT_NEAR (fastExp2 (-0.5), std::sqrt (0.5), 2e-16);
    // Just below 1024 the power is still a finite double: it must not round up to +∞.
    EXPECT_NEAR (fastExp2 (1023.9) / std::exp2 (1023.9), 1.0, 1e-15);
    EXPECT_NEAR (fastExp2 (1023.5) / std::exp2 (1023.5), 1.0, 1e-15);
}

TEST (FastMath, SinTanEdgeValues)
{
    EXPECT_TRUE (std::isnan (fastSin (16777216.0)));
    EXPECT_TRUE (std::isnan (fastSin (-16777216.0)));
    EXPECT_TRUE (std::isnan (fastSin (inf)));
    EXPECT_TRUE (std::isnan (fastTan (-inf)));
    EXPECT_TRUE (std::isnan (fastSin (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isfinite (fastSin (-16777215.0)));
    EXPECT_NEAR (fastSin (-16777215.0), std::sin (-16777215.0), 1e-9);
    EXPECT_EQ (fastSin (1.5707963267948966), 1.0);
    EXPECT_EQ (fastSin (0.0), 0.0);
    EXPECT_NEAR (fastTan (0.7853981633974483), 1.0, 2e-16);
    const double nearPole = fastTan (1.5707963267948966);
    EXPECT_TRUE (std::isfinite (nearPole));
    EXPECT_GT (std::fabs (nearPole), 1e15);
    EXPECT_NEAR (fastTan (-3.0 * 1.5707963267948966) / std::tan (-3.0 * 1.5707963267948966), 1.0, 1e-6);
}

TEST (FastMath, AccuracyAgainstTheLibrary)
{
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> angle (-1000.0, 1000.0), exponent (-1000.0, 1000.0), mant (0.0, 1.0);
    // log2 is judged against its own magnitude too: beyond |log2 x| ≈ 16 the library's rounding
    // of the result dominates.
    double sinErr = 0, tanRelErr = 0, logErr = 0, expRelErr = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double a = angle (rng);
        sinErr = std::max (sinErr, std::fabs (fastSin (a) - std::sin (a)));
        const double t = std::tan (a);
        if (std::fabs (t) < 100.0)
            tanRelErr = std::max (tanRelErr, std::fabs (fastTan (a) - t) / std::max (1.0, std::fabs (t)));
        const double x = std::ldexp (0.5 + mant (rng), static_cast<int> (exponent (rng)));
        logErr = std::max (logErr, std::fabs (fastLog2 (x) - std::log2 (x)) / std::max (1.0, std::fabs (std::log2 (x)) / 16.0));
        const double e = exponent (rng);
        expRelErr = std::max (expRelErr, std::fabs (fastExp2 (e) - std::exp2 (e)) / std::exp2 (e));
    }
    EXPECT_LT (sinErr, 2.5e-16);
    EXPECT_LT (tanRelErr, 1e-14);
    EXPECT_LT (logErr, 4e-15);
    EXPECT_LT (expRelErr, 4.5e-16);
}
