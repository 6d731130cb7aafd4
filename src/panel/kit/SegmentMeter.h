#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
// A level meter from −60 dB to +6 dB, in 26 bar segments or `dots` dots; the shown level falls
// by at most 1.3 dB a tick (30 Hz). Message thread.
class SegmentMeter : public juce::Component, public juce::Timer
{
public:
    explicit SegmentMeter (std::function<float()> levelDb);

    std::function<float()> level;
    float shownDb = -90.0f;
    int dots = 0;
    float dotSize = 0.0f;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
};
} // namespace veldra::face
