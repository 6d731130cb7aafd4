// The device library as the channel engine reads it: a rig's capture stage mapped to controls
// and sections, the knob/switch/swept sorting, the starting positions and the section choices.
#include "channels/DeviceControls.h"

#include <gtest/gtest.h>

namespace
{
using veldra::channels::controlDefault;
using veldra::channels::DeviceControls;
using veldra::channels::pickMeasurements;
using veldra::channels::sectionChoices;
using veldra::device::ChainStage;
using veldra::device::RigControl;

// Builds a control as the device library stores it, the input that entryOf converts. Sweep 0 and
// no labels are the defaults, so a test passes only what matters to it.
RigControl rigControl (const char* name, int role, std::vector<std::string> values, int sweep = 0,
                       std::vector<std::string> labels = {})
{
    RigControl c;
    c.name = name;
    c.role = role;
    c.values = std::move (values);
    c.labels = std::move (labels);
    c.sweep = sweep;
    return c;
}

// Builds a control as the channel engine holds it, without going through entryOf. The one count
// fills both the control's sweep and each value's count. With captured false the values exist but
// no capture belongs to them, which pickMeasurements treats differently from having no values at
// all.
DeviceControls::Control control (int role, std::vector<std::string> values, int count = 0, std::vector<std::string> labels = {},
                                 bool captured = true)
{
    DeviceControls::Control c;
    c.role = role;
    c.sweep = count;
    c.labels = std::move (labels);
    for (auto& v : values)
        c.values.push_back ({ v, captured ? std::vector<int> { 0 } : std::vector<int> {}, count });
    // front() on an empty vector is undefined, so a control without values gets an empty fallback.
    // Tests that need another home position overwrite this text.
    c.fallbackText = c.values.empty() ? std::string() : c.values.front().name;
    return c;
}

TEST (DeviceControls, ARigsCaptureStageGivesControlsAndSections)
{
    veldra::device::DeviceLibrary::Pack pack;
    pack.title = "Test Preamp";
    ChainStage ir;
    ir.kind = ChainStage::impulse;
    ChainStage nam;
    nam.kind = ChainStage::capture;
    nam.captures.controls = { rigControl ("Gain", RigControl::gain, { "0", "5", "10" }, 10),
                              rigControl ("Voice", RigControl::channel, { "Clean", "Dirt" }, 0, { "C", "D" }),
                              rigControl ("Boost", RigControl::boost, { "On", "Off" }),
                              rigControl ("Mode", RigControl::topology, { "A" }) };
    // A value's captures are indices into this list. Gain's values run 0, 5, 10 while the files
    // run 0, 10, 5, so the index of a value cannot pass for the index of a file.
    nam.captures.files.resize (3);
    nam.captures.files[0].settings = { { "Gain", "0" }, { "Voice", "Clean" } };
    nam.captures.files[1].settings = { { "Gain", "10" }, { "Voice", "Dirt" } };
    nam.captures.files[2].settings = { { "Gain", "5" }, { "Voice", "Clean" } };
    // The impulse stage comes first, so a captureUnit() that simply took the first unit would fail
    // below.
    pack.manifest.chain = { ir, nam };

    const auto entry = DeviceControls::entryOf (pack);
    EXPECT_EQ (entry.name, "Test Preamp");
    ASSERT_EQ (entry.units.size(), 2u);
    EXPECT_EQ (entry.units[0].kind, 1);
    // captureUnit() points into entry.units, so this pointer and the controls reference below hold
    // only while entry lives and its units are left unchanged.
    ASSERT_EQ (entry.captureUnit(), &entry.units[1]);
    const auto& controls = entry.captureUnit()->controls;
    ASSERT_EQ (controls.size(), 4u);

    const auto& gain = controls[0];
    EXPECT_EQ (gain.role, RigControl::gain);
    EXPECT_EQ (gain.defaultKey(), "5");   // the middle of its travel, where the rig player starts it
    EXPECT_TRUE (gain.defaultText.empty());
    ASSERT_EQ (gain.values.size(), 3u);
    EXPECT_EQ (gain.values[1].name, "5");
    EXPECT_EQ (gain.values[1].captures, std::vector<int> { 2 });
    EXPECT_EQ (gain.values[2].captures, std::vector<int> { 1 });
    EXPECT_EQ (gain.values[0].count, 10);

    const auto& voice = controls[1];
    // Files 0 and 2 both set Clean, so one value gathers several captures, listed in file order.
    EXPECT_EQ (voice.values[0].captures, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (voice.values[0].count, 0);
    EXPECT_EQ (voice.labels, (std::vector<std::string> { "C", "D" }));
    // Boost starts at "Off" although "On" is listed first: the first value is not the default for
    // every role.
    EXPECT_EQ (controls[2].defaultKey(), "Off");
    // No file sets Mode, yet its value is kept with an empty capture list rather than dropped.
    EXPECT_TRUE (controls[3].values[0].captures.empty());

    const auto& sections = entry.captureUnit()->sections;
    ASSERT_EQ (sections.size(), 4u);
    // Sections follow the order of the controls: gain gives kind 1, channel 0, boost 2 and
    // topology 3.
    const int kinds[] = { 1, 0, 2, 3 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (sections[i].kind, kinds[i]) << i;
    // A section lists the value names, not the control's own labels "C" and "D".
    EXPECT_EQ (sections[1].labels, (std::vector<std::string> { "Clean", "Dirt" }));
    EXPECT_EQ (sections[2].defaultLabel, "Off");
    EXPECT_EQ (DeviceControls::positionLabels (sections[0]), "5");

    // A pack with no chain has no capture stage, so code that calls captureUnit() has to expect
    // null.
    veldra::device::DeviceLibrary::Pack loose;
    loose.name = "Loose";
    EXPECT_EQ (DeviceControls::entryOf (loose).captureUnit(), nullptr);
}

TEST (DeviceControls, PositionsOfKeys)
{
    const auto gain = control (RigControl::gain, { "0", "5", "10" }, 10);
    const auto stepped = control (RigControl::generic, { "lo", "mid", "hi" });
    const auto single = control (RigControl::generic, { "A" });
    // A key must match a value exactly: "7" lies within Gain's travel but is no value, and "MID"
    // differs in case. "mid" is step 1 of 0 to 2, so 1 / 2 = 0.5. A single value has no travel to
    // divide by and sits at 0.
    struct Case { const DeviceControls::Control* c; const char* key; bool found; double position; } cases[] = {
        { &gain, "5", true, 0.5 }, { &gain, "10", true, 1.0 }, { &gain, "7", false, 0.0 },
        { &stepped, "mid", true, 0.5 }, { &stepped, "hi", true, 1.0 }, { &stepped, "MID", false, 0.0 },
        { &single, "A", true, 0.0 },
    };
    for (const auto& c : cases)
    {
        // -1 lies outside the 0 to 1 range of positions, so finding it again after a failed lookup
        // shows that the output was not written.
        double out = -1.0;
        EXPECT_EQ (DeviceControls::positionOfKey (*c.c, c.key, out), c.found) << c.key;
        EXPECT_DOUBLE_EQ (out, c.found ? c.position : -1.0) << c.key;
    }
}

TEST (DeviceControls, ControlsSortIntoKnobsSwitchesAndOneSweptControl)
{
    // pickMeasurements answers with indices into this list, so its order matters: the first of two
    // equal swept controls wins and the second is left out altogether. Labels turn a control with
    // a sweep into a knob.
    const std::vector<DeviceControls::Control> controls {
        control (RigControl::generic, { "1", "2" }),                      // 0 knob
        control (RigControl::gain, { "0", "10" }, 10),                    // 1 swept
        control (RigControl::gain, { "0", "10" }, 10),                    // 2 a second swept one: neither
        control (RigControl::channel, { "A", "B" }),                      // 3 switch
        control (RigControl::channel, { "A", "B" }, 0, {}, false),        // 4 no captures: neither
        control (RigControl::gain, { "0", "10" }, 10, { "lo", "hi" }),    // 5 labelled: a knob
        control (RigControl::boost, {}),                                  // 6 no values: a knob
    };
    const auto m = pickMeasurements (controls);
    EXPECT_EQ (m.swept, 1);
    EXPECT_EQ (m.switches, std::vector<int> { 3 });
    EXPECT_EQ (m.knobs, (std::vector<int> { 0, 5, 6 }));

    const auto none = pickMeasurements ({});
    // Index 0 is a real control, so -1 marks that nothing is swept.
    EXPECT_EQ (none.swept, -1);
    EXPECT_TRUE (none.knobs.empty() && none.switches.empty());
}

TEST (DeviceControls, StartingPositions)
{
    // Home "B" is index 1 of three values, so the position is 1 / (3 - 1) = 0.5.
    auto channelB = control (RigControl::channel, { "A", "B", "C" });
    channelB.fallbackText = "B";
    auto channelMissing = channelB;
    channelMissing.defaultText = "Z";   // the default text wins over the fallback
    auto gain = control (RigControl::gain, { "0", "5", "10" }, 10);
    gain.fallbackText = "5";
    // The copy keeps the fallback "5", which would give 0.5, so the 1.0 expected below can only
    // come from the default text.
    auto gainTop = gain;
    gainTop.defaultText = "10";
    // "mid" is neither "lo" nor "hi". An unknown home gives the middle, 0.5, whereas a home found
    // at the first value gives 0.
    auto notAPosition = control (RigControl::generic, { "lo", "hi" });
    notAPosition.fallbackText = "mid";
    struct Case { const char* what; DeviceControls::Control c; double want; } cases[] = {
        { "channel: home index over its values", channelB, 0.5 },
        { "channel: a single value", control (RigControl::channel, { "A" }), 0.0 },
        { "channel: home not among its values", channelMissing, 0.5 },
        { "gain: its knob position", gain, 0.5 },
        { "gain: the default text first", gainTop, 1.0 },
        { "stepped knob at its first value", control (RigControl::generic, { "lo", "mid", "hi" }), 0.0 },
        { "home not a position", notAPosition, 0.5 },
        { "no values", control (RigControl::generic, {}), 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (controlDefault (c.c), c.want) << c.what;
}

TEST (DeviceControls, SectionChoicesSkipGainAndSingleLabelsAndStopAtTwo)
{
    DeviceControls::Unit unit;
    // Gain is skipped for its kind and Lone for its single label. Third would qualify, but Voice
    // and Boost have already filled the two places.
    unit.sections = {
        { "Gain", 1, { "0", "5", "10" }, "5" },
        { "Lone", 0, { "only" }, "only" },
        { "Voice", 0, { "v1", "v2", "v3" }, "v2" },
        { "Boost", 2, { "On", "Off" }, "zz" },
        { "Third", 3, { "t1", "t2" }, "t2" },
    };
    // Voice's default "v2" is index 1, and Boost's default "zz" is not among its labels, so it
    // falls to 0. Naming a section replaces its default even when the label is unknown: "v9"
    // selects 0, not Voice's usual 1. The section that is not named keeps its default.
    struct Case { const char* what; std::optional<std::string> name, label; int selected[2]; bool named[2]; } cases[] = {
        { "nothing named: default labels, 0 when absent", std::nullopt, std::nullopt, { 1, 0 }, { false, false } },
        { "the channel names the second section", "Boost", "Off", { 1, 1 }, { false, true } },
        { "a named label that is not listed", "Voice", "v9", { 0, 0 }, { true, false } },
        { "a name no listed section has", "Gain", "10", { 1, 0 }, { false, false } },
    };
    for (const auto& c : cases)
    {
        const auto choices = sectionChoices (&unit, c.name, c.label);
        // Stops here on a wrong size, since the lines below index both choices.
        ASSERT_EQ (choices.size(), 2u) << c.what;
        EXPECT_EQ (choices[0].name, "Voice");
        EXPECT_EQ (choices[1].name, "Boost");
        for (int i = 0; i < 2; ++i)
        {
            // The index counts the choices, not the unit's sections: Voice is section 2 but choice
            // 0.
            EXPECT_EQ (choices[static_cast<size_t> (i)].index, i);
            EXPECT_EQ (choices[static_cast<size_t> (i)].selected, c.selected[i]) << c.what << " " << i;
            EXPECT_EQ (choices[static_cast<size_t> (i)].named, c.named[i]) << c.what << " " << i;
        }
    }
    EXPECT_TRUE (sectionChoices (nullptr, "Voice", "v1").empty());
}
} // namespace
