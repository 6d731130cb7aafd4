#pragma once
// The device library as the channel engine reads it: per device its chain of units and, in the
// capture unit, the controls (knobs and switches with their value entries) and the switchable
// sections; and the rules that turn them into a channel's knob controls, section choices and
// starting positions. Plain values built once from the scanned library (which is immutable after
// its scan) and then only read, on the message thread.
#include "rigs/DeviceLibrary.h"

#include <optional>
#include <string>
#include <vector>

namespace veldra::channels
{
struct DeviceControls
{
    using Role = device::RigControl::Role;   // channel 0, gain 1, boost 2, topology 3, generic 4

    // One setting of a control: its text, the captures taken at it and its step count.
    struct Value
    {
        std::string name;
        std::vector<int> captures;   // indices into the capture unit's files
        int count = 0;               // the control's steps when it is swept; 0 when stepped
    };

    struct Control
    {
        std::string name;
        int role = Role::generic;
        std::string defaultText;     // an explicit home position; rigs do not write one
        std::string fallbackText;    // the home position the rig player starts the control at
        std::vector<Value> values;
        std::vector<std::string> labels;
        int sweep = 0;               // steps of a continuous control; 0 = stepped

        // The default text when it is not empty, else the fallback text.
        const std::string& defaultKey() const { return defaultText.empty() ? fallbackText : defaultText; }
    };

    // A control seen as a switchable section: kind is the control's role, so a gain control
    // (kind 1) is never a section choice and a boost control (kind 2) starts at its off position.
    struct Section
    {
        std::string name;
        int kind = Role::generic;
        std::vector<std::string> labels;
        std::string defaultLabel;
    };

    // Kinds of units: the capture kind (written "nam" in a rig manifest) is 0, "ir" 1, "eq" 2,
    // any other 3.
    struct Unit
    {
        int kind = 3;
        std::vector<Section> sections;
        std::vector<Control> controls;
    };

    struct Entry
    {
        std::string name;
        std::vector<Unit> units;

        // The first unit of the capture kind; null when there is none.
        const Unit* captureUnit() const;
    };

    std::vector<Entry> entries;   // in the library's order: entry i is library entry i

    static DeviceControls fromLibrary (const device::DeviceLibrary& library);
    static Entry entryOf (const device::DeviceLibrary::Pack& pack);

    // The normalised 0..1 knob position of one of the control's values: a numeric value of a
    // swept control sits at value / steps (clamped), the values of a stepped control spread
    // evenly from 0 to 1 in their order. False when the key is none of the control's values.
    static bool positionOfKey (const Control& control, const std::string& key, double& out);

    // The label a section starts at when a channel does not name it.
    static const std::string& positionLabels (const Section& section) { return section.defaultLabel; }
};

// A capture unit's controls sorted into knobs (by index, in order), channel switches, and the
// first swept control (-1 when none).
struct Measurements
{
    std::vector<int> knobs;
    std::vector<int> switches;
    int swept = -1;
};

Measurements pickMeasurements (const std::vector<DeviceControls::Control>& controls);

// The starting 0..1 position of a control: a channel control at its home value's index over its
// values, any other control at its home value's knob position; 0.5 when the home value is none
// of its positions.
double controlDefault (const DeviceControls::Control& control);

// One switchable section of a channel's device.
struct SectionChoice
{
    int index = 0;                     // position among the listed sections
    std::string name;
    std::vector<std::string> labels;
    int selected = 0;                  // the wanted label's index in labels
    bool named = false;                // the channel record names this section
};

// At most two sections of the unit with two or more labels, gain sections left out. A named
// section starts at the channel's label, any other at its default label; 0 when that label is
// not among the labels.
std::vector<SectionChoice> sectionChoices (const DeviceControls::Unit* unit, const std::optional<std::string>& sectionName,
                                           const std::optional<std::string>& sectionLabel);
} // namespace veldra::channels
