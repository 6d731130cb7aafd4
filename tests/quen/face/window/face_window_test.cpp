// The product editor in a real desktop window under a virtual X server, touched the way a user
// touches it: every mouse event goes in through the window's peer, so the window's own hit-testing
// picks the component that gets it. Run twice by CTest: with Mesa's software GL (the face and its
// clicks) and with no usable GL context (the watchdog's fallback).
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "StagedArt.h"
#include "window/WindowManager.h"

#include "panel/kit/Menus.h"
#include "panel/windscreen/GpuLog.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelPresets.h"
#include "quen/face/QuenEditor.h"

#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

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

// The Standalone's window has a button of its own beside the editor: a Tab handed it the keys,
// and the register, undo and lever keys did nothing until the face was clicked again. With the
// glass holding the keys, a Tab keeps them in the editor too.
TEST_F (WindowTest, ATabLeavesTheKeysWithTheFace)
{
    juce::TextButton options ("Options");
    window->Component::addAndMakeVisible (options);
    options.setBounds (0, 0, 60, 20);
    // The keys come to the window once the server has mapped it, on a loaded machine later.
    for (int i = 0; i < 100 && ! editor->hasKeyboardFocus (false); ++i)
    {
        editor->grabKeyboardFocus();
        ::quen::test::pump (50);
    }
    ASSERT_TRUE (editor->hasKeyboardFocus (false));
    struct Step
    {
        juce::KeyPress key;
        int active;
    };
    const Step steps[] {
        { juce::KeyPress (juce::KeyPress::tabKey), 0 },
        { juce::KeyPress ('b', {}, 'b'), 1 },
        { juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0), 1 },
        { juce::KeyPress ('c', {}, 'c'), 2 },
    };
    for (const auto& s : steps)
    {
        peer().handleKeyPress (s.key);
        EXPECT_EQ (processor.workspace.active, s.active) << s.key.getTextDescription();
    }
    EXPECT_FALSE (options.hasKeyboardFocus (false));
    click (glass, left);
    ASSERT_TRUE (editor->windscreen->hasKeyboardFocus (false));
    peer().handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    peer().handleKeyPress (juce::KeyPress ('d', {}, 'd'));
    EXPECT_EQ (processor.workspace.active, 3);
    window->Component::removeChildComponent (&options);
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
    EXPECT_FALSE (editor->glProbing());
    editor->windscreen->setMode (0);
    // The probe first, or the editor's own context once one came to this process.
    EXPECT_TRUE (editor->glProbing() || editor->glContext.getTargetComponent() == editor.get());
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

namespace
{
float meanGrey (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 4)
        for (int x = area.getX(); x < area.getRight(); x += 4, ++n)
            sum += image.getPixelAt (x, y).getBrightness();
    return n > 0 ? (float) (sum / n) : 0.0f;
}
} // namespace

// The editor's own context would take the face's painting over the moment it attached and leave
// it black until a context came (for good without usable GL): the face is painted without GL at
// once, and the editor's context takes over once the probe's came.
TEST_F (WindowTest, TheFaceIsPaintedWithoutGlAtOnceAndGlTakesOverWhenAContextComes)
{
    const bool noGl = juce::SystemStats::getEnvironmentVariable ("QUEN_EXPECT_NO_GL", {}) == "1";
    if (noGl)
    {
        EXPECT_FALSE (editor->glContext.isAttached());
        EXPECT_TRUE (editor->glProbing());
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_GT (meanGrey (shot, { 0, 700, 1672, 241 }), 0.05f) << "the dashboard is painted";
        EXPECT_LT (meanGrey (shot, { 600, 250, 400, 200 }), 0.04f) << "the glass is black (under its own sheen) until a view shows";
        return;
    }
    for (int i = 0; i < 400 && ! editor->glCame(); ++i)
        ::quen::test::pump (50);
    ASSERT_TRUE (editor->glCame()) << "software GL gave no context";
    EXPECT_TRUE (editor->glProven());
    EXPECT_FALSE (editor->glProbing()) << "the probe is let go once it served";
    EXPECT_EQ (editor->glContext.getTargetComponent(), editor.get());
}

TEST_F (WindowTest, TheGlassShowsTheDraggingHandOnlyWhereADragSteers)
{
    auto& ws = *editor->windscreen;
    send (glass, {});   // the pointer comes over the glass
    ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), &ws);
    const auto shown = [&ws] { return ws.getLookAndFeel().getMouseCursorFor (ws); };
    const juce::MouseCursor hand (juce::MouseCursor::DraggingHandCursor), plain (juce::MouseCursor::NormalCursor);
    struct Case
    {
        int mode;
        bool steers;
    };
    for (const auto c : { Case { 0, false }, Case { 1, true }, Case { 2, false }, Case { 0, false } })
    {
        ws.setMode (c.mode);
        EXPECT_EQ (ws.dragSteers(), c.steers) << c.mode;
        EXPECT_TRUE (shown() == (c.steers ? hand : plain)) << c.mode;
    }
}

// The prompts and the delete question with the framework's real windows, given the focus as a
// window manager gives it to a window it maps, and typed into through their peers: the keys reach
// the focused component as the window system's would. The preset names carry the process's id:
// the test runs with and without GL at the same time over one user's preset folder.
struct DialogTest : WindowTest
{
    const juce::String night { "Night bass " + juce::String ((int) getpid()) }, day { "Day bass " + juce::String ((int) getpid()) };
    juce::AlertWindow* openDialog (int item)
    {
        menus.pick = item;
        click (editor->presetCell.getBounds().getCentre().toFloat(), left);
        for (int i = 0; i < 40; ++i)
        {
            ::quen::test::pump (25);
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)))
            {
                ::quen::test::pump (50);
                ::quen::test::x11::focus (alert->getPeer()->getNativeHandle());
                for (int j = 0; j < 20 && ! alert->getPeer()->isFocused(); ++j)
                    ::quen::test::pump (25);
                ::quen::test::pump (50);
                return alert;
            }
        }
        return nullptr;
    }
    static void type (juce::AlertWindow& alert, const juce::String& text)
    {
        for (auto c : text)
            alert.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    }
    static void key (juce::AlertWindow& alert, int code) { alert.getPeer()->handleKeyPress (juce::KeyPress (code)); }
    bool closed()
    {
        for (int i = 0; i < 40 && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; ++i)
            ::quen::test::pump (25);
        return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
    }
    juce::File presetFile (const juce::String& name) { return editor->presets->fileFor (name); }
};

TEST_F (DialogTest, PromptsTakeTheKeysInTheirFieldAndDeletingIsNeverTheDefaultKey)
{
    ASSERT_NE (editor->presets, nullptr);
    presetFile (night).deleteFile();
    presetFile (day).deleteFile();

    auto* prompt = openDialog (2);   // Save as…
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getName(), "Save preset");
    ASSERT_NE (prompt->getTextEditor ("v"), nullptr);
    EXPECT_TRUE (prompt->getTextEditor ("v")->hasKeyboardFocus (false)) << "the field has the keys as the prompt opens";
    type (*prompt, night);
    key (*prompt, juce::KeyPress::returnKey);
    ASSERT_TRUE (closed());
    EXPECT_TRUE (presetFile (night).existsAsFile()) << "Return saves the typed name";

    auto* rename = openDialog (3);   // Rename…
    ASSERT_NE (rename, nullptr);
    EXPECT_EQ (rename->getName(), "Rename preset");
    EXPECT_TRUE (rename->getTextEditor ("v")->hasKeyboardFocus (false));
    type (*rename, day);   // the current name is selected, so typing replaces it
    key (*rename, juce::KeyPress::returnKey);
    ASSERT_TRUE (closed());
    EXPECT_TRUE (presetFile (day).existsAsFile());
    EXPECT_FALSE (presetFile (night).exists());

    struct Key
    {
        int code;
        bool closes;   // Return and Escape answer the keeping button; a letter answers none
    };
    for (const auto k : { Key { juce::KeyPress::returnKey, true }, Key { juce::KeyPress::escapeKey, true }, Key { 'd', false } })
    {
        auto* question = openDialog (4);   // Delete
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Delete preset");
        key (*question, k.code);
        EXPECT_EQ (closed(), k.closes) << k.code;
        EXPECT_TRUE (presetFile (day).existsAsFile()) << "a key never deletes: " << k.code;
        if (! k.closes)
            key (*question, juce::KeyPress::escapeKey);
        ASSERT_TRUE (closed());
    }
    auto* question = openDialog (4);
    ASSERT_NE (question, nullptr);
    for (auto* child : question->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Delete")
            button->triggerClick();
    ASSERT_TRUE (closed());
    EXPECT_FALSE (presetFile (day).exists()) << "the Delete button deletes";
}

// Every menu opened from the face shows its text at one size, whatever the control it opens from
// and however large the window: the framework would scale a menu by its target's transform.
TEST_F (WindowTest, MenusOpenedFromTheFaceShowOneTextSizeAtEveryWindowSize)
{
    veldra::face::Menus::setCurrent (nullptr);   // the system's menus, in windows of their own
    const auto openMenuSize = [] {
        for (int i = 0; i < 40; ++i)
        {
            ::quen::test::pump (25);
            for (int c = 0; c < juce::Desktop::getInstance().getNumComponents(); ++c)
                if (auto* m = juce::Desktop::getInstance().getComponent (c); m != nullptr && m->getName() == "menu" && m->isShowing())
                    return m->getDesktopScaleFactor() * m->getLookAndFeel().getPopupMenuFont().getHeight();
        }
        return 0.0f;
    };
    struct Place
    {
        const char* what;
        juce::Point<float> at;
        juce::ModifierKeys button;
    };
    const Place places[] = {
        { "settings", { 1110, 772 }, right },  { "strings switch", { 1354, 857 }, right }, { "technique switch", { 1354, 899 }, right },
        { "tuner", { 250, 718 }, left },       { "preset cell", { 154, 36 }, left },      { "cabinet", { 1354, 811 }, right },
        { "glass", glass, right },
    };
    for (int width : { 1672, 1024, 2048 })
    {
        editor->setSize (width, (int) std::lround (width * 941.0 / 1672.0));
        ::quen::test::pump (100);
        const float s = (float) width / 1672.0f;
        for (const auto& p : places)
        {
            click (p.at * s, p.button);
            EXPECT_FLOAT_EQ (openMenuSize(), veldra::face::Menus::menuTextHeight * juce::Desktop::getInstance().getGlobalScaleFactor())
                << p.what << " at " << width;
            juce::PopupMenu::dismissAllActiveMenus();
            ::quen::test::pump (50);
        }
    }
    veldra::face::Menus::setCurrent (&menus);
}
