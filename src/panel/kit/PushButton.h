#pragma once
// A lit round push key: a press spring (0 up, 1 down, 0.45 resting latched) and a light spring
// (0 dark, 1 lit) stepped at 60 Hz while they move. A toggling key flips `on` on a release
// inside; a plain key calls `onClick`. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class PushButton : public juce::Component, public juce::Timer
{
public:
    explicit PushButton (juce::String name);

    juce::String name;
    bool toggles = true;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, bool, float)> painter;
    std::function<void (bool)> onToggle;
    std::function<void()> onClick;
    std::function<void (const juce::MouseEvent&)> onPopup;
    std::function<void (bool)> onHover;
    bool on = false;
    bool pressed = false;
    float press = 0.0f, pressTarget = 0.0f, pressVelocity = 0.0f;
    float pressStiffness = 1800.0f, pressDamping = 46.0f;
    float light = 0.0f, lightTarget = 0.0f, lightVelocity = 0.0f;
    float lightStiffness = 600.0f, lightDamping = 50.0f;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void timerCallback() override;

private:
    void paintBuiltIn (juce::Graphics&);
};
} // namespace veldra::face
