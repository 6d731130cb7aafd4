#pragma once
// The processing-load overlay: per-stage mean and worst load of the audio block's time budget,
// a twelve-second history of the total, the overrun count, RESET and COPY. Message thread; it
// reads the chain's published figures on every paint and writes only when RESET is pressed.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace veldra
{
class AmpProcessor;
struct LoadFigures;
struct Product;

class LoadBreakdown final : public juce::Component, private juce::Timer
{
public:
    explicit LoadBreakdown (AmpProcessor& processor);
    ~LoadBreakdown() override;

    // Optional renaming of rows: (slot, form) -> label; an empty answer keeps the built-in one.
    std::function<juce::String (int slot, int form)> labelSource;
    juce::Colour titleColour { 0xffece9f6 };
    juce::Colour normalColour = juce::Colour (0xffc9b8f5).withAlpha (0.85f);
    juce::Colour dimColour = juce::Colour (0xffc9b8f5).withAlpha (0.45f);

    // The slots shown for a product, in slot order (TOTAL always first).
    static std::vector<int> shownSlots (const Product& product);
    // The overlay's height for a number of rows; it is 360 wide.
    static int heightFor (int rows) { return 164 + 22 * rows; }

    juce::String rowLabel (int slot) const;
    // The plain-text report COPY puts on the clipboard.
    juce::String report() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    int copiedTicks = 0;

private:
    AmpProcessor& processor;
    bool twoChannels() const;
    LoadFigures& figures() const;
    float switchValue (int slot) const;
};
} // namespace veldra
