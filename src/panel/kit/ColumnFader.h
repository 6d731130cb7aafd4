#pragma once
// A fader in a slot with ticks and a cap sprite, upright or lying on its side (then its top is
// the right end). Position 1 is the far end. A fader without travel ignores presses and drags.
// Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class ColumnFader : public juce::Component
{
public:
    explicit ColumnFader (const juce::Image* capSprite);

    float capLength = 0.0f;
    float capSquash = 1.0f;
    float scale = 1.0f;
    juce::Colour pressColour;
    int ticks = 10;
    int markedTick = 5;
    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float)> onChange;
    std::function<void (bool)> onHover;
    std::function<void (const juce::MouseEvent&)> onPopup;
    float defaultValue = 0.5f;
    const juce::Image* capSprite;
    float value = 0.5f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool horizontal = false;

    // Geometry in the upright frame: the across and along sizes, the margin m, the far end Pmax
    // and the travel L.
    struct Geometry
    {
        float across, along, capLength, margin, pMax, travel;
    };
    Geometry geometry() const;
    // The cap centre in component coordinates.
    juce::Point<float> capCentre() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void take (float position);
    juce::AffineTransform uprightToLocal() const;
    bool pressed = false;
};
} // namespace veldra::face
