#pragma once
// The built-in cabinet tables, parsed once per process (a concurrent first caller waits) and
// read-only afterwards, and the check that holds them to the catalogues and the cabinet index.
#include <string>

#include "synth/CabTable.h"

namespace cabir::synth
{
const Sections& bassTable();
const Sections& guitarTable();
// The built-in table texts.
std::string bassTableText();
std::string guitarTableText();

// Empty when every cap section agrees with its catalogue box (baffle, drivers in order, radius,
// horn, front port or rear face, default microphone and speaker) and with the cabinet index
// (seed, alignment, placements, horn-off section); otherwise the first disagreement, in words.
std::string firstTableDisagreement();
} // namespace cabir::synth
