#pragma once
// quenmar scene probe, dispatched from the scene command.
#include "Command.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quen::cli
{
int sceneProbe (Args& args);
// "D,B,P": the drive, blend and presence knobs as three finite numbers.
std::array<double, 3> parseKnobs (const std::string& text);

// A levels file: 36000 s of frames at 60 a second, with room for long numbers, is well below it.
inline constexpr std::uint64_t largestLevelsBytes = std::uint64_t (64) << 20;
// One finite linear level a line, blank lines skipped; InputError naming `path` and the line.
std::vector<float> parseLevels (std::string_view text, const std::string& path);
// The file's levels, read through readInputFile.
std::vector<float> readLevels (const std::string& path);
}
