// The service timer's device work and the engine synchronisation: position labels, section
// tables, the gain knob's mappings, boost and option controls, the load pump, and the
// recording and settling of the device choice.
#include "ProcessorFixture.h"
#include "RealtimeGuard.h"
#include "../rigs/RpRigFixture.h"

#include "processor/FloatChange.h"
#include "processor/GainMapping.h"

namespace
{
using quen::test::setPlain;
using quen::test::TempFolders;
using Pack = veldra::device::DeviceLibrary::Pack;
using veldra::device::ChainStage;
using veldra::device::RigControl;
using veldra::device::ToneSection;
using veldra::ProcessorProbe;

// Fields the audio thread reads while other threads write them.
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::HostCalls::inputChannel), std::atomic<int>>);
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::LiveSettings::boostDb), std::atomic<float>>);
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::LiveSettings::boostSectionIndex), std::atomic<int>>);
static_assert (std::is_same_v<decltype (veldra::AmpProcessor::LiveSettings::gainTrim), std::atomic<float>>);

// A stepped section over the given position texts, or a continuous one of `sweep` steps.
ToneSection section (std::string name, std::vector<std::string> positions, int sweep = 0)
{
    ToneSection s;
    s.name = std::move (name);
    s.sweep = sweep;
    for (auto& v : positions)
    {
        veldra::device::TonePosition position;
        position.value = position.label = v;
        s.positions.push_back (std::move (position));
    }
    s.reference = s.positions.empty() ? "0" : s.positions.front().value;
    return s;
}

RigControl control (std::string name, std::vector<std::string> values, int role = RigControl::generic, int sweep = 0)
{
    RigControl c;
    c.name = std::move (name);
    c.role = role;
    c.values = std::move (values);
    c.sweep = sweep;
    return c;
}

// An in-memory library entry with a capture stage: its controls, one capture file per given
// settings map (the files need not exist) and its tone sections. Without settings it has one
// capture.
Pack device (std::string name, std::vector<RigControl> controls = {},
             std::vector<std::map<std::string, std::string>> settings = { {} },
             std::vector<ToneSection> sections = { section ("Voice", { "Dark", "Mid", "Bright", "Air" }),
                                                   section ("Level", {}, 10) })
{
    Pack pack;
    pack.name = std::move (name);
    pack.file = std::filesystem::temp_directory_path() / "quen-no-such-rig" / pack.name;
    ChainStage stage;
    stage.kind = ChainStage::capture;
    stage.captures.controls = std::move (controls);
    for (size_t i = 0; i < settings.size(); ++i)
    {
        veldra::device::CaptureFile file;
        file.file = "capture" + std::to_string (i) + ".nam";
        file.settings = settings[i];
        stage.captures.files.push_back (std::move (file));
    }
    stage.sections = std::move (sections);
    pack.manifest.chain.push_back (std::move (stage));
    return pack;
}

// A rig whose "Drive" gain control was captured at knob positions 2, 5 and 8.
Pack gainy()
{
    return device ("Gainy", { control ("Drive", { "2", "5", "8" }, RigControl::gain, 10) },
                   { { { "Drive", "2" } }, { { "Drive", "5" } }, { { "Drive", "8" } } });
}

// Jobs are dropped: for blocks the tests only select on.
struct NoJobs final : veldra::core::JobPool
{
    void addJob (std::function<void()>) override {}
    void postToMessageThread (std::function<void()>) override {}
};

struct Timer : ::testing::Test
{
    TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };

    // Replaces the scanned library's entries; the next sync selects from these.
    void useDevices (std::vector<Pack> entries)
    {
        ProcessorProbe (p).rigBlock.packs = std::move (entries);
        ProcessorProbe (p).rigBlock.selected = -1;
    }

    // The processor's own saved state with its live parameter state edited.
    juce::MemoryBlock editedState (const std::function<void (juce::ValueTree&)>& edit)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        auto root = veldra::state::decodeBlock (saved.getData(), static_cast<int> (saved.getSize()));
        auto live = root.getChildWithName ("Live").getChild (0);
        edit (live);
        return veldra::state::encodeBlock (root);
    }

    // Restores an edited saved state, as a host reopening an edited project would.
    void restoreEdited (const std::function<void (juce::ValueTree&)>& edit)
    {
        const auto block = editedState (edit);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
};

TEST (FloatChange, ToleranceScalesWithTheLargerMagnitudeOfEitherSign)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct { float a, b; bool changed; } cases[] {
        { -6.0f, std::nextafter (-6.0f, 0.0f), false },   // negative neighbours: the same value
        { 6.0f, std::nextafter (6.0f, 0.0f), false },
        { -6.0f, -6.001f, true },
        { 0.0f, 1.0e-39f, false },                          // below the smallest normal float
        { 0.0f, 1.0e-37f, true },
        { inf, inf, false }, { inf, -inf, true }, { nan, nan, true }, { 1.0f, nan, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (veldra::floatChanged (c.a, c.b), c.changed) << c.a << " vs " << c.b;
}

TEST (PositionLabel, PicksTheNearestPositionWithTiesToEven)
{
    NoJobs jobs;
    veldra::core::CapturedBlock block { jobs };
    block.packs = { device ("Labels", {}, { {} },
                            { section ("four", { "a", "b", "c", "d" }), section ("two", { "x", "y" }),
                              section ("five", { "1", "2", "3", "4", "5" }), section ("knob", {}, 10),
                              section ("none", {}) }) };
    block.select (0);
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
    NoJobs jobs;
    veldra::core::CapturedBlock block { jobs };
    block.rig.stage.sections = { section ("A", { "1" }), section ("B", { "1" }) };
    block.rig.replacementSections = { section ("C", { "new" }), section ("A", {}, 5) };
    const auto s = veldra::AmpProcessor::collectRigSections (block.rig);
    ASSERT_EQ (s.size(), 3u);
    EXPECT_EQ (s[0].name, "A");
    EXPECT_EQ (s[0].sweep, 5);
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
        EXPECT_NEAR (p.toAudio.gainTrim.load(), trim, 1e-5f) << gain;
        EXPECT_EQ (p.toAudio.boostDb.load(), 0.0f);
    }
}

TEST_F (Timer, GainControlSnapsToCapturedKnobValues)
{
    useDevices ({ gainy() });
    setPlain (p, "preamp_gain", 6.5f);
    p.syncEngine();
    EXPECT_EQ (ProcessorProbe (p).rigBlock.rig.sweepPosition, 5.0);
    EXPECT_EQ (p.toAudio.gainTrim.load(), 1.0f);
    setPlain (p, "preamp_smooth", 1.0f);
    setPlain (p, "preamp_gain", 6.0f);
    p.syncEngine();
    EXPECT_DOUBLE_EQ (ProcessorProbe (p).rigBlock.rig.sweepPosition, 6.0);
}

// A host shows the gain the rig plays: stepping between captures, the captured setting nearest
// the knob (the knob at 6.5 plays the capture at 5, which the text said was 6.50); smooth, or on
// a device without a gain control, the knob's own value.
TEST_F (Timer, TheGainsTextNamesTheSettingTheRigPlays)
{
    auto* gain = p.parameters.getParameter ("preamp_gain");
    struct Case { bool gainControl, smooth; float knob; const char* text; };
    const Case cases[] = {
        { true, false, 6.5f, "5.00" }, { true, false, 6.6f, "8.00" }, { true, false, 1.0f, "2.00" }, { true, false, 10.0f, "8.00" },
        { true, true, 6.5f, "6.50" }, { false, false, 6.5f, "6.50" },
    };
    for (const auto& c : cases)
    {
        useDevices ({ c.gainControl ? gainy() : device ("Plain") });
        setPlain (p, "preamp_smooth", c.smooth ? 1.0f : 0.0f);
        setPlain (p, "preamp_gain", c.knob);
        p.syncEngine();
        const auto what = juce::String (c.knob) + (c.smooth ? " smooth" : "") + (c.gainControl ? "" : " without a gain control");
        EXPECT_EQ (gain->getCurrentValueAsText(), juce::String (c.text)) << what;
        const auto& rig = ProcessorProbe (p).rigBlock.rig;
        if (c.gainControl)
        {
            EXPECT_EQ (gain->getCurrentValueAsText(), juce::String (rig.sweepPosition * 10.0 / rig.sweepSteps, 2)) << what << ": what plays";
        }
        EXPECT_EQ (gain->getText (gain->getValueForText (c.text), 0), juce::String (c.text)) << what;
    }
}

TEST_F (Timer, AnUnchangedGainStillLetsTheLoadPumpAndCabinetRun)
{
    useDevices ({ gainy() });
    p.prepareToPlay (48000.0, 512);
    p.syncEngine();   // gain applied once
    // The audio half asks for its first capture (the rig's files are not on disk).
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer none;
    p.processBlock (silence, none);
    ProcessorProbe (p).impulse.cabReloadRequested = true;
    p.syncEngine();   // gain unchanged
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.rig.loadInFlight);   // the request became a job
    EXPECT_FALSE (ProcessorProbe (p).impulse.cabReloadRequested.load());
    EXPECT_TRUE (quen::test::pumpUntil ([&] { return ProcessorProbe (p).rigBlock.loadsTaken == 1; }));
    EXPECT_EQ (ProcessorProbe (p).rigBlock.rig.failedModels.size(), 1u);   // the missing file is reported, not installed
}

TEST_F (Timer, BoostAndOptionControlsFollowTheirParameters)
{
    useDevices ({ device ("Switchy", { control (" Boost ", { "off", "on" }), control ("Bright", { "a", "b", "c" }) },
                          { { { " Boost ", "off" }, { "Bright", "a" } }, { { " Boost ", "off" }, { "Bright", "b" } },
                            { { " Boost ", "off" }, { "Bright", "c" } } }) });
    setPlain (p, "preamp_sel2", 12.0f);
    p.syncEngine();
    EXPECT_EQ (p.toAudio.boostSectionIndex.load(), 0);
    EXPECT_EQ (ProcessorProbe (p).rigBlock.rig.settings["Bright"], "c");
    EXPECT_EQ (ProcessorProbe (p).rigBlock.lastChoice[1], 2);
}

// A host shows the option an option switch plays: the selected device's option at its step, its
// last past the end (where the switch holds), the step's number on a device without the option.
TEST_F (Timer, TheOptionSwitchesShowTheOptionTheDevicePlays)
{
    const auto switchy = device ("Switchy", { control ("Channel", { "Dark", "Mid", "Bright" }), control ("Mode", { "a", "b" }) },
                                 { { { "Channel", "Dark" }, { "Mode", "a" } }, { { "Channel", "Mid" }, { "Mode", "a" } },
                                   { { "Channel", "Bright" }, { "Mode", "a" } }, { { "Channel", "Dark" }, { "Mode", "b" } },
                                   { { "Channel", "Mid" }, { "Mode", "b" } }, { { "Channel", "Bright" }, { "Mode", "b" } } });
    struct Case { bool options; const char* id; float step; const char* text; const char* played; };
    const Case cases[] = {
        { true, "preamp_sel1", 1.0f, "Mid", "Channel" }, { true, "preamp_sel1", 12.0f, "Bright", "Channel" },
        { true, "preamp_sel2", 0.0f, "a", "Mode" }, { true, "preamp_sel2", 5.0f, "b", "Mode" },
        { false, "preamp_sel1", 12.0f, "12", nullptr },
    };
    for (const auto& c : cases)
    {
        useDevices ({ c.options ? switchy : device ("Plain") });
        setPlain (p, c.id, c.step);
        p.syncEngine();
        auto* option = p.parameters.getParameter (c.id);
        const auto what = juce::String (c.id) + " at " + juce::String (c.step) + (c.options ? "" : " without options");
        EXPECT_EQ (option->getCurrentValueAsText(), juce::String (c.text)) << what;
        if (c.played != nullptr)
        {
            EXPECT_EQ (ProcessorProbe (p).rigBlock.rig.settings[c.played], c.text) << what << ": what plays";
        }
        EXPECT_EQ (option->getText (option->getValueForText (juce::String (c.text).toUpperCase()), 0), juce::String (c.text)) << what;
    }
}

// On a sparse capture grid (no capture is Bright and b) the later switch moves the earlier one:
// the moved switch then stands, for the host and its text, at the option the rig plays.
TEST_F (Timer, ASwitchMovedByAnotherShowsTheOptionThatPlays)
{
    useDevices ({ device ("Sparse", { control ("Channel", { "Dark", "Bright" }), control ("Mode", { "a", "b" }) },
                          { { { "Channel", "Dark" }, { "Mode", "a" } }, { { "Channel", "Bright" }, { "Mode", "a" } },
                            { { "Channel", "Dark" }, { "Mode", "b" } } }) });
    struct Step { const char* id; float step; const char* channel; const char* mode; };
    const Step steps[] = {
        { "preamp_sel1", 1.0f, "Bright", "a" },
        { "preamp_sel2", 1.0f, "Dark", "b" },     // b was captured only with Dark
        { "preamp_sel1", 9.0f, "Bright", "a" },   // past the last option: Bright, captured only with a
    };
    for (const auto& s : steps)
    {
        setPlain (p, s.id, s.step);
        p.timerCallback();
        const auto what = juce::String (s.id) + " at " + juce::String (s.step);
        const auto& settings = ProcessorProbe (p).rigBlock.rig.settings;
        ASSERT_EQ (settings.at ("Channel"), s.channel) << what << ": what plays";
        ASSERT_EQ (settings.at ("Mode"), s.mode) << what << ": what plays";
        EXPECT_EQ (p.parameters.getParameter ("preamp_sel1")->getCurrentValueAsText(), juce::String (s.channel)) << what;
        EXPECT_EQ (p.parameters.getParameter ("preamp_sel2")->getCurrentValueAsText(), juce::String (s.mode)) << what;
    }
}

// A host that keeps the parameters' texts is told to read them again when what they name changes
// without a value moving (another device's options, the gain stepping or not): once per change,
// by the service tick (an engine step run elsewhere, as by a preparation, leaves it to the tick),
// and never for a value's own move.
TEST_F (Timer, TheHostIsToldWhenTheTextsNameSomethingElse)
{
    struct Host final : juce::AudioProcessorListener
    {
        int told = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { told += details.parameterInfoChanged ? 1 : 0; }
    } host;
    const auto switchy = device ("Switchy", { control ("Channel", { "Dark", "Bright" }) }, { { { "Channel", "Dark" } }, { { "Channel", "Bright" } } });
    setPlain (p, "preamp_smooth", 0.0f);
    useDevices ({ device ("Plain") });
    p.timerCallback();
    p.addListener (&host);
    struct Step { const char* what; std::function<void()> change; int told; };
    const Step steps[] = {
        { "the same device again", [] {}, 0 },
        { "a device with options", [&] { useDevices ({ switchy }); }, 1 },
        { "an option's value", [&] { setPlain (p, "preamp_sel1", 1.0f); }, 0 },
        { "a device with a gain control and no options", [&] { useDevices ({ gainy() }); }, 1 },
        { "the gain's value", [&] { setPlain (p, "preamp_gain", 3.0f); }, 0 },
        { "smooth on", [&] { setPlain (p, "preamp_smooth", 1.0f); }, 1 },
        { "an engine step before the tick", [&] { setPlain (p, "preamp_smooth", 0.0f); p.syncEngine(); EXPECT_EQ (host.told, 0); }, 1 },
    };
    for (const auto& s : steps)
    {
        host.told = 0;
        s.change();
        p.timerCallback();
        p.timerCallback();
        EXPECT_EQ (host.told, s.told) << s.what;
    }
    p.removeListener (&host);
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

    EXPECT_EQ (ProcessorProbe (p).rigBlock.missingDevice, "Gone Amp");
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (p.readPreampDeviceChoice(), "Gone Amp");
    EXPECT_EQ (p.parameters.state.getProperty ("preamp_meas1_pos").toString(), "Air");
    EXPECT_GT (ProcessorProbe (p).selection.deviceRestoreTicks, 0);
    EXPECT_TRUE (p.missingFileText().endsWith ("choose another channel."));
    EXPECT_TRUE (p.missingFileText().contains (juce::CharPointer_UTF8 ("\xe2\x80\x9cGone Amp\xe2\x80\x9d")));

    // A restore that names no device clears the missing state and closes the window at once.
    restoreEdited ([] (juce::ValueTree& live) {
        live.removeProperty ("preamp_device_dev", nullptr);
        live.removeProperty ("preamp_meas1_pos", nullptr);
    });
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.missingDevice.empty());
    EXPECT_EQ (ProcessorProbe (p).selection.deviceRestoreTicks, 0);
    EXPECT_TRUE (p.missingFileText().isEmpty());
}

// A device in the library none of whose captures loads (here a weight no float holds, the other
// file missing) says so with the loader's reason once the loads are done; a device that plays
// says nothing.
TEST_F (Timer, ADeviceWhoseCapturesCannotLoadSaysWhy)
{
    quen::test::TempDir dir;
    auto broken = quen::test::writeRig (dir, "Broken", { { "b2.nam", "2" }, { "b8.nam", "8", false } });
    quen::test::writeFile (dir / "Broken" / "b2.nam",
                           R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":false},"weights":[0.5,1e300]})");
    useDevices ({ broken, quen::test::writeRig (dir, "Good", { { "g2.nam", "2" }, { "g8.nam", "8" } }) });
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto settle = [&] (int device, const std::function<bool()>& done) {
        setPlain (p, "preamp_device", static_cast<float> (device));
        return quen::test::pumpUntil ([&] {
            buffer.clear();
            p.processBlock (buffer, midi);
            p.timerCallback();
            return ProcessorProbe (p).rigBlock.selected == device && done();
        }, 5000, 1);
    };
    ASSERT_TRUE (settle (0, [&] { return p.missingFileText().isNotEmpty(); }));
    EXPECT_TRUE (p.missingFileText().contains (juce::CharPointer_UTF8 ("The device \xe2\x80\x9c" "Broken\xe2\x80\x9d cannot play: capture '")))
        << p.missingFileText();
    EXPECT_TRUE (p.missingFileText().contains ("is beyond the range of a float") || p.missingFileText().contains ("it is missing"))
        << p.missingFileText();
    ASSERT_TRUE (settle (1, [&] { return ProcessorProbe (p).rigBlock.rig.loaded && ProcessorProbe (p).rigBlock.rig.slotModel[0] != 0 && ! ProcessorProbe (p).rigBlock.rig.loadInFlight; }));
    EXPECT_TRUE (p.missingFileText().isEmpty()) << p.missingFileText();
}

// A host block that is refused is said, with why, until a block restores.
TEST_F (Timer, ARefusedHostBlockIsSaidUntilOneRestores)
{
    const auto good = editedState ([] (juce::ValueTree&) {});
    const juce::MemoryBlock junk ("not a state block", 17);
    p.setStateInformation (junk.getData(), static_cast<int> (junk.getSize()));
    EXPECT_TRUE (p.missingFileText().startsWith ("The host's saved settings for this instance were not restored (")) << p.missingFileText();
    p.setStateInformation (nullptr, 0);   // an empty block says nothing new and clears nothing
    EXPECT_TRUE (p.missingFileText().isNotEmpty());
    p.setStateInformation (good.getData(), static_cast<int> (good.getSize()));
    EXPECT_TRUE (p.missingFileText().isEmpty()) << p.missingFileText();
}

// The LV2 wrapper restores from the host's saved state string as its base64 decoding of it gives,
// and reports success whatever the plug-in does: an empty or damaged string reaches the
// processor as a block of no bytes. Such a block from LV2 is said as refused (the host saved a
// string of ours, so nothing in it means the session's state was lost), and the settings stay;
// from the other wrappers an empty block still says nothing.
TEST_F (Timer, AnLv2StateStringThatDecodesToNothingIsSaidAsRefused)
{
    const auto saved = editedState ([] (juce::ValueTree&) {});
    const auto whole = saved.toBase64Encoding();
    struct Case { juce::AudioProcessor::WrapperType wrapper; const char* text; bool said; };
    const Case cases[] { { juce::AudioProcessor::wrapperType_LV2, "", true },
                         { juce::AudioProcessor::wrapperType_LV2, "not a saved state", true },
                         { juce::AudioProcessor::wrapperType_LV2, "x.", true },
                         { juce::AudioProcessor::wrapperType_VST3, "", false },
                         { juce::AudioProcessor::wrapperType_Standalone, "", false } };
    for (const auto& c : cases)
    {
        // As each wrapper makes the processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        veldra::AmpProcessor q (veldra::quen::product());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (q.wrapperType, c.wrapper);
        quen::test::setPlain (q, "preamp_gain", 7.0f);
        juce::MemoryBlock block;
        block.fromBase64Encoding (c.text);
        ASSERT_EQ (block.getSize(), 0u) << c.text;
        q.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const auto banner = q.missingFileText();
        EXPECT_EQ (banner.startsWith ("The host's saved settings for this instance were not restored ("), c.said) << c.text << ": " << banner;
        EXPECT_FLOAT_EQ (q.parameters.getParameter ("preamp_gain")->convertFrom0to1 (q.parameters.getParameter ("preamp_gain")->getValue()), 7.0f) << c.text;
        // A whole string restores and the notice goes.
        juce::MemoryBlock good;
        ASSERT_TRUE (good.fromBase64Encoding (whole));
        q.setStateInformation (good.getData(), static_cast<int> (good.getSize()));
        EXPECT_TRUE (q.missingFileText().isEmpty()) << q.missingFileText();
    }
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
    EXPECT_EQ (ProcessorProbe (p).selection.deviceRestoreTicks, 0);
}

// Switching devices 100 times through the host parameter while blocks run: each switch ends
// with both sides holding the captures the rig asks for, warm; processBlock never allocates or
// locks and never gives a non-finite sample.
TEST_F (Timer, HundredDeviceSwitchesThroughTheParameterLoseNoInstall)
{
    quen::test::TempDir dir;
    useDevices ({ quen::test::writeRig (dir, "Rig A", { { "a2.nam", "2", true, 0.5f }, { "a8.nam", "8", true, 0.25f } }),
                  quen::test::writeRig (dir, "Rig B", { { "b2.nam", "2", true, 0.75f }, { "b8.nam", "8", true, 0.125f } }) });
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::int64_t allocations = 0, locks = 0;
    bool finite = true;
    auto block = [&] (bool guarded) {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
        {
            quen::test::RealtimeGuard guard;
            p.processBlock (buffer, midi);
            if (guarded)
            {
                allocations += guard.allocations();
                locks += guard.locks();
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
        p.timerCallback();
    };
    auto holds = [&] (int device) {
        const auto& rig = ProcessorProbe (p).rigBlock.rig;
        const auto& xf = ProcessorProbe (p).rigBlock.player.crossfadeState();
        if (ProcessorProbe (p).rigBlock.selected != device || ! rig.loaded || rig.slotModel[0] == 0 || xf.level < 1.0)
            return false;
        for (int s = 0; s < 2; ++s)
            if (xf.loadedKey[s] != rig.slotModel[s] || xf.warmCount[s] < xf.warmLength[s])
                return false;
        return true;
    };
    block (false);   // first touch of the chain, outside the guard
    for (int i = 0; i < 100; ++i)
    {
        setPlain (p, "preamp_device", static_cast<float> (i % 2));
        setPlain (p, "preamp_gain", i % 3 == 0 ? 8.0f : 2.0f);
        ASSERT_TRUE (quen::test::pumpUntil ([&] {
            block (true);
            return holds (i % 2);
        }, 5000, 1)) << "switch " << i;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (finite);
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.rig.failedModels.empty());
}

// A restore reselects the amplifier device (a missing one leaves the block without a rig, a
// present one selects it again) while a host such as LV2 prepares on its own thread; both
// rebuild the rig, so the restore takes its turn as the timer does. Without the turn this is a
// data race on the rig player that a ThreadSanitizer build of these tests reports at once; a
// release build seldom shows it.
TEST_F (Timer, RestoringDevicesWhileAHostThreadPreparesIsSafe)
{
    useDevices ({ gainy(), device ("Present") });
    p.timerCallback();
    const auto missing = editedState ([] (juce::ValueTree& live) { live.setProperty ("preamp_device_dev", "Gone Amp", nullptr); });
    const auto present = editedState ([] (juce::ValueTree& live) { live.setProperty ("preamp_device_dev", "Gainy", nullptr); });
    p.setPlayConfigDetails (2, 2, 48000.0, 128);
    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
        {
            p.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, i % 3 == 0 ? 64 : 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));   // let a restore in between
        }
        done.store (true);
    });
    while (! done.load())
    {
        const auto& state = restores.fetch_add (1) % 2 == 0 ? missing : present;
        p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        p.timerCallback();
    }
    host.join();
    EXPECT_GT (restores.load(), 1);
    p.setStateInformation (present.getData(), static_cast<int> (present.getSize()));
    p.timerCallback();
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.missingDevice.empty());
    EXPECT_EQ (ProcessorProbe (p).rigBlock.selectedName, "Gainy");
}

// The amp blend knob sets the rig player's clean share (the rest of the wet share), over the
// whole band for this product; the product's own default (wet 0.8) arrives with preparation,
// and the first refresh starts the clean-path fits the blend aligns with.
TEST_F (Timer, TheAmpBlendSetsTheRigPlayersCleanShareOverTheWholeBand)
{
    p.prepareToPlay (48000.0, 256);
    const auto& blend = ProcessorProbe (p).rigBlock.player.blend;
    EXPECT_NEAR (blend.dryAmount.load(), 0.2f, 1e-6f);
    EXPECT_EQ (blend.crossoverHz.load(), 20000.0f);
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.fittingEnabled);
    for (auto [wet, dry] : { std::pair { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.25f, 0.75f } })
    {
        setPlain (p, "amp_blend_wet", wet);
        p.syncEngine();
        EXPECT_NEAR (blend.dryAmount.load(), dry, 1e-6f) << wet;
        EXPECT_EQ (blend.crossoverHz.load(), 20000.0f) << wet;
    }
}

// The service tick's device and engine steps at rest (30 times a second while a session is open)
// read the knobs and compare; they copy the rig's option names, captured gain settings and tone
// sections only when another rig is selected. A still device step allocates nothing, and a still
// engine step allocates no more for a rig with many options, gain captures and stepped sections
// than for a rig with none.
TEST_F (Timer, AStillTickCopiesNothingOfTheRig)
{
    std::vector<std::string> many, knobs;
    for (int i = 0; i < 12; ++i)
        many.push_back ("Option " + std::to_string (i));
    for (int i = 1; i <= 9; ++i)
        knobs.push_back (std::to_string (i));
    std::vector<ToneSection> sections;
    for (int k = 0; k < 6; ++k)
        sections.push_back (section ("Section " + std::to_string (k), many));
    std::vector<std::map<std::string, std::string>> grid;
    for (const auto& g : knobs)
        grid.push_back ({ { "Drive", g }, { "Voice", many[0] }, { "Mode", many[1] } });
    const auto rich = device ("Rich", { control ("Drive", knobs, RigControl::gain, 10), control ("Voice", many), control ("Mode", many) },
                              grid, sections);

    struct Case
    {
        const char* what;
        Pack rig;
        std::int64_t engine = 0, device = 0;
    };
    Case cases[] = { { "a plain rig", device ("Plain", {}, { {} }, {}) }, { "a rich rig", rich } };
    setPlain (p, "preamp_smooth", 0.0f);
    for (auto& c : cases)
    {
        useDevices ({ c.rig });
        setPlain (p, "preamp_meas1", 0.4f);
        for (int i = 0; i < 4; ++i)
            p.timerCallback();
        {
            quen::test::RealtimeGuard guard;
            p.syncEngine();
            c.engine = guard.allocations();
        }
        quen::test::RealtimeGuard guard;
        p.syncPreampDevice();
        c.device = guard.allocations();
    }
    EXPECT_EQ (ProcessorProbe (p).selection.shownOptions[0].size(), many.size()) << "the rich rig's options were not shown";
    EXPECT_EQ (cases[1].engine, cases[0].engine) << "a still engine step copies the rich rig's tables";
    for (const auto& c : cases)
        EXPECT_EQ (c.device, 0) << c.what;
}

// A host saves right after it moved the device choice or a stepped section's knob, before a
// service tick has followed: on the message thread (holding its lock: the block is built then) or
// on a host thread (the timer's last block, the values brought up to date). A restore moves each
// knob to its position label and the device choice to the device the state names, so those must
// describe what was saved: restored, the state plays the device the host chose (while the old
// rig still fades out) and the knob where it stood.
TEST (SaveRightAfterAMove, RestoresTheDeviceAndKnobTheHostSet)
{
    TempFolders folders;
    const auto stepped = device ("Stepped", {}, { {} }, { section ("Voice", { "Dark", "Mid", "Bright", "Air" }) });
    const auto useStepped = [&] (veldra::AmpProcessor& p) {
        ProcessorProbe (p).rigBlock.packs = { stepped };
        ProcessorProbe (p).rigBlock.selected = -1;
    };
    const auto value = [] (veldra::AmpProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    struct Case
    {
        const char* what;
        std::function<void (veldra::AmpProcessor&)> setUp;
        const char* id;
        float from, to;
        bool plays;   // the amplifier is heard when the move comes (a device change fades it out first)
    };
    const Case cases[] = {
        { "the device choice while the rig plays", [] (veldra::AmpProcessor&) {}, "preamp_device", 0.0f, 1.0f, true },
        { "a stepped knob", useStepped, "preamp_meas1", 0.0f, 1.0f, false },
    };
    for (const auto& c : cases)
        for (const bool hostThread : { false, true })
        {
            const auto what = juce::String (c.what) + (hostThread ? ", saved on a host thread" : ", saved on the message thread");
            veldra::AmpProcessor p { veldra::quen::product() };
            ASSERT_GE (p.deviceLibrary.entries().size(), 2u);
            c.setUp (p);
            setPlain (p, c.id, c.from);
            p.prepareToPlay (48000.0, 256);
            const bool warm = quen::test::warmAmplifier (p, 5000);
            ASSERT_TRUE (warm || ! c.plays) << what;
            p.timerCallback();
            ASSERT_TRUE (p.setPreampDevice (false)) << what;   // the choice names the device selected
            p.timerCallback();
            p.refreshSavedState (true);   // the timer's block, as ten ticks later
            setPlain (p, c.id, c.to);
            juce::MemoryBlock block;
            if (hostThread)
                std::thread ([&] { block = quen::test::save (p); }).join();
            else
                block = quen::test::save (p);

            veldra::AmpProcessor q { veldra::quen::product() };
            c.setUp (q);
            q.timerCallback();
            q.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            for (int i = 0; i < 10; ++i)
                q.timerCallback();
            EXPECT_EQ (value (q, c.id), c.to) << what;
            EXPECT_EQ (q.readPreampDeviceChoice(), juce::String (ProcessorProbe (q).rigBlock.selectedName)) << what;
        }
}
} // namespace

