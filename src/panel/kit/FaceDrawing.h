#pragma once
// The drawing routines every painted widget shares: the face typeface, text measuring, tracked,
// glowing and engraved text, the panels' key text, glowing outlines, the visible part of a
// sprite and slider or fader caps drawn from it. Message thread, inside paint calls.
#include "panel/kit/Ink.h"

#include <juce_graphics/juce_graphics.h>

namespace veldra::face
{
// The embedded face typeface (made once); null when the embedded data does not load.
juce::Typeface::Ptr faceTypeface();
// The sign typefaces, B612 Regular and Bold (made once); null when they do not load.
juce::Typeface::Ptr b612Typeface (bool bold);

// The face typeface at this height, or the default font at this height without it.
juce::Font faceFont (float height);

// Size of the bounding box of the text laid out as one line, whitespace included.
juce::Point<float> textWidth (const juce::Font& font, const juce::String& text);

// One line with extra spacing of tracking × font height between glyphs; the text box is
// centred vertically whatever the justification says.
void drawTracked (juce::Graphics& g, const juce::String& text, const juce::Font& font, int justification,
                  juce::Rectangle<float> area, float tracking);

// Text centred in the area in the current colour; with glow > 0 the letters are thickened by a
// stroke of `glow` units and a text wider than the area wraps.
void drawGlowText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                   juce::Rectangle<float> area, float glow);

void drawGlowLabel (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area,
                    float height, float kerning, float glow);

// Engraved picture label: shade one unit above, edge one unit below, then the ink.
void drawEngraved (juce::Graphics& g, const Ink& inks, const juce::String& text, juce::Colour ink,
                   juce::Rectangle<float> area, float height);

// A 1.6-unit outline of the path with a glow of radius 6.
void drawOutlined (juce::Graphics& g, const juce::Path& path, juce::Colour colour);

// Bounding rectangle of the pixels whose alpha is above 128, in whole pixels; (0, 0, 0, 0) when
// there is none or the image is invalid. opaqueBounds caches per pixel-data object.
juce::Rectangle<float> opaqueBounds (const juce::Image& image);
juce::Rectangle<float> findOpaqueBounds (const juce::Image& image);

// A slider or fader cap of `length` along its axis, squashed across by `squash`, rotated by
// `angle` radians about `centre`. A sprite without visible pixels counts as no sprite: a grey
// unrotated bar.
void drawCap (juce::Graphics& g, const juce::Image& sprite, juce::Point<float> centre, float length, float angle,
              float squash);
void drawCapOutline (juce::Graphics& g, const juce::Image& sprite, juce::Colour colour, juce::Point<float> centre,
                     float length, float angle, float squash);

// True when the sprite can be drawn as a cap or knob: valid and with at least one pixel above
// alpha 128 (art is user-replaceable, and an empty sprite would divide by zero).
bool usableSprite (const juce::Image& sprite);

namespace panel
{
// Upper-case key text with extra kerning 0.08, ending in an ellipsis when it does not fit.
void drawKeyText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                  int justification, float height);
} // namespace panel
} // namespace veldra::face
