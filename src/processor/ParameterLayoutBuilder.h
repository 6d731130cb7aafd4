#pragma once
// Appends parameters of the four kinds to a layout, each with version hint 1 and the
// framework's default attributes; typed text is read by one locale-free reader (TypedValue.h).
// Used by the main layout and the product additions.
#include "processor/ParameterLayout.h"
#include "processor/TypedValue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veldra::detail
{
// The normalised value a parameter holds (the framework's kinds keep their getValue private).
inline float current (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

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

    // "On"/"Off" in the forms the framework takes, in any case and spacing, or a position as a
    // number; text that says neither keeps the switch where it is.
    float getValueForText (const juce::String& text) const override
    {
        const auto t = text.trim().toLowerCase();
        for (const char* on : { "on", "yes", "true" })
            if (t == on || t == TRANS (on).toLowerCase())
                return 1.0f;
        for (const char* off : { "off", "no", "false" })
            if (t == off || t == TRANS (off).toLowerCase())
                return 0.0f;
        if (const auto number = readTypedNumber (text))
            return *number >= 0.5 ? 1.0f : 0.0f;
        return current (*this);
    }
};

// Text typed for a number, read whatever the host's locale, with its unit, and clamped to the
// range; text that states no finite number keeps the parameter where it is (the framework read
// "nan" as a value and junk as 0, which a host would then set).
//
// Its text is the framework's (as many decimals as the step has), of the value that plays: the
// position itself, or, once the service tick says how the sound steps (the gain knob between a
// device's captured settings), the value the position plays. Published by the message thread,
// read by any thread that asks for a text.
class Number final : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    // The plain value a plain position plays; null: the position itself.
    using Played = std::function<float (float)>;
    void setPlayed (std::shared_ptr<const Played> next) { played.store (std::move (next)); }

    juce::String getText (float v, int maximumLength) const override
    {
        float plain = convertFrom0to1 (v);
        if (const auto map = played.load())
            plain = (*map) (plain);
        const juce::String text (plain, decimals());
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto& r = getNormalisableRange();
        if (const auto number = readTypedNumber (text, r.end <= 1.0f))
            return r.convertTo0to1 (static_cast<float> (std::clamp (*number, double (r.start), double (r.end))));
        return current (*this);
    }

private:
    std::atomic<std::shared_ptr<const Played>> played;

    // The framework's count of decimals for the step: none for a whole step, else the step's own.
    int decimals() const
    {
        const float interval = getNormalisableRange().interval;
        if (interval == 0.0f)
            return 7;
        if (std::abs (interval - std::floor (interval)) == 0.0f)
            return 0;
        int places = 7;
        for (auto v = std::abs (juce::roundToInt (interval * std::pow (10.0, places))); v % 10 == 0 && places > 0; v /= 10)
            --places;
        return places;
    }
};

// The names a whole number's steps show, and the name a step past them shows: the first (the
// device choice, where the player falls back to the library's first entry) or the last (a
// device's option switch, which holds at its last option).
struct StepNames
{
    std::vector<juce::String> names;
    bool pastEndShowsLast = false;
};

// A whole number read as Number reads it, rounded to the nearest step. Given step names (the
// device library's entries for the device choice, the selected device's options for its option
// switches), a step shows the name of what it plays, and a name typed in any case and spacing
// chooses its first step. The names are published by the message thread (the options follow
// the device) and read by any thread that asks for a text.
class Whole final : public juce::AudioParameterInt
{
public:
    Whole (const juce::ParameterID& id, const juce::String& name, int minimum, int maximum, int defaultValue,
           StepNames stepNames)
        : juce::AudioParameterInt (id, name, minimum, maximum, defaultValue)
    {
        setStepNames (std::move (stepNames));
    }

    void setStepNames (StepNames next) { names.store (std::make_shared<const StepNames> (std::move (next))); }
    std::shared_ptr<const StepNames> stepNames() const { return names.load(); }

    juce::String getText (float v, int maximumLength) const override
    {
        const int step = static_cast<int> (std::lround (convertFrom0to1 (v)));
        const auto shown = names.load();
        juce::String text (step);
        if (shown != nullptr && ! shown->names.empty())
        {
            const int count = static_cast<int> (shown->names.size());
            text = shown->names[static_cast<size_t> (step >= 0 && step < count ? step : (shown->pastEndShowsLast ? count - 1 : 0))];
        }
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto shown = names.load())
            for (size_t k = 0; k < shown->names.size(); ++k)
                if (shown->names[k].equalsIgnoreCase (text.trim()))
                    return convertTo0to1 (static_cast<float> (k));
        if (const auto number = readTypedNumber (text))
            return convertTo0to1 (static_cast<float> (std::round (std::clamp (*number, double (getRange().getStart()),
                                                                               double (getRange().getEnd())))));
        return current (*this);
    }

private:
    std::atomic<std::shared_ptr<const StepNames>> names;
};

// A choice named by its text in any case and spacing, or by the number a numeric name states
// ("48 dB" for the slope named "48"). Where every name is a number the choice is a range of
// them: a number past its ends clamps to the nearer end ("96 dB" is the steepest slope), as a
// number typed past a knob's range does. Any other text keeps the choice, a number between two
// names among it (there is no 36 dB slope).
class Choice final : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;

    float getValueForText (const juce::String& text) const override
    {
        int index = choices.indexOf (text);
        if (index < 0)
            index = choices.indexOf (text.trim(), true);
        if (index < 0)
            if (const auto number = readTypedNumber (text))
                index = numberedIndex (*number);
        return index >= 0 ? convertTo0to1 (static_cast<float> (index)) : current (*this);
    }

private:
    // The entry a typed number names, or -1.
    int numberedIndex (double number) const
    {
        bool allNumbers = true;
        int exact = -1, lowest = -1, highest = -1;
        double low = 0.0, high = 0.0;
        for (int k = 0; k < choices.size(); ++k)
        {
            const auto named = choices[k].containsOnly ("0123456789.-") ? readTypedNumber (choices[k]) : std::nullopt;
            if (! named)
            {
                allNumbers = false;
                continue;
            }
            if (*named == number && exact < 0)
                exact = k;
            if (lowest < 0 || *named < low)
                low = *named, lowest = k;
            if (highest < 0 || *named > high)
                high = *named, highest = k;
        }
        if (exact >= 0 || ! allNumbers || lowest < 0)
            return exact;
        return number < low ? lowest : number > high ? highest : -1;
    }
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
        layout.add (std::make_unique<Number> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (start, end, step, skew), defaultValue));
    }

    // A skewed range stated by the value it puts at mid-travel.
    void centred (const juce::String& id, const juce::String& name, float start, float end, float step, float centre, float defaultValue)
    {
        number (id, name, start, end, step, defaultValue, skewForCentre (start, end, centre));
    }

    void integer (const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue,
                  StepNames stepNames = {})
    {
        layout.add (std::make_unique<Whole> (juce::ParameterID { id, 1 }, name, minimum, maximum,
                                             std::clamp (defaultValue, minimum, maximum), std::move (stepNames)));
    }

    void choice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<Choice> (juce::ParameterID { id, 1 }, name, choices,
                                                                  std::clamp (defaultIndex, 0, std::max (0, choices.size() - 1))));
    }

private:
    ParameterLayout& layout;
};
} // namespace veldra::detail
