/*
 * Raises the gate learner's peak only while its listening flag exists and is nonzero.
 */
#include "dsp/chain/TunerRing.h"

#include "dsp/chain/LevelMeters.h"

namespace veldra::dsp
{
void GateLearnerCells::feed (float blockPeak) noexcept
{
    if (listening != nullptr && listening->load (std::memory_order_acquire) != 0)
        atomicMax (peak, blockPeak);
}
} // namespace veldra::dsp
