/*
 * Derives starting knob positions and switch indices from a library entry's manifest, then builds
 * the layout's defaults from them. deviceKnobDefaults reads one entry; layoutDeviceDefaults picks
 * entries by key and by name and may lay the chosen entry's knobs over the named one's. Whatever a
 * manifest leaves out or gives unreadably keeps the initial value of DeviceDefaults.
 */
#include "processor/DeviceDefaults.h"

#include "rigs/ControlDefaults.h"

#include <algorithm>

namespace veldra
{
using device::ChainStage;
using device::RigControl;

namespace
{
// A plain count of 1 to 6 decimal digits, surrounding white space aside.
std::optional<int> stepText (const std::string& text)
{
    auto t = device::trimmed (text);
    if (t.empty() || t.size() > 6 || ! std::all_of (t.begin(), t.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // At most six digits get here, so the value fits an int and the conversion cannot throw.
    return std::stoi (t);
}
} // namespace

DeviceDefaults deviceKnobDefaults (const device::DeviceLibrary::Pack& entry)
{
    DeviceDefaults d;
    auto& chain = entry.manifest.chain;
    auto stage = std::find_if (chain.begin(), chain.end(), [] (auto& s) { return s.kind == ChainStage::capture; });
    if (stage == chain.end())
        return d;

    for (size_t k = 0; k < stage->sections.size() && k < 6; ++k)
    {
        auto& section = stage->sections[k];
        const auto& text = section.defaultValue.empty() ? section.reference : section.defaultValue;
        if (section.sweep > 0)
        {
            // With a sweep of 10, "7" gives 0.7 and "12" is held at 1; text that is no plain count
            // leaves 0.5.
            if (auto v = stepText (text))
                d.knob[k] = std::min (1.0f, static_cast<float> (*v) / static_cast<float> (section.sweep));
            continue;
        }
        const auto n = section.positions.size();
        // The matching position's place spread over 0..1: the second of three gives 0.5. A lone
        // position gives 0, as n - 1 would divide by zero.
        for (size_t i = 0; i < n; ++i)
            if (section.positions[i].value == text)
                d.knob[k] = n == 1 ? 0.0f : static_cast<float> (i) / static_cast<float> (n - 1);
    }

    int a = 0;
    for (auto& control : stage->captures.controls)
    {
        if (a == 2)
            break;
        // Skipped controls use up no switch slot, so the slots fill with the first two that
        // qualify.
        if (control.role == RigControl::gain || control.values.size() < 2)
            continue;
        const auto home = kestrune::rigplayer::defaultSetting (control);
        int index = 0;
        for (size_t i = 0; i < control.values.size(); ++i)
            if (control.values[i] == home)
                index = static_cast<int> (i);
        d.switchChoice[a++] = index;
    }
    return d;
}

int findDeviceByName (const device::DeviceLibrary& library, std::string_view name)
{
    for (size_t i = 0; i < library.size(); ++i)
        if (library[i].displayName() == name)
            return static_cast<int> (i);
    return -1;
}

DeviceDefaults layoutDeviceDefaults (const device::DeviceLibrary& library, const LayoutOptions& options)
{
    DeviceDefaults d;
    int keyIndex = -1;
    // An empty key names no device: loose captures have empty ids and must not match it.
    if (options.deviceKey != nullptr && *options.deviceKey != '\0')
        for (size_t i = 0; i < library.size() && keyIndex < 0; ++i)
            if (library[i].rigId == options.deviceKey)
                keyIndex = static_cast<int> (i);

    const int namedIndex = findDeviceByName (library, namedDefaultDevice);
    if (namedIndex >= 0)
        d = deviceKnobDefaults (library[static_cast<size_t> (namedIndex)]);

    // With an empty library this is still 0, hence the size check before the entry is read.
    d.deviceIndex = keyIndex >= 0 ? keyIndex : (namedIndex >= 0 ? namedIndex : 0);

    if (options.knobsFromDevice && ! library.empty() && static_cast<size_t> (d.deviceIndex) < library.size())
    {
        auto chosen = deviceKnobDefaults (library[static_cast<size_t> (d.deviceIndex)]);
        std::copy (std::begin (chosen.knob), std::end (chosen.knob), std::begin (d.knob));
    }
    return d;
}
} // namespace veldra
