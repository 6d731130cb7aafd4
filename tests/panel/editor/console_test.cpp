// The editor base over the real processor: construction, bindings, history keys and
// registers, scaling and margins, clicks and keys, the status strip and the learn overlay.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "PanelFixture.h"
#include "Shots.h"

#include "processor/AmpProcessor.h"
#include "appkit/ProductInfo.h"

#include <gtest/gtest.h>

using namespace veldra::face;
using quen::test::pump;

namespace
{
// The console is no member here: each test makes its own, often with altered places, and as a
// local it is destroyed before the processor it works on. The fakes are declared first and so
// outlast both.
struct ConsoleTest : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeMemoryProbe memory;
    quen::test::FakeWindowControl window;
    veldra::AmpProcessor processor { veldra::quen::product() };

    // Each call builds a new editor on the same processor, so the state, registers and history
    // carry over from one console to the next within a test.
    std::unique_ptr<Console> make (const Console::Places& places = quen::test::testPlaces(), const Console::Look& look = {})
    {
        return std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), places, look);
    }
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    // Takes the parameter's own units and tells the host, but opens no gesture. The history
    // records such a change once the state has stood still.
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }
    // Lets the history see the state stand still long enough to record what changed.
    void settle()
    {
        // Polls directly in place of waiting for a timer. The count follows settleTicks, with two
        // polls to spare, so a changed settle time needs no change here.
        for (int i = 0; i < processor.workspace.settleTicks + 2; ++i)
            processor.workspace.pollHistory();
    }
    // Looks up the active register on each call. After recallRegister() the same expression gives
    // another register's history, so compare step counts only while one register stays active.
    const veldra::Workspace::SlotHistory& history() { return processor.workspace.histories[(size_t) processor.workspace.active]; }
};

// The fatal check returns from this helper alone; the calling test goes on after a picture that
// could not be kept.
void keep (juce::Component& c, const char* name) { ASSERT_TRUE (quen::test::keepShot (c, name)) << name; }
} // namespace

TEST_F (ConsoleTest, ConstructionLeavesNoUndoStep)
{
    auto console = make();
    // Gives the history its chance to record. Without it the list would be empty simply because
    // nothing had been polled yet.
    settle();
    EXPECT_TRUE (history().undo.empty());
    // A group left open would show here as a depth above 0.
    EXPECT_EQ (processor.workspace.groupDepth, 0);
    // The drive smoothing follows the stored "drive_steps" (off by default: smoothing on).
    EXPECT_EQ (plain ("preamp_smooth"), 1.0f);
    EXPECT_EQ (console->getWidth(), 1024);
    EXPECT_EQ (console->getHeight(), 576);
}

TEST_F (ConsoleTest, HiddenPlatesAreNotBoundButTheirLegendsParametersAre)
{
    auto places = quen::test::testPlaces();
    places.platesShown = false;
    auto console = make (places);
    for (auto& plate : console->plates)
    {
        EXPECT_FALSE (plate->isVisible());
        // A hidden plate has no callback, so it cannot move its parameter. The legend's bindings
        // below exist all the same, though the legend is hidden too.
        EXPECT_FALSE (plate->onChange);
    }
    EXPECT_FALSE (console->reverbLegend.isVisible());
    EXPECT_NE (console->reverbTypeBinding, nullptr);
    EXPECT_NE (console->delayDivBinding, nullptr);
    EXPECT_NE (console->delayBpmBinding, nullptr);

    // A second editor on the same processor while the first is still open, this time with the
    // plates shown.
    auto shown = make();
    EXPECT_TRUE (shown->plates[0]->onChange);
    EXPECT_TRUE (shown->plates[1]->onChange);
    EXPECT_EQ (shown->reverbLegend.label, "REVERB");
}

TEST_F (ConsoleTest, HoleKeysTakeTheirBoxOrACentredSquare)
{
    auto places = quen::test::testPlaces();
    // Boxes 2 and 3 belong to register keys 0 and 1.
    places.holeBoxes[2] = { 1000, 600, 0, 40 };     // width 0: centre and holeKeySize
    places.holeBoxes[3] = { 1000, 600, 50, 40 };
    auto console = make (places);
    // With a width of 0 the box's own corner is not used either: the key is a 52 pixel square
    // around the hole's centre at 1170, 640, which puts its corner at 1144, 614.
    EXPECT_EQ (console->registerKeys[0]->getBounds(), juce::Rectangle<int> (1170 - 26, 640 - 26, 52, 52));
    EXPECT_EQ (console->registerKeys[1]->getBounds(), juce::Rectangle<int> (1000, 600, 50, 40));
}

TEST_F (ConsoleTest, PictureNamesComeFromTheProductTable)
{
    auto console = make();
    EXPECT_EQ (console->picture->makerName, "TAMBLEWICK");
    EXPECT_EQ (console->picture->productName, Console::spacedCaps (juce::String (std::string (
                                                  kestrune::appkit::productInfo (processor.product->id)->productName))));

    // An id the product table does not hold. The name then comes from the id itself, spaced and in
    // capitals: "OddBox" becomes "ODD BOX".
    auto odd = veldra::quen::product();
    odd.id = "OddBox";
    veldra::AmpProcessor other { odd };
    Console unknown (other, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    EXPECT_EQ (unknown.picture->makerName, "TAMBLEWICK");
    EXPECT_EQ (unknown.picture->productName, "ODD BOX");
    EXPECT_EQ (Console::spacedCaps ("QuenmarBass"), "QUENMAR BASS");
    // A space goes in only where a capital follows a small letter, so a run of capitals stays
    // together.
    EXPECT_EQ (Console::spacedCaps ("ABCdef"), "ABCDEF");
}

TEST_F (ConsoleTest, AKeyClickIsOneCompleteGesture)
{
    auto console = make();
    // Counts what the host hears for this one parameter. It is a local that the processor
    // outlives, so it has to be removed as a listener before the test ends.
    quen::test::HostRecorder host;
    host.index = param ("cab_hpf_on").getParameterIndex();
    processor.addListener (&host);
    console->switchKeys[0]->onToggle (true);
    processor.removeListener (&host);
    // A host recording automation needs the value between a begin and an end, so a click has to
    // send all three, once each.
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.values, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_TRUE (console->switchKeys[0]->on);

    // Unknown ids bind nothing and leave the widget's callbacks alone.
    PushButton loose ("X");
    // An unknown id gives a null binding, so a caller has to allow for one before using the
    // result.
    EXPECT_EQ (console->bindButton (loose, "no_such_parameter"), nullptr);
    EXPECT_FALSE (loose.onToggle);
    ColumnFader fader (nullptr);
    EXPECT_EQ (console->attach (fader, "no_such_parameter"), nullptr);
    EXPECT_FALSE (fader.onChange);
    EXPECT_EQ (console->attachParameter ("no_such_parameter", [] (float) {}), nullptr);
}

TEST_F (ConsoleTest, WidgetsFollowTheHostWithinTheirRange)
{
    auto console = make();
    // The last two positions lie outside 0 to 1, and the fader stops at its ends: -0.5 shows as 0
    // and 1.5 as 1.
    for (auto [normalised, shown] : { std::pair { 0.25f, 0.25f }, { -0.5f, 0.0f }, { 1.5f, 1.0f } })
    {
        param ("out_trim").setValueNotifyingHost (normalised);
        EXPECT_NEAR (console->outFader.value, shown, 1e-6f) << normalised;
    }
}

TEST_F (ConsoleTest, TrimReadoutShowsSignedDecibels)
{
    auto console = make();
    auto& fader = console->inFader;
    // The sign follows the rounded value: 0.04 rounds to 0.0 and so gets no plus.
    for (auto [dB, text] : { std::pair { 0.04f, "INPUT  0.0 dB" }, { 6.0f, "INPUT  +6.0 dB" }, { -12.0f, "INPUT  -12.0 dB" } })
    {
        // The callbacks run in the order of a real drag. The tag is filled by the change and
        // emptied again when the drag ends.
        fader.onDragStart();
        fader.onChange (param ("in_trim").convertTo0to1 (dB));
        EXPECT_EQ (console->nameTag.text, text);
        fader.onDragEnd();
        EXPECT_TRUE (console->nameTag.text.isEmpty());
    }
    // From below zero the rounded value must not read "-0.0 dB".
    EXPECT_EQ (Console::decibelText (-0.04f), "0.0 dB");
}

TEST_F (ConsoleTest, HistoryKeysFollowTheActiveRegister)
{
    auto console = make();
    // The register is recalled before the edit, so the step lands in C's history and not in A's.
    console->recallRegister (2);
    set ("in_trim", 3.0f);
    settle();
    EXPECT_TRUE (console->picture->undoAvailable);
    EXPECT_EQ (console->picture->activeRegister, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (console->registerKeys[(size_t) i]->on, i == 2) << i;

    // Nothing was edited while A was active, so its undo is unavailable even though C still has a
    // step.
    console->recallRegister (0);
    EXPECT_FALSE (console->picture->undoAvailable) << "A has its own history";
    EXPECT_TRUE (console->registerKeys[0]->on);
    EXPECT_FALSE (console->registerKeys[2]->on);
}

TEST_F (ConsoleTest, HistoryChangesInOneTurnPostOneResync)
{
    auto console = make();
    // Gives the re-sync something to do, so its effect shows in the parameter as well as in the
    // counter.
    set ("preamp_smooth", 0.0f);   // out of step with "drive_steps"
    const int before = console->resyncPosts;
    // The first call posts a re-sync and marks it pending. The second, in the same turn of the
    // message loop, finds the mark and posts nothing.
    console->refreshHistory();
    console->refreshHistory();
    EXPECT_EQ (console->resyncPosts, before + 1);
    // Runs the posted call, which clears the mark and brings the smoothing back to 1.
    pump();
    EXPECT_FALSE (console->resyncPending);
    EXPECT_EQ (plain ("preamp_smooth"), 1.0f);
}

TEST_F (ConsoleTest, RegistersKeepTheirOwnUndoAndCopy)
{
    auto console = make();
    // A is left with an in_trim of 2 and B with an out_trim of -4. Each edit is settled before the
    // next recall, so it is recorded in the register it was made in.
    set ("in_trim", 2.0f);
    settle();
    console->recallRegister (1);
    set ("out_trim", -4.0f);
    settle();
    console->recallRegister (0);
    EXPECT_EQ (plain ("in_trim"), 2.0f);
    EXPECT_EQ (plain ("out_trim"), 0.0f);
    // Only A's own step is taken back: in_trim goes from 2 to 0. The copy further down relies on
    // that 0.
    console->undo();
    EXPECT_EQ (plain ("in_trim"), 0.0f);
    EXPECT_EQ (plain ("out_trim"), 0.0f) << "B's change is not A's to undo";

    // Copy A to B while B plays: one undoable step of B.
    console->recallRegister (1);
    set ("in_trim", 5.0f);   // A holds in_trim 0 now
    // Records the 5 as a step of its own first. Otherwise the copy's step could take it in, and
    // the undo would not stop at 5.
    settle();
    const auto steps = history().undo.size();
    console->copyRegister (0, 1);
    EXPECT_EQ (plain ("in_trim"), 0.0f);
    EXPECT_EQ (history().undo.size(), steps + 1);
    console->undo();
    EXPECT_EQ (plain ("in_trim"), 5.0f);

    // A register never visited has nothing to copy.
    console->copyRegister (3, 1);
    EXPECT_EQ (plain ("in_trim"), 5.0f);
}

// A player holds a control still mid-drag to listen: the drag is still one undo step, back to where
// it began; quick wheel notches settle into one step as before.
TEST_F (ConsoleTest, AHeldGestureIsOneUndoStep)
{
    auto console = make();
    // Holds copies of the widgets' own callbacks, so one loop can play the same gesture on three
    // kinds of control.
    struct Case { const char* name; std::function<void()> start, end; std::function<void (float)> move; const char* id; };
    const Case cases[] {
        { "drive knob", console->driveKnob.onDragStart, console->driveKnob.onDragEnd, console->driveKnob.onChange, "preamp_gain" },
        { "input fader", console->inFader.onDragStart, console->inFader.onDragEnd, console->inFader.onChange, "in_trim" },
        { "reverb plate", console->plates[0]->onDragStart, console->plates[0]->onDragEnd, console->plates[0]->onChange, "reverb_mix" },
    };
    for (const auto& c : cases)
    {
        // Calling an empty std::function throws, so an unbound control is reported by name before
        // it is used.
        ASSERT_TRUE (c.start && c.move && c.end) << c.name;
        settle();
        // Normalised, like the positions handed to move(), so the controls compare without regard
        // to their units.
        const float before = param (c.id).getValue();
        const auto steps = history().undo.size();
        c.start();
        c.move (0.2f);
        // Long enough to settle, so only the open gesture keeps the pause at 0.2 from being
        // recorded as a step. The undo below would otherwise stop at 0.2 and not at the starting
        // value.
        settle();   // held still while the player listens
        c.move (0.7f);
        c.end();
        settle();
        EXPECT_EQ (history().undo.size(), steps + 1) << c.name;
        console->undo();
        EXPECT_NEAR (param (c.id).getValue(), before, 1e-6f) << c.name;
        // Redo goes straight to 0.7, the last position of the drag, which shows that the step
        // holds the end of the gesture and not the pause.
        console->redo();
        EXPECT_NEAR (param (c.id).getValue(), 0.7f, 1e-6f) << c.name;
    }

    // Two wheel notches in quick succession, each a whole gesture: one step.
    settle();
    const auto steps = history().undo.size();
    // Each notch is followed by a single poll, too few for the history to settle, so the second
    // one joins the first. The settle() after the loop then records both as one step.
    for (float to : { 0.4f, 0.5f })
    {
        console->driveKnob.onDragStart();
        console->driveKnob.onChange (to);
        console->driveKnob.onDragEnd();
        processor.workspace.pollHistory();
    }
    settle();
    EXPECT_EQ (history().undo.size(), steps + 1);

    // A window closed mid-drag never sends the release: the history settles again without it.
    console->driveKnob.onDragStart();
    console.reset();
    set ("in_trim", 4.0f);
    settle();
    // One step for the two notches and one for the trim; the abandoned drag adds none.
    EXPECT_EQ (history().undo.size(), steps + 2);
}

TEST_F (ConsoleTest, AtMost64Undos)
{
    auto console = make();
    // Settled one by one, the 65 edits make 65 steps, one more than the history keeps, so the
    // oldest is dropped.
    for (int i = 1; i <= 65; ++i)
    {
        set ("in_trim", (float) i * 0.1f);
        settle();
    }
    int undos = 0;
    // The bound of 100 ends the loop if undo never runs out; the count below then fails in place
    // of the test hanging.
    while (console->picture->undoAvailable && undos < 100)
    {
        console->undo();
        ++undos;
    }
    EXPECT_EQ (undos, 64);
    // 64 undos from 6.5 dB lead back to 0.1 dB, the value after the first edit. The step from 0 to
    // 0.1 is the one that was dropped.
    EXPECT_NEAR (plain ("in_trim"), 0.1f, 1e-4f);
}

TEST_F (ConsoleTest, RegisterMenuListsTheOtherRegisters)
{
    auto console = make();
    // Register 2 is C, which is missing from its own list of targets.
    console->showRegisterMenu (2);
    ASSERT_EQ (menus.items.size(), 3u);
    EXPECT_EQ (menus.items[0].text, "Copy C to A");
    EXPECT_EQ (menus.items[1].text, "Copy C to B");
    EXPECT_EQ (menus.items[2].text, "Copy C to D");
    // The id is the target's index plus one, 3 + 1 for D, which keeps 0 free for a dismissed menu.
    EXPECT_EQ (menus.items[2].id, 4);
}

TEST_F (ConsoleTest, CanvasScalesCentredWithBlackMargins)
{
    struct Case
    {
        int w, h;
        float scale;
        int dx, dy;
    };
    // The canvas is 1672 x 941 and takes the smaller of the two scales; what is left over is
    // halved. At 3344 wide that gives (3344 - 1672) / 2 = 836 on each side, and at 1200 high (1200
    // - 941) / 2 = 129.5, rounded to 130.
    for (const auto& c : { Case { 1024, 576, 1024.0f / 1672, 0, 0 }, Case { 3344, 941, 1.0f, 836, 0 },
                           Case { 1672, 941, 1.0f, 0, 0 }, Case { 1672, 1200, 1.0f, 0, 130 } })
    {
        const auto g = Console::geometryFor (c.w, c.h);
        EXPECT_FLOAT_EQ (g.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ (g.dx, c.dx) << c.w << "x" << c.h;
        EXPECT_EQ (g.dy, c.dy) << c.w << "x" << c.h;
    }

    auto console = make();
    // 3344 x 941 is twice as wide as the face's own shape, so the limits are opened and the fixed
    // aspect ratio is switched off, which 0 stands for.
    console->setResizeLimits (100, 100, 10000, 10000);
    console->getConstrainer()->setFixedAspectRatio (0.0);
    console->setSize (3344, 941);
    const auto wide = console->createComponentSnapshot (console->getLocalBounds(), false);
    // The left margin covers columns 0 to 835 and the right one starts at 2508, so 10 and 3330
    // both lie in black. The third pixel is 50 columns into the face.
    EXPECT_EQ (wide.getPixelAt (10, 400), juce::Colours::black);
    EXPECT_EQ (wide.getPixelAt (3330, 400), juce::Colours::black);
    EXPECT_NE (wide.getPixelAt (836 + 50, 400), juce::Colours::black);
    keep (*console, "console-3344x941.png");

    console->setSize (1672, 941);
    const auto exact = console->createComponentSnapshot (console->getLocalBounds(), false);
    EXPECT_NE (exact.getPixelAt (0, 400), juce::Colours::black) << "no margin at the canvas size";
}

TEST_F (ConsoleTest, PopupClicksOpenTheMenuOfTheirArea)
{
    auto console = make();
    console->setResizeLimits (100, 100, 10000, 10000);
    console->getConstrainer()->setFixedAspectRatio (0.0);
    console->setSize (3344, 941);
    console->standalone = true;
    const auto popup = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // Column 10 is inside the 836 wide margin, so the press goes to the console itself and not to
    // the face.
    console->mouseDown (quen::test::pressAt (*console, { 10.0f, 400.0f }, popup));
    EXPECT_EQ (menus.shown, 1) << "the margin opens the settings menu";
    ASSERT_NE (menus.find ("Full screen"), nullptr);

    // A control-click is a popup click too.
    console->mouseDown (quen::test::pressAt (console->face, { 600.0f, 300.0f },
                                            juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (menus.shown, 2);

    // ... and on a key with a popup action it opens that action.
    auto& keyC = *console->registerKeys[2];
    keyC.mouseDown (quen::test::pressAt (keyC, { 5.0f, 5.0f },
                                         juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    // The count alone would not tell the two menus apart; the copy entry shows that the key's own
    // menu opened and not the settings.
    EXPECT_EQ (menus.shown, 3);
    EXPECT_NE (menus.find ("Copy C to A"), nullptr);
}

TEST_F (ConsoleTest, KeysRecallRegistersAndLeaveOthersUnused)
{
    auto console = make();
    using K = juce::KeyPress;
    const juce::ModifierKeys none, command (juce::ModifierKeys::commandModifier);
    struct Case
    {
        K key;
        bool used;
        int active;
    };
    // The cases share one console and run in order, so each expected register is the one left by
    // the case before unless its key recalls another. The key code and the typed character are
    // given separately, as a non-Latin layout can put its own letter in either.
    const Case cases[] {
        { K (0x418, none, 0x418), true, 1 },   // И: B on a Russian layout
        { K ('c', none, 'c'), true, 2 },
        { K ('E', none, 'e'), false, 2 },
        { K ('E', command, 'e'), false, 2 },
        { K (K::escapeKey), false, 2 },
        { K (K::F11Key), true, 2 },            // used, but no full screen outside a standalone run
        { K ('A', none, 0x424), true, 0 },     // Ф
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (console->keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ (processor.workspace.active, c.active) << c.key.getTextDescription();
    }
    // The console was not marked as standalone, so F11 counts as used and yet changes nothing.
    EXPECT_FALSE (console->isFullScreen());
    EXPECT_FALSE (window.kiosk);
}

// In the Standalone the window's size limit is the screen's room: a window dragged to a full HD
// screen's width grew on the face's aspect past the screen's bottom edge, its resize corner
// out of reach, and one kept from a larger screen opened past a small one's edges.
TEST_F (ConsoleTest, TheStandaloneWindowGrowsNoLargerThanItsScreen)
{
    struct Case
    {
        juce::Point<int> room, most;
    };
    const Case cases[] {
        { {}, { 2048, 1153 } },              // in no window: the size limits alone
        { { 3840, 2100 }, { 2048, 1153 } },  // a screen larger than the limits
        { { 1920, 1020 }, { 1812, 1020 } },  // full HD less a title bar: the height decides
        { { 1366, 708 }, { 1257, 707 } },
        { { 1100, 1500 }, { 1100, 619 } },   // a screen on its side: the width decides
        { { 800, 500 }, { 960, 540 } },      // smaller than the smallest window: the limits
    };
    // The face's aspect of 1672 to 941 decides. In a room 1020 high, 1020 x 1672 / 941 is 1812.3,
    // so the width is 1812; in one 1100 wide, 1100 x 941 / 1672 is 619.1, so the height is 619.
    for (const auto& c : cases)
    {
        const auto most = Console::largestSizeIn (c.room);
        EXPECT_EQ (most, c.most) << c.room.toString();
        // Below 960 x 540 the smallest window size wins and the window is larger than the room, so
        // the fit is only checked from there up. The empty room is left out the same way.
        if (c.room.x >= 960 && c.room.y >= 540)
        {
            EXPECT_LE (most.x, c.room.x) << c.room.toString();
            EXPECT_LE (most.y, c.room.y) << c.room.toString();
        }
    }

    auto console = make();
    console->standalone = true;
    window.room = { 1920, 1020 };
    // Set before fitToScreen(), as an oversized window has to be shrunk and not only kept from
    // growing.
    console->setSize (2048, 1153);   // a size kept from a larger screen
    console->fitToScreen();
    EXPECT_EQ (console->getBounds().getBottomRight(), juce::Point<int> (1812, 1020));
    // Passes through the window's size constraints as a drag does, which a plain setSize() would
    // not show.
    console->setBoundsConstrained ({ 0, 0, 1920, 1080 });   // dragged to the screen's width
    EXPECT_EQ (console->getBounds().getBottomRight(), juce::Point<int> (1812, 1020));
    window.room = { 3840, 2100 };   // moved to a larger screen: the limits follow at the next tick
    // The limits were worked out for the old room. The tick reads the new one, and only then can
    // the same drag go past 1812.
    console->timerCallback();
    console->setBoundsConstrained ({ 0, 0, 1920, 1080 });
    EXPECT_GT (console->getWidth(), 1812);
}

TEST_F (ConsoleTest, StatusStripTexts)
{
    // Below 1024 MB the text is in whole megabytes, so 12.4 reads 12. From there it is in
    // gigabytes with one decimal: 1536 / 1024 = 1.5.
    for (auto [mb, text] : { std::pair { 999.0, "999 MB" }, { 1536.0, "1.5 GB" }, { 12.4, "12 MB" } })
        EXPECT_EQ (Console::memoryText (mb), text);

    const auto places = quen::test::testPlaces();
    const Console::Look look;
    // Both thresholds are exclusive: a load has to be above 80 for the strongest ink and above 50
    // for the warm one, so the exact values fall to the rule below.
    EXPECT_EQ (Console::loadInk (81.0f, places, look), look.state);
    EXPECT_EQ (Console::loadInk (80.0f, places, look), look.values) << "80 takes the warm rule";
    EXPECT_EQ (Console::loadInk (50.0f, places, look), look.words.withAlpha (0.85f)) << "50 takes the normal rule";

    memory.bytes = 999LL * 1048576;
    auto console = make();
    EXPECT_FALSE (console->memoryCell.isVisible()) << "no footprint inside a host";
    console->standalone = true;
    // Resets the tick counter so that the very next timerCallback() refreshes the strip, with no
    // need to run through its interval.
    console->statusTicks = 0;
    console->timerCallback();
    EXPECT_TRUE (console->memoryCell.isVisible());
    EXPECT_EQ (console->memoryCell.label, "MEM");
    EXPECT_EQ (console->memoryCell.value, "999 MB");
    EXPECT_EQ (console->loadCell.label, "CPU");
    EXPECT_EQ (console->loadCell.value, "0%");
    EXPECT_EQ (console->versionCell.value, "v" + juce::String (processor.product->version));

    // The version cell's dot: a stored release newer than this build, and nothing else.
    auto& store = processor.updateStore->file();
    // An empty entry, an older release and a malformed number all leave the dot off. "v9x.0.0"
    // must not pass as version 9 on the strength of its first digit.
    for (auto [seen, dot] : { std::pair { "", false }, { "v99.0.0", true }, { "0.0.1", false }, { "v9x.0.0", false } })
    {
        store.setValue (veldra::prefs::UpdateStore::lastSeenLatestKey, juce::String (seen));
        console->timerCallback();
        EXPECT_EQ (console->versionCell.dot, dot) << seen;
    }
    // Takes the test's entry out again, so no stored release stays behind in the settings.
    store.removeValue (veldra::prefs::UpdateStore::lastSeenLatestKey);
}

TEST_F (ConsoleTest, GateLampDoubleClickStartsALearnTakeOnTheGlass)
{
    auto console = make();
    // The glass is given its area by hand, in the region where the pictures below should show it.
    console->learnGlass.setBounds (536, 250, 600, 280);
    // The lamp's bounds are relative to its parent, which matches the event sent to the face.
    const auto lamp = console->gateLamp.getBounds().getCentre().toFloat();
    console->mouseDoubleClick (quen::test::mouseAt (console->face, lamp, lamp, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE (console->gateLearner.isActive());
    EXPECT_TRUE (console->learnGlass.isShown());
    // Ticks are called directly, so the picture catches a take in progress without waiting for
    // real time.
    for (int i = 0; i < 20; ++i)
        console->gateLearner.timerCallback();
    keep (*console, "console-learn-take.png");
    // Cancelling ends the take but leaves its result on the glass, which the second picture shows.
    console->gateLearner.cancel();
    EXPECT_EQ (console->learnGlass.result(), "CANCELLED");
    keep (*console, "console-learn-result.png");
}

TEST_F (ConsoleTest, AsynchronousCallsOutliveTheConsoleSafely)
{
    auto console = make();
    // Id 1 stands for register A, so the pending answer is a copy from C to A.
    menus.pick = 1;
    console->showRegisterMenu (2);         // its answer arrives after the console is gone
    // Puts the smoothing out of step. A re-sync that still ran after the close would set it back
    // to 1, which the check at the end would catch.
    set ("preamp_smooth", 0.0f);
    console->refreshHistory();             // a deferred re-sync pending
    EXPECT_TRUE (console->resyncPending);
    console.reset();
    // Delivers the menu's answer and the posted re-sync, both after the console they were meant
    // for is gone.
    pump();
    EXPECT_EQ (plain ("preamp_smooth"), 0.0f) << "the re-sync of a closed editor does nothing";
    EXPECT_EQ (processor.workspace.active, 0);
}

TEST_F (ConsoleTest, Picture)
{
    auto console = make();
    keep (*console, "console-1024x576.png");
}

namespace
{
// Records the product hooks the Console calls.
struct RecordingConsole : Console
{
    using Console::Console;
    std::vector<bool> switches;
    std::vector<int> heard;
    void productSwitch (bool on) override { switches.push_back (on); }
    void channelChanged (int channel) override { heard.push_back (channel); }
};
} // namespace

TEST_F (ConsoleTest, MidiControllersMoveControlsWithoutUndoSteps)
{
    RecordingConsole console (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    // Position 64 has to be exactly the middle, which a plain division by 127 would miss at 0.504.
    // 32 lands on a quarter and 127 still reaches the end.
    for (auto [value, position] : { std::pair { 0, 0.0f }, { 64, 0.5f }, { 127, 1.0f }, { 32, 0.25f } })
        EXPECT_FLOAT_EQ (Console::controllerPosition (value), position) << value;

    // Each controller has a single slot for its latest value. Writing 64 before the first poll
    // would overwrite 63, so both sides of the switch point need a poll of their own.
    processor.fromAudio.midiControllers[20] = 63;
    console.pollMidi();
    processor.fromAudio.midiControllers[20] = 64;
    processor.fromAudio.midiControllers[21] = 100;
    processor.fromAudio.midiControllers[23] = 127;
    console.pollMidi();
    EXPECT_EQ (console.switches, (std::vector<bool> { false, true }));
    EXPECT_EQ (plain ("cab_hpf_on"), 1.0f);
    EXPECT_FLOAT_EQ (param ("preamp_gain").getValue(), 1.0f);
    // -1 marks a slot with nothing new in it, so a value already taken cannot move the control
    // again at the next poll.
    EXPECT_EQ (processor.fromAudio.midiControllers[23].load(), -1) << "each value is taken once";
    processor.fromAudio.midiControllers[24] = 32;   // the first tone knob: the channel's bass
    console.pollMidi();
    EXPECT_FLOAT_EQ (param ("preamp_eq_lo_db").getValue(), 0.25f);
    settle();
    // Settled first, so the empty list shows that controller moves are kept out of the history and
    // not just waiting to be recorded.
    EXPECT_TRUE (history().undo.empty());
}

TEST_F (ConsoleTest, ChannelsSelectThroughTheEngineAndTheFaceFollowsIt)
{
    auto console = std::make_unique<RecordingConsole> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(),
                                                     Console::Look {});
    auto* engine = console->channelEngine();
    ASSERT_NE (engine, nullptr);
    ASSERT_EQ (console->channelCount(), 2);
    // The first channel uses three of the six tone knobs. The others have an empty id and
    // therefore no binding.
    const std::array<const char*, 6> tones { "preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_hi_db", "", "", "" };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (console->toneIds[i], tones[i]) << i;
        EXPECT_EQ (console->toneBindings[i] != nullptr, i < 3) << i;
    }

    console->heard.clear();
    console->selectChannel (1);
    EXPECT_EQ (engine->channels.currentChannel(), 1);
    EXPECT_EQ (plain ("quen_channel"), 1.0f);
    // The face hears of the change once, although both the engine and the parameter moved.
    EXPECT_EQ (console->heard, std::vector<int> { 1 });
    for (int outside : { 2, -1 })
        console->selectChannel (outside);
    EXPECT_EQ (engine->channels.currentChannel(), 1) << "channels outside the lineup are ignored";
    // Still one entry from the valid selection, so a refused channel does not notify the face
    // either.
    EXPECT_EQ (console->heard.size(), 1u);

    // Program numbers count from 0, so 0 selects the first channel and moves the engine back from
    // 1.
    processor.fromAudio.lastProgramChange = 0;
    console->pollMidi();
    EXPECT_EQ (engine->channels.currentChannel(), 0) << "a program change selects its channel";

    // The host moves the channel parameter: the engine follows on the service tick and tells
    // the face through its change callback.
    console->heard.clear();
    set ("quen_channel", 1.0f);
    // Runs the processor's service tick by hand. Until then the host's change has reached the
    // parameter but not necessarily the engine.
    processor.timerCallback();
    EXPECT_EQ (engine->channels.currentChannel(), 1);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE (console->heard.empty());
    EXPECT_EQ (console->heard.back(), 1);

    // A history change that drops the channel's state child re-syncs it later, once.
    auto child = processor.parameters.state.getChildWithName ("quen");
    ASSERT_TRUE (child.isValid());
    // No undo manager is passed, so taking the child out is not itself an undoable change of the
    // tree.
    processor.parameters.state.removeChild (child, nullptr);
    console->refreshHistory();
    pump();
    EXPECT_TRUE (processor.parameters.state.getChildWithName ("quen").isValid());
    EXPECT_FALSE (console->resyncPending);

    console.reset();
    // The engine is still there after the console has closed, so a hook left behind would call
    // into a destroyed editor.
    EXPECT_FALSE (engine->changeHook) << "a closed editor is not called";
}

TEST_F (ConsoleTest, SteppedTurningMovesToTheNearestCapturedPosition)
{
    struct Case
    {
        float v, sweep;
        std::vector<float> positions;
        float expected;
    };
    // Positions are angles on the sweep. 0.3 x 300 is 90, which is 60 from 150 and 90 from 0, so
    // the result is 150 / 300 = 0.5; 0.2 gives 60, nearer to 0. With no sweep the value comes back
    // as it was, and with no positions it is only limited to 0 to 1.
    for (const auto& c : { Case { 0.3f, 300.0f, { 0, 150, 300 }, 0.5f }, Case { 0.2f, 300.0f, { 0, 150, 300 }, 0.0f },
                           Case { 0.25f, 300.0f, { 0, 150, 300 }, 0.0f },   // equally near: the first
                           Case { 0.3f, 0.0f, { 0, 150 }, 0.3f }, Case { 1.4f, 300.0f, {}, 1.0f } })
        EXPECT_FLOAT_EQ (Console::steppedValue (c.v, c.sweep, c.positions), c.expected) << c.v;
}

TEST_F (ConsoleTest, SwitchKeyHoverSaysItsState)
{
    auto console = make();
    auto& key = *console->switchKeys[0];
    console->keyHover (0, true);
    EXPECT_EQ (console->nameTag.text, "HPF  OFF");
    set ("cab_hpf_on", 1.0f);
    // Hovered again, because the text is checked as made at the moment of the hover.
    console->keyHover (0, true);
    EXPECT_EQ (console->nameTag.text, "HPF  ON");
    console->keyHover (0, false);
    EXPECT_TRUE (console->nameTag.text.isEmpty());
    // The tag is already empty here, so the hover that follows shows whether a disabled key would
    // fill it.
    key.setEnabled (false);
    console->keyHover (0, true);
    EXPECT_TRUE (console->nameTag.text.isEmpty()) << "disabled and not blank";
}

TEST_F (ConsoleTest, VersionCellOpensTheAboutPanelAndAnUnhostedEditorChecksNothing)
{
    auto& store = processor.updateStore->file();
    // With no time stored for the last check and automatic checks switched on, a check is due. The
    // assertion below makes sure of that, or the idle checker would prove nothing.
    store.removeValue (veldra::prefs::UpdateStore::lastCheckEpochKey);
    store.setValue ("updateAutoCheck", true);
    ASSERT_TRUE (processor.updateChecker->automaticCheckDue());
    auto console = make();
    EXPECT_FALSE (processor.updateChecker->isChecking()) << "no host: the daily check is not started";
    ASSERT_NE (console->badge, nullptr);
    // The badge exists but stays hidden; the version cell is what the player clicks, and the badge
    // holds the overlay.
    EXPECT_FALSE (console->badge->isVisible());
    EXPECT_TRUE (console->badge->getTooltip().endsWith ("). Click for updates"));

    console->versionCell.onClick();
    ASSERT_NE (console->badge->overlay, nullptr);
    // The overlay is a child of the console and covers all of it, so it is not confined to the
    // small badge.
    EXPECT_EQ (console->badge->overlay->getParentComponent(), console.get());
    EXPECT_EQ (console->badge->overlay->getBounds(), console->getLocalBounds());
    const auto& rows = console->badge->overlay->panel->rows;
    // Guards the two rows read by index below.
    ASSERT_GE (rows.size(), 2);
    EXPECT_EQ (rows[0]->labels[1].getText(), "v" + juce::String (processor.product->version));
    EXPECT_EQ (rows[1]->labels[0].getText(), "JUCE");
    // Tied to the JUCE version the tests are built with, so it has to be changed along with the
    // framework.
    EXPECT_EQ (rows[1]->labels[1].getText(), "7.0.5");
    keep (*console, "console-about.png");
    // Closes the editor with its overlay still open; the pump then runs whatever was queued, which
    // must not reach either of them.
    console.reset();   // with the overlay open
    pump();
}
