#pragma once
// Appends parameters of the four kinds to a layout, each with version hint 1 and the
// framework's default attributes. Used by the main layout and the product additions.
#include "processor/ParameterLayout.h"

#include <algorithm>

namespace veldra::detail
{
class ParameterAdder
{
public:
    explicit ParameterAdder (ParameterLayout& target) : layout (target) {}

    void toggle (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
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
