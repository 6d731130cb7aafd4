#pragma once
// quenmar scene probe, dispatched from the scene command.
#include "Command.h"

#include <array>
#include <string>

namespace quen::cli
{
int sceneProbe (Args& args);
// "D,B,P": the drive, blend and presence knobs as three finite numbers.
std::array<double, 3> parseKnobs (const std::string& text);
}
