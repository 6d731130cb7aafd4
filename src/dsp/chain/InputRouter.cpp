#include "dsp/chain/InputRouter.h"

#include "dsp/chain/LevelMeters.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
std::uint32_t InputRouter::routingWordFor (int inputMode) noexcept
{
    switch (inputMode)
    {
        case 1:  return 1u << 8;                 // single lane 1
        case 2:  return (1u << 16) | 1u;         // half-sum of lanes 0 and 1
        default: return 0u;                      // single lane 0
    }
}

void InputRouter::prepare (std::uint64_t channelMask, double sampleRate) noexcept
{
    std::int32_t c = 0;
    for (int i = 0; i < numLanes; ++i)
        laneSource[(size_t) i] = ((channelMask >> i) & 1u) != 0 ? c++ : -1;
    for (auto& m : laneMeters)
        m.store (0.0f, std::memory_order_relaxed);
    step = (float) (1.0 / (std::max (sampleRate, 1.0) * 0.02));
    applyWord (storedWord, true);
    current = target;
    countdown = 0;
}

void InputRouter::setMode (std::uint64_t kindAndFirst, std::uint32_t secondLane) noexcept
{
    const auto kind = (std::uint8_t) (kindAndFirst & 0xffu);
    const auto first = (std::int32_t) (kindAndFirst >> 32);
    appliedKind = kind;
    appliedFirst = first;
    appliedSecond = (std::int32_t) secondLane;
    for (auto& g : target)
        g.fill (0.0f);
    if (kind == 0)
    {
        if (first >= 0 && first < numLanes)
            for (auto& g : target)
                g[(size_t) first] += 1.0f;
    }
    else if (kind == 1)
    {
        for (auto& g : target)
        {
            if (first >= 0 && first < numLanes)
                g[(size_t) first] += 0.5f;
            if (appliedSecond >= 0 && appliedSecond < numLanes)
                g[(size_t) appliedSecond] += 0.5f;
        }
    }
    countdown = (std::int32_t) std::ceil (1.0f / step) + 2;
}

void InputRouter::applyWord (std::uint32_t word, bool force) noexcept
{
    storedWord = word;
    const std::uint8_t kind = ((word >> 16) & 0xffu) == 1u ? 1 : 0;
    const std::int32_t first = std::min<std::int32_t> ((std::int32_t) ((word >> 8) & 0xffu), 63);
    const std::int32_t second = (std::int32_t) (word & 0xffu);
    const bool differs = kind != appliedKind || first != appliedFirst || (kind != 0 && second != appliedSecond);
    if (differs || force)
        setMode ((std::uint64_t) kind | ((std::uint64_t) (std::uint32_t) first << 32), (std::uint32_t) second);
}

void InputRouter::processPiece (const float* in0, const float* in1, float* out, float* scratch, int n,
                                std::uint32_t routingWord) noexcept
{
    if (n <= 0 || scratch == nullptr || out == nullptr)
        return;
    const float* inputs[2] = { in0, in1 };

    // Lane meters of the lanes fed by the two inputs.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const int src = laneSource[(size_t) lane];
        if ((src == 0 || src == 1) && inputs[src] != nullptr)
            atomicMax (laneMeters[(size_t) lane], peakOf (inputs[src], n));
    }

    // A changed routing word re-targets the gains and arms the slew.
    applyWord (routingWord, false);

    // Mix the active lanes of group 0, slewing each gain per sample.
    std::fill (scratch, scratch + n, 0.0f);
    auto& cur0 = current[0];
    const auto& tgt0 = target[0];
    for (int lane = 0; lane < numLanes; ++lane)
    {
        float g = cur0[(size_t) lane];
        const float t = tgt0[(size_t) lane];
        if (! (g > 0.0f || t > 0.0f))
            continue;
        const int src = laneSource[(size_t) lane];
        const float* x = (src == 0 || src == 1) ? inputs[src] : nullptr;
        if (g == t)
        {
            // Settled (the usual case): the same sum without the per-sample slew test.
            if (x != nullptr)
                for (int i = 0; i < n; ++i)
                    scratch[i] += x[i] * g;
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            if (g < t)
                g = std::min (t, g + step);
            else if (g > t)
                g = std::max (t, g - step);
            if (x != nullptr)
                scratch[i] += x[i] * g;
        }
        cur0[(size_t) lane] = g;
    }

    // Groups 1 and 2 follow the same slew without feeding any output.
    const float moved = step * (float) n;
    for (int group = 1; group < numGroups; ++group)
        for (int lane = 0; lane < numLanes; ++lane)
        {
            float& g = current[(size_t) group][(size_t) lane];
            const float t = target[(size_t) group][(size_t) lane];
            if (! (g > 0.0f || t > 0.0f))
                continue;
            g = g < t ? std::min (t, g + moved) : std::max (t, g - moved);
        }

    // At the end of the slew every gain lands exactly on its target.
    countdown -= n;
    if (countdown <= 0)
    {
        countdown = 0;
        current = target;
    }

    // The routed mono signal replaces channel 0; it was summed aside because `out` may be one
    // of the inputs.
    std::copy (scratch, scratch + n, out);
}
} // namespace veldra::dsp
