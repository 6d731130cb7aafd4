// The Console's menus: ticks, titles, greyed items and what their actions write; the transient
// label and the sheet.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "Shots.h"

#include "processor/AmpProcessor.h"
#include "processor/SettingsStore.h"
#include "processor/TunerSettings.h"

#include <gtest/gtest.h>

using namespace veldra::face;

namespace
{
// The console can be destroyed early with console.reset(), as some tests do, while the processor
// and the fakes live on to show what a late timer or menu choice still does.
struct ConsoleMenuTest : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeClock clock;
    veldra::AmpProcessor processor { veldra::quen::product() };
    std::unique_ptr<Console> console =
        std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});

    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }
    // "text" for every ticked item, joined by "|".
    std::string ticked() const
    {
        // Items come in menu order, and the fake records those of the sub-menus along with the top
        // level. One string therefore shows each tick in the whole menu.
        juce::StringArray out;
        for (const auto& item : menus.items)
            if (item.ticked)
                out.add (item.text);
        return out.joinIntoString ("|").toStdString();
    }
};
} // namespace

// A threshold between two menu steps ticks the nearest one, here -40 dB for -42, while the title
// of the sub-menu shows the exact value. Choosing a step writes that step exactly.
TEST_F (ConsoleMenuTest, GateMenuTicksTheNearestThreshold)
{
    set ("gate_on", 1.0f);
    set ("gate_threshold", -42.0f);
    console->showGateMenu();
    ASSERT_NE (menus.find ("Threshold  -42 dB"), nullptr);
    EXPECT_TRUE (menus.find ("Threshold  -42 dB")->enabled);
    EXPECT_EQ (ticked(), "On|-40 dB|Normal|End");
    ASSERT_NE (menus.find ("Closes  Normal"), nullptr);
    ASSERT_NE (menus.find ("Mutes at  End"), nullptr);

    EXPECT_TRUE (menus.choose ("-65 dB"));
    EXPECT_EQ (plain ("gate_threshold"), -65.0f);

    set ("gate_on", 0.0f);
    // The recorded items are those of the last menu shown, so the menu has to be opened again to
    // see the gate's new state.
    console->showGateMenu();
    EXPECT_FALSE (menus.find ("Threshold  -65 dB")->enabled) << "sub-menus greyed with the gate off";
}

TEST_F (ConsoleMenuTest, OutputMenuTicksTheCeilingAndGreysItWithTheLimiterOff)
{
    // Between two steps again: -0.27 is nearest to -0.3 dB. With the limiter off, "On" has no
    // tick, which leaves the ceiling's as the only one, kept although the item is greyed.
    set ("limiter_ceiling", -0.27f);
    set ("limiter_on", 0.0f);
    console->showOutputMenu();
    EXPECT_EQ (ticked(), "-0.3 dB");
    for (auto* text : { "-0.1 dB", "-0.3 dB", "-0.5 dB", "-1.0 dB", "-2.0 dB", "-3.0 dB" })
    {
        ASSERT_NE (menus.find (text), nullptr) << text;
        EXPECT_FALSE (menus.find (text)->enabled) << text;
    }
    EXPECT_TRUE (menus.choose ("On"));
    EXPECT_EQ (plain ("limiter_on"), 1.0f);
}

TEST_F (ConsoleMenuTest, SettingsMenuWithMonoInputAndNoDemoLoops)
{
    auto mono = processor.getBusesLayout();
    // Input and output change together, to give the processor a layout with one channel on both
    // sides.
    mono.inputBuses.getReference (0) = mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (mono));
    // No demo loop on disk: neither in the user's folder nor in an empty bundled data folder.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("QUEN_DATA_DIR", {});
    const auto empty = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", {})).getChildFile ("no-data");
    empty.createDirectory();
    // The variable is set only while the menu is built and put back right after, before any
    // assertion can leave the test.
    setenv ("QUEN_DATA_DIR", empty.getFullPathName().toRawUTF8(), 1);
    console->showSettingsMenu();
    // A variable that was not set before is removed again, not left behind as an empty one.
    saved.isEmpty() ? unsetenv ("QUEN_DATA_DIR") : setenv ("QUEN_DATA_DIR", saved.toRawUTF8(), 1);
    std::vector<std::string> texts;
    for (const auto& item : menus.items)
        texts.push_back (item.text.toStdString());
    ASSERT_GE (texts.size(), 2u);
    EXPECT_EQ (texts[0], "INPUT");
    // The drive line follows the header directly, so no input line stands between them.
    EXPECT_EQ (texts[1], "DRIVE turns  Smoothly") << "no input lines with one input channel";
    EXPECT_EQ (menus.find ("DEMO"), nullptr);
    EXPECT_EQ (menus.find ("Full screen"), nullptr) << "no window section inside a host";
    EXPECT_NE (menus.find ("Stereo Space"), nullptr);
    EXPECT_NE (menus.find ("Learn"), nullptr);

    // With one input channel the helper reports that it added nothing; after the change to stereo
    // the same call adds its lines.
    EXPECT_FALSE (console->addInputLines (menus.last, true));
    auto stereo = processor.getBusesLayout();
    stereo.inputBuses.getReference (0) = stereo.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (stereo));
    juce::PopupMenu lines;
    EXPECT_TRUE (console->addInputLines (lines, true));
    EXPECT_EQ (lines.getNumItems(), 4) << "header and three lines";
}

TEST_F (ConsoleMenuTest, InputLineAlreadyCurrentChangesNothing)
{
    ASSERT_EQ (processor.getTotalNumInputChannels(), 2);
    console->showInputMenu();
    ASSERT_NE (menus.find ("IN  Left"), nullptr);
    // Cleared by hand, so that a set flag can only come from the choice below. Choosing the line
    // already in use must not mark the state as changed, while choosing the other one must.
    processor.savedBlock.dirty.store (false);
    EXPECT_TRUE (menus.choose ("Left"));
    EXPECT_FALSE (processor.savedBlock.dirty.load());
    EXPECT_TRUE (menus.choose ("Right"));
    EXPECT_EQ (processor.fromHost.inputChannel.load(), 1);
    EXPECT_TRUE (processor.savedBlock.dirty.load());
}

TEST_F (ConsoleMenuTest, InStepsTurnsSmoothingOffWithoutAnUndoStep)
{
    ASSERT_EQ (plain ("preamp_smooth"), 1.0f);
    console->showSettingsMenu();
    EXPECT_TRUE (menus.choose ("In steps"));
    EXPECT_EQ (plain ("preamp_smooth"), 0.0f);
    EXPECT_TRUE (console->driveSteps);
    // Polls past the settling time, since a step that was still waiting would make the empty
    // history below prove nothing.
    for (int i = 0; i < processor.workspace.settleTicks + 2; ++i)
        processor.workspace.pollHistory();
    EXPECT_TRUE (processor.workspace.histories[0].undo.empty());
    EXPECT_TRUE ((bool) kestrune::appkit::SettingsStore::forProduct (*processor.product).getValue ("drive_steps", false));
    // The choice is stored in the product's settings as well, so it is put back for tests that
    // read the same store.
    console->setDriveSteps (false);
}

TEST_F (ConsoleMenuTest, TunerMenu)
{
    set ("tuner_on", 0.0f);
    set ("tuner_mute", 1.0f);
    console->showTunerMenu();
    ASSERT_NE (menus.find ("Mute the amp"), nullptr);
    EXPECT_FALSE (menus.find ("Mute the amp")->enabled);
    EXPECT_TRUE (menus.find ("Mute the amp")->ticked) << "greyed, keeps its tick";
    ASSERT_NE (menus.find ("Reference  A = 440 Hz"), nullptr);
    EXPECT_EQ (menus.find ("435 Hz"), nullptr);
    EXPECT_TRUE (menus.choose ("442 Hz"));
    EXPECT_EQ (veldra::tunerReferenceHz (*processor.product), 442);
    EXPECT_TRUE (menus.choose ("Strobe"));
    EXPECT_EQ (veldra::tunerDisplay (*processor.product), 1);
    console->showTunerMenu();
    EXPECT_NE (menus.find ("Display  Strobe"), nullptr);
    // The reference and the display are kept per product and outlive this test, so both go back to
    // 440 Hz and the needle.
    menus.choose ("440 Hz");
    menus.choose ("Needle");
}

// A label stays for 1500 ms. The second is shown at 1000 and so lasts until 2500: the first one's
// end at 1500 must not clear it, at 2499 it still stands, and at 2500 it is gone.
TEST_F (ConsoleMenuTest, TransientLabelKeepsTheNewestForItsFullTime)
{
    console->sayForAMoment ({ 100, 100 }, "FIRST");
    clock.advance (1000);
    console->sayForAMoment ({ 100, 100 }, "SECOND");
    clock.advance (1000);   // the first label's time is up
    EXPECT_EQ (console->nameTag.text, "SECOND");
    clock.advance (499);
    EXPECT_EQ (console->nameTag.text, "SECOND");
    clock.advance (1);
    EXPECT_TRUE (console->nameTag.text.isEmpty());

    set ("gate_on", 0.0f);
    console->toggleGate();
    EXPECT_EQ (console->nameTag.text, "GATE ON");
    console->sayForAMoment ({ 1, 1 }, "LATE");
    // The editor closes while the label's time is still running, and the clock is then moved past
    // its end.
    console.reset();
    clock.advance (2000);   // a label timer after the editor closed touches nothing
}

TEST_F (ConsoleMenuTest, SheetsReplaceEachOtherAndDismissSafely)
{
    console->showSheet (std::make_unique<juce::Component>());
    auto* first = console->sheet.get();
    console->showSheet (std::make_unique<juce::Component>());
    EXPECT_NE (console->sheet.get(), first);
    EXPECT_EQ (console->sheet->getBounds(), console->getLocalBounds());
    // A plain component was passed in, yet the console holds a Sheet; the cast to a reference
    // throws if it does not. The sheet is gone only after the pump, so it is not destroyed inside
    // its own callback.
    dynamic_cast<Sheet&> (*console->sheet).onDismiss();
    quen::test::pump();
    EXPECT_EQ (console->sheet, nullptr);

    console->showSheet (std::make_unique<juce::Component>());
    dynamic_cast<Sheet&> (*console->sheet).onDismiss();
    // Here the editor closes between the dismissal and the message that carries it out, which then
    // has to find nothing to do.
    console.reset();
    quen::test::pump();
}

TEST_F (ConsoleMenuTest, ChoiceOfAClosedEditorDoesNothing)
{
    set ("gate_on", 0.0f);
    console->showGateMenu();
    console.reset();
    // True only says that the item was found and its action run. The unchanged parameter shows
    // that the action did nothing once its editor was gone.
    EXPECT_TRUE (menus.choose ("On"));
    EXPECT_EQ (plain ("gate_on"), 0.0f);
}


TEST_F (ConsoleMenuTest, SettingsMenuPicture)
{
    // The window section with "Full screen" is offered only outside a host, so the flag is set
    // before the menu is built.
    console->standalone = true;
    console->showSettingsMenu();
    ASSERT_NE (menus.find ("Full screen"), nullptr);
    const auto menuImage = quen::test::menuPicture (menus.last);
    auto shot = console->createComponentSnapshot (console->getLocalBounds(), false);
    {
        juce::Graphics g (shot);
        g.drawImageAt (menuImage, 600, 60);
    }
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    // The picture is written only when a folder is given. The checks on the menu run either way.
    if (folder.isNotEmpty())
        quen::test::writePng (shot, juce::File (folder).getChildFile ("console-settings-menu.png"));
    EXPECT_GT (menuImage.getHeight(), 200);
}

// The display the tuner menu chose is the one the strip shows: with the strobe chosen, a slightly
// sharp A2 held turns the strobe's stripes under the strobe's note and silence stands them still;
// with the needle chosen again the strip is a needle scale.
TEST_F (ConsoleMenuTest, TheStripShowsTheDisplayTheTunerMenuChose)
{
    // The tuner's time is this variable and moves only when play() adds to it, so the readings do
    // not depend on the speed of the machine.
    std::uint32_t now = 5000;
    processor.tunerEditorOpen = [] { return true; };
    processor.tunerClock = [&now] { return now; };
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Counts samples across calls of play(), so a note played again at the same pitch goes on
    // without a jump in its phase.
    std::int64_t n = 0;
    // Plays `seconds` of a sine (0 Hz: silence), the service timer ticking every 32 ms.
    auto play = [&] (double hz, double seconds) {
        for (int b = 0; b < (int) (seconds * 48000.0 / 256.0); ++b)
        {
            for (int i = 0; i < 256; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.3 * std::sin (6.283185307179586 * hz * (double) n / 48000.0)));
            processor.processBlock (buffer, midi);
            // Six blocks of 256 samples are 1536 samples, or 32 ms at 48 kHz, which is why the
            // clock moves by 32 for each tick. The timer callback is called directly, as no
            // message loop runs here.
            if (b % 6 == 5)
            {
                now += 32;
                processor.timerCallback();
            }
        }
    };
    auto reading = [&] { return console->tuner.source(); };

    console->showTunerMenu();
    ASSERT_TRUE (menus.choose ("Strobe"));
    play (110.3, 1.5);   // A2, 4.7 cents sharp
    const auto held = reading();
    EXPECT_TRUE (held.strobeOn);
    // 45 is the MIDI number of A2, whose pitch is 110 Hz when A4 is 440.
    EXPECT_EQ (held.heldNote, 45);
    EXPECT_EQ (TunerFace::noteName (TunerFace::noteOf (held), true), "A2");
    EXPECT_GT (held.bands[0].level, 0.5f);
    // 0.1 s is 18 whole blocks and so three timer ticks, enough for the stripes to have moved.
    play (110.3, 0.1);
    EXPECT_NE (reading().bands[0].phase, held.bands[0].phase) << "a sharp note turns the stripes";

    // Long enough for the held note to be let go, after which heldNote is -1. The 0.2 s that
    // follow must leave the whole reading the same.
    play (0.0, 2.0);
    const auto quiet = reading();
    EXPECT_EQ (quiet.heldNote, -1);
    play (0.0, 0.2);
    EXPECT_TRUE (reading() == quiet) << "a quiet strobe stands still";

    console->showTunerMenu();
    ASSERT_TRUE (menus.choose ("Needle"));
    play (110.3, 0.2);
    EXPECT_FALSE (reading().strobeOn);
}
