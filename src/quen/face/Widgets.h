#pragma once
// The product's own painted controls beside the kit's: a one-line readout, the compressor's
// gain-reduction column, the three-place channel lever, the two-position slide switches and the
// cabinet screen (a notched horizontal fader with its readout). Message thread.
#include "panel/kit/ColumnFader.h"
#include "panel/kit/DetentLever.h"
#include "panel/kit/Ink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace veldra::marnock
{
// A text line in the face font: glow pass in the ink's edge colour one pixel lower, then the text.
void drawTextLine (juce::Graphics& g, const face::Ink& ink, const juce::String& text, juce::Colour colour,
                   juce::Rectangle<float> area, float height);

class Readout : public juce::Component
{
public:
    juce::Colour colour;
    bool leftAligned = false;
    juce::Colour edgeOverride;
    face::Ink ink;
    float height = 21.2265625f;
    juce::String text;
    void paint (juce::Graphics&) override;
};

class GrColumn : public juce::Component, public juce::Timer
{
public:
    GrColumn();
    bool boxed = false;
    std::function<float()> reading;   // gain reduction in dB, zero or negative
    float shown = 0.0f;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
};

class ChannelLever : public face::DetentLever
{
public:
    ChannelLever (juce::StringArray labels, std::vector<float> detentYs, float slotX, float damping, float labelWidth,
                  float labelHeight, face::Ink ink);
    juce::StringArray labels;
    std::vector<juce::Point<float>> labelPoints;
    std::function<void (juce::Graphics&, int)> painter;
    std::vector<float> detentYs;
    float slotX, labelWidth, labelHeight;
    face::Ink ink;
    juce::Colour highlight;
    float dimAlpha = 0.45f;

    float detentY (float position) override;
    float positionAt (float y) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool moved = false;
};

class SlideSwitch : public juce::Component
{
public:
    SlideSwitch (int count, face::Ink ink);
    juce::Rectangle<float> track;
    juce::Image plate;
    float labelWidth = 38.0f, titleWidth = 40.0f, height = 21.2265625f;
    juce::Colour highlight;
    std::function<void (int)> onChange;
    std::function<void()> onPopup;
    std::function<void (bool)> onHover;
    face::Ink ink;
    juce::String title, firstLabel, secondLabel;
    int count = 2;
    bool reversed = false;
    int position = 0;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

class CabinetScreen : public juce::Component, public juce::Timer
{
public:
    CabinetScreen (face::Ink ink, const juce::Image* capArt, float capLength, float capSquash);
    std::function<juce::String()> name;
    Readout* readout = nullptr;
    std::function<int()> index;
    // The slot a double click goes back to (the channel's own cabinet); the middle without it.
    std::function<int()> defaultIndex;
    int count = 6;
    std::function<void (int)> onPreview, onChoose;
    std::function<void()> onPopup;   // a popup click (right button or control-click): never a press
    juce::Colour accent;
    bool notched = true;
    face::Ink ink;
    face::ColumnFader fader;
    juce::String lastName;
    int dragIndex = -1;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void resized() override;
    void paint (juce::Graphics&) override {}
    void refresh();
    void timerCallback() override { refresh(); }

private:
    float divisions() const { return count >= 3 ? (float) (count - 1) : 1.0f; }
    int indexAt (float v) const;
    void snap (float v);
};
} // namespace veldra::marnock
