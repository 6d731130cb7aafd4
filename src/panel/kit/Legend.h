#pragma once
// A text legend: a label and a value in the face font, optionally dragged vertically like a
// fader (after 4 units of travel), able to flash for 110 ms. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class Legend : public juce::Component
{
public:
    explicit Legend (float height);

    juce::Colour words { 0xffc9b8f5u };
    juce::Colour values { 0xffece9f6u };
    juce::Colour edge, shade;
    float weight = 0.0f;
    bool capitals = true;
    bool leftAligned = false;
    // Text wider than the legend is narrowed to fit, down to leastSqueeze of its width; a value
    // that would need more is cut to what fits there and ends in an ellipsis, so a long name
    // stays readable instead of being pressed into a smear.
    bool squeeze = false;
    static constexpr float leastSqueeze = 0.75f;
    std::function<void()> onClick, onDoubleClick, onDragStart, onDragEnd;
    std::function<void (float)> onDrag;
    std::function<void (bool)> onHover;
    float height;
    juce::String label, value;
    bool dot = false;
    bool dragging = false;
    int lastY = 0;
    double flashUntil = 0.0;

    // Widths of the label and value texts, the gap between them and the total text width.
    struct Layout
    {
        juce::String labelText, valueText;
        juce::Font labelFont, valueFont;
        float labelWidth, valueWidth, gap, total;
    };
    Layout layout() const;
    // The layout as painted in `width`: a squeezing legend's value cut as leastSqueeze needs,
    // and the horizontal scale its text is drawn at (1 when it fits).
    struct Fitted
    {
        Layout layout;
        float scale = 1.0f;
    };
    Fitted fitted (float width) const;

    void flash();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
};
} // namespace veldra::face
