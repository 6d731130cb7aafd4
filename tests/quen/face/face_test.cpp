// The product editor over the real processor: the factory, the layout, the letterbox, the
// lever and bypass, the feeds, the widgets, the bass menus, the signs and the legend light.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "Shots.h"
#include "StagedArt.h"

#include "processor/AmpProcessor.h"
#include "processor/CabinetText.h"
#include "synth/CabinetFile.h"
#include "quen/face/BassMenus.h"
#include "quen/face/Cabin.h"
#include "panel/editor/FactoryMissing.h"
#include "quen/face/Glyphs.h"
#include "quen/face/QuenEditor.h"
#include "quen/face/Widgets.h"
#include "panel/kit/Art.h"
#include "panel/kit/Emblem.h"
#include "quen/SceneArt.h"

#include <gtest/gtest.h>

using namespace veldra;
using namespace veldra::quen;

namespace
{
using ::quen::test::artDir;
using ::quen::test::stageArt;

// Builds a mouse event by hand, so a test can call a component's mouse methods directly without a
// window or a real pointer. The event names the component as both its target and its originator,
// so the point is in that component's own coordinates.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                          bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A dragged event reports its press 100 px above the current point, so the distance from the
    // press is well clear of a mere click. The click count stays 1 even for a double click: tests
    // that need one call mouseDoubleClick themselves.
    const auto down = dragged ? p.translated (0, -100) : p;
    return { source, p, mods, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, dragged };
}

// The fixture for tests that need the whole editor standing over a real processor. Timers are
// mostly driven by calling timerCallback by hand, and parameter changes that reach the face
// through the message loop need a pump before they are checked.
struct EditorTest : ::testing::Test
{
    ::quen::test::FakeMenus menus;
    // Declared before the editor, because the editor is built on a reference to this processor and
    // has to be gone before the processor is.
    AmpProcessor processor { productWithFace() };
    std::unique_ptr<QuenEditor> editor;

    void SetUp() override
    {
        // The art has to be in its folder before the editor is built, since building the face
        // loads it.
        stageArt();
        editor = std::make_unique<QuenEditor> (processor);
        // The size of the canvas itself, so there are no letterbox margins and the positions
        // checked in the tests are canvas pixels.
        editor->setSize (1672, 941);
    }
    void TearDown() override { editor.reset(); }
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    // Reads a parameter in its own units, such as dB or Hz, by converting back from the 0..1 value
    // the parameter holds. set does the reverse, and goes through the notifying setter so
    // listeners hear of it as they would of a host's change.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }
    juce::AudioProcessorParameter& bypass() { return *processor.getBypassParameter(); }
    veldra::channels::Channels& channels() { return editor->channelEngine()->channels; }
    // Looks through the direct children of the face and gives nullptr for an unknown id. The ids
    // are the names used in the layout test, such as "lever" or "sign-gate".
    juce::Component* byId (const juce::String& id)
    {
        for (auto* c : editor->face.getChildren())
            if (c->getComponentID() == id)
                return c;
        return nullptr;
    }
};
} // namespace

// One processor is asked for an editor twice: first with both folders pointing at an empty
// directory, then with the staged art. The first has to give the message page and the second the
// real face.
TEST (FactoryTest, MissingArtGivesTheMessagePageAndArtGivesTheFace)
{
    AmpProcessor processor { productWithFace() };
    const auto saved = artDir();
    const auto empty = saved.getSiblingFile ("no-art");
    empty.createDirectory();
    setenv ("QUEN_ART_DIR", empty.getFullPathName().toRawUTF8(), 1);
    setenv ("QUEN_DATA_DIR", empty.getFullPathName().toRawUTF8(), 1);
    std::unique_ptr<juce::AudioProcessorEditor> page (processor.createEditor());
    // The environment is put back before the first assertion. ASSERT_NE leaves the function when
    // it fails, and the tests that follow in this process would otherwise look for their art in
    // the empty folder.
    setenv ("QUEN_ART_DIR", saved.getFullPathName().toRawUTF8(), 1);
    unsetenv ("QUEN_DATA_DIR");
    auto* missing = dynamic_cast<ui::FactoryMissingEditor*> (page.get());
    ASSERT_NE (missing, nullptr);
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 720, 420));
    EXPECT_TRUE (ui::factoryMissingText (*processor.product).startsWith ("Quenmar Bass cannot find its data folder.\n\n"));
    page.reset();

    stageArt();
    std::unique_ptr<juce::AudioProcessorEditor> face (processor.createEditor());
    EXPECT_NE (dynamic_cast<QuenEditor*> (face.get()), nullptr);
}

// A parameter holding NaN never equals itself, so the history sees a change whenever it looks:
// the editor still builds, and its tone knobs are bound once it stands.
TEST (EditorBuildTest, AParameterHoldingNanStillBuildsTheFace)
{
    stageArt();
    AmpProcessor processor { productWithFace() };
    auto& threshold = *processor.parameters.getParameter ("comp_threshold");
    threshold.setValue (std::numeric_limits<float>::quiet_NaN());
    // The NaN goes into the state tree as well as the parameter, and the history's baseline is
    // taken after both. The editor is therefore built with the odd value already in place on both
    // sides.
    processor.parameters.state.getChildWithProperty ("id", "comp_threshold").setProperty ("value", std::nan (""), nullptr);
    processor.workspace.resetHistoryBaseline();
    auto editor = std::make_unique<QuenEditor> (processor);
    editor->setSize (1672, 941);
    for (const auto& knob : editor->toneKnobs)
        ASSERT_NE (knob, nullptr);
    EXPECT_EQ (editor->toneIds[1], "preamp_eq_lo_db");
}

TEST_F (EditorTest, EveryControlLiesWhereTheLayoutPutsIt)
{
    // Whole pixels on the 1672 x 941 canvas, as x, y, width and height. A control moved on purpose
    // has to be moved here too.
    const std::vector<std::pair<const char*, juce::Rectangle<int>>> expected {
        { "tone-presence", { 534, 814, 63, 63 } }, { "tone-bass", { 710, 800, 63, 63 } },
        { "tone-middle", { 798, 800, 63, 63 } },   { "tone-treble", { 886, 800, 63, 63 } },
        { "blend", { 626, 816, 40, 96 } },         { "comp", { 298, 816, 40, 96 } },
        { "octave", { 1002, 816, 44, 96 } },       { "chorus", { 1064, 816, 44, 96 } },
        { "reverb", { 1126, 816, 44, 96 } },       { "squeeze", { 338, 820, 10, 88 } },
        { "lever", { 188, 797, 56, 112 } },        { "lowCut", { 1322, 841, 64, 34 } },
        { "highCut", { 1322, 882, 64, 34 } },      { "cabinet", { 1244, 792, 220, 38 } },
        { "sign-park", { 256, 806, 24, 24 } },     { "sign-gate", { 73, 897, 62, 20 } },
        { "sign-limiter", { 1561, 897, 62, 20 } }, { "sign-drive", { 429, 764, 41, 24 } },
    };
    for (const auto& [id, bounds] : expected)
    {
        auto* c = byId (id);
        ASSERT_NE (c, nullptr) << id;
        EXPECT_EQ (c->getBounds(), bounds) << id;
    }
    EXPECT_EQ (editor->windscreen->getBounds(), juce::Rectangle<int> (0, 0, 1672, 941));
    // Child 0 is the rearmost in JUCE, so the full-size windscreen lies behind the controls and
    // does not cover them or take their clicks.
    EXPECT_EQ (editor->face.getIndexOfChildComponent (editor->windscreen.get()), 0);
}

TEST (LetterboxTest, CanvasRectAndLandscapeSettings)
{
    // The canvas keeps its size and is centred in what is left over. At 1672 x 1000 the spare 59
    // rows give a top margin of 29.5, which rounds to 30; one spare row gives 0.5, which rounds to
    // 1; 328 spare columns give 164 on the left.
    EXPECT_EQ (canvasRect (1672, 1000), juce::Rectangle<int> (0, 30, 1672, 941));
    EXPECT_EQ (canvasRect (2000, 941), juce::Rectangle<int> (164, 0, 1672, 941));
    EXPECT_EQ (canvasRect (1672, 942), juce::Rectangle<int> (0, 1, 1672, 941));
    // 59 falls to 30 and 60 stays, while an unset value counts as 60. In the same way an unknown
    // landscape name such as "moon" falls back to mode 0, so a damaged or foreign setting still
    // gives a usable one.
    EXPECT_EQ (landscapeFps (59), 30);
    EXPECT_EQ (landscapeFps (60), 60);
    EXPECT_EQ (landscapeFps (juce::var()), 60);
    EXPECT_EQ (landscapeMode ("1993"), 1);
    EXPECT_EQ (landscapeMode ("still"), 2);
    EXPECT_EQ (landscapeMode ("moon"), 0);
}

TEST_F (EditorTest, GlRectFollowsTheEditorSize)
{
    editor->setSize (2000, 941);
    // The four numbers are x, y, width and height, the same rectangle canvasRect gives for 2000 x
    // 941, so the scene and the controls laid over it share one origin after a resize.
    EXPECT_EQ (juce::Rectangle<int> (editor->glRect[0], editor->glRect[1], editor->glRect[2], editor->glRect[3]),
               juce::Rectangle<int> (164, 0, 1672, 941));
}

TEST_F (EditorTest, DigitKeysMoveTheLeverWithinTheChannels)
{
    const int n = editor->channelCount();
    // The first digit past the last channel is refused, which leaves the key free for somebody
    // else. With two channels that is '3'.
    EXPECT_FALSE (editor->handleProductKey (juce::KeyPress ('0' + n + 1)));
    // A drag in progress is faked through the flag. The digit still counts as handled, so the key
    // does not travel on to another handler, but the lever stays where it is. No mouseUp comes to
    // clear the flag, so the test does it.
    editor->lever.dragging = true;
    EXPECT_TRUE (editor->handleProductKey (juce::KeyPress ('1')));
    EXPECT_EQ (editor->lever.detent, 1);   // unchanged from the playing channel 0
    editor->lever.dragging = false;
}

// The G key's word appears over the printed GATE sign, not in the corner over the preset cell.
TEST_F (EditorTest, TheGateKeySaysItsStateAboveTheGateSign)
{
    ::quen::test::FakeClock clock;   // the word's 1.5 s timer, never left running at exit
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('G')));
    // The prefix fits both ON and OFF, so the test does not depend on the gate's state at the
    // start.
    EXPECT_TRUE (editor->nameTag.text.startsWith ("GATE O")) << editor->nameTag.text;
    const auto tag = editor->nameTag.getBounds();
    const auto sign = byId ("sign-gate")->getBounds();
    // The sign is laid out at { 73, 897, 62, 20 }, so the word has to be centred near x 104, end
    // above y 901 and start below y 837. That allows a small overlap with the sign's top edge.
    EXPECT_NEAR (tag.getCentreX(), sign.getCentreX(), 2) << tag.toString();
    EXPECT_LT (tag.getBottom(), sign.getY() + 4) << tag.toString();
    EXPECT_GT (tag.getY(), sign.getY() - 60) << tag.toString();
    EXPECT_FALSE (tag.intersects (editor->presetCell.getBounds()));
}

TEST_F (EditorTest, AFreshEditorsLeverMoveOutlivesTheFirstServiceTick)
{
    // Detent 0 is PARK, and detent d above it plays channel d - 1, so detent 2 is channel 1. The
    // service tick makes the engine follow quen_channel: a move that told the engine alone would
    // be taken back to channel 0 at the first tick, so the parameter has to change along with it.
    editor->moveLever (2);
    EXPECT_EQ (channels().currentChannel(), 1);
    processor.timerCallback();
    EXPECT_EQ (channels().currentChannel(), 1);
    EXPECT_EQ (plain ("quen_channel"), 1.0f);
}

TEST_F (EditorTest, LeverParksAsBypassAndHostBypassMovesItWithoutItsCallback)
{
    // Channel -1 puts the lever on detent 0 but leaves the scene in gear 1. The gear therefore
    // cannot be read as the detent number.
    editor->channelChanged (-1);
    EXPECT_EQ (editor->windscreen->link.gear.load(), 1);
    EXPECT_EQ (editor->lever.detent, 0);

    editor->channelChanged (0);
    EXPECT_EQ (editor->lever.detent, 1);
    editor->moveLever (2);
    EXPECT_EQ (channels().currentChannel(), 1) << "FAST plays the second channel";
    EXPECT_EQ (plain ("quen_channel"), 1.0f);
    EXPECT_EQ (editor->windscreen->link.gear.load(), 2);
    processor.timerCallback();
    EXPECT_EQ (channels().currentChannel(), 1) << "the service tick keeps the lever's channel";
    // PARK is the host's bypass parameter and not a channel, so the playing channel survives it. A
    // channel change that arrives meanwhile leaves the lever on PARK, because the bypass still
    // holds.
    editor->moveLever (0);
    EXPECT_FLOAT_EQ (bypass().getValue(), 1.0f);
    EXPECT_EQ (channels().currentChannel(), 1) << "PARK leaves the channel";
    editor->channelChanged (1);
    EXPECT_EQ (editor->lever.detent, 0) << "bypass keeps PARK";

    editor->moveLever (1);
    EXPECT_FLOAT_EQ (bypass().getValue(), 0.0f);
    EXPECT_FALSE (editor->bypassed);
    EXPECT_EQ (editor->lever.detent, 1);
    EXPECT_EQ (channels().currentChannel(), 0) << "SLOW releases the bypass, then plays the first channel";

    // The host moves the channel parameter: the engine follows on the service tick and the face
    // follows the engine.
    set ("quen_channel", 1.0f);
    // The tick is called by hand; in use a timer does it. The order is parameter, engine, then
    // lever, so the lever shows what really plays.
    processor.timerCallback();
    EXPECT_EQ (channels().currentChannel(), 1);
    EXPECT_EQ (editor->lever.detent, 2);

    // From PARK straight to FAST on the other channel: the tick keeps it.
    editor->moveLever (1);
    // The way through PARK matters because leaving it does two things at once: it releases the
    // bypass and changes the channel. Neither may be lost, and the tick after it must not bring
    // the old channel back.
    editor->moveLever (0);
    editor->moveLever (2);
    processor.timerCallback();
    EXPECT_EQ (channels().currentChannel(), 1) << "PARK then FAST";
    EXPECT_FALSE (editor->bypassed);

    // The callback is swapped for a counter to show that a lever moved by the host stays silent. A
    // lever that reported such a move as the player's would send the host's own change back to it.
    int calls = 0;
    editor->lever.onDetent = [&calls] (int) { ++calls; };
    bypass().setValueNotifyingHost (1.0f);
    ::quen::test::pump();
    EXPECT_EQ (editor->lever.detent, 0);
    EXPECT_TRUE (editor->windscreen->link.parked.load());
    EXPECT_EQ (calls, 0);
}

// A drag through the lever's detents is one gesture, however long it rests on one on the way (the
// history judges a state still after twelve ticks): a drag that rests on FAST and comes back to
// SLOW is one undo step, not one for FAST and one for the way back. A popup click, as everywhere on this face, is no press: it leaves the
// lever and what plays.
TEST_F (EditorTest, ALeverDragIsOneGestureAndAPopupClickNeverMovesIt)
{
    // Sixteen ticks are more than the twelve after which the history takes a still state as
    // settled, so whatever is pending has become a step, or has been found unchanged, when this
    // returns.
    auto settle = [this] {
        for (int i = 0; i < 16; ++i)
            processor.timerCallback();
    };
    const auto& history = processor.workspace.currentHistory();
    settle();
    ASSERT_EQ (editor->lever.detent, 1);
    // Counted after settling, so steps left over from building the editor do not fall into the
    // drag's account.
    const auto steps = history.undo.size();
    // In the lever's own coordinates the detents lie at y 21, 55 and 89, so the press is on SLOW
    // and the drag goes to FAST and back. Held between mouseDown and mouseUp, the gesture keeps
    // the rest on FAST from becoming a step of its own.
    editor->lever.mouseDown (mouseAt (editor->lever, { 26, 55 }));
    editor->lever.mouseDrag (mouseAt (editor->lever, { 26, 89 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (channels().currentChannel(), 1) << "FAST on the way";
    settle();   // resting on FAST mid-drag
    editor->lever.mouseDrag (mouseAt (editor->lever, { 26, 55 }, juce::ModifierKeys::leftButtonModifier, true));
    editor->lever.mouseUp (mouseAt (editor->lever, { 26, 55 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (channels().currentChannel(), 0);
    settle();
    EXPECT_EQ (history.undo.size(), steps + 1) << "one drag, one step (the visit keeps the channels' settings)";
    // Each gesture that was opened has to be closed again. One left held would keep the history
    // waiting after the mouse is up.
    EXPECT_EQ (processor.workspace.heldGestures, 0);

    // Both forms of a popup click are tried: the right button, and the left button with ctrl.
    for (const juce::ModifierKeys mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        int calls = 0;
        const auto chosen = editor->lever.onDetent;
        // The counter passes the call on to the real callback. If a popup click did get through,
        // the channel and detent checks below would show its effect as well as the count.
        editor->lever.onDetent = [&calls, chosen] (int d) { ++calls; chosen (d); };
        editor->lever.mouseDown (mouseAt (editor->lever, { 26, 89 }, mods));
        editor->lever.mouseUp (mouseAt (editor->lever, { 26, 89 }, mods));
        editor->lever.onDetent = chosen;
        EXPECT_EQ (calls, 0) << mods.getRawFlags();
        EXPECT_EQ (editor->lever.detent, 1) << mods.getRawFlags();
        EXPECT_EQ (channels().currentChannel(), 0) << mods.getRawFlags();
        EXPECT_EQ (processor.workspace.heldGestures, 0) << mods.getRawFlags();
    }
}

TEST (FeedsTest, HeardFallsBackToTheInputPeakAndNamesLoseTheirSlotNumber)
{
    // -1 as the first argument means no new peak since the last frame, so the level comes from the
    // input meter in dB: -6 dB is 10^(-6 / 20), about 0.501, and the ratio is 1. At -95 dB the
    // level is exactly 0 rather than a tiny remainder.
    const auto h = heardFrom (-1.0f, -1.0f, -6.0f);
    EXPECT_NEAR (h.level, 0.501f, 0.001f);
    EXPECT_EQ (h.other, 1.0f);
    EXPECT_EQ (heardFrom (-1.0f, 0.3f, -95.0f).level, 0.0f);
    // A slot number is stripped when the name starts with digits followed by a colon and a space.
    // "a3: X" starts with a letter and ": X" has no digits, so both stay whole.
    const std::vector<std::pair<const char*, const char*>> names { { "3: X", "X" }, { "a3: X", "a3: X" }, { ": X", ": X" }, { "12: 4x10", "4x10" } };
    for (const auto& [in, out] : names)
        EXPECT_EQ (withoutSlotNumber (in), out) << in;
}

TEST_F (EditorTest, WindscreenHearsTheInputAndTheColumnShowsTheCompressor)
{
    auto& context = processor.chain.context;
    auto& frames = editor->windscreen->frames;
    ASSERT_TRUE (frames.heard && frames.playing && frames.tempo);

    // Nothing new since the last frame: the input meter's level, ratio 1.
    context.meters.inputLevelDb.store (-6.0f);
    auto h = frames.heard();
    EXPECT_NEAR (h.level, 0.501f, 0.001f);
    EXPECT_EQ (h.other, 1.0f);

    // Blocks through the processor while the view is lit: the largest sample since the last
    // frame, once; the block after a quiet one reads as an onset.
    auto& lit = *processor.litByInstrument;
    // The old state is kept because the flag is reached through a pointer and the test switches it
    // on and off. It is put back further down.
    const bool wasLit = lit.load();
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), 256);
    // One sample at position 100 carries the level and the rest of the block is zero, so the
    // block's peak is exactly the number passed in.
    auto play = [&] (float level) {
        block.clear();
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, 100, level);
        processor.processBlock (block, midi);
    };
    lit.store (true);
    EXPECT_TRUE (frames.playing());
    play (0.0f);
    play (0.25f);
    play (0.1f);
    h = frames.heard();
    EXPECT_NEAR (h.level, 0.25f, 1e-6f) << "the largest of the blocks since the last frame";
    // The loudest block, 0.25, came after a silent one. Silence is taken as -60 dB, which is
    // 0.001, so the ratio is 0.25 / 0.001 = 250; without that floor it would be a division by
    // zero.
    EXPECT_NEAR (h.other, 250.0f, 0.01f) << "0.25 after silence (floored at -60 dB)";
    // Reading takes the peak away. The second call finds nothing new and falls back to the input
    // meter, which holds the last block's 0.1, with the ratio at 1 so the same onset is not
    // reported twice.
    h = frames.heard();
    EXPECT_NEAR (h.level, 0.1f, 1e-4f) << "taken once: then the input meter's last block";
    EXPECT_EQ (h.other, 1.0f);

    lit.store (false);
    EXPECT_FALSE (frames.playing());
    play (0.5f);
    // -1 is the same mark for nothing new that heardFrom takes. The loud block leaves it
    // untouched, as no peak is gathered for a view nobody sees.
    EXPECT_EQ (context.listening.peak.load(), -1.0f) << "an unlit view hears nothing";
    lit.store (wasLit);

    EXPECT_EQ (frames.tempo(), 0.0) << "no host tempo";
    context.hostTempo.store (96.0f);
    EXPECT_EQ (frames.tempo(), 96.0);

    // The gain-reduction column reads the compressor's published reduction.
    context.meters.compGainReduction.store (-6.0f);
    // The column takes the published value on its own timer tick, so the tick has to run before
    // shown can be compared.
    editor->grColumn.timerCallback();
    EXPECT_FLOAT_EQ (editor->grColumn.shown, -6.0f);
    processor.releaseResources();
}

// A column's tag says the value a host shows for its parameter, to the same step: the
// compressor's threshold in tenths of a dB, a 0..1 amount in tenths of a percent (a host's
// thousandths), the reverb's 0..100 mix in tenths. Rounded to whole numbers, -24.5 dB read
// -25 dB and an amount of 0.805 read 81 %.
TEST_F (EditorTest, EachColumnSaysTheValueAHostShows)
{
    // Each row names a fader and its parameter, the value in the parameter's units, the text a
    // host gets for it and the tag the face shows. Checking both texts side by side catches a
    // change in either one's rounding.
    struct Case { face::ColumnFader* fader; const char* id; float plain; const char* host; const char* tag; };
    const Case cases[] = {
        { &editor->compFader, "comp_threshold", -24.5f, "-24.5", "COMPRESSOR  -24.5 dB" },
        { &editor->compFader, "comp_threshold", -0.4f, "-0.4", "COMPRESSOR  -0.4 dB" },
        { &editor->blendFader, "amp_blend_wet", 0.805f, "0.805", "BLEND  80.5%" },
        { &editor->octaveFader, "octave", 0.333f, "0.333", "OCTAVE  33.3%" },
        { &editor->chorusFader, "chorus", 1.0f, "1.000", "CHORUS  100.0%" },
        { &editor->reverbFader, "reverb_mix", 30.5f, "30.5", "REVERB  30.5%" },
    };
    for (const auto& c : cases)
    {
        set (c.id, c.plain);
        EXPECT_EQ (param (c.id).getText (param (c.id).getValue(), 128), c.host) << c.id;
        // The tag is written as the drag starts, from the value already set, so no mouse movement
        // is needed. Ending the drag closes the gesture before the next row, which may use the
        // same fader.
        c.fader->onDragStart();
        EXPECT_EQ (editor->nameTag.text, c.tag) << c.id;
        c.fader->onDragEnd();
    }
}

// The audio stops while a note rings (a host suspends the plug-in, the Standalone's device goes
// away): no block comes, and every readout kept the last block's figures for good: the tuner named
// the note in tune, the meters, the compressor's column and the limiter lamp stayed lit, the CPU
// cell kept its load and the windscreen went on hearing the note. A second without a block shows
// what silence shows; blocks again bring the figures back.
TEST_F (EditorTest, ReadoutsShowSilenceOnceTheAudioHasStopped)
{
    ::quen::test::FakeClock clock;
    // The tuner has a clock of its own, apart from the fake clock behind the other waits. run has
    // to move both, or the two would disagree on how long the audio has been still.
    std::uint32_t now = 5000;
    processor.tunerEditorOpen = [] { return true; };
    processor.tunerClock = [&now] { return now; };
    // A low threshold, the limiter switched on and 12 dB of output trim make sure that a sine of
    // amplitude 0.9 works the compressor and the limiter, so their readouts have something to
    // show.
    set ("comp_threshold", -40.0f);
    set ("limiter_on", 1.0f);
    set ("out_trim", 12.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.setNonRealtime (true);   // the first block waits for the amplifier and cabinet: the output sounds
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 256);
    juce::MidiBuffer midi;
    // The sample counter lives outside the lambda, so the sine goes on from where it was when
    // blocks come again.
    std::int64_t n = 0;
    // `seconds` of the editor's and processor's timers, a loud A2 played through the processor
    // meanwhile, or no blocks at all.
    auto run = [&] (double seconds, bool playing) {
        // Time goes in steps of one 256-sample block: 1.5 s is 281 of them at 48 kHz. With playing
        // false the clocks and timers still run and just the blocks are missing, which is how a
        // stopped host looks to the editor.
        for (int b = 0; b < (int) (seconds * 48000.0 / 256.0); ++b)
        {
            if (playing)
            {
                for (int i = 0; i < 256; ++i, ++n)
                    for (int c = 0; c < buffer.getNumChannels(); ++c)
                        buffer.setSample (c, i, (float) (0.9 * std::sin (6.283185307179586 * 110.0 * (double) n / 48000.0)));
                processor.processBlock (buffer, midi);
            }
            clock.advance (256.0 / 48.0);
            // Six blocks of 5.333 ms make 32 ms, so the timers run about 31 times a second and the
            // tuner's clock moves by the same 32 ms.
            if (b % 6 == 5)
            {
                now += 32;
                processor.timerCallback();
                editor->timerCallback();
                // The small readouts have timers of their own, so ticking the editor alone would
                // leave them at their old figures.
                for (juce::Timer* t : std::initializer_list<juce::Timer*> { &editor->inMeter, &editor->outMeter, &editor->limiterLamp,
                                                                            &editor->grColumn, &editor->tuner })
                    t->timerCallback();
            }
        }
    };
    // Each entry asks its readout afresh when called, so one table serves the three checks: lit,
    // dark after the stop, and lit again.
    struct Readout { const char* name; std::function<bool()> lit; };
    const Readout readouts[] {
        { "tuner note", [&] { return editor->tuner.source().frequencyHz > 0.0f; } },
        { "input meter", [&] { return editor->inMeter.shownDb > -60.0f; } },
        { "output meter", [&] { return editor->outMeter.shownDb > -60.0f; } },
        { "compressor column", [&] { return editor->grColumn.shown < -0.5f; } },
        { "limiter lamp", [&] { return editor->limiterLamp.shown > 0.0f; } },
        { "CPU cell", [&] { return editor->loadCell.value != "0%"; } },
        { "windscreen's ear", [&] { return editor->windscreen->frames.heard().level > 0.01f; } },
    };
    processor.chain.context.load.cpuLoad.store (12.0f);   // a load the quick blocks here may not reach
    run (1.5, true);
    for (const auto& r : readouts)
        EXPECT_TRUE (r.lit()) << r.name << " while the note plays";
    // Checked on the tuner's source because it goes straight from a note to none. The meters fall
    // gradually, so they could not tell half a second's silence from a stop.
    run (0.5, false);
    EXPECT_TRUE (editor->tuner.source().frequencyHz > 0.0f) << "half a second without a block is no stop yet";
    run (3.0, false);   // the meters fall as from a note that ended
    for (const auto& r : readouts)
        EXPECT_FALSE (r.lit()) << r.name << " after the audio stopped";
    processor.chain.context.load.cpuLoad.store (12.0f);
    run (1.5, true);
    for (const auto& r : readouts)
        EXPECT_TRUE (r.lit()) << r.name << " once blocks come again";
    processor.releaseResources();
}

// A host whose blocks are longer than the wait (16,384 samples at 8 kHz: one every 2 s) is not
// taken for stopped between its blocks; the wait is three of its blocks, and past that it is.
TEST_F (EditorTest, BlocksLongerThanTheWaitAreNotTakenForStoppedAudio)
{
    ::quen::test::FakeClock clock;
    // A block is 16384 / 8000 = 2.048 s long, so three of them take 6.144 s. A wait of one second
    // alone would call the audio stopped in the middle of each block.
    processor.setRateAndBufferSizeDetails (8000.0, 16384);
    processor.prepareToPlay (8000.0, 16384);
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 16384);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        processor.processBlock (buffer, midi);
        // The editor ticks right after the block, at the same clock time, so it notes the block's
        // arrival before the clock moves on.
        editor->timerCallback();
        for (int quarter = 0; quarter < 8; ++quarter)   // the 2 s until the next block, at the status tick's 4 Hz
        {
            clock.advance (250.0);
            editor->timerCallback();
            EXPECT_FALSE (editor->audioStopped()) << "block " << b << ", " << 250 * (quarter + 1) << " ms after it";
        }
    }
    // The loop ended 2 s after the last block, and 4.5 s more make 6.5 s, just past the 6.144 s of
    // three blocks.
    clock.advance (4500.0);   // 6.5 s after the last block: three blocks' time has passed
    editor->timerCallback();
    EXPECT_TRUE (editor->audioStopped());
    processor.releaseResources();
}

TEST_F (EditorTest, GateLearnTakeHidesTheTunerStripWhileItShows)
{
    EXPECT_EQ (editor->learnGlass.inset, juce::Point<float> (10.0f, 4.0f));
    editor->gateLearner.start();
    EXPECT_TRUE (editor->learnGlass.isShown());
    EXPECT_EQ (editor->tuner.getAlpha(), 0.0f);
    editor->gateLearner.cancel();
    // Cancelling starts the glass on its way out rather than hiding it at once, so it is ticked
    // until it is gone. The limit of 400 ticks turns a glass that never leaves into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 400 && editor->learnGlass.isShown(); ++i)
        editor->learnGlass.tick();
    EXPECT_FALSE (editor->learnGlass.isShown());
    EXPECT_EQ (editor->tuner.getAlpha(), 1.0f);
}

TEST_F (EditorTest, CabinetScreenPreviewsASlotAndChoosesItOnRelease)
{
    auto& screen = editor->cabinetScreen;
    ASSERT_EQ (screen.count, 12);
    set ("cab_on", 0.0f);
    screen.refresh();
    EXPECT_EQ (editor->cabinetReadout->text, "OFF");

    // A choice without a preview does nothing to the engine.
    screen.onChoose (3);
    // -1 in pendingCabinet means no preview is waiting. Choosing acts on a pending preview, so a
    // bare release must neither change the slot nor switch the cabinet on.
    EXPECT_EQ (channels().cabinetSlot(), 0);
    EXPECT_EQ (plain ("cab_on"), 0.0f);
    EXPECT_EQ (editor->pendingCabinet, -1);

    // The generation counts cabinet syntheses, so the difference across the drag shows how often
    // the preview really did the work.
    const int before = processor.cabJobs.cabSynthGeneration.load();
    screen.fader.onDragStart();
    // Twelve slots are spread over 0..1 in steps of 1 / 11. 0.5 x 11 = 5.5 and 0.52 x 11 = 5.72
    // both round to slot 6, so the second movement must not start another synthesis.
    screen.fader.onChange (0.5f);
    screen.fader.onChange (0.52f);
    EXPECT_EQ (editor->pendingCabinet, 6);
    EXPECT_EQ (processor.cabJobs.cabSynthGeneration.load(), before + 1) << "slot 6 previewed once";
    const auto title = channels().slotTitle (6);
    ASSERT_TRUE (title.isNotEmpty());
    EXPECT_EQ (editor->cabinetReadout->text, withoutSlotNumber (title));
    EXPECT_EQ (channels().cabinetSlot(), 0) << "a preview keeps the chosen slot";

    // The release turns the preview into the choice: the pending slot is cleared, the channel
    // takes it, and a cabinet that was off is switched on so that the choice can be heard.
    screen.fader.onDragEnd();
    EXPECT_EQ (editor->pendingCabinet, -1);
    EXPECT_EQ (channels().cabinetSlot(), 6);
    EXPECT_EQ (plain ("cab_on"), 1.0f) << "choosing switches the cabinet on";
    EXPECT_EQ (editor->cabinetReadout->text, withoutSlotNumber (title)) << "the playing slot's title";
    EXPECT_NEAR (screen.fader.value, 6.0f / 11.0f, 1e-6f);

    // A cabinet edited away from its slot shows its own label.
    auto edited = cabir::stateFromString (channels().slotText (6));
    ASSERT_TRUE (edited.ok);
    // The blend jumps to the far side of 0.5, so the edited cabinet differs clearly from its slot
    // whatever blend the slot came with.
    edited.state.blend = edited.state.blend > 0.5 ? 0.1 : 0.9;
    channels().pendingCabText = juce::String::fromUTF8 (cabir::toml::writeState (edited.state).c_str());
    channels().pendingCabSource = processor.parameters.state.getProperty ("cab_ir_from").toString();
    EXPECT_EQ (editor->cabinetName(), withoutSlotNumber (cabir::cabinetLabel (edited)));
}

// A double click on the selector, as on every control, resets it: to the cabinet the channel
// starts with, wherever the clicks fell.
TEST_F (EditorTest, CabinetDoubleClickGoesBackToTheChannelsCabinet)
{
    auto& fader = editor->cabinetScreen.fader;
    const int start = ::quen::lineup().channels[0].cabinetSlot;
    ASSERT_EQ (channels().cabinetSlot(), start);
    for (int slot : { 2, 9 })
    {
        // The fader is set to the slot for a moment just to ask where its cap would be, then set
        // back. The clicks then land on that slot while the fader still stands elsewhere.
        const float was = fader.value;
        fader.value = (float) slot / 11.0f;
        const auto at = fader.capCentre();
        fader.value = was;
        fader.mouseDown (mouseAt (fader, at));
        fader.mouseUp (mouseAt (fader, at));
        ASSERT_EQ (channels().cabinetSlot(), slot) << "one click chooses the cabinet under it";
        // JUCE sends a double click after the second press and release. That second release
        // chooses the slot once more, so the reset has to come last and win over it.
        fader.mouseDown (mouseAt (fader, at));
        fader.mouseUp (mouseAt (fader, at));
        fader.mouseDoubleClick (mouseAt (fader, at));
        EXPECT_EQ (channels().cabinetSlot(), start) << slot;
        EXPECT_NEAR (fader.value, (float) start / 11.0f, 1e-6f) << slot;
    }
}

TEST (CabinetScreenTest, TwelveCabinetsSnapPreviewOnceAndChooseOnRelease)
{
    marnock::CabinetScreen screen ({}, nullptr, 16, 0.5f);
    screen.count = 12;
    screen.setBounds (0, 0, 220, 38);
    // The screen is tested without an editor: both callbacks write to lists, so a repeated preview
    // or an early choice would show up as an extra entry.
    std::vector<int> previews, chosen;
    screen.onPreview = [&] (int i) { previews.push_back (i); };
    screen.onChoose = [&] (int i) { chosen.push_back (i); };
    screen.fader.onDragStart();
    screen.fader.onChange (0.5f);
    screen.fader.onChange (0.52f);
    EXPECT_NEAR (screen.fader.value, 6.0f / 11.0f, 1e-6f);
    screen.fader.onDragEnd();
    EXPECT_EQ (previews, std::vector<int> { 6 });
    EXPECT_EQ (chosen, std::vector<int> { 6 });
    screen.name = [] { return juce::String ("OFF"); };
    marnock::Readout readout;
    screen.readout = &readout;
    screen.refresh();
    EXPECT_EQ (readout.text, "OFF");
    // The tolerance is needed because JUCE keeps a component's alpha in eight bits, so 0.5 does
    // not come back exactly.
    EXPECT_NEAR (screen.fader.getAlpha(), 0.5f, 0.01f);
}

TEST (WidgetsTest, LeverSnapsWithinAFifthOfADetentAndTheColumnHangsFromTheTop)
{
    marnock::ChannelLever lever ({ "PARK", "SLOW", "FAST" }, { 21, 55, 89 }, 26, 22, 80, 21.2265625f, {});
    lever.setBounds (0, 0, 56, 112);
    lever.detent = 1;
    // The position and its target are set together with the detent, so the lever stands still on
    // SLOW and has no travel left to finish.
    lever.position = lever.target = 1.0f;
    int calls = 0, last = -1;
    lever.onDetent = [&] (int d) { ++calls; last = d; };
    lever.mouseDown (mouseAt (lever, { 26, 55 }));
    // Detents are 34 px apart, so 34 x 0.75 below SLOW is position 1.75. That is a quarter of a
    // detent from FAST, too far to snap, and the detent stays 1. At 0.8 a fifth is left, so the
    // position jumps to exactly 2 and the callback comes once.
    lever.mouseDrag (mouseAt (lever, { 26, 55 + 34 * 0.75f }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_NEAR (lever.position, 1.75f, 1e-4f);
    EXPECT_EQ (lever.detent, 1);
    lever.mouseDrag (mouseAt (lever, { 26, 55 + 34 * 0.8f }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (lever.position, 2.0f);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, 2);

    // The column is 88 rows high: -6 dB lights a quarter of it, -30 dB would go past the end and
    // fills it, and +3 dB is no reduction and lights nothing.
    const std::vector<std::pair<float, int>> column { { -6.0f, 22 }, { -30.0f, 88 }, { 3.0f, 0 } };
    for (const auto& [db, rows] : column)
    {
        // A new column for each reading, so no fall from the previous value can mix into the
        // count. The tick fetches the reading before the painting.
        marnock::GrColumn gr;
        gr.setBounds (0, 0, 10, 88);
        gr.reading = [db = db] { return db; };
        gr.timerCallback();
        juce::Image img (juce::Image::ARGB, 10, 88, true);
        {
            juce::Graphics g (img);
            gr.paint (g);
        }
        int lit = 0;
        // Counts the lit rows down one column of pixels in the middle. The alpha limit leaves out
        // faint background and soft edges, and the two rows of tolerance take up the rest.
        for (int y = 0; y < 88; ++y)
            lit += img.getPixelAt (5, y).getAlpha() > 128;
        EXPECT_NEAR (lit, rows, 2) << db;
        if (rows > 0)
        {
            EXPECT_GT (img.getPixelAt (5, 1).getAlpha(), 128) << "hangs from the top at " << db;
        }
    }
}

namespace
{
// Item texts of a popup menu: "—" for headers, "✓" after ticked items, "(off)" after disabled ones.
std::vector<std::string> texts (const juce::PopupMenu& menu)
{
    // Separators leave no entry, while headers do. Positions in this list can therefore be counted
    // straight from the visible rows, which the menu tests rely on. A submenu gives one entry, as
    // the iterator does not go into it.
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            out.push_back ("- " + item.text.toStdString());
        else if (! item.isSeparator)
            out.push_back (item.text.toStdString() + (item.isTicked ? " v" : "") + (item.isEnabled ? "" : " (off)"));
    }
    return out;
}
} // namespace

TEST_F (EditorTest, BassMenusTickTheNearStepOrAddTheCustomOne)
{
    // bass_hpf picks the section that gets the tick. 28 Hz stands in both sections, so a tick is a
    // matter of the section as well as the frequency.
    set ("bass_hpf", 0);
    set ("bass_hpf_hz_5", 22);
    bass::Menu m;
    bass::addHpf (m, processor.parameters);
    EXPECT_EQ (texts (m.popup), (std::vector<std::string> { "- 5 STR", "18 Hz", "20 Hz", "22 Hz v", "25 Hz", "28 Hz", "- 4 STR", "28 Hz",
                                                             "30 Hz", "32 Hz", "35 Hz", "40 Hz" }));
    set ("bass_hpf_hz_5", 23.7f);
    bass::Menu custom;
    bass::addHpf (custom, processor.parameters);
    // 23.7 Hz matches no step, so it gets an item of its own, sorted in between 22 and 25. It is
    // ticked to show what plays and disabled because there is nothing to choose by picking it.
    EXPECT_EQ (texts (custom.popup)[4], "23.7 Hz (custom) v (off)");
    EXPECT_EQ (texts (custom.popup)[5], "25 Hz");

    // Near is close: 12050 Hz still ticks the 12.0 kHz step, but 12100 Hz is already shown as a
    // custom value. Small deviations do not add a row, while a real setting is not passed off as a
    // step.
    const std::vector<std::pair<float, std::vector<std::string>>> slap {
        { 12050.0f, { "- SLAP", "8.0 kHz", "9.0 kHz", "9.5 kHz", "10.5 kHz", "12.0 kHz v" } },
        { 12100.0f, { "- SLAP", "8.0 kHz", "9.0 kHz", "9.5 kHz", "10.5 kHz", "12.0 kHz", "12.1 kHz (custom) v (off)" } },
        // The custom item says the value to the step a host shows it to (12140.0, 8765.4).
        { 12140.0f, { "- SLAP", "8.0 kHz", "9.0 kHz", "9.5 kHz", "10.5 kHz", "12.0 kHz", "12.14 kHz (custom) v (off)" } },
        { 8765.4f, { "- SLAP", "8.0 kHz", "8.7654 kHz (custom) v (off)", "9.0 kHz", "9.5 kHz", "10.5 kHz", "12.0 kHz" } },
    };
    set ("bass_lpf", 1);
    for (const auto& [hz, rows] : slap)
    {
        set ("bass_lpf_hz_slap", hz);
        bass::Menu lpf;
        bass::addLpf (lpf, processor.parameters);
        const auto all = texts (lpf.popup);
        // The first six rows are the other section, its header and five steps, so the comparison
        // starts at the SLAP header.
        EXPECT_EQ (std::vector<std::string> (all.begin() + 6, all.end()), rows) << hz;
    }

    // The filter is off and set to the other section, so picking a SLAP step has to change three
    // parameters: the frequency, the section and the switch.
    set ("bass_lpf", 0);
    set ("bass_lpf_on", 0);
    bass::Menu pick;
    bass::addLpf (pick, processor.parameters);
    const auto items = texts (pick.popup);
    // Headers have a row but no action, so a row number less the two headers above it is the
    // action's index. With no custom row above it, 9.5 kHz stands in row 9 and has action 7. The
    // search starts after the first section, in case the same text stands there too.
    const auto at = (size_t) (std::find (items.begin() + 6, items.end(), "9.5 kHz") - items.begin()) - 2;   // less two headers
    pick.actions.at (at)();
    EXPECT_FLOAT_EQ (plain ("bass_lpf_hz_slap"), 9500.0f);
    EXPECT_EQ (plain ("bass_lpf"), 1.0f);
    EXPECT_EQ (plain ("bass_lpf_on"), 1.0f);
    ::quen::test::pump();
    EXPECT_EQ (editor->highCutSwitch.position, 1) << "the switch follows its parameter";

    // From the thousands up the text is in kHz and keeps at least one decimal, as in "8.0 kHz" in
    // the menus. Below that, whole numbers have none.
    EXPECT_EQ (bass::hzText (3500), "3.5 kHz");
    EXPECT_EQ (bass::hzText (18), "18 Hz");
    EXPECT_EQ (bass::hzText (9.5f), "9.5 Hz");
}

TEST (GlyphsTest, BoundsAndArrowTip)
{
    // At scale 1 the drive sign reaches from -13 to 13 across and from -7 to 6.5 down. Times 1.35
    // and moved to (450, 776) that gives x 450 - 17.55 = 432.45, y 776 - 9.45 = 766.55, width 35.1
    // and height 18.225. The anchor is thus not quite the middle of the height.
    const auto drive = glyphs::bounds (glyphs::Kind::Drive, { 450, 776 }, 1.35f);
    EXPECT_NEAR (drive.getX(), 432.45f, 1e-3f);
    EXPECT_NEAR (drive.getY(), 766.55f, 1e-3f);
    EXPECT_NEAR (drive.getWidth(), 35.1f, 1e-3f);
    EXPECT_NEAR (drive.getHeight(), 18.225f, 1e-3f);
    const auto bassSign = glyphs::bounds (glyphs::Kind::Bass, {}, 1.0f);
    EXPECT_NEAR (bassSign.getX(), -15.3f, 1e-3f);
    EXPECT_NEAR (bassSign.getRight(), 15.3f, 1e-3f);
    // The first point of the first filled path is checked, so the order in which the arrow's
    // outline is built matters here.
    const auto& undo = glyphs::shape (glyphs::Kind::Undo).fills.at (0);
    juce::Path::Iterator it (undo);
    ASSERT_TRUE (it.next());
    EXPECT_NEAR (it.x1, -8.6159f, 1e-3f);
    EXPECT_NEAR (it.y1, 8.8738f, 1e-3f);
}

TEST (CabinTest, CacheKeyQuantisesTheGlow)
{
    Cabin cabin;
    // The key is the glow in 64ths, doubled, plus 1 when the live world is on: 0.5 gives 32 x 2 =
    // 64, or 65 live. Halves round to the even step, so 1/128 (0.5 steps) gives 0 and 3/128 (1.5
    // steps) gives 2 x 2 = 4. Glow outside 0..1 is clamped first.
    const std::vector<std::tuple<float, bool, int>> cases { { 0.5f, false, 64 }, { 0.5f, true, 65 }, { 1.0f / 128, false, 0 },
                                                            { 3.0f / 128, false, 4 }, { -1.0f, false, 0 }, { 2.0f, false, 128 } };
    for (const auto& [glow, live, key] : cases)
    {
        cabin.glow = glow;
        // The name from the structured binding is copied into a capture of its own, because C++17
        // does not let a lambda capture such a name directly.
        cabin.liveCheck = [live = live] { return live; };
        EXPECT_EQ (cabin.cacheKey(), key) << glow << " " << live;
    }
}

TEST_F (EditorTest, LegendLightRepaintsOnlyOnAStepChange)
{
    // 0.50 and 0.505 are 32 and 32.32 64ths, the same step, so the second call reports no change
    // and costs no repaint.
    EXPECT_TRUE (editor->applyGlow (glowTarget (true, 0, 0.50f)));
    EXPECT_FALSE (editor->applyGlow (glowTarget (true, 0, 0.505f)));
    EXPECT_EQ (editor->glowRepaints, 1);
    editor->applyGlow (glowTarget (true, 0, 1.2f));
    EXPECT_EQ (editor->legendGlow, 1.0f);
    EXPECT_EQ (editor->cabin().glow, 1.0f);
    // Mode 1 is the number landscapeMode gives for "1993". Switching to it takes the legend from
    // full light to none in a single step.
    editor->windscreen->setMode (1);
    editor->glowStep();
    EXPECT_EQ (editor->legendGlow, 0.0f);
}

TEST_F (EditorTest, SpotsActOnAReleaseInsideAndTheGlassOpensTheWindowMenu)
{
    auto* slow = dynamic_cast<QuenEditor::Spot*> (byId ("sign-slow"));
    ASSERT_NE (slow, nullptr);
    int runs = 0;
    slow->action = [&runs] { ++runs; };
    // The release point decides: one outside the sign means the player changed their mind, and a
    // right click is not a press. The counter stands in for the sign's real action.
    slow->mouseUp (mouseAt (*slow, { -20, -20 }));
    EXPECT_EQ (runs, 0);
    slow->mouseUp (mouseAt (*slow, { 2, 2 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (runs, 0);
    slow->mouseUp (mouseAt (*slow, { 2, 2 }));
    EXPECT_EQ (runs, 1);

    int menus = 0;
    editor->glassClicks.action = [&menus] (const juce::MouseEvent&) { ++menus; };
    // The glass reacts to the press, not the release, and to the popup button alone. A plain click
    // on the windscreen does nothing.
    editor->glassClicks.mouseDown (mouseAt (*editor->windscreen, { 800, 300 }));
    EXPECT_EQ (menus, 0);
    editor->glassClicks.mouseDown (mouseAt (*editor->windscreen, { 800, 300 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus, 1);

    // Mode 2 is the number for "still". The frame rates stay in the menu but are disabled, and the
    // search matches the start of the text so that a tick after it makes no difference.
    editor->windscreen->setMode (2);
    juce::PopupMenu menu;
    editor->addWindowSections (menu);
    const auto items = texts (menu);
    for (const auto& frames : { "60 frames a second", "30 frames a second" })
        EXPECT_TRUE (std::find_if (items.begin(), items.end(), [&] (const std::string& t) { return t.rfind (frames, 0) == 0 && t.find ("(off)") != std::string::npos; })
                     != items.end())
            << frames;
}

TEST_F (EditorTest, PicturesOfTheFace)
{
    // Without QUEN_SHOTS_DIR no picture is written, yet the checks in between still run, so this
    // test is useful on a machine that does not collect pictures.
    const auto shots = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    const auto folder = juce::File (shots);
    editor->moveLever (0);
    EXPECT_TRUE (editor->bypassed);
    // The lever is put at the end of its travel by hand, or the picture would catch it on its way
    // to PARK.
    editor->lever.position = 0.0f;
    if (shots.isNotEmpty())
        ::quen::test::writePng (*editor, folder.getChildFile ("park.png"));
    auto* bassSign = byId ("sign-bass");
    ASSERT_NE (bassSign, nullptr);
    dynamic_cast<QuenEditor::Spot&> (*bassSign).hover (true);
    EXPECT_TRUE (editor->nameTag.isVisible());
    EXPECT_EQ (editor->nameTag.text, "BASS");
    if (shots.isNotEmpty())
        ::quen::test::writePng (::quen::test::snapshot (*editor).getClippedImage ({ 640, 700, 200, 120 }), folder.getChildFile ("name-tag.png"));
    dynamic_cast<QuenEditor::Spot&> (*bassSign).hover (false);
    EXPECT_FALSE (editor->nameTag.isVisible());
    bass::Menu menu;
    bass::addHpf (menu, processor.parameters);
    if (shots.isNotEmpty())
        ::quen::test::writePng (::quen::test::menuPicture (menu.popup), folder.getChildFile ("bass-menu.png"));
    // The two ends of the legend's light. The crop starts at y 680 and its 261 rows reach the
    // bottom of the canvas at 941, so it takes in the whole console strip.
    for (float g : { 0.0f, 1.0f })
    {
        editor->applyGlow (g);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1672);
        if (shots.isNotEmpty())
            ::quen::test::writePng (image.getClippedImage ({ 0, 680, 1672, 261 }),
                                  folder.getChildFile (g == 0.0f ? "legend-glow0.png" : "legend-glow1.png"));
    }
    // A value between the menu's steps, shown as the custom item to the step a host shows it to.
    set ("bass_lpf", 1);
    set ("bass_lpf_hz_slap", 12140.0f);
    bass::Menu custom;
    bass::addLpf (custom, processor.parameters);
    if (shots.isNotEmpty())
        ::quen::test::writePng (::quen::test::menuPicture (custom.popup), folder.getChildFile ("bass-menu-custom.png"));
    // A column's tag while its fader moves, to the step a host shows the value to.
    set ("comp_threshold", -24.5f);
    editor->compFader.onDragStart();
    EXPECT_EQ (editor->nameTag.text, "COMPRESSOR  -24.5 dB");
    if (shots.isNotEmpty())
        ::quen::test::writePng (::quen::test::snapshot (*editor).getClippedImage (editor->nameTag.getBoundsInParent().expanded (24)),
                                folder.getChildFile ("column-tag.png"));
    editor->compFader.onDragEnd();
}

TEST_F (EditorTest, ToneKnobsFollowTheChannelAndFeedTheSceneDriver)
{
    ASSERT_NE (editor->quenDrive, nullptr);
    EXPECT_TRUE (editor->presenceSilent) << "the channel's device has no presence control";
    EXPECT_EQ (editor->toneIds[0], "quen_presence");
    const std::vector<std::pair<size_t, const char*>> tones { { 1, "preamp_eq_lo_db" }, { 2, "preamp_eq_b1_db" }, { 3, "preamp_eq_hi_db" } };
    for (const auto& [i, id] : tones)
    {
        auto& knob = *editor->toneKnobs[i];
        EXPECT_EQ (editor->toneIds[i], id) << i;
        EXPECT_TRUE (knob.isEnabled()) << i;
        EXPECT_FLOAT_EQ (knob.getAlpha(), 1.0f) << i;
        // The rings are numbered one ahead of the tone knobs, so knob 1 belongs to ring 2.
        EXPECT_FLOAT_EQ (editor->rings[i + 1]->getAlpha(), 1.0f) << i;
        EXPECT_FLOAT_EQ (knob.defaultValue, param (id).getDefaultValue()) << i;

        // A drag is one host gesture; the host's value moves the knob.
        ::quen::test::HostRecorder host;
        // The recorder is pointed at this parameter's index and listens for the drag alone. It is
        // taken off the processor before it goes out of scope, so the processor holds no pointer
        // to a dead listener.
        host.index = param (id).getParameterIndex();
        processor.addListener (&host);
        knob.onDragStart();
        knob.onChange (0.25f);
        knob.onDragEnd();
        processor.removeListener (&host);
        EXPECT_NEAR (param (id).getValue(), 0.25f, 1e-6f) << id;
        EXPECT_EQ (host.begins, 1) << id;
        EXPECT_EQ (host.ends, 1) << id;
        param (id).setValueNotifyingHost (0.75f);
        ::quen::test::pump();
        EXPECT_NEAR (knob.value, 0.75f, 1e-6f) << id;
    }

    // Another channel of the same device keeps the bindings.
    auto* bass = editor->toneAttachments[1].get();
    // The comparison is between pointers: the same attachment object has to be there after the
    // move. Rebuilding it for a channel with the same parameters would be wasted work and could
    // cut off a drag in progress.
    editor->moveLever (2);
    EXPECT_EQ (editor->toneAttachments[1].get(), bass);

    const std::vector<std::pair<const char*, size_t>> feeds { { "preamp_gain", 0 }, { "amp_blend_wet", 1 }, { "quen_presence", 2 } };
    for (const auto& [id, knob] : feeds)
    {
        param (id).setValueNotifyingHost (0.3f);
        ::quen::test::pump();
        // The driver gets the 0..1 value, not the one in dB. It is compared with what the
        // parameter reports rather than with 0.3, since a parameter may round to its own step.
        EXPECT_NEAR (editor->quenDrive->knob[knob].load(), param (id).getValue(), 1e-6) << id;
    }
}

TEST_F (EditorTest, MissingLogoAndMidiTextAndUnknownParametersFallBackQuietly)
{
    EXPECT_EQ (editor->look.logoSvg, veldra::face::Emblem::builtInLogo());
    EXPECT_TRUE (editor->look.midiText.isEmpty());
    veldra::face::ColumnFader loose (nullptr);
    // An unknown id leaves the fader unbound: no onChange, and the value stays at 0.5. Moving it
    // does nothing, and the face still builds.
    editor->bindTravel (loose, "no_such_parameter", [] (float v) { return v; }, [] (float t) { return t; });
    EXPECT_FALSE (loose.onChange);
    EXPECT_FLOAT_EQ (loose.value, 0.5f);
}

// The driver is handed the glass of the dashboard the face decoded: cell for cell what a driver
// that decodes the picture itself finds.
TEST_F (EditorTest, TheSceneDriverHasTheGlassItWouldDecodeItself)
{
    auto& given = *editor->windscreen->drive;
    const auto decoding = makeQuenDrive (makeSceneArt (veldra::face::shippedFiles ("QuenmarBass", "QUEN_ART_DIR", { "finds" })));
    // Cells are 4 px wide and high, rounded up so that the edge is covered: 418 columns and 236
    // rows, the last row holding a single line of pixels.
    const int cols = (1672 + 3) / 4, rows = (941 + 3) / 4;
    int glass = 0, differing = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            // Each cell is asked at its centre, so rounding at the border between two cells cannot
            // decide the answer.
            const float u = ((float) c + 0.5f) / (float) cols, v = ((float) r + 0.5f) / (float) rows;
            glass += decoding->glassAt (u, v) ? 1 : 0;
            differing += given.glassAt (u, v) != decoding->glassAt (u, v) ? 1 : 0;
        }
    // At least a quarter of the cells have to be glass, and not all of them. Otherwise two drivers
    // that found nothing, or took the whole picture for glass, would agree and pass.
    EXPECT_GT (glass, cols * rows / 4);
    EXPECT_LT (glass, cols * rows);
    EXPECT_EQ (differing, 0);
}
