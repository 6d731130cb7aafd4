#pragma once
// The printed legend of the face: sixteen vector signs drawn in their own unit space, the sign
// table of the lower panel, B612 labels, recessed label plates, and a legend layer painted as a
// shadow, a blurred halo and a crisp pass. Message thread, inside paint calls.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace veldra::quen
{
namespace glyphs
{
enum class Kind
{
    Drive, Presence, Blend, Bass, Middle, Treble, Octave, Chorus, Reverb, Output, Compressor, Input, Slow, Fast,
    Undo, Redo
};

struct Stroke
{
    juce::Path path;
    float width;
};
struct Shape
{
    std::vector<juce::Path> fills;
    std::vector<Stroke> strokes;
};

// The shape of a kind in glyph units (built once per process).
const Shape& shape (Kind kind);
void draw (juce::Graphics& g, Kind kind, juce::Colour colour, juce::Point<float> centre, float scale);
// The box the drawn glyph covers: fills, and strokes grown by half their width.
juce::Rectangle<float> bounds (Kind kind, juce::Point<float> centre, float scale);
} // namespace glyphs

// One printed sign of the lower panel.
struct Sign
{
    glyphs::Kind kind;
    const char* name;
    float x, y, scale;
};
const std::vector<Sign>& signTable();

enum class Align
{
    centre = 0,
    left = 1,
    right = 2
};
// One line of B612 text with its baseline at `baseline`.
void drawLabel (juce::Graphics& g, const juce::String& text, juce::Colour colour, Align align, bool bold, float x,
                float baseline, float height);
// A recessed label plate.
void drawPlate (juce::Graphics& g, bool pressed, juce::Colour ring, juce::Rectangle<float> area);

// Paints with (graphics, colour, shadow pass).
using LayerPainter = std::function<void (juce::Graphics&, juce::Colour, bool)>;
// Shadow while glow < 1, blurred halo while glow > 0, then the crisp pass.
void paintLayer (juce::Graphics& g, const LayerPainter& painter, juce::Rectangle<float> area, float glow);
// The same three passes one by one, for a painter that keeps the halo, which does not depend on
// the glow, between paints. The halo is the layer's white mask over `area` at the pixel scale,
// blurred twice (null when it would be 2 pixels or less across).
void paintLayerShadow (juce::Graphics& g, const LayerPainter& painter, float glow);
juce::Image layerHalo (const LayerPainter& painter, juce::Rectangle<float> area, float scale);
void drawLayerHalo (juce::Graphics& g, const juce::Image& halo, juce::Rectangle<float> area, float glow);
void paintLayerCrisp (juce::Graphics& g, const LayerPainter& painter, float glow);
// The glow as the layer uses it: within 0..1, not-a-number as 0.
float layerLight (float glow);

// Fills `mask`'s alpha stretched over `area` with the current fill, touching no pixel outside the
// area's box.
void drawMaskWithin (juce::Graphics& g, const juce::Image& mask, juce::Rectangle<float> area);

// In-place box blur of a single-channel image: one horizontal and one vertical pass of the mean
// over 2 × radius + 1 pixels, edges read as the nearest pixel.
void boxBlur (juce::Image& image, int radius);

// The height at which `text` fits `maxWidth` in the face font (at most 21.2265625).
float fittedNameHeight (const juce::String& text, float maxWidth);
} // namespace veldra::quen
