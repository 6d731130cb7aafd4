#pragma once
// The two lists of twelve named factory cabinets (bass and guitar), read once from the cabinet
// files built into the program. The channel engine's cabinet slots name and load them by id.
// Built on first use (a concurrent first caller waits), read-only afterwards.
#include <array>
#include <string>
#include <vector>

#include "synth/CabinetState.h"

namespace cabir
{
struct FactoryCabinet
{
    std::string name;   // "N: TITLE", numbered in list order
    State state;
    std::string spareA, spareB;   // empty in every factory entry
};

// The factory cabinet ids of a kind, in list order: 2 guitar, anything else bass.
const std::array<const char*, 12>& factoryCabinetIds (int kind);
// The list of a kind: 2 guitar, anything else bass.
const std::vector<FactoryCabinet>& factoryCabinets (const int& kind);
// Builds one list from the built-in files; a file that is missing or refused gets no entry.
std::vector<FactoryCabinet> listFactoryCabinets (int kind);
// The built-in bytes of a cabinet file of a kind's resource group; empty when there is none.
std::string builtInCabinetFile (int kind, const std::string& fileName);
} // namespace cabir
