#pragma once
// A block through a delay line kept on a ring: what "write each input at the write position,
// then take the sample d back" gives sample by sample, done as copies. With 0 ≤ d ≤ length the
// first min (d, n) outputs are samples the ring already held (no write of this block reaches
// them first) and the rest are this block's own inputs d back; so the old part is read, then
// the inputs go in, each in runs up to the ring's end.
//
// Audio thread, no allocation. y may be null (only the history moves on), x null feeds zeros;
// y must not be x. Answers the next write position.
#include <algorithm>

namespace veldra::dsp
{
inline int delayThroughRing (float* ring, int length, int writePos, int d, const float* x, float* y, int n) noexcept
{
    if (y != nullptr)
    {
        const int early = std::min (d, n);
        int r = writePos - d;
        if (r < 0)
            r += length;
        for (int i = 0; i < early;)
        {
            const int run = std::min (early - i, length - r);
            std::copy (ring + r, ring + r + run, y + i);
            i += run;
            r = r + run == length ? 0 : r + run;
        }
        if (x != nullptr)
            std::copy (x, x + (n - early), y + early);
        else
            std::fill (y + early, y + n, 0.0f);
    }
    int w = writePos;
    for (int i = 0; i < n;)
    {
        const int run = std::min (n - i, length - w);
        if (x != nullptr)
            std::copy (x + i, x + i + run, ring + w);
        else
            std::fill (ring + w, ring + w + run, 0.0f);
        i += run;
        w = w + run == length ? 0 : w + run;
    }
    return w;
}
} // namespace veldra::dsp
