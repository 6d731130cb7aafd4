#pragma once
// The small font of the editor's DSP-load overlay: the face typeface at 13 px, or the
// framework's default font in bold at 13 px when there is no face typeface. Message thread.
#include <juce_graphics/juce_graphics.h>

namespace veldra::face
{
juce::Font smallFont (const juce::Typeface::Ptr& faceTypeface);
} // namespace veldra::face
