#pragma once
// When the message thread counts a float parameter or setting as moved: two finite values are
// the same when they differ by no more than the smallest normal float or by 2^-23 of the
// larger magnitude; an infinity or a NaN is the same only as an identical value. The
// framework's own approximate equality scales by the signed maximum, so two nearly equal
// negative values would count as changed.
#include <algorithm>
#include <cmath>
#include <limits>

namespace veldra
{
inline bool floatChanged (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return ! (a == b);
    const float diff = std::abs (a - b);
    return ! (diff <= std::numeric_limits<float>::min() || diff <= std::max (std::abs (a), std::abs (b)) * 1.1920929e-07f);
}
} // namespace veldra
