/*
 * Turns each library pack into plain entries of units, controls and sections, then derives from
 * them what a channel needs: knob positions, controls sorted by use and section choices.
 * fromLibrary calls entryOf for each pack, which calls controlOf for each control of each stage.
 * The remaining functions only read those results and keep no state, so their order does not
 * matter once the entries exist.
 */
#include "channels/DeviceControls.h"

#include "rigs/ControlDefaults.h"
#include "rigs/RigBlend.h"

#include <algorithm>

namespace veldra::channels
{
namespace
{
// Position i of n settings spread evenly over 0..1; a lone setting sits at 0.
double evenPosition (size_t i, size_t n) { return n < 2 ? 0.0 : static_cast<double> (i) / static_cast<double> (n - 1); }

// Links each setting to the indices of the files whose stored setting for this control equals it
// exactly as text. With values A and B and files set to B, A, B, value B gets captures 0 and 2. A
// setting that no file was taken at keeps an empty list, which pickMeasurements checks for channel
// controls.
DeviceControls::Control controlOf (const device::RigControl& rc, const std::vector<device::CaptureFile>& files)
{
    DeviceControls::Control c;
    c.name = rc.name;
    c.role = rc.role;
    c.fallbackText = kestrune::rigplayer::defaultSetting (rc);
    c.labels = rc.labels;
    c.sweep = rc.sweep;
    for (const auto& v : rc.values)
    {
        DeviceControls::Value value { v, {}, std::max (0, rc.sweep) };
        for (size_t f = 0; f < files.size(); ++f)
            if (const auto s = files[f].settings.find (rc.name); s != files[f].settings.end() && s->second == v)
                value.captures.push_back (static_cast<int> (f));
        c.values.push_back (std::move (value));
    }
    return c;
}
} // namespace

// The pointer aims into units, so it holds only while that vector is neither changed nor
// destroyed.
const DeviceControls::Unit* DeviceControls::Entry::captureUnit() const
{
    const auto u = std::find_if (units.begin(), units.end(), [] (const Unit& x) { return x.kind == 0; });
    return u != units.end() ? &*u : nullptr;
}

DeviceControls::Entry DeviceControls::entryOf (const device::DeviceLibrary::Pack& pack)
{
    Entry entry;
    entry.name = pack.displayName();
    for (const auto& stage : pack.manifest.chain)
    {
        Unit unit;
        unit.kind = stage.kind;
        const auto& set = stage.captures;
        for (const auto& rc : set.controls)
        {
            unit.controls.push_back (controlOf (rc, set.files));
            const auto& c = unit.controls.back();
            // The section's labels are the control's setting texts, not its labels list, so a
            // position in them matches the position in the control's values.
            unit.sections.push_back ({ c.name, c.role, rc.values, c.fallbackText });
        }
        entry.units.push_back (std::move (unit));
    }
    return entry;
}

DeviceControls DeviceControls::fromLibrary (const device::DeviceLibrary& library)
{
    DeviceControls d;
    d.entries.reserve (library.size());
    for (const auto& pack : library.entries())
        d.entries.push_back (entryOf (pack));
    return d;
}

bool DeviceControls::positionOfKey (const Control& control, const std::string& key, double& out)
{
    const auto& values = control.values;
    const auto at = std::find_if (values.begin(), values.end(), [&] (const Value& v) { return v.name == key; });
    if (at == values.end())
        return false;
    // A swept control places 7 of 10 steps at 0.7 whatever its place in the list. A negative step
    // count falls back to even spacing, where the third of five values sits at 0.5.
    const auto steps = kestrune::rigplayer::numericKey (key);
    if (control.sweep > 0 && steps >= 0)
        out = std::clamp (static_cast<double> (steps) / control.sweep, 0.0, 1.0);
    else
        out = evenPosition (static_cast<size_t> (at - values.begin()), values.size());
    return true;
}

Measurements pickMeasurements (const std::vector<DeviceControls::Control>& controls)
{
    Measurements m;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& c = controls[i];
        const int index = static_cast<int> (i);
        // Labelled controls do not count as swept. Only the first swept control is recorded; later
        // ones join neither list.
        if (! c.values.empty() && c.labels.empty() && c.values.front().count > 0)
        {
            if (m.swept < 0)
                m.swept = index;
        }
        else if (c.role == DeviceControls::Role::channel)
        {
            if (std::any_of (c.values.begin(), c.values.end(), [] (const DeviceControls::Value& v) { return ! v.captures.empty(); }))
                m.switches.push_back (index);
        }
        else
            m.knobs.push_back (index);
    }
    return m;
}

double controlDefault (const DeviceControls::Control& control)
{
    const auto& key = control.defaultKey();
    if (control.role != DeviceControls::Role::channel)
    {
        double position = 0.5;
        return DeviceControls::positionOfKey (control, key, position) ? position : 0.5;
    }
    // Channel controls ignore the sweep: the second of three values starts at 0.5 even when its
    // text is a number.
    const auto& values = control.values;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].name == key)
            return evenPosition (i, values.size());
    return 0.5;
}

std::vector<SectionChoice> sectionChoices (const DeviceControls::Unit* unit, const std::optional<std::string>& sectionName,
                                           const std::optional<std::string>& sectionLabel)
{
    std::vector<SectionChoice> out;
    if (unit == nullptr)
        return out;
    for (const auto& s : unit->sections)
    {
        if (out.size() == 2)
            break;
        if (s.kind == DeviceControls::Role::gain || s.labels.size() < 2)
            continue;
        SectionChoice choice;
        choice.index = static_cast<int> (out.size());
        choice.name = s.name;
        choice.labels = s.labels;
        choice.named = sectionName.has_value() && *sectionName == s.name;
        // Both branches yield a string of their own, which the reference keeps alive to the end of
        // this iteration.
        const std::string& wanted = choice.named ? sectionLabel.value_or (std::string()) : DeviceControls::positionLabels (s);
        const auto at = std::find (s.labels.begin(), s.labels.end(), wanted);
        choice.selected = at != s.labels.end() ? static_cast<int> (at - s.labels.begin()) : 0;
        out.push_back (std::move (choice));
    }
    return out;
}
} // namespace veldra::channels
