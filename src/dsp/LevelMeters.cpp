/*
 * Finds a block's peak magnitude and converts it to decibels, floored at −90.
 */
#include "dsp/LevelMeters.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
float peakOf (const float* x, int n) noexcept
{
    if (x == nullptr || n <= 0)
        return 0.0f;
    float lo = x[0], hi = x[0];
    for (int i = 1; i < n; ++i)
    {
        lo = std::min (lo, x[i]);
        hi = std::max (hi, x[i]);
    }
    return std::max (hi, -lo);
}

float levelDb (float peak) noexcept
{
    // The negated test also sends NaN, which fails every comparison, to the floor.
    if (! (peak > 0.0f))
        return -90.0f;
    return std::max (-90.0f, 20.0f * std::log10 (peak));
}
} // namespace veldra::dsp
