#pragma once
// A sprite knob: its position 0..1 is turned by vertical drags (five times finer with shift, which
// may be pressed or let go mid-drag), the wheel and a double click, and drawn as the sprite with a
// lit pointer from −135° (0) to +135° (1). Knows no parameters: owners connect it through the
// callbacks. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class ArtKnob : public juce::Component
{
public:
    ArtKnob (const juce::Image* sprite, juce::Point<float> pointer, float pointerWidth);

    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float)> onChange;
    std::function<void (const juce::MouseEvent&)> onPopup;
    std::function<float (float)> snap;
    float defaultValue = 0.5f;
    std::function<void (bool)> onHover;

    const juce::Image* sprite;
    float pointerInner, pointerOuter, pointerWidth;
    float value = 0.5f;
    float dragStartValue = 0.0f;
    float rawValue = 0.5f;
    float drawnValue = -1.0f;
    int dragStartY = 0;
    bool dragging = false;
    bool dragFine = false;   // shift held: the drag's rate since dragStartY

    // clamp01 (snap (x)), or x without a snap.
    float snapped (float x) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void take (float position);
};
} // namespace veldra::face
