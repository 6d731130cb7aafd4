#include "dsp/FastMath.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace veldra::dsp
{
namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Half away from zero: add ±0.5 and truncate towards zero.
std::int64_t roundHalfAway (double x) noexcept
{
    return static_cast<std::int64_t> (x >= 0.0 ? x + 0.5 : x - 0.5);
}

double powerOfTwo (std::int64_t n) noexcept   // exact 2^n for −1022 ≤ n ≤ 1023
{
    return std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
}

// The shared reduction of sin and tan: r = x − n·π/2 with π/2 split in three parts so that
// n·part is exact for |n| < 2^24 and the subtraction loses nothing.
struct Reduced
{
    std::int64_t n;
    double s, c;   // sin r and cos r
};

Reduced reduceQuarterTurns (double x) noexcept
{
    const std::int64_t n = roundHalfAway (x * 0.6366197723675814);
    const double nd = static_cast<double> (n);
    const double r = ((x - nd * 1.5707963267341256) - nd * 6.077100506303966e-11) - nd * 2.0222662487959506e-21;
    const double q = r * r;

    const double sinPoly =
        -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0 + q * (1.0 / 362880.0
        + q * (-1.0 / 39916800.0 + q * (1.0 / 6227020800.0 + q * (-1.0 / 1307674368000.0))))));
    const double s = r + (r * q) * sinPoly;

    const double c = 1.0 + q * (-1.0 / 2.0 + q * (1.0 / 24.0 + q * (-1.0 / 720.0 + q * (1.0 / 40320.0
        + q * (-1.0 / 3628800.0 + q * (1.0 / 479001600.0 + q * (-1.0 / 87178291200.0
        + q * (1.0 / 20922789888000.0))))))));
    return { n, s, c };
}

bool reducible (double x) noexcept
{
    // NaN fails every comparison, ±∞ is beyond the limit.
    return x > -16777216.0 && x < 16777216.0;
}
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
    if (x < 2.2250738585072014e-308)   // subnormal: scale into the normal range first
        return fastLog2 (x * 18014398509481984.0) - 54.0;

    const std::uint64_t bits = std::bit_cast<std::uint64_t> (x);
    const std::int64_t biased = static_cast<std::int64_t> ((bits >> 52) & 0x7ff);
    // Mantissa bits with the exponent of 0.5: m in [0.5, 1).
    double m = std::bit_cast<double> ((bits & 0x000fffffffffffffull) | 0x3fe0000000000000ull);
    std::int64_t e;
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
    const double r = (x - static_cast<double> (n)) * 0.6931471805599453;

    // e^r to r^13, |r| ≤ ln2/2.
    const double p = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
        + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0 + r * (1.0 / 362880.0
        + r * (1.0 / 3628800.0 + r * (1.0 / 39916800.0 + r * (1.0 / 479001600.0
        + r * (1.0 / 6227020800.0)))))))))))));

    if (n == 1024)   // 2^x for x in [1023.5, 1024) is still finite below about 1.8e308
        return (p * powerOfTwo (1023)) * 2.0;
    if (n > 1023)
        return p * kInf;
    if (n >= -1022)
        return p * powerOfTwo (n);
    if (n >= -1074)
        return p * std::bit_cast<double> (std::uint64_t { 1 } << (n + 1074));
    return 0.0;
}

double fastSin (double x) noexcept
{
    if (! reducible (x))
        return kNaN;
    const Reduced red = reduceQuarterTurns (x);
    switch (red.n & 3)
    {
        case 0: return red.s;
        case 1: return red.c;
        case 2: return -red.s;
        default: return -red.c;
    }
}

double fastTan (double x) noexcept
{
    if (! reducible (x))
        return kNaN;
    const Reduced red = reduceQuarterTurns (x);
    return (red.n & 1) == 0 ? red.s / red.c : -red.c / red.s;
}
} // namespace veldra::dsp
