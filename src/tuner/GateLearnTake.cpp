/*
 * Runs a learning take as a count of ticks: start clears the state and arms it, tick stores a
 * level and returns nothing until the ninetieth call ends the take, and cancel ends it early.
 * takeLearnerLevel reads a level in dB and empties its cell.
 */
#include "tuner/GateLearnTake.h"

#include "dsp/chain/LevelMeters.h"

#include <algorithm>

namespace veldra
{
void GateLearnTake::start()
{
    active = true;
    ticks = 0;
    loudest = -120.0f;
    levels.clear();
    levels.reserve (90);
}

std::optional<GateLearnTake::Take> GateLearnTake::tick (float level)
{
    if (! active)
        return {};
    ++ticks;
    levels.push_back (level);
    if (ticks >= 16 && ticks <= 75)
    {
        loudest = std::max (level, loudest);
        return {};
    }
    if (ticks < 90)
        return {};
    active = false;
    Take take;
    // A loudest level of −60 gives −54 with the default margin; below −75 the take keeps its
    // default code 1.
    if (loudest >= -75.0f)
    {
        const float threshold = proposed();
        if (threshold > -999.0f)
            take = { 0, threshold };
    }
    return take;
}

GateLearnTake::Take GateLearnTake::cancel()
{
    active = false;
    return { 2, -999.0f };
}

float GateLearnTake::proposed() const noexcept
{
    return std::max (std::min (loudest + margin, maxThreshold), minThreshold);
}

float takeLearnerLevel (dsp::GateLearnerCells& cells) noexcept
{
    return dsp::levelDb (cells.peak.exchange (0.0f, std::memory_order_acq_rel));
}
} // namespace veldra
