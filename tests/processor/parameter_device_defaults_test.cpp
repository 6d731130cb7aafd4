// Knob and switch defaults taken from the device library: which entry is the default device,
// how a section's default text becomes a knob position, and which switch value is home.
#include "processor/DeviceDefaults.h"
#include "processor/ParameterLayout.h"
#include "processor/ParameterLayoutList.h"

#include <gtest/gtest.h>

using namespace veldra;
using device::ChainStage;
using device::DeviceLibrary;
using device::RigControl;
using device::ToneSection;

namespace
{
// Checks how default knob positions, switch values and the default device are derived from a
// device library. Small builders make sections, controls and packs; deviceKnobDefaults works on
// one pack, layoutDeviceDefaults first picks the pack from a library, and createParameterLayout
// carries the result into real parameters. The default texts are chosen so that a knob's value
// tells which section or device it came from.
ToneSection swept (int sweep, std::string defaultText, std::string reference = "")
{
    ToneSection s;
    s.name = "s";
    s.sweep = sweep;
    s.defaultValue = std::move (defaultText);
    s.reference = std::move (reference);
    return s;
}

// A section with named positions: the default text is matched against them, and match i of n lands
// at i / (n - 1), so "b" in a, b, c gives 1 / 2.
ToneSection stepped (std::vector<std::string> values, std::string defaultText)
{
    ToneSection s;
    s.name = "s";
    for (auto& v : values)
    {
        device::TonePosition p;
        p.value = v;
        s.positions.push_back (p);
    }
    s.defaultValue = std::move (defaultText);
    return s;
}

// Holds no default of its own; the starting value has to be worked out from the role and the list
// of values.
RigControl control (int32_t role, std::vector<std::string> values)
{
    RigControl c;
    c.name = "c";
    c.role = role;
    c.values = std::move (values);
    return c;
}

DeviceLibrary::Pack makeDevice (std::string name, std::string rigId, std::vector<ToneSection> sections,
                            std::vector<RigControl> controls = {})
{
    DeviceLibrary::Pack p;
    p.name = std::move (name);
    p.rigId = std::move (rigId);
    ChainStage other;                                   // only the first capture stage counts
    other.kind = ChainStage::equaliser;
    // If this stage were not skipped, its "1" of 10 would turn up as 0.1 on the first knob.
    other.sections.push_back (swept (10, "1"));
    ChainStage capture;
    capture.kind = ChainStage::capture;
    capture.sections = std::move (sections);
    capture.captures.controls = std::move (controls);
    p.manifest.chain = { other, capture };
    return p;
}

// Six entries; entry 2 has the key "key-2", entry 4 is the named default device.
DeviceLibrary library()
{
    // Entry i has the default text i on a sweep of 10, so a first knob of i / 10 identifies the
    // entry. Entries 2 and 4 are then replaced and give 0.2 and 0.3.
    std::vector<DeviceLibrary::Pack> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back (makeDevice ("dev " + std::to_string (i), "", { swept (10, std::to_string (i)) }));
    entries[2] = makeDevice ("keyed", "key-2", { swept (10, "2"), swept (10, "8") });
    entries[4] = makeDevice (std::string (namedDefaultDevice), "", { swept (10, "3") },
                         { control (RigControl::gain, { "1", "2" }), control (RigControl::boost, { "on", "off" }),
                           control (RigControl::generic, { "x" }), control (RigControl::channel, { "A", "B", "A" }),
                           control (RigControl::generic, { "p", "q" }) });
    return DeviceLibrary (std::move (entries));
}
} // namespace

TEST (ParameterDeviceDefaults, SectionTextsBecomeKnobPositions)
{
    struct Case { const char* what; ToneSection section; float knob; };
    // A number is divided by the sweep and capped at 1, so 7 of 10 gives 0.7 and 12 of 10 gives 1.
    // An empty default falls back to the reference, here 1 of 4. Text that is not accepted as a
    // number, or matches no position, leaves the knob at 0.5.
    const Case cases[] = {
        { "digit with spaces", swept (10, " 7 "), 0.7f },
        { "capped", swept (10, "12"), 1.0f },
        { "seven digits", swept (10, "1234567"), 0.5f },
        { "digit and letter", swept (10, "7a"), 0.5f },
        { "reference when no default", swept (4, "", "1"), 0.25f },
        { "second of three positions", stepped ({ "a", "b", "c" }, "b"), 0.5f },
        { "single matching position", stepped ({ "a" }, "a"), 0.0f },
        { "last match counts", stepped ({ "a", "b", "a" }, "a"), 1.0f },
        { "no match", stepped ({ "a", "b" }, "z"), 0.5f },
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (deviceKnobDefaults (makeDevice ("d", "", { c.section })).knob[0], c.knob) << c.what;

    std::vector<ToneSection> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back (swept (10, std::to_string (i + 1)));
    auto d = deviceKnobDefaults (makeDevice ("d", "", seven));
    // The sixth section says 6 of 10. The seventh, with 7 of 10, has no knob to go to and must not
    // disturb the others.
    EXPECT_FLOAT_EQ (d.knob[5], 0.6f);                  // at most six knobs, no overrun

    DeviceLibrary::Pack noCapture;
    // One stage as constructed, with no sections or controls, so the result has to be the initial
    // values.
    noCapture.manifest.chain.resize (1);
    auto initial = deviceKnobDefaults (noCapture);
    EXPECT_FLOAT_EQ (initial.knob[0], 0.5f);
    EXPECT_EQ (initial.switchChoice[0], 0);
}

TEST (ParameterDeviceDefaults, SwitchesSkipGainAndSingleValueControls)
{
    // Entry 4 has five controls. The gain and the one-valued "x" take no switch, so the boost
    // becomes switch 0 and the channel control switch 1.
    auto d = layoutDeviceDefaults (library(), LayoutOptions {});
    EXPECT_EQ (d.switchChoice[0], 1);                   // the boost starts at "off"
    EXPECT_EQ (d.switchChoice[1], 2);                   // "A" is home; its last occurrence counts
}

TEST (ParameterDeviceDefaults, DefaultDeviceChoice)
{
    struct Case { const char* what; const char* key; bool knobsFromDevice; int index; float knob0; float knob1; };
    // A null, empty or unknown key falls back to entry 4. The empty key matters because most
    // entries have an empty rig id, and plain matching would stop at entry 0.
    const Case cases[] = {
        { "named device without a key", nullptr, false, 4, 0.3f, 0.5f },
        { "key wins the index, knobs stay with the named device", "key-2", false, 2, 0.3f, 0.5f },
        { "key with knobs from the chosen device", "key-2", true, 2, 0.2f, 0.8f },
        { "unknown key", "nothing", true, 4, 0.3f, 0.5f },
        { "empty key names nothing", "", true, 4, 0.3f, 0.5f },
    };
    for (auto& c : cases)
    {
        LayoutOptions options;
        options.deviceKey = c.key;
        options.knobsFromDevice = c.knobsFromDevice;
        ParameterLayoutList list (createParameterLayout ("QuenmarBass", options, library()));
        // Turns the stored 0..1 default back into plain units, so a device reads as its index and
        // a switch as its choice.
        auto plain = [&] (const char* id) { auto* p = list.find (id); return p->convertFrom0to1 (p->getDefaultValue()); };
        EXPECT_FLOAT_EQ (plain ("preamp_device"), float (c.index)) << c.what;
        EXPECT_NEAR (plain ("preamp_meas1"), c.knob0, 1e-6) << c.what;
        EXPECT_NEAR (plain ("preamp_meas2"), c.knob1, 1e-6) << c.what;
        // Entry 2 has no controls, so taking switches from the chosen device would give 0 here
        // instead of 1 and 2.
        EXPECT_FLOAT_EQ (plain ("preamp_sel1"), 1.0f) << c.what;   // switches always from the named device
        EXPECT_FLOAT_EQ (plain ("preamp_sel2"), 2.0f) << c.what;
    }
}

TEST (ParameterDeviceDefaults, LibraryWithoutTheNamedDevice)
{
    std::vector<DeviceLibrary::Pack> entries;
    for (int i = 0; i < 130; ++i)
        entries.push_back (makeDevice ("dev " + std::to_string (i), "id-" + std::to_string (i), { swept (10, "9") }));
    DeviceLibrary big (std::move (entries));

    // Without the named device or a key the index falls to 0, but the knobs stay at 0.5 and do not
    // take the 0.9 that entry 0 would give.
    auto none = layoutDeviceDefaults (big, LayoutOptions {});
    EXPECT_EQ (none.deviceIndex, 0);
    EXPECT_FLOAT_EQ (none.knob[0], 0.5f);

    LayoutOptions options;
    // The last entry, index 129, lies beyond the parameter's top value of 127. The index is
    // limited, yet the knobs still come from a device, as the 0.9 shows.
    options.deviceKey = "id-129";
    options.knobsFromDevice = true;
    ParameterLayoutList list (createParameterLayout ("QuenmarBass", options, big));
    auto* deviceParam = list.find ("preamp_device");
    EXPECT_FLOAT_EQ (deviceParam->convertFrom0to1 (deviceParam->getDefaultValue()), 127.0f);   // limited by the range
    auto* knob = list.find ("preamp_meas1");
    EXPECT_NEAR (knob->convertFrom0to1 (knob->getDefaultValue()), 0.9f, 1e-6);
}
