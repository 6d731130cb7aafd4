/*
 * Rounds the parameter's value to a channel within range and counts each change of channel.
 */
#include "channels/Engine.h"

#include <algorithm>
#include <cmath>

namespace veldra::channels
{
Engine::Engine (int channelCount, bool fixedCabinetSlots, std::function<float()> readChannel)
    : count (std::max (1, channelCount)), fixed (fixedCabinetSlots), read (std::move (readChannel))
{
    syncChannel();
    // The first sync may have counted the move to the starting channel.
    switches = 0;
}

int Engine::syncChannel()
{
    const auto raw = read ? read() : 0.0f;
    const int index = std::clamp (static_cast<int> (std::nearbyint (raw)), 0, count - 1);
    if (index != current)
    {
        current = index;
        ++switches;
    }
    return current;
}
} // namespace veldra::channels
