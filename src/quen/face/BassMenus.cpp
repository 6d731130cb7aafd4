/*
 * Builds the popup menus for the bass high-pass and low-pass frequencies and writes the chosen
 * values to the plug-in's parameters. Each filter has two groups of preset steps, and a switch
 * parameter tells which group is in use. Building a menu reads the parameters once and stores one
 * action per row; show then displays it and runs the action for the picked row. Row ids count from
 * 1 and index the action list, so rows and actions must be added together.
 */
#include "quen/face/BassMenus.h"

#include "panel/kit/Menus.h"

#include <cmath>

namespace veldra::bass
{
juce::String hzText (float x)
{
    // In kHz to the tenth Hz a host shows, trailing zeros dropped down to one decimal.
    if (x >= 1000.0f)
    {
        // Four decimals of a kHz are tenths of a Hz: 3456.7 reads 3.4567 kHz, while 12000 is
        // trimmed from 12.0000 to 12.0.
        auto k = juce::String (x / 1000.0f, 4);
        while (k.endsWithChar ('0') && k.fromLastOccurrenceOf (".", false, false).length() > 1)
            k = k.dropLastCharacters (1);
        return k + " kHz";
    }
    if (x < 10.0f)
        return juce::String (x, 1) + " Hz";
    return juce::String (x) + " Hz";
}

// Tolerance of half a percent of the step, at least 0.005: 4000 Hz matches within 20 Hz. It
// absorbs the rounding of a trip through the normalised range.
bool near (float v, float s) { return std::abs (v - s) <= 0.005f * std::max (std::abs (s), 1.0f); }

void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
{
    if (auto* p = state.getParameter (id))
    {
        // The gesture brackets the change so that the host takes it as one edit. An unknown id
        // changes nothing.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
        p->endChangeGesture();
    }
}

float plainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    auto* p = state.getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

// The steps must be in ascending order, or the custom row lands in the wrong place. Only the
// active group gets a tick or a custom row.
void addSteps (Menu& menu, juce::AudioProcessorValueTreeState& state, const juce::String& key,
               const std::vector<float>& steps, bool active, const std::function<void()>& onPick)
{
    const float current = plainValue (state, key);
    bool nearAny = false;
    for (float s : steps)
        nearAny = nearAny || near (current, s);
    bool customAdded = false, matched = false;
    const auto addCustom = [&] {
        // Ticked but disabled, as it only shows the current value. The empty action keeps the ids
        // in step with the list.
        menu.popup.addItem (menu.add ({}), hzText (current) + " (custom)", false, true);
        customAdded = true;
    };
    for (float s : steps)
    {
        // At 23 Hz among 22 and 25 the custom row goes in before 25. At 21.95 Hz the value counts
        // as 22, and nearAny prevents a custom row before the match is reached.
        if (active && ! customAdded && ! matched && s > current && ! nearAny)
            addCustom();
        matched = matched || near (current, s);
        auto* st = &state;
        // Runs after this function has returned, so key, step and callback are copied; the state
        // is held by pointer and must outlive the menu.
        const int id = menu.add ([st, key, s, onPick] {
            setPlain (*st, key, s);
            if (onPick)
                onPick();
        });
        menu.popup.addItem (id, hzText (s), true, active && near (current, s));
    }
    if (active && ! customAdded && ! matched)
        addCustom();
}

namespace
{
void addPair (Menu& menu, juce::AudioProcessorValueTreeState& state, const char* switchId, const char* onId,
              const std::array<const char*, 2>& headers, const std::array<const char*, 2>& keys,
              const std::array<std::vector<float>, 2>& steps)
{
    const int p = (int) std::lround (plainValue (state, switchId));
    for (int i = 0; i < 2; ++i)
    {
        menu.popup.addSectionHeader (headers[(size_t) i]);
        auto* st = &state;
        // A pick sets the frequency first, then selects its group and turns the filter on, so
        // choosing from the inactive group also switches over. The ids are captured as bare
        // pointers and need to be string literals or live as long.
        addSteps (menu, state, keys[(size_t) i], steps[(size_t) i], p == i, [st, switchId, onId, i] {
            setPlain (*st, switchId, (float) i);
            setPlain (*st, onId, 1.0f);
        });
    }
}
} // namespace

void addHpf (Menu& menu, juce::AudioProcessorValueTreeState& state)
{
    addPair (menu, state, "bass_hpf", "bass_hpf_on", { "5 STR", "4 STR" }, { "bass_hpf_hz_5", "bass_hpf_hz_4" },
             { std::vector<float> { 18, 20, 22, 25, 28 }, std::vector<float> { 28, 30, 32, 35, 40 } });
}

void addLpf (Menu& menu, juce::AudioProcessorValueTreeState& state)
{
    addPair (menu, state, "bass_lpf", "bass_lpf_on", { "FINGERS", "SLAP" }, { "bass_lpf_hz_fingers", "bass_lpf_hz_slap" },
             { std::vector<float> { 3500, 4000, 4500, 5000, 6000 }, std::vector<float> { 8000, 9000, 9500, 10500, 12000 } });
}

void show (Menu menu, juce::Component& target)
{
    // In a window of its own (the face seam's menus are): a menu inside the editor would open
    // under the editor's GL view, unseen while the keys still pick from it.
    auto actions = std::make_shared<std::vector<std::function<void()>>> (std::move (menu.actions));
    // The target may be deleted while the menu is open; the pointer then turns null and the pick
    // is dropped.
    juce::Component::SafePointer<juce::Component> weak (&target);
    face::Menus::current().show (std::move (menu.popup), &target, [actions, weak] (int r) {
        // A result of 0 means the menu was dismissed. Rows with an empty action are skipped, since
        // calling an empty std::function would throw.
        if (r <= 0 || weak == nullptr || r > (int) actions->size() || ! (*actions)[(size_t) r - 1])
            return;
        (*actions)[(size_t) r - 1]();
    });
}
} // namespace veldra::bass
