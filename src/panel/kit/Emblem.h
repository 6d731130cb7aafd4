#pragma once
// The maker's mark on the face: a polygon of the product picture that lights up with the maker's
// logo while the mouse is over it. The logo (SVG) is rendered once per scale and area into one
// shared single-channel mask whose value is the rendered brightness; the lit image is built from
// that mask with glows and gradients and cached per scale. Presses outside the polygon fall
// through to what lies below. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class Emblem : public juce::Component, public juce::Timer
{
public:
    // `outline` and `mark` in face coordinates; the bounds are the outline's grown by 6.
    Emblem (juce::Path outline, juce::Rectangle<float> mark);

    std::function<void()> onClick;
    juce::Path outline;
    juce::Rectangle<float> mark;
    float light = 0.0f, lightTarget = 0.0f, lightVelocity = 0.0f;
    float stiffness = 220.0f, damping = 30.0f;
    juce::Colour lamp;
    juce::Colour logoInner, logoOuter;
    juce::Colour glowColour;
    float glowRadius = 1.5f;
    juce::Colour haloColour;
    float haloRadius = 0.0f;
    juce::Colour plate;
    float spare = 0.0f;
    juce::Image litCache;
    float litScale = 0.0f;

    // The built-in maker logo (SVG text) and the logo every emblem draws; setting another logo
    // drops the shared mask.
    static juce::String builtInLogo();
    static void setLogo (const juce::String& svgText);
    // Makes sure the shared mask matches this scale and area.
    static void drawLogo (float scale, juce::Point<float> at, juce::Point<float> size);
    // The shared mask (null when the logo does not parse or the area is under a pixel).
    static const juce::Image& logoMask();
    // Renders of the mask since start (tests check the caches).
    static int maskRenders();

    juce::Image litImage (float scale);
    // Where the lit image is drawn, in face coordinates.
    juce::Rectangle<float> litBox() const;
    int litRenders = 0;

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
};
} // namespace veldra::face
