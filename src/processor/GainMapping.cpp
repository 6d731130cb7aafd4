/*
 * Maps a knob value to a level factor or to a place among captured settings, without keeping
 * state.
 */
#include "processor/GainMapping.h"

#include <cmath>

namespace veldra::gain
{
float levelTrim (float gain)
{
    const float db = (gain - 5.0f) * 4.0f;
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

double snapToCaptured (double v, const std::vector<double>& captured)
{
    if (captured.empty())
        return v;
    double best = captured.front();
    for (double k : captured)
        if (std::abs (k - v) < std::abs (best - v))
            best = k;
    return best;
}

Boosted boostTwoSteps (double v, const std::vector<double>& k)
{
    const auto n = static_cast<int> (k.size());
    if (n <= 1)
        return { n == 1 ? k[0] : v, 6.0 };
    // f is v's place counted in captures, fractional between two; at or above the top it stays n -
    // 1. With captures 2, 4, 6, 8, v = 5 gives 1.5, then 3.5 once boosted: value 8 and 1.5 dB.
    double f = n - 1;
    if (k[1] > v)
        f = (v - k[0]) / (k[1] - k[0]);
    else
        for (int i = 1; i + 1 < n; ++i)
            if (k[static_cast<size_t> (i + 1)] > v)
            {
                f = i + (v - k[static_cast<size_t> (i)]) / (k[static_cast<size_t> (i + 1)] - k[static_cast<size_t> (i)]);
                break;
            }
    f += 2.0;
    if (f >= n - 1)
        return { k.back(), (f - (n - 1)) * 3.0 };
    // Still below the first capture: the first interval's slope is extended downwards.
    if (f < 0.0)
        return { k[0] + f * (k[1] - k[0]), 0.0 };
    const auto i = static_cast<size_t> (std::floor (f));
    return { k[i] + (f - static_cast<double> (i)) * (k[i + 1] - k[i]), 0.0 };
}
} // namespace veldra::gain
