#pragma once
// Small shared helpers of the effect modules: the setters' "same value" test, natural
// exponentials through the fixed-order fastExp2, the stored one-pole coefficient and the
// denormal flush. Pure functions, any thread.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/FastMath.h"

namespace veldra::dsp::fx
{
constexpr double log2e = 1.4426950408889634;
constexpr double log2of10 = 3.3219280948873623;
constexpr float smallestNormal = 1.17549435e-38f;
constexpr float largestBelowOne = 0.99999994f;

// Two floats count as the same setting when they differ by at most the smallest normal float
// or by 2^−23 of the larger magnitude.
inline bool sameValue (float a, float b) noexcept
{
    const float d = std::fabs (a - b);
    return d <= smallestNormal || d <= std::max (std::fabs (a), std::fabs (b)) * 1.1920929e-7f;
}

// e^y computed as 2^(y · log2 e) by the fixed-order fastExp2.
inline double fastExp (double y) noexcept { return fastExp2 (y * log2e); }

// 1 − e^(−1 / (T · fs)): the one-pole step of a time constant T seconds.
inline double onePoleStep (double seconds, double fs) noexcept { return 1.0 - fastExp (-1.0 / (seconds * fs)); }

// e^(−1 / (T · fs)) as a float that stays strictly below 1, tiny values flushed to 0.
inline float storedDecay (double seconds, double fs) noexcept
{
    if (! (seconds > 0.0) || ! (fs > 0.0) || ! std::isfinite (seconds * fs))
        return 0.0f;
    const auto v = static_cast<float> (fastExp (-1.0 / (seconds * fs)));
    if (! (v >= 1.0e-15f))
        return 0.0f;
    return v >= 1.0f ? largestBelowOne : v;
}

// 2^(x · log2 base) with a second-order correction for the rounding of the product, so that
// base^x is close to correctly rounded; x = 0 gives exactly 1 and NaN stays NaN.
inline double powerOf (double log2Base, double x) noexcept
{
    if (x == 0.0)
        return 1.0;
    const double p = x * log2Base;
    // Exact error of the product (Dekker's split, no fused multiply-add).
    constexpr double split = 134217729.0;   // 2^27 + 1
    const double xa = x * split, xh = xa - (xa - x), xl = x - xh;
    const double ba = log2Base * split, bh = ba - (ba - log2Base), bl = log2Base - bh;
    const double err = ((xh * bh - p) + xh * bl + xl * bh) + xl * bl;
    const double e = err * 0.6931471805599453;
    return fastExp2 (p) * (1.0 + e + 0.5 * e * e);
}

// 10^(dB / 20) through powerOf.
inline double dbToGain (double db) noexcept { return powerOf (log2of10, db / 20.0); }

// cos x as the sine a quarter turn on.
inline double fastCos (double x) noexcept { return fastSin (x + 1.5707963267948966); }

// Normalised coefficients of a second-order RBJ high-pass with Q = 1/√2 (a0 divided out).
struct HighPassCoefficients
{
    double b0, b1, b2, a1, a2;
};
inline HighPassCoefficients rbjHighPass (double hz, double fs) noexcept
{
    const double w = 2.0 * 3.141592653589793 * hz / fs;
    const double alpha = fastSin (w) / 1.4142135623730951;
    const double cw = fastCos (w);
    const double a0 = 1.0 + alpha;
    return { (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0 };
}

template <typename T>
inline T flushTiny (T v, T tiny = T (1.0e-15)) noexcept
{
    return std::fabs (v) < tiny ? T (0) : v;
}

// 0 for a non-finite, tiny or out-of-float-range value, else the value.
template <typename T>
inline T scrub (T v, T tiny = T (1.0e-15)) noexcept
{
    const T m = std::fabs (v);
    return (m < tiny || ! (m <= static_cast<T> (std::numeric_limits<float>::max()))) ? T (0) : v;
}
} // namespace veldra::dsp::fx
