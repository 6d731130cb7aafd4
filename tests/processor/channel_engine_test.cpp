// The channel engine on the real product: a fresh state, channel switching, the per-tick
// channel sync and the cabinet slots.
#include "ProcessorFixture.h"

#include "processor/ChannelEngine.h"
#include "processor/QuenLineup.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/CabinetText.h"
#include "synth/CabinetFile.h"
#include "synth/FactoryCabinets.h"

namespace
{
using quen::test::pumpUntil;
using quen::test::settleCabinet;
using quen::test::TempFolders;
using veldra::channels::Engine;
using veldra::ProcessorProbe;

// The fixture's member order matters: the temporary folders exist before the processor and outlive
// it, and the two references are bound to the processor's own engine. The cast throws if the
// product built another kind of engine.
struct ChannelEngine : ::testing::Test
{
    TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
    Engine& engine = dynamic_cast<Engine&> (*p.engine);
    veldra::channels::Channels& channels = engine.channels;

    // Parameters store a normalised value from 0 to 1; this converts it to the units the tests
    // state, such as dB or Hz.
    float plain (const char* id)
    {
        auto* param = p.parameters.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }
    // Looked up on each call, because a test may remove the child and have it rebuilt; a handle
    // kept from before would still point at the old node.
    juce::ValueTree child() { return p.parameters.state.getChildWithName ("quen"); }
    void setChannelParameter (int c) { quen::test::setPlain (p, "quen_channel", static_cast<float> (c)); }
};

TEST_F (ChannelEngine, AFreshStateGetsTheProductChildAndTheDefaults)
{
    ASSERT_TRUE (child().isValid());
    EXPECT_EQ (static_cast<int> (child().getProperty ("active")), 0);
    struct Case { const char* id; float value; } cases[] = {
        { "reverb_type", 3.0f }, { "comp_character", 2.0f }, { "cab_lpf_hz", 7000.0f }, { "cab_hpf_hz", 80.0f },
        { "comp", 0.75f }, { "comp_ratio", 4.0f }, { "reverb_mix", 0.0f }, { "delay_mix", 0.0f }, { "cab_on", 1.0f },
        { "tuner_on", 1.0f }, { "filter_present", 0.0f }, { "octave_on", 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (plain (c.id), c.value, 1e-4f) << c.id;
    EXPECT_EQ (engine.channelIndex(), 0);
    EXPECT_TRUE (engine.fixedCabinets());
    // Without a fixed blend the engine returns no value, which differs from a blend of 0.
    EXPECT_FALSE (engine.channelBlend().has_value());
    for (const char* id : { "preamp_gain", "amp_blend_wet", "octave", "chorus", "comp_threshold", "preamp_eq_lo_db", "reverb_type" })
        EXPECT_TRUE (channels.scopedIds.contains (id)) << id;
}

TEST_F (ChannelEngine, SwitchingChannelsSharesThePairsSnapshotAndCarriesKnobsByPosition)
{
    // Checked first, because a channel without its device takes the missing-device path, and the
    // knob checks below would then say nothing about a normal switch.
    ASSERT_GE (channels.deviceEntry (1), 0) << "the channels' device is not in the library";
    quen::test::setPlain (p, "preamp_eq_lo_db", 4.0f);
    // The switch of channel 1 is set while channel 0 still plays, and must still be on after the
    // change.
    channels.setSwitch (1, true);
    engine.selectChannel (1);
    EXPECT_EQ (channels.currentChannel(), 1);
    EXPECT_EQ (engine.channelIndex(), 1);
    EXPECT_NEAR (plain ("preamp_eq_lo_db"), 4.0f, 1e-3f);   // carried, not reloaded
    EXPECT_TRUE (veldra::channels::Channels::switchValue (p, "quen", 1));
    // The two channels form a pair, so leaving channel 0 must write one snapshot, under index 0,
    // and not one for each channel.
    int snapshots = 0;
    for (auto c : child())
        snapshots += c.hasType ("channel") ? 1 : 0;
    EXPECT_EQ (snapshots, 1);
    EXPECT_EQ (static_cast<int> (child().getChildWithName ("channel").getProperty ("i")), 0);
    EXPECT_EQ (static_cast<int> (child().getChildWithName ("channel").getProperty ("played")), 0);
}

TEST_F (ChannelEngine, AChannelWhoseDeviceIsMissingAsksForItByName)
{
    // An empty library makes the lookup fail. The channel must change all the same, the wanted
    // device's name must be left in the rig block, and the device parameter must keep its value
    // instead of pointing at another device.
    p.deviceLibrary = veldra::device::DeviceLibrary (std::vector<veldra::device::DeviceLibrary::Pack> {});
    const float device = plain ("preamp_device");
    engine.selectChannel (1);
    EXPECT_EQ (channels.currentChannel(), 1);
    EXPECT_EQ (ProcessorProbe (p).rigBlock.missingDevice, "quenmar-reference-preamp");
    EXPECT_EQ (plain ("preamp_device"), device);
}

TEST_F (ChannelEngine, SyncFollowsTheParameterAndTheState)
{
    // p: the parameter's channel, q: the cached index, c: the state's "active".
    int hooks = 0;
    // The hook counts real changes, so a step that merely updates the cached index can be told
    // from a switch.
    engine.changeHook = [&] { ++hooks; };
    // The rows run in order on one engine, each from where the last one ended. Row two moves the
    // parameter to 1 and the state follows. Row three sets both back to 0, so just the cached 1 is
    // out of date and no hook fires. Row four changes the state alone and the parameter is pulled
    // along.
    struct Case { const char* what; int parameter, active; int wantActive, wantParameter, wantHooks; } cases[] = {
        { "nothing moved", 0, 0, 0, 0, 0 },
        { "the parameter moved to a new channel: switch", 1, 0, 1, 1, 1 },
        { "the parameter moved to the state's channel: cache only", 0, 0, 0, 0, 0 },
        { "the state moved under the parameter (undo): the parameter follows", -1, 1, 1, 1, 1 },
    };
    for (const auto& c : cases)
    {
        hooks = 0;
        // A parameter of -1 means that the row leaves it alone, as an undo of the state would.
        if (c.parameter >= 0)
            setChannelParameter (c.parameter);
        // Rows one and three have the same numbers and differ in this write alone, so the row's
        // text selects it; changing that wording changes the test.
        if (c.parameter == 0 && c.active == 0 && std::string (c.what).find ("cache") != std::string::npos)
            child().setProperty ("active", 0, nullptr);   // the state already names channel 0
        if (c.parameter < 0)
            child().setProperty ("active", c.active, nullptr);
        engine.syncChannel();
        EXPECT_EQ (channels.currentChannel(), c.wantActive) << c.what;
        EXPECT_EQ (engine.channelIndex(), c.wantParameter) << c.what;
        EXPECT_EQ (hooks, c.wantHooks) << c.what;
    }
}

TEST_F (ChannelEngine, AStateWithoutTheProductChildIsRebuiltOnTheNextTick)
{
    setChannelParameter (1);
    // The parameter change to 1 has not been handled when the child disappears. The rebuilt child
    // starts at channel 0, and this wins over the waiting parameter.
    p.parameters.state.removeChild (child(), nullptr);
    engine.syncChannel();
    ASSERT_TRUE (child().isValid());
    EXPECT_EQ (static_cast<int> (child().getProperty ("active")), 0);
    EXPECT_EQ (engine.channelIndex(), 0);   // the parameter follows the state
}

TEST_F (ChannelEngine, ChannelIndexClampsTheParameter)
{
    auto* param = p.parameters.getParameter ("quen_channel");
    // Normalised 1 is the top of the parameter's range; the index must come out as 1, the last
    // channel, however far that range goes.
    param->setValueNotifyingHost (1.0f);
    EXPECT_EQ (engine.channelIndex(), 1);
    param->setValueNotifyingHost (0.0f);
    EXPECT_EQ (engine.channelIndex(), 0);
}

TEST_F (ChannelEngine, CabinetSlotsClampAndNameTheirFactoryCabinets)
{
    const auto& bass = cabir::factoryCabinets (1);
    // A slot's text is the factory cabinet's state written out, so comparing texts is enough to
    // tell which cabinet is playing. Slots run from 0 to 11, and an index outside gives an empty
    // text.
    EXPECT_EQ (channels.slotText (0), juce::String::fromUTF8 (cabir::toml::writeState (bass[0].state).c_str()));
    EXPECT_EQ (channels.slotTitle (0), juce::String (bass[0].name));
    EXPECT_TRUE (channels.slotText (12).isEmpty());
    EXPECT_TRUE (channels.slotText (-1).isEmpty());
    // A stored 20 is read as 11 and a stored -1 as 0. Reading clamps the value that is returned,
    // and selecting the slot then writes the clamped number into the state.
    for (auto [stored, played] : { std::pair { 20, 11 }, std::pair { -1, 0 }, std::pair { 5, 5 } })
    {
        child().setProperty ("cabinet_slot", stored, nullptr);
        EXPECT_EQ (channels.cabinetSlot(), played) << stored;
        channels.selectCabinetSlot (stored);
        EXPECT_EQ (static_cast<int> (child().getProperty ("cabinet_slot")), played) << stored;
    }
}

TEST_F (ChannelEngine, ANewInstancePlaysItsSlotsCabinetAndReselectingRequestsAgain)
{
    const auto text = channels.slotText (0);
    // Until the render is adopted, cabText answers with the requested text, so the display does
    // not lag behind the choice.
    EXPECT_EQ (channels.cabText(), text);   // pending before the render lands
    ASSERT_TRUE (settleCabinet (p));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_from").toString(), text);
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_name").toString(), "8x10-classic");
    EXPECT_EQ (channels.cabText(), text);   // now the adopted choice
    // The adopted impulse reaches the cabinet slot through this sync; more than one sample there
    // shows that a real response was loaded.
    p.syncEngine();
    EXPECT_GT (ProcessorProbe (p).impulse.cabSlot.ir.size(), 1u);

    // The generation goes up with each render request, so a rise of exactly one proves that
    // choosing the playing slot again is not skipped and does not ask twice.
    const int before = p.cabJobs.cabSynthGeneration.load();
    channels.selectCabinetSlot (0);   // the playing slot
    EXPECT_EQ (p.cabJobs.cabSynthGeneration.load(), before + 1);

    channels.selectCabinetSlot (3);
    const auto three = channels.slotText (3);
    EXPECT_EQ (channels.cabText(), three);   // pending
    // Forgetting drops the request for slot 3 before it has been adopted, so the text falls back
    // to slot 0, which the state still names. The same choice made again is then left to finish.
    engine.forgetCabText();
    EXPECT_EQ (channels.cabText(), text);    // back to what the state plays
    channels.selectCabinetSlot (3);
    ASSERT_TRUE (settleCabinet (p));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_from").toString(), three);
}

TEST_F (ChannelEngine, TheSlotTravelsWithTheChannelSnapshot)
{
    // Without a device library the switch takes the route that loads the snapshot back, which is
    // the one that could lose the slot.
    p.deviceLibrary = veldra::device::DeviceLibrary (std::vector<veldra::device::DeviceLibrary::Pack> {});
    channels.selectCabinetSlot (4);
    engine.selectChannel (1);   // same pair: the snapshot keeps slot 4 and is loaded back
    EXPECT_EQ (channels.cabinetSlot(), 4);
    // The slot has to be in the snapshot as well as in the live child, because the next load takes
    // it from there.
    EXPECT_EQ (static_cast<int> (child().getChildWithName ("channel").getProperty ("cabinet_slot")), 4);
}
} // namespace

namespace
{
TEST_F (ChannelEngine, AFixedBlendComesFromThePlayingChannelsRecord)
{
    auto lineup = ::quen::lineup();
    lineup.channels[1].blendOnSwitch = true;
    lineup.channels[1].blendWet = 0.3f;
    // Unpaired, channel 1 has its own record and snapshot, so its blend cannot be mistaken for a
    // setting shared with channel 0.
    lineup.pairedChannels = false;
    // A second engine on the same processor, built from the changed lineup; the product's own
    // engine stays as it was.
    Engine other (p, lineup);
    EXPECT_FALSE (other.channelBlend().has_value());   // channel 0 has no fixed blend
    other.selectChannel (1);
    ASSERT_TRUE (other.channelBlend().has_value());
    EXPECT_FLOAT_EQ (*other.channelBlend(), 0.3f);
    // Selecting the channel must also write its blend to the parameter, or the control would show
    // another value than the one in use.
    EXPECT_NEAR (p.parameters.getParameter ("amp_blend_wet")->convertFrom0to1 (p.parameters.getParameter ("amp_blend_wet")->getValue()), 0.3f, 1e-3f);
}
} // namespace

namespace
{
TEST_F (ChannelEngine, TheUserImpulseListOfAProductThatPlaysFiles)
{
    EXPECT_TRUE (channels.irFiles.isEmpty());   // fixed cabinets: nothing listed
    EXPECT_EQ (channels.factoryCount, 0);

    auto lineup = ::quen::lineup();
    lineup.fixedCabinets = false;
    // A second channel set on the same processor, built with the fixed cabinets turned off so that
    // it lists files.
    veldra::channels::Channels files (p, lineup);
    const auto folder = veldra::CabIrLibrary::userIrFolder ("QuenmarBass");
    const auto wav = quen::test::wavBytes ({ 1.0f, 0.5f, 0.25f }, 48000.0);
    // Four files are written and two are listed: the hidden one and the text file drop out
    // although they hold valid WAV bytes.
    for (const char* name : { "Cab 10.wav", "Cab 2.wav", ".hidden.wav", "notes.txt" })
        quen::test::writeFile (folder.getChildFile (name), wav);
    // Cab 10 gets other bytes than Cab 2, so the two have different content keys and the cases
    // below can tell a match by name from a match by key.
    quen::test::writeFile (folder.getChildFile ("Cab 10.wav"), quen::test::wavBytes ({ 0.5f }, 48000.0));
    files.rescanUserIrs();
    ASSERT_EQ (files.irFiles.size(), 2);
    EXPECT_EQ (files.irFiles[0].getFileName(), "Cab 2.wav");
    EXPECT_EQ (files.irFiles[1].getFileName(), "Cab 10.wav");
    EXPECT_EQ (files.factoryCount, 0);
    EXPECT_TRUE (files.factoryIrPath (0).isEmpty());

    auto& state = p.parameters.state;
    const auto key2 = files.irKeyAt (0);
    EXPECT_EQ (key2, veldra::CabIrLibrary::contentHash (wav));
    // Index 0 is Cab 2 and index 1 is Cab 10. An empty key or an empty name gives -1 even when the
    // other one matches. With both set the name is tried first: "Cab 10" gives 1 although the key
    // belongs to Cab 2. "Old name" matches no file, so the key finds 0. In these last two rows the
    // file no longer agrees with the note, which counts as changed.
    struct Case { const char* what; juce::String user, name; int index; bool changed; } cases[] = {
        { "no user impulse", "", "Cab 2", -1, false },
        { "a user key without a name", key2, "", -1, false },
        { "by name", key2, "Cab 2", 0, false },
        { "by key when the name is gone", key2, "Old name", 0, true },
        { "the named file holds other bytes", key2, "Cab 10", 1, true },
    };
    for (const auto& c : cases)
    {
        state.setProperty ("cab_ir_user", c.user, nullptr);
        state.setProperty ("cab_ir_name", c.name, nullptr);
        EXPECT_EQ (files.userIrIndex(), c.index) << c.what;
        EXPECT_EQ (files.userIrChanged(), c.changed) << c.what;
    }
    files.setUserIrName (files.irFiles[1]);
    EXPECT_EQ (state.getProperty ("cab_ir_name").toString(), "Cab 10");
    // The path keeps its extension, unlike the name, and is relative to the user folder.
    EXPECT_EQ (state.getProperty ("cab_ir_from").toString(), "Cab 10.wav");
}
} // namespace

namespace
{
TEST_F (ChannelEngine, AChannelOfAProductThatPlaysFilesTakesItsFileOrTheFallback)
{
    auto lineup = ::quen::lineup();
    lineup.fixedCabinets = false;
    veldra::channels::Channels files (p, lineup);
    const auto folder = veldra::CabIrLibrary::userIrFolder ("QuenmarBass");
    // B is written before A, so finding A as entry 0 shows that the list is sorted and not in
    // order of creation.
    quen::test::writeFile (folder.getChildFile ("B.wav"), quen::test::wavBytes ({ 1.0f, 0.5f }, 48000.0));
    quen::test::writeFile (folder.getChildFile ("A.wav"), quen::test::wavBytes ({ 1.0f, -0.5f }, 48000.0));
    files.rescanUserIrs();
    auto& state = p.parameters.state;
    // With no key, name or path left, the restore finds no earlier choice and must take the first
    // file in the list.
    for (const char* id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        state.removeProperty (id, nullptr);
    files.restoreChannel();   // nothing played: the fallback, entry 0
    EXPECT_EQ (state.getProperty ("cab_ir_name").toString(), "A");
    juce::ValueTree snapshot ("channel");
    snapshot.setProperty ("cabinet", "B", nullptr);
    // The snapshot names its cabinet without an extension and the load finds the file by that
    // name. The index of 1 also needs a user key in the state, since an empty key gives -1, so the
    // load must have written both.
    files.loadChannelTree (0, snapshot);
    EXPECT_EQ (state.getProperty ("cab_ir_name").toString(), "B");
    EXPECT_EQ (files.userIrIndex(), 1);
}
} // namespace
