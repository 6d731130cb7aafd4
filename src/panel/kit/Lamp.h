#pragma once
// An indicator lamp that holds a peak of its reading for `holdMs`, fades it out over `fadeMs`,
// and draws a lit sprite or a dot at that brightness. Reads its function at 30 Hz; the function
// reads single-word values the audio thread publishes and must not block. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class Lamp : public juce::Component, public juce::Timer
{
public:
    Lamp (const juce::Image* sprite, std::function<float()> level, double holdMs, double fadeMs);

    float dotSize = 0.0f;
    juce::Colour colour;
    const juce::Image* sprite;
    std::function<float()> level;
    double holdMs, fadeMs;
    float peak = 0.0f;
    float shown = 0.0f;
    double peakTime = 0.0;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
};
} // namespace veldra::face
