#pragma once
// Header copies of fastSin, fastTan and fastExp2 for the effects' per-sample loops. They repeat
// FastMath's evaluation order operation for operation (this folder builds with
// -ffp-contract=off), so they return the same bits; being inline they let a loop keep its state
// in registers and overlap two evaluations instead of paying a call per value. Out-of-range
// arguments go to the FastMath functions themselves. Pure functions: callable from any thread.
#include <bit>
#include <cstdint>

#include "dsp/FastMath.h"

namespace veldra::dsp::fx
{
namespace detail
{
inline std::int64_t roundHalfAway (double x) noexcept
{
    return static_cast<std::int64_t> (x >= 0.0 ? x + 0.5 : x - 0.5);
}

// x − n·π/2 with π/2 in three parts, and the sine and cosine series of the remainder r.
struct Remainder
{
    std::int64_t n;
    double r, q;   // r and r²
};
inline Remainder reduce (double x) noexcept
{
    const std::int64_t n = roundHalfAway (x * 0.6366197723675814);
    const double nd = static_cast<double> (n);
    const double r = ((x - nd * 1.5707963267341256) - nd * 6.077100506303966e-11) - nd * 2.0222662487959506e-21;
    return { n, r, r * r };
}
inline double sinSeries (double r, double q) noexcept
{
    const double sinPoly =
        -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0 + q * (1.0 / 362880.0
        + q * (-1.0 / 39916800.0 + q * (1.0 / 6227020800.0 + q * (-1.0 / 1307674368000.0))))));
    return r + (r * q) * sinPoly;
}
inline double cosSeries (double q) noexcept
{
    return 1.0 + q * (-1.0 / 2.0 + q * (1.0 / 24.0 + q * (-1.0 / 720.0 + q * (1.0 / 40320.0
        + q * (-1.0 / 3628800.0 + q * (1.0 / 479001600.0 + q * (-1.0 / 87178291200.0
        + q * (1.0 / 20922789888000.0))))))));
}

inline bool reducible (double x) noexcept { return x > -16777216.0 && x < 16777216.0; }
} // namespace detail

// fastSin (x), bit for bit.
inline double sinInline (double x) noexcept
{
    if (! detail::reducible (x))
        return fastSin (x);
    // Only the series the quadrant needs is evaluated.
    const detail::Remainder red = detail::reduce (x);
    const int k = static_cast<int> (red.n & 3);
    const double v = (k & 1) != 0 ? detail::cosSeries (red.q) : detail::sinSeries (red.r, red.q);
    return (k & 2) != 0 ? -v : v;
}

// fastTan (x), bit for bit.
inline double tanInline (double x) noexcept
{
    if (! detail::reducible (x))
        return fastTan (x);
    const detail::Remainder red = detail::reduce (x);
    const double s = detail::sinSeries (red.r, red.q), c = detail::cosSeries (red.q);
    return (red.n & 1) == 0 ? s / c : -c / s;
}

// fastExp2 (x), bit for bit: the normal-range path inline, the ends through fastExp2.
inline double exp2Inline (double x) noexcept
{
    if (! (x > -1022.0 && x < 1023.0))
        return fastExp2 (x);
    const std::int64_t n = detail::roundHalfAway (x);
    const double r = (x - static_cast<double> (n)) * 0.6931471805599453;
    const double p = 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
        + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0 + r * (1.0 / 362880.0
        + r * (1.0 / 3628800.0 + r * (1.0 / 39916800.0 + r * (1.0 / 479001600.0
        + r * (1.0 / 6227020800.0)))))))))))));
    return p * std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
}
} // namespace veldra::dsp::fx
