#pragma once
// Appends parameters of the four kinds to a layout, each with version hint 1 and the
// framework's default attributes. Used by the main layout and the product additions.
#include "processor/ParameterLayout.h"

#include <algorithm>

namespace veldra::detail
{
// A switch keeps the position a host sends it and reads it back, as the framework's switch does,
// on from one half up. Unlike the framework's, its stored value is that position too, not 0 or 1:
// the state saves what the host reads, so a save and a restore hand the host back the very value
// it sent (a restore compares with the stored value, and would leave a switch moved from 0.68 to
// 0.84 at 0.84 if both were stored as 1). Every reader of the stored value takes "on" as above
// one half; one half itself is stored as on, where the framework's switch puts it.
class Switch final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return positions; }

private:
    const juce::NormalisableRange<float> positions { 0.0f, 1.0f, [] (float, float, float v) { return v; },
                                                     [] (float, float, float v) { return v; },
                                                     [] (float, float, float v) { return v == 0.5f ? 1.0f : std::clamp (v, 0.0f, 1.0f); } };
};

class ParameterAdder
{
public:
    explicit ParameterAdder (ParameterLayout& target) : layout (target) {}

    void toggle (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<Switch> (juce::ParameterID { id, 1 }, name, defaultValue));
    }

    void number (const juce::String& id, const juce::String& name, float start, float end, float step, float defaultValue,
                 float skew = 1.0f)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (start, end, step, skew), defaultValue));
    }

    // A skewed range stated by the value it puts at mid-travel.
    void centred (const juce::String& id, const juce::String& name, float start, float end, float step, float centre, float defaultValue)
    {
        number (id, name, start, end, step, defaultValue, skewForCentre (start, end, centre));
    }

    void integer (const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, minimum, maximum,
                                                               std::clamp (defaultValue, minimum, maximum)));
    }

    void choice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices,
                                                                  std::clamp (defaultIndex, 0, std::max (0, choices.size() - 1))));
    }

private:
    ParameterLayout& layout;
};
} // namespace veldra::detail
