#include "dsp/chain/TunerRing.h"

#include "dsp/chain/LevelMeters.h"

#include <algorithm>

namespace veldra::dsp
{
void GateLearnerCells::feed (const float* x, int n, float blockPeak) noexcept
{
    if (listening == nullptr || listening->load (std::memory_order_acquire) == 0)
        return;
    const float ca = a.load (std::memory_order_relaxed);
    const float cf = cFast.load (std::memory_order_relaxed);
    const float cs = cSlow.load (std::memory_order_relaxed);
    float largest = 1.0f;
    if (x != nullptr && n > 0)
    {
        largest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float y = (yPrev + x[i] - xPrev) * ca;
            xPrev = x[i];
            yPrev = y;
            pFast += (y * y - pFast) * cf;
            pSlow += (y * y - pSlow) * cs;
            largest = std::max (largest, pFast / std::max (pSlow, 1.0e-12f));
        }
        primed = 1;
    }
    blockMax = largest;
    atomicMax (peak, blockPeak);
    atomicMax (ratioMax, blockMax);
    blockMax = 1.0f;
}
} // namespace veldra::dsp
