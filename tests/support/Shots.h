#pragma once
// Pictures of components for tests: any component painted (software renderer, no window needed)
// at a scale, written as PNG. The folder docs/shots/ keeps the pictures the checks look at.
#include <juce_gui_basics/juce_gui_basics.h>

namespace quen::test
{
// The component painted at `scale` into an ARGB image (transparent where it draws nothing).
juce::Image snapshot (juce::Component& component, float scale = 1.0f);
// Writes the image as PNG (parent folders made); false on failure.
bool writePng (const juce::Image& image, const juce::File& file);
// snapshot + writePng.
bool writePng (juce::Component& component, const juce::File& file, float scale = 1.0f);
// The component's own snapshot, written to the folder QUEN_SHOTS_DIR names (nothing when unset);
// false when the component gives no image.
bool keepShot (juce::Component& component, const char* name);
// The image written to QUEN_SHOTS_DIR / relativePath when the variable names a folder.
void keepImage (const juce::Image& image, const juce::String& relativePath);
// Whether a pixel of the area that is not fully transparent lies within `tolerance` of the
// colour on every channel (text is antialiased, so "close").
bool showsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24);
// A grey checkerboard of `cell` pixels under the image, so transparency shows in a picture.
juce::Image overCheckerboard (const juce::Image& image, int cell = 16);
// A popup menu's items drawn by the framework's own look, `width` wide, without opening it.
juce::Image menuPicture (const juce::PopupMenu& menu, int width = 300);
} // namespace quen::test
