/*
 * Splits each argument into an integer and a small remainder, evaluates a fixed series on the
 * remainder and recombines the two through exponent bits or the quadrant. Special values are
 * sorted out first, because the bit work and integer casts need finite arguments in range.
 */
#include "dsp/core/FastMath.h"
#include "dsp/core/FastMathCore.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace veldra::dsp
{
namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using core::powerOfTwo;
using core::reducible;
using core::roundHalfAway;
} // namespace

double fastLog2 (double x) noexcept
{
    if (x != x)
        return x;
    if (x < 0.0)
        return kNaN;
    if (x == 0.0)
        return -kInf;
    if (x == kInf)
        return kInf;
    // The factor 2^54 lifts even 2^-1074 to 2^-1020, so the recursion goes one level deep.
    if (x < 2.2250738585072014e-308)   // subnormal: scale into the normal range first
        return fastLog2 (x * 18014398509481984.0) - 54.0;

    const std::uint64_t bits = std::bit_cast<std::uint64_t> (x);
    const std::int64_t biased = static_cast<std::int64_t> ((bits >> 52) & 0x7ff);
    // Mantissa bits with the exponent of 0.5: m in [0.5, 1).
    double m = std::bit_cast<double> ((bits & 0x000fffffffffffffull) | 0x3fe0000000000000ull);
    std::int64_t e;
    // For x = 8, m = 0.5 and biased = 1026 become m = 1 and e = 3; d is then 0 and the result
    // exactly 3.
    if (m < 0.7071067811865476)
    {
        m = 2.0 * m;
        e = biased - 1023;
    }
    else
    {
        e = biased - 1022;
    }

    // ln m = 2·atanh d, d = (m − 1)/(m + 1), with m in [√½, √2) so |d| < 0.172.
    const double d = (m - 1.0) / (m + 1.0);
    const double s = d * d;
    const double series =
        1.0 + s * (1.0 / 3.0 + s * (1.0 / 5.0 + s * (1.0 / 7.0 + s * (1.0 / 9.0 + s * (1.0 / 11.0
        + s * (1.0 / 13.0 + s * (1.0 / 15.0 + s * (1.0 / 17.0 + s * (1.0 / 19.0 + s * (1.0 / 21.0))))))))));
    const double lnm = 2.0 * d * series;
    return static_cast<double> (e) + lnm * 1.4426950408889634;
}

double fastExp2 (double x) noexcept
{
    if (x != x)
        return x;
    if (x >= 1024.0)
        return kInf;
    if (x <= -1075.0)
        return 0.0;

    const std::int64_t n = roundHalfAway (x);
    const double p = core::exp2Series (x, n);

    // 2^1024 has no finite encoding, so the last doubling is separate; p is below 1 here.
    if (n == 1024)   // 2^x for x in [1023.5, 1024) is still finite below about 1.8e308
        return (p * powerOfTwo (1023)) * 2.0;
    if (n > 1023)
        return p * kInf;
    if (n >= -1022)
        return p * powerOfTwo (n);
    // A subnormal 2^n is a single mantissa bit: bit 0 for n = -1074, bit 51 for n = -1023.
    if (n >= -1074)
        return p * std::bit_cast<double> (std::uint64_t { 1 } << (n + 1074));
    return 0.0;
}

double fastSin (double x) noexcept
{
    if (! reducible (x))
        return kNaN;
    const auto red = core::reduce (x);
    // The mask also works for negative n: -1 & 3 is 3, so x = -π/2 gives -cos 0 = -1.
    switch (red.n & 3)
    {
        case 0: return core::sinSeries (red.r, red.q);
        case 1: return core::cosSeries (red.q);
        case 2: return -core::sinSeries (red.r, red.q);
        default: return -core::cosSeries (red.q);
    }
}

double fastTan (double x) noexcept
{
    if (! reducible (x))
        return kNaN;
    const auto red = core::reduce (x);
    const double s = core::sinSeries (red.r, red.q), c = core::cosSeries (red.q);
    // For odd n, tan (r + π/2) = -cos r / sin r: x = 2 has n = 1, r ≈ 0.429 and gives about
    // -2.185.
    return (red.n & 1) == 0 ? s / c : -c / s;
}
} // namespace veldra::dsp
