// A channel's device controls on the real processor with a small device library beside the
// shipped rig: knob parameters and tone names by device, starting values from sections and
// controls, and the channel-scoped ids the engine builds from them.
#include "ProcessorFixture.h"

#include "processor/ChannelEngine.h"
#include "processor/QuenLineup.h"

namespace
{
using veldra::channels::Channels;
using veldra::device::ChainStage;
using veldra::device::DeviceLibrary;
using veldra::device::RigControl;

RigControl rigControl (const char* name, int role, std::vector<std::string> values, int sweep = 0)
{
    RigControl c;
    c.name = name;
    c.role = role;
    c.values = std::move (values);
    c.sweep = sweep;
    return c;
}

// A rig of one capture stage whose files name every value of the channel control "Voice".
DeviceLibrary::Pack rig (const char* name, std::vector<RigControl> controls)
{
    DeviceLibrary::Pack pack;
    pack.name = name;
    ChainStage stage;
    stage.kind = ChainStage::capture;
    for (const auto& c : controls)
        if (c.name == "Voice")
            for (const auto& v : c.values)
            {
                veldra::device::CaptureFile f;
                f.file = v + ".nam";
                f.settings["Voice"] = v;
                stage.captures.files.push_back (f);
            }
    stage.captures.controls = std::move (controls);
    pack.manifest.chain = { stage };
    return pack;
}

struct ChannelDeviceControls : ::testing::Test
{
    quen::test::TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
    veldra::channels::Lineup lineup = ::quen::lineup();

    ChannelDeviceControls()
    {
        // Seven controls: the first six count; Voice is a channel switch and Gain the swept one.
        auto packs = p.deviceLibrary.entries();
        packs.push_back (rig ("Knob Preamp", { rigControl (" Bass ", RigControl::generic, { "1", "2", "3" }),
                                               rigControl ("MID", RigControl::generic, { "a", "b" }),
                                               rigControl ("Voice", RigControl::channel, { "Clean", "Dirt" }),
                                               rigControl ("Treble", RigControl::topology, { "x", "y", "z" }),
                                               rigControl ("Gain", RigControl::gain, { "0", "5", "10" }, 10),
                                               rigControl ("Presence", RigControl::boost, { "On", "Off" }),
                                               rigControl ("Seventh", RigControl::generic, { "s1", "s2" }) }));
        packs.push_back (rig ("Switch Preamp", { rigControl ("Voice", RigControl::channel, { "Clean", "Crunch", "Dirt" }),
                                                 rigControl ("Mode", RigControl::channel, { "A", "B" }) }));
        p.deviceLibrary = DeviceLibrary (packs);
        veldra::ProcessorProbe (p).rigBlock.packs = packs;

        lineup.pairedChannels = false;
        lineup.channels.resize (3, lineup.channels[0]);   // 0 plays the shipped rig
        lineup.channels[1].deviceKey = "Knob Preamp";
        lineup.channels[2].deviceKey = "Switch Preamp";
        lineup.channels[2].sectionName = "Voice";
        lineup.channels[2].sectionLabel = "Dirt";
    }

    // The instance's cabinet render and what its parameter writes post to the message thread are
    // delivered here, while the processor lives, not in whichever test runs next in this process.
    ~ChannelDeviceControls() override { quen::test::settleCabinet (p); }

    float plain (const char* id)
    {
        auto* param = p.parameters.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }
};

TEST_F (ChannelDeviceControls, KnobsAndToneNamesFollowTheChannelsDevice)
{
    const Channels channels (p, lineup);
    ASSERT_GE (channels.deviceEntry (1), 0);
    struct Case { int channel; std::vector<const char*> knobs, meas, names; } cases[] = {
        // No knob or channel controls (the shipped rig has only its swept gain): the equaliser.
        { 0, { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" }, {}, { "Bass", "Middle", "Treble" } },
        { -1, { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db" }, {}, { "Bass", "Middle", "Treble" } },
        { 1, { "preamp_meas1", "preamp_meas2", "preamp_meas4", "preamp_meas6" }, { "preamp_meas1", "preamp_meas2", "preamp_meas4", "preamp_meas6" },
          { "Bass", "MID", "Treble", "Presence" } },
        // A channel switch and no knobs (Mode has no captures, so it is neither): no knob
        // parameters and no tone names.
        { 2, {}, {}, {} },
        { 9, {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        for (int k = 0; k < 6; ++k)
        {
            const auto at = static_cast<size_t> (k);
            EXPECT_EQ (channels.knobParamId (c.channel, k), juce::String (at < c.knobs.size() ? c.knobs[at] : "")) << c.channel << " " << k;
            EXPECT_EQ (channels.measId (c.channel, k), juce::String (at < c.meas.size() ? c.meas[at] : "")) << c.channel << " " << k;
        }
        juce::StringArray names;
        for (const char* n : c.names)
            names.add (n);
        EXPECT_EQ (channels.toneNames (c.channel), names) << c.channel;
    }
    EXPECT_EQ (channels.measurementsFor (1).size(), 6u);
    EXPECT_TRUE (channels.knobParamId (1, -1).isEmpty());

    struct Tone { int channel, which, index; } tones[] = { { 1, 0, 0 }, { 1, 1, 1 }, { 1, 2, 2 }, { 0, 1, 1 }, { 2, 0, -1 }, { 2, 1, -1 } };
    for (const auto& t : tones)
        EXPECT_EQ (channels.toneIndex (t.channel, t.which), t.index) << t.channel << " " << t.which;

    // A guitar product names every one of the first six controls and has no measurement ids.
    auto guitar = *p.product;
    guitar.kind = veldra::ProductKind::guitar;
    const auto* bass = std::exchange (p.product, &guitar);
    EXPECT_EQ (channels.toneNames (1), (juce::StringArray { "Bass", "MID", "Voice", "Treble", "Gain", "Presence" }));
    EXPECT_EQ (channels.knobParamId (1, 5), "preamp_meas6");
    EXPECT_TRUE (channels.knobParamId (1, 6).isEmpty());
    EXPECT_EQ (channels.knobParamId (0, 0), "preamp_meas1");   // the shipped rig's gain
    EXPECT_TRUE (channels.knobParamId (0, 1).isEmpty());
    EXPECT_TRUE (channels.measId (1, 0).isEmpty());
    p.product = bass;
}

TEST_F (ChannelDeviceControls, SectionsAndControlsGiveTheStartingValues)
{
    Channels channels (p, lineup);
    const auto sections = channels.deviceSections (2);
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "Voice");
    EXPECT_TRUE (sections[0].named);
    EXPECT_EQ (sections[0].labels, (std::vector<std::string> { "Clean", "Crunch", "Dirt" }));
    EXPECT_FALSE (sections[1].named);
    EXPECT_TRUE (channels.deviceSections (0).empty());   // a gain control is no section

    const float untouched = plain ("preamp_meas3");
    struct Case { int channel; const char* id; float want; } cases[] = {
        { 2, "preamp_sel1", 2.0f },    // the channel names Voice at "Dirt"
        { 2, "preamp_sel2", 0.0f },    // Mode at its first value
        { 2, "preamp_meas1", 0.0f },   // Voice starts at its first value
        { 2, "preamp_meas2", 0.0f },
        { 2, "preamp_meas3", untouched },   // no third control: the parameter's own default
        { 1, "preamp_sel1", 0.0f },    // " Bass " at its first value
        { 1, "preamp_meas5", 0.5f },   // Gain in the middle of its travel
        { 1, "preamp_meas4", 0.0f },   // a topology control at its first value
        { 1, "preamp_meas6", 1.0f },   // a boost control at "Off", its last position
        { 0, "preamp_meas1", 0.5f },   // the shipped rig's gain, 5 of 10
        { 0, "reverb_type", 3.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (channels.channelDefault (c.channel, c.id), c.want) << c.channel << " " << c.id;

    quen::test::setPlain (p, "preamp_sel1", 0.0f);
    quen::test::setPlain (p, "preamp_sel2", 1.0f);
    channels.applySections (2);   // only the named section is set
    EXPECT_EQ (plain ("preamp_sel1"), 2.0f);
    EXPECT_EQ (plain ("preamp_sel2"), 1.0f);
}

TEST_F (ChannelDeviceControls, TheEngineKeepsEachDevicesMeasurementsPerChannel)
{
    auto& shipped = dynamic_cast<veldra::channels::Engine&> (*p.engine).channels;
    EXPECT_TRUE (shipped.scopedIds.contains ("preamp_meas1"));   // the shipped rig's swept gain
    EXPECT_FALSE (shipped.scopedIds.contains ("preamp_meas2"));

    lineup.channels.resize (2);
    veldra::channels::Engine engine (p, lineup);
    const juce::StringArray head { "preamp_gain", "preamp_boost",
                                   "preamp_eq_lo_db", "preamp_meas1", "preamp_eq_b1_db", "preamp_meas2", "preamp_eq_hi_db",
                                   "preamp_meas4", "preamp_meas6",   // the knob ids, position by position
                                   "preamp_meas5",                   // the knob device's swept gain
                                   "preamp_sel1", "preamp_sel2", "cab_hpf_on" };
    const auto& ids = engine.channels.scopedIds;
    ASSERT_GE (ids.size(), head.size());
    for (int i = 0; i < head.size(); ++i)
        EXPECT_EQ (ids[i], head[i]) << i;

    // A channel loaded without a snapshot starts its measurement knobs at their controls' defaults.
    for (const char* id : { "preamp_meas1", "preamp_meas5" })
        quen::test::setPlain (p, id, 0.7f);
    engine.channels.loadChannelTree (1, {});
    EXPECT_NEAR (plain ("preamp_meas1"), 0.0f, 1e-3f);
    EXPECT_NEAR (plain ("preamp_meas5"), 0.5f, 1e-3f);
}
} // namespace
