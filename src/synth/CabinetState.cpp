#include "synth/CabinetState.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace cabir
{
Parsed stateFromString (const std::string& text)
{
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
    {
        const auto eq = line.find ('=');
        if (eq == std::string::npos)
            continue;
        auto key = line.substr (0, eq);
        key.erase (0, key.find_first_not_of (" \t"));
        key.erase (key.find_last_not_of (" \t") + 1);
        if (key != "name")
            continue;
        const auto open = line.find ('"', eq);
        const auto close = open == std::string::npos ? open : line.find ('"', open + 1);
        if (close == std::string::npos || close == open + 1)
            return {};
        return { true, State { text, line.substr (open + 1, close - open - 1) } };
    }
    return {};
}

namespace
{
long renderMilliseconds (const std::string& text)
{
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        if (const auto eq = line.find ('='); eq != std::string::npos && line.find ("render_ms") < eq)
            return std::max (0L, std::strtol (line.c_str() + eq + 1, nullptr, 10));
    return 0;
}
} // namespace

Render renderImpulse (const State& state, const std::function<bool()>& shouldStop)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds (renderMilliseconds (state.text));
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
