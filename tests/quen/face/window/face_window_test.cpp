// The product editor in a real desktop window under a virtual X server, touched the way a user
// touches it: every mouse event goes in through the window's peer, so the window's own hit-testing
// picks the component that gets it. Run twice by CTest: with Mesa's software GL (the face and its
// clicks) and with no usable GL context (the watchdog's fallback).
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "StagedArt.h"

#include "panel/windscreen/GpuLog.h"
#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace veldra;
using namespace veldra::quen;

namespace
{
// Counts the process as a standalone application before the framework opens the display, as the
// Standalone is: Xlib then runs thread-safe (the GL thread talks to the server too) and a failed
// request of the window code is reported rather than ending the process.
const bool standalone = [] {
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

std::mutex logLock;
std::vector<std::string> logged;
void keepLine (const std::string& who, const std::string& gl, const std::string& message)
{
    const std::scoped_lock lock (logLock);
    logged.push_back (who + " | " + (gl.empty() ? std::string ("no context") : gl) + " | " + message);
}

struct WindowTest : ::testing::Test
{
    ::quen::test::FakeMenus menus;
    ::quen::test::FakeClock clock;
    AmpProcessor processor { productWithFace() };
    std::unique_ptr<QuenEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::int64 time = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        ::quen::test::stageArt();
        face::gpuLogHook.exchange (&keepLine);
        editor = std::make_unique<QuenEditor> (processor);
        face::gpuLogHook.exchange (&keepLine);   // the editor installs the file log
        editor->setSize (1672, 941);   // face units are the editor's pixels
        window = std::make_unique<juce::DocumentWindow> ("Quenmar Bass", juce::Colours::black, 0);
        window->setTitleBarHeight (0);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        ::quen::test::pump (200);
    }
    void TearDown() override
    {
        window.reset();
        editor.reset();
        face::gpuLogHook.exchange (nullptr);
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }
    // One mouse event on the window at a point of the editor; far apart in time so no two clicks
    // make a double click.
    void send (juce::Point<float> at, juce::ModifierKeys buttons)
    {
        time += 1000;
        const auto inPeer = peer().getComponent().getLocalPoint (editor.get(), at);
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons, 0.0f, 0.0f, time);
    }
    void press (juce::Point<float> at, juce::ModifierKeys button) { send (at, button); }
    void release (juce::Point<float> at) { send (at, {}); }
    void click (juce::Point<float> at, juce::ModifierKeys button)
    {
        press (at, button);
        release (at);
    }
    bool menuHas (const juce::String& start) const
    {
        return std::any_of (menus.items.begin(), menus.items.end(), [&] (const auto& i) { return i.text.startsWith (start); });
    }
    float plain (const char* id)
    {
        auto& p = *processor.parameters.getParameter (id);
        return p.convertFrom0to1 (p.getValue());
    }
};

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
const juce::Point<float> glass { 800, 300 };
} // namespace

TEST_F (WindowTest, ClicksReachWhatTheWindowHitsAndOpenItsMenu)
{
    ASSERT_NE (editor->getPeer(), nullptr);
    auto* ws = editor->windscreen.get();
    auto* face = &editor->face;
    struct Case
    {
        const char* where;
        juce::Point<float> at;
        juce::ModifierKeys button;
        juce::Component* hit;
        const char* menu;   // a line the menu starts with
    };
    const std::vector<Case> cases {
        { "glass", glass, right, ws, "LANDSCAPE" },
        { "open dashboard", { 1110, 772 }, right, face, "INPUT" },
        { "margin-free corner of the dash", { 30, 925 }, right, face, "INPUT" },
        { "tuner, right", { 250, 718 }, right, face, "TUNER" },
        { "tuner, left (this face opens its menu)", { 250, 718 }, left, face, "TUNER" },
        { "input meter", { 114, 834 }, right, face, "IN  " },
        { "output meter", { 1558, 834 }, right, face, "LIMITER" },
        { "cabinet selector", { 1354, 811 }, right, &editor->cabinetScreen.fader, "CABINET OFF" },
        { "strings switch", { 1354, 857 }, right, &editor->lowCutSwitch, "5 STR" },
        { "technique switch", { 1354, 899 }, right, &editor->highCutSwitch, "SLAP" },
    };
    const int slot = editor->channelEngine()->channels.cabinetSlot();
    const float strings = plain ("bass_hpf"), style = plain ("bass_lpf");
    for (const auto& c : cases)
    {
        EXPECT_EQ (editor->getComponentAt (c.at.toInt()), c.hit) << c.where;
        const int before = menus.shown;
        click (c.at, c.button);
        EXPECT_EQ (menus.shown, before + 1) << c.where;
        EXPECT_TRUE (menuHas (c.menu)) << c.where << ": " << (menus.items.empty() ? juce::String() : menus.items[0].text);
    }
    EXPECT_EQ (editor->channelEngine()->channels.cabinetSlot(), slot) << "a right click never changes the cabinet";
    EXPECT_EQ (plain ("bass_hpf"), strings);
    EXPECT_EQ (plain ("bass_lpf"), style);
}

TEST_F (WindowTest, ADoubleRightClickOnTheCabinetSelectorChangesNothing)
{
    const int slot = editor->channelEngine()->channels.cabinetSlot();
    const juce::Point<float> at { 1454, 811 };   // far from the playing slot's thumb
    for (int i = 0; i < 2; ++i)
    {
        time -= 990;   // the second click comes 10 ms after the first
        click (at, right);
    }
    EXPECT_EQ (editor->pendingCabinet, -1);
    EXPECT_EQ (editor->channelEngine()->channels.cabinetSlot(), slot);
}

TEST_F (WindowTest, ADragOnTheGlassSteersAndTheArrowKeysGoToIt)
{
    auto& ws = *editor->windscreen;
    press (glass, left);
    EXPECT_TRUE (ws.hasKeyboardFocus (false)) << "the glass takes the keys once clicked";
    send (glass.translated (1672 * 0.25f, 0), left);
    EXPECT_FLOAT_EQ (ws.link.dragSteer.load(), 1.0f);
    send (glass.translated (-1672 * 0.125f, 0), left);
    EXPECT_FLOAT_EQ (ws.link.dragSteer.load(), -0.5f);
    release (glass);
    EXPECT_FLOAT_EQ (ws.link.dragSteer.load(), 0.0f);
    EXPECT_TRUE (peer().handleKeyPress (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (peer().handleKeyPress (juce::KeyPress ('e'))) << "other keys pass on to the face";
}

TEST_F (WindowTest, HoldingAnAvailableHistoryKeyOutlinesIt)
{
    processor.parameters.getParameter ("in_trim")->setValueNotifyingHost (0.7f);
    for (int i = 0; i < processor.workspace.settleTicks + 2; ++i)
        processor.workspace.pollHistory();
    ASSERT_FALSE (processor.workspace.currentHistory().undo.empty());
    auto& key = editor->undoKey;
    auto orange = [&key] {
        const auto shot = key.createComponentSnapshot (key.getLocalBounds());
        int n = 0;   // orange pixels: the key itself is grey and its arrow the face's ink
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                n += c.getRed() > 80 && c.getRed() > c.getBlue() + 60 && c.getRed() > c.getGreen() + 25;
            }
        return n;
    };
    EXPECT_EQ (orange(), 0);
    const auto at = key.getBounds().getCentre().toFloat();
    ASSERT_EQ (editor->getComponentAt (at.toInt()), &key);
    press (at, left);
    EXPECT_GT (orange(), key.getWidth() / 2) << "held: the orange inset outline";
    release (at);
    EXPECT_EQ (orange(), 0);
}

TEST_F (WindowTest, TheCabinetTagLeavesThePreviewedNameReadable)
{
    const auto at = juce::Point<float> { 1354, 811 };
    send (at, {});   // the pointer comes over the selector
    ASSERT_TRUE (editor->nameTag.isVisible());
    EXPECT_EQ (editor->nameTag.text, "CABINET");
    EXPECT_FALSE (editor->nameTag.getBounds().intersects (editor->cabinetReadout->getBounds()));
    press (at, left);
    send (at.translated (-60, 0), left);
    EXPECT_GE (editor->pendingCabinet, 0) << "the drag previews a cabinet";
    EXPECT_FALSE (editor->nameTag.isVisible() && editor->nameTag.getBounds().intersects (editor->cabinetReadout->getBounds()));
    release (at.translated (-60, 0));
}

// The 1993 view lets the editor's context go on purpose: an editor that shows in it waits for no
// context, so the watchdog never calls its GL failed, and the world takes the context back.
TEST_F (WindowTest, TheWatchdogWaitsForNoContextTheLandscapeLetGo)
{
    // The first editor goes while it is still in the window, so that its GL context leaves the
    // window with it: the framework forgets a context's hold on a window it was taken out of.
    editor.reset();
    editor = std::make_unique<QuenEditor> (processor);
    editor->windscreen->setMode (1);   // before it is on screen: no context can have come yet
    editor->setSize (1672, 941);
    window->setContentNonOwned (editor.get(), true);
    ::quen::test::pump (200);
    EXPECT_EQ (editor->glContext.getTargetComponent(), nullptr);
    EXPECT_FALSE (editor->glWatchdog());   // the wait would start here
    clock.advance (QuenEditor::glWaitMs + 1);
    EXPECT_FALSE (editor->glWatchdog());
    EXPECT_FALSE (editor->glGivenUp());
    EXPECT_FALSE (editor->windscreen->link.glFailed.load());
    editor->windscreen->setMode (0);
    EXPECT_EQ (editor->glContext.getTargetComponent(), editor.get());
}

// A context that comes is kept; one that never comes (no usable GL) is given up: the face then
// paints without GL, the windscreen shows the 1993 view and the GPU log says why.
TEST_F (WindowTest, TheGlWatchdogKeepsAContextThatCameAndGivesUpOnOneThatNeverComes)
{
    const bool noGl = juce::SystemStats::getEnvironmentVariable ("QUEN_EXPECT_NO_GL", {}) == "1";
    if (! noGl)
    {
        // The real context may take a while to come on a loaded machine: wait for it before the
        // watchdog's own (held) time moves on.
        for (int i = 0; i < 400 && ! editor->glCame(); ++i)
            ::quen::test::pump (50);
        ASSERT_TRUE (editor->glCame()) << "software GL gave no context";
    }
    // The watchdog's own checks see the held clock; these see it move on by the whole wait.
    EXPECT_FALSE (editor->glWatchdog());
    clock.advance (QuenEditor::glWaitMs - 1);
    EXPECT_FALSE (editor->glWatchdog()) << "the wait is not over yet";
    clock.advance (1);
    EXPECT_EQ (editor->glWatchdog(), noGl);
    EXPECT_EQ (editor->glGivenUp(), noGl);
    EXPECT_EQ (editor->glContext.isAttached(), ! noGl);
    if (! noGl)
        return;
    ::quen::test::pump (100);
    EXPECT_EQ (editor->windscreen->getMode(), 1);
    EXPECT_TRUE (editor->windscreen->getLandscapeImage().isValid());
    const std::scoped_lock lock (logLock);
    ASSERT_EQ (logged.size(), 1u);
    EXPECT_NE (logged[0].find ("| no context | "), std::string::npos) << logged[0];
    EXPECT_NE (logged[0].find ("no OpenGL context came within 5 s"), std::string::npos) << logged[0];
}
