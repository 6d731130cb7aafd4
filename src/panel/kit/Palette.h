#pragma once
// The interface colours the painted widgets use (ARGB), from the family's shared palette.
#include "processor/SharedConstants.h"

namespace veldra::face::palette
{
inline const juce::Colour accent = veldra::shared::accent;            // ff9778ff
inline const juce::Colour accentLight = veldra::shared::accentLight;  // ffb9a6ff
inline const juce::Colour orange = veldra::shared::warm;              // ffff8a3d
inline const juce::Colour green = veldra::shared::statusGood;         // ff5fc97a
inline const juce::Colour red = veldra::shared::statusBad;            // ffff4646
inline const juce::Colour text = veldra::shared::textPrimary;         // ffece9f6
inline const juce::Colour wordInk { 0xffc9b8f5u };
} // namespace veldra::face::palette
