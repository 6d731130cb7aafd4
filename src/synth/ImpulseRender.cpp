/*
 * Waits out the delay written in the room text in naps of about 5 ms, asking the stop callback
 * before each, then returns the fixed result.
 */
#include "synth/ImpulseRender.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace cabir
{
namespace
{
long renderMilliseconds (const State& state)
{
    if (state.room.rfind ("slow-", 0) != 0)
        return 0;
    // Skips the five characters of the prefix: "slow-250" gives 250, "slow-x" or a negative number
    // 0.
    return std::max (0L, std::strtol (state.room.c_str() + 5, nullptr, 10));
}
} // namespace

Render renderImpulse (const State& state, const std::function<bool()>& shouldStop)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds (renderMilliseconds (state));
    do
    {
        if (shouldStop && shouldStop())
            return {};
        if (clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (clock::now() < until);
    return { { 1.0f }, 48000.0 };
}
} // namespace cabir
