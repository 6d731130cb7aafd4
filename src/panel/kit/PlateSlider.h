#pragma once
// A horizontal slider with a cap sprite over a lit track, continuous or in `steps` steps. The cap
// travels from x = 26 to width − 26; a plate without travel (52 units wide or less) ignores
// presses and drags. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class PlateSlider : public juce::Component
{
public:
    PlateSlider (const juce::Image* capSprite, juce::Colour from, juce::Colour to, int steps);

    float capAngle = juce::MathConstants<float>::halfPi;
    float capLength = 0.0f;
    juce::Colour pressColour;
    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float)> onChange;
    std::function<void (int)> onStep;
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onPopup;
    float defaultValue = 0.0f;
    const juce::Image* capSprite;
    juce::Colour fromColour, toColour;
    int steps;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;

    // The travel T and the cap centre's x.
    float travel() const;
    float capX() const;
    void setValue (float x);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void take (float position);
    bool pressed = false;   // this press reached the slider (a plate without travel takes none)
};
} // namespace veldra::face
