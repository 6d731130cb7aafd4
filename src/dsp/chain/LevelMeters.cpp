#include "dsp/chain/LevelMeters.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veldra::dsp
{
float peakOf (const float* x, int n) noexcept
{
    if (x == nullptr || n <= 0)
        return 0.0f;
    float lo = x[0], hi = x[0];
    int i = 1;
#if defined(__SSE2__)
    // Four running minima and maxima, every lane starting at x[0]. Each lane compares exactly
    // as the single running pair does (a NaN sample is passed over, a NaN first sample sticks).
    // Floats that compare equal have the same bits except ±0, and a peak of zero means every
    // sample is ±0, when every lane, like the single pair, never moves from x[0]: the result is
    // the single pair's, bit for bit.
    if (n >= 9)
    {
        __m128 vlo = _mm_set1_ps (x[0]), vhi = vlo;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            vlo = _mm_min_ps (v, vlo);
            vhi = _mm_max_ps (v, vhi);
        }
        alignas (16) float l[4], h[4];
        _mm_store_ps (l, vlo);
        _mm_store_ps (h, vhi);
        for (int k = 0; k < 4; ++k)
        {
            lo = std::min (lo, l[k]);
            hi = std::max (hi, h[k]);
        }
    }
#endif
    for (; i < n; ++i)
    {
        lo = std::min (lo, x[i]);
        hi = std::max (hi, x[i]);
    }
    return std::max (hi, -lo);
}

void ListeningFigures::feed (float blockPeak) noexcept
{
    if (lit == nullptr || ! lit->load (std::memory_order_relaxed))
        return;
    const float p = std::isfinite (blockPeak) ? std::max (0.0f, blockPeak) : 0.0f;
    const float onset = p / std::max (lastPeak, 0.001f);
    lastPeak = p;
    atomicMax (peak, p);
    atomicMax (ratio, onset);
}

float levelDb (float peak) noexcept
{
    if (! (peak > 0.0f))
        return -90.0f;
    return std::max (-90.0f, 20.0f * std::log10 (peak));
}
} // namespace veldra::dsp
