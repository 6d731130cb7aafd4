#include "synth/CabinetState.h"

#include <sstream>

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

Render renderImpulse (const State&, const std::function<bool()>& shouldStop)
{
    if (shouldStop && shouldStop())
        return {};
    return { { 1.0f }, 48000.0 };
}
} // namespace cabir
