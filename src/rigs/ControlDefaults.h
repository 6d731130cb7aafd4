#pragma once
// Where a rig's controls start, and whether its tone sections carry data that shapes the tone.
// Pure functions of the manifest records; message thread (or any thread reading a Pack).
#include "rigs/RigManifest.h"

#include <string>
#include <vector>

namespace kestrune::rigplayer
{
// The value text the control starts at: a boost control starts at its first off-like value
// ("", "0", "no", "off", "false"), a gain control at the value nearest the middle of its
// travel, every other control at its first value. Empty for a control without values.
std::string defaultSetting (const veldra::device::RigControl& control);

// True when some section shapes the tone: a stepped section with a band list in any position,
// or a swept section with bands of its own or without a contradictory trusted range.
bool sectionsShapeTone (const std::vector<veldra::device::ToneSection>& effectiveSections);
} // namespace kestrune::rigplayer
