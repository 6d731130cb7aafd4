#pragma once
// The seven inks of engraved and legend text, in the order the face's look record carries them.
#include <juce_graphics/juce_graphics.h>

namespace veldra::face
{
struct Ink
{
    juce::Colour words, values, state, edge;
    float leastAlpha = 0.0f;
    juce::Colour shade;
    float weight = 0.0f;
};
} // namespace veldra::face
