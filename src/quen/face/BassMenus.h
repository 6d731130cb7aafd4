#pragma once
// The right-click menus of the bass string and technique switches: the cut frequencies of both
// positions, so one pick sets the frequency, the position and the cut's on switch.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace veldra::bass
{
struct Menu
{
    juce::PopupMenu popup;
    std::vector<std::function<void()>> actions;   // item id = position + 1
    int add (std::function<void()> action)
    {
        actions.push_back (std::move (action));
        return (int) actions.size();
    }
};

// "18 Hz", "3.5 kHz", "12.0 kHz", "12.14 kHz", "9.5 Hz": the value to the tenth of a Hz, as a host shows it.
juce::String hzText (float hz);
// True when v lies within half a percent of step s (at least 0.005 absolute).
bool near (float v, float s);

// One section's frequency items with its custom item for a value near no step.
void addSteps (Menu& menu, juce::AudioProcessorValueTreeState& state, const juce::String& key,
               const std::vector<float>& steps, bool active, const std::function<void()>& onPick);
// Both sections of the strings switch ("bass_hpf") and of the technique switch ("bass_lpf").
void addHpf (Menu& menu, juce::AudioProcessorValueTreeState& state);
void addLpf (Menu& menu, juce::AudioProcessorValueTreeState& state);
// Shows the menu asynchronously at the target; the chosen action runs while the target exists.
void show (Menu menu, juce::Component& target);

// One complete host gesture setting a parameter to a plain value; nothing when it is missing.
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain);
float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id);
} // namespace veldra::bass
