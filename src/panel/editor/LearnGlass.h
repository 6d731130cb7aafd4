#pragma once
// The overlay that shows a gate-learn take while it runs (title, level trace, proposed
// threshold) and its result for 9 s afterwards ("−56 dB", "NOTHING HEARD" or "CANCELLED").
// A click cancels a running take or dismisses a result; while hidden it lets clicks through.
// Message thread.
#include "tuner/face/GateLearner.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veldra::face
{
class LearnGlass : public juce::Component, private juce::Timer
{
public:
    explicit LearnGlass (GateLearner& learner);
    ~LearnGlass() override;

    std::function<void (bool)> onShown;
    juce::Point<float> inset { 0.0f, 0.0f };

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int, int) override { return shown; }

    bool isShown() const noexcept { return shown; }
    const juce::String& result() const noexcept { return resultText; }
    int remainingTicks() const noexcept { return holdTicks; }
    // The overlay's 30 ms step (public so that a test or tool can drive it).
    void tick() { timerCallback(); }

private:
    void onStart();
    void showTake (GateLearner::Take take);
    void timerCallback() override;
    void hide();

    GateLearner& learner;
    bool shown = false;
    juce::String resultText;
    bool learned = false;
    int holdTicks = 0;
};
} // namespace veldra::face
