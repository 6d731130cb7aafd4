// The service timer's device work and the engine synchronisation: position labels, section
// tables, the gain knob's mappings, boost and option controls, the load pump, and the
// recording and settling of the device choice.
#include "ProcessorFixture.h"

#include "processor/GainMapping.h"

namespace
{
using quen::test::setPlain;
using quen::test::TempFolders;
using Section = veldra::interim::Section;

// Fields the audio thread reads while other threads write them.
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::inputChannel), std::atomic<int>>);
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::boostDb), std::atomic<float>>);
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::boostSectionIndex), std::atomic<int>>);

veldra::interim::DeviceEntry device (std::string name)
{
    veldra::interim::DeviceEntry e;
    e.name = std::move (name);
    e.sections = { { "Voice", 0, { "Dark", "Mid", "Bright", "Air" } }, { "Level", 10, {} } };
    return e;
}

struct Timer : ::testing::Test
{
    TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };

    // Replaces the scanned library's entries; the next sync selects from these.
    void useDevices (std::vector<veldra::interim::DeviceEntry> entries)
    {
        p.capturedBlock.entries = std::move (entries);
        p.capturedBlock.selectedIndex = -1;
    }

    // Restores the processor's own saved state with its live parameter state edited, as a host
    // reopening an edited project would.
    void restoreEdited (const std::function<void (juce::ValueTree&)>& edit)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        auto root = veldra::state::decodeBlock (saved.getData(), static_cast<int> (saved.getSize()));
        auto live = root.getChildWithName ("Live").getChild (0);
        edit (live);
        const auto block = veldra::state::encodeBlock (root);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
};

TEST (PositionLabel, PicksTheNearestPositionWithTiesToEven)
{
    veldra::interim::CapturedBlock block;
    block.player.baseSections = { { "four", 0, { "a", "b", "c", "d" } }, { "two", 0, { "x", "y" } },
                                  { "five", 0, { "1", "2", "3", "4", "5" } }, { "knob", 10, {} }, { "none", 0, {} } };
    struct Case
    {
        int section;
        float x;
        const char* label;
    };
    for (const auto& c : { Case { 0, 0.5f, "c" }, Case { 1, 0.5f, "x" }, Case { 2, 0.5f, "3" }, Case { 0, 1.0f, "d" },
                           Case { 0, 2.0f, "d" }, Case { 0, -1.0f, "a" }, Case { 3, 0.5f, "" }, Case { 4, 0.5f, "" },
                           Case { 9, 0.5f, "" } })
        EXPECT_EQ (veldra::AmpProcessor::positionLabel (block, c.section, c.x), c.label) << c.section << " @ " << c.x;
}

TEST (RigSections, OverridesReplaceInPlaceAndNewNamesAppend)
{
    veldra::interim::RigControls player;
    player.baseSections = { { "A", 0, { "1" } }, { "B", 0, { "1" } } };
    player.overrideSections = { { "C", 0, { "new" } }, { "A", 5, {} } };
    const auto s = veldra::AmpProcessor::collectRigSections (player);
    ASSERT_EQ (s.size(), 3u);
    EXPECT_EQ (s[0].name, "A");
    EXPECT_EQ (s[0].knobMax, 5);
    EXPECT_EQ (s[1].name, "B");
    EXPECT_EQ (s[2].name, "C");
}

TEST (GainKnob, TrimSnapAndBoostTables)
{
    for (auto [gain, trim] : { std::pair { 5.0f, 1.0f }, { 0.0f, 0.1f }, { 10.0f, 10.0f } })
        EXPECT_NEAR (veldra::gain::levelTrim (gain), trim, 1e-6f) << gain;

    const std::vector<double> k { 2, 5, 8 };
    for (auto [v, snapped] : { std::pair { 6.0, 5.0 }, { 6.5, 5.0 }, { 6.6, 8.0 }, { 0.0, 2.0 }, { 10.0, 8.0 } })
        EXPECT_EQ (veldra::gain::snapToCaptured (v, k), snapped) << v;

    struct Case
    {
        double v;
        std::vector<double> k;
        double value, boost;
    };
    for (const auto& c : { Case { 5, k, 8, 3 }, Case { 2, k, 8, 0 }, Case { 3.5, { 2, 5, 8, 11, 14 }, 9.5, 0 },
                           Case { 4, { 7 }, 7, 6 }, Case { 4, {}, 4, 6 } })
    {
        const auto b = veldra::gain::boostTwoSteps (c.v, c.k);
        EXPECT_DOUBLE_EQ (b.value, c.value) << c.v;
        EXPECT_DOUBLE_EQ (b.boostDb, c.boost) << c.v;
    }
}

TEST_F (Timer, GainKnobWithoutAGainControlIsALevelTrim)
{
    useDevices ({ device ("Plain") });
    for (auto [gain, trim] : { std::pair { 0.0f, 0.1f }, { 5.0f, 1.0f }, { 10.0f, 10.0f } })
    {
        setPlain (p, "preamp_gain", gain);
        p.syncEngine();
        EXPECT_NEAR (p.capturedBlock.gainTrim.load(), trim, 1e-5f) << gain;
        EXPECT_EQ (p.boostDb.load(), 0.0f);
    }
}

TEST_F (Timer, GainControlSnapsToCapturedKnobValues)
{
    auto e = device ("Gainy");
    e.gainControl = "Drive";
    e.gainValues = { 2, 5, 8 };
    useDevices ({ e });
    setPlain (p, "preamp_gain", 6.5f);
    p.syncEngine();
    EXPECT_EQ (p.capturedBlock.player.values["Drive"], 5.0);
    EXPECT_EQ (p.capturedBlock.gainTrim.load(), 1.0f);
    setPlain (p, "preamp_smooth", 1.0f);
    setPlain (p, "preamp_gain", 6.0f);
    p.syncEngine();
    EXPECT_DOUBLE_EQ (p.capturedBlock.player.values["Drive"], 6.0);
}

TEST_F (Timer, AnUnchangedGainStillLetsTheLoadPumpAndCabinetRun)
{
    auto e = device ("Gainy");
    e.gainControl = "Drive";
    e.gainValues = { 2, 5, 8 };
    useDevices ({ e });
    p.syncEngine();   // gain applied once
    p.capturedBlock.player.loadQueue.push_back ({ false, "next", 0 });
    p.cabReloadRequested = true;
    p.syncEngine();   // gain unchanged
    EXPECT_TRUE (p.capturedBlock.player.loadQueue.empty());
    EXPECT_FALSE (p.cabReloadRequested.load());
    EXPECT_TRUE (quen::test::pumpUntil ([&] { return p.capturedBlock.loadsInstalled == 1; }));
}

TEST_F (Timer, BoostAndOptionControlsFollowTheirParameters)
{
    auto e = device ("Switchy");
    e.choices = { { " Boost ", { "off", "on" }, 0 }, { "Bright", { "a", "b", "c" }, 0 } };
    useDevices ({ e });
    setPlain (p, "preamp_sel2", 12.0f);
    p.syncEngine();
    EXPECT_EQ (p.boostSectionIndex.load(), 0);
    EXPECT_EQ (p.capturedBlock.player.positions["Bright"], "c");
    EXPECT_EQ (p.capturedBlock.sel2Index, 2);
}

TEST_F (Timer, TheTickRecordsTheChosenDeviceAndItsPositions)
{
    useDevices ({ device ("First"), device ("Second") });
    setPlain (p, "preamp_device", 1.0f);
    setPlain (p, "preamp_meas1", 0.5f);
    p.timerCallback();
    EXPECT_EQ (p.readPreampDeviceChoice(), "Second");
    EXPECT_EQ (p.parameters.state.getProperty ("preamp_meas1_pos").toString(), "Bright");
    EXPECT_FALSE (p.parameters.state.hasProperty ("preamp_meas2_pos"));   // a continuous section
}

TEST_F (Timer, ARestoredDeviceTheLibraryLacksStaysRecordedAndShowsTheBanner)
{
    useDevices ({ device ("Present") });
    restoreEdited ([] (juce::ValueTree& live) {
        live.setProperty ("preamp_device_dev", "Gone Amp", nullptr);
        live.setProperty ("preamp_meas1_pos", "Air", nullptr);
    });

    EXPECT_EQ (p.capturedBlock.missingName, "Gone Amp");
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (p.readPreampDeviceChoice(), "Gone Amp");
    EXPECT_EQ (p.parameters.state.getProperty ("preamp_meas1_pos").toString(), "Air");
    EXPECT_GT (p.deviceRestoreTicks, 0);
    EXPECT_TRUE (p.missingFileText().endsWith ("choose another channel."));
    EXPECT_TRUE (p.missingFileText().contains (juce::CharPointer_UTF8 ("\xe2\x80\x9cGone Amp\xe2\x80\x9d")));

    // A restore that names no device clears the missing state and closes the window at once.
    restoreEdited ([] (juce::ValueTree& live) {
        live.removeProperty ("preamp_device_dev", nullptr);
        live.removeProperty ("preamp_meas1_pos", nullptr);
    });
    EXPECT_TRUE (p.capturedBlock.missingName.empty());
    EXPECT_EQ (p.deviceRestoreTicks, 0);
    EXPECT_TRUE (p.missingFileText().isEmpty());
}

TEST_F (Timer, ARestoredPositionLabelMovesItsKnob)
{
    useDevices ({ device ("Present") });
    p.timerCallback();
    restoreEdited ([] (juce::ValueTree& live) {
        live.setProperty ("preamp_device_dev", "Present", nullptr);
        live.setProperty ("preamp_meas1_pos", "Mid", nullptr);
    });
    p.timerCallback();
    EXPECT_NEAR (p.parameters.getParameter ("preamp_meas1")->getValue(), 1.0f / 3.0f, 1e-3f);
    EXPECT_EQ (p.deviceRestoreTicks, 0);
}
} // namespace
