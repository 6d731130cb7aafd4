#pragma once
// The framed word key of the cabinet panel; a notice replaces its label until the key's timer
// fires. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face::panel
{
class WordKey : public juce::Component, public juce::Timer
{
public:
    explicit WordKey (juce::String label);

    std::function<void()> onClick;
    juce::String label;
    juce::String notice;
    bool lit = false;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void enablementChanged() override;
    void timerCallback() override;
};
} // namespace veldra::face::panel
