#pragma once
// Inline forms of fastSin, fastTan and fastExp2 for the effects' per-sample loops. They run the
// same evaluation core as FastMath (FastMathCore.h), so they return the same bits; being inline
// they let a loop keep its state in registers and overlap two evaluations instead of paying a
// call per value. Out-of-range arguments go to the FastMath functions themselves. Pure
// functions: callable from any thread.
#include <bit>
#include <cstdint>

#include "dsp/core/FastMath.h"
#include "dsp/core/FastMathCore.h"

namespace veldra::dsp::fx
{
namespace detail = core;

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
    return detail::exp2Series (x, n) * detail::powerOfTwo (n);
}
} // namespace veldra::dsp::fx
