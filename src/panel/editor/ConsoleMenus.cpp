// The Console's menus for the global parts of the chain (settings, input, output, tuner, gate),
// the choice items and input lines they share, the sheet, the transient label and the drive
// turning setting. Every tick and title is read when the menu is built; every action holds a
// weak reference to the Console. Message thread.
#include "panel/kit/Clock.h"
#include "panel/editor/Console.h"
#include "panel/kit/Menus.h"
#include "appkit/Paths.h"
#include "processor/SettingsStore.h"
#include "processor/TunerSettings.h"

#include <cmath>

namespace veldra::face
{
namespace
{
// Builds each menu from the current parameter values and turns a chosen line into a parameter
// write, a setting or a call on the Console. The menus share addChoice for their lines, and
// showAtMouse opens them without a result callback, so the work is done by each item's own action.
// Parameters are written in plain units through writeParameter, while the input channel, tuner
// reference, tuner display and drive turning are not parameters and are stored in other ways. The
// menu openers end a running tap session first.
const juce::Colour choiceColour { 0xffb9a6ffu };
const juce::StringArray inputChoices { "Left", "Right", "L+R" };
const juce::StringArray stereoModes { "Mono", "Stereo", "Stereo Space" };
const juce::StringArray driveTurns { "Smoothly", "In steps" };
constexpr int referenceList[] { 432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445 };
constexpr float ceilings[] { -0.1f, -0.3f, -0.5f, -1.0f, -2.0f, -3.0f };

// Rounding matters because the conversion yields a float: a choice that comes back as 1.9999 must
// still be 2. A null parameter reads as choice 0.
int choiceIndex (juce::RangedAudioParameter* p)
{
    return p == nullptr ? 0 : (int) std::lround (p->convertFrom0to1 (p->getValue()));
}
} // namespace

bool Console::switchOn (const char* id) const
{
    return paramValue (id) > 0.5f;
}

// Takes the value in the parameter's own units and normalises it here, so callers pass -45 for a
// threshold or 2 for a choice. An unknown id does nothing.
void Console::writeParameter (const char* id, float plainValue)
{
    if (auto* p = processor.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void Console::toggleParameter (const char* id)
{
    writeParameter (id, switchOn (id) ? 0.0f : 1.0f);
}

void Console::addChoice (juce::PopupMenu& menu, const juce::String& text, bool ticked, std::function<void (Console&)> action,
                         bool enabled)
{
    juce::PopupMenu::Item item (text);
    // The count plus one is never 0, the id JUCE keeps for a dismissed menu. Ids may repeat
    // between a menu and its submenus, since nobody reads them back.
    item.itemID = menu.getNumItems() + 1;
    item.colour = choiceColour;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    juce::Component::SafePointer<Console> self (this);
    item.action = [self, action = std::move (action)] {
        if (self != nullptr && action)
            action (*self);
    };
    menu.addItem (std::move (item));
}

void Console::showAtMouse (juce::PopupMenu menu)
{
    Menus::current().show (std::move (menu), nullptr, {});
}

juce::String Console::inputLabel() const
{
    // The input can be chosen on a bass product or in any mode but index 1, "Stereo", which uses
    // both channels. addInputLines applies the same test, and the two must agree.
    const bool selectable = processor.product->isBass() || choiceIndex (processor.parameters.getParameter ("stereo_mode")) != 1;
    // The stored channel is clamped before it indexes the three names.
    const int current = juce::jlimit (0, 2, processor.fromHost.inputChannel.load());
    return selectable ? inputChoices[current] : juce::String ("both, in Stereo");
}

bool Console::addInputLines (juce::PopupMenu& menu, bool withHeader)
{
    // With one input channel or none there is nothing to choose; false tells the caller that the
    // menu was left untouched.
    if (processor.fromHost.inputChannels.load() <= 1)
        return false;
    const bool selectable = processor.product->isBass() || choiceIndex (processor.parameters.getParameter ("stereo_mode")) != 1;
    const int current = processor.fromHost.inputChannel.load();
    if (withHeader)
        menu.addSectionHeader ("IN  " + inputLabel());
    for (int i = 0; i < inputChoices.size(); ++i)
        addChoice (menu, inputChoices[i] + (i == 2 ? ", combs a DI with a mic" : ""), selectable && i == current,
                   [i] (Console& c) {
                       // Choosing the line already in use changes nothing, so the state is marked
                       // dirty and the host told only on a real change. The host needs that notice
                       // because the input channel is not a parameter.
                       if (c.processor.fromHost.inputChannel.exchange (i) != i)
                       {
                           c.processor.savedBlock.dirty.store (true);
                           c.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
                       }
                   },
                   selectable);
    return true;
}

void Console::showSheet (std::unique_ptr<juce::Component> content)
{
    auto next = std::make_unique<Sheet> (std::move (content));
    next->setWantsKeyboardFocus (true);
    juce::Component::SafePointer<Console> self (this);
    next->onDismiss = [self] {
        // The dismissal comes from the sheet itself, so deleting it is put off to a later message;
        // a direct reset would destroy the sheet and this very callback while they were still
        // running.
        juce::MessageManager::callAsync ([self] {
            if (self == nullptr)
                return;
            self->sheet.reset();
            self->grabKeyboardFocus();
        });
    };
    sheet = std::move (next);
    addAndMakeVisible (*sheet);
    sheet->setBounds (getLocalBounds());
    sheet->toFront (true);
    // JUCE expects a component to be showing before it takes keyboard focus, so the sheet is added
    // and sized first and focus is asked for last.
    if (sheet->isShowing())
        sheet->grabKeyboardFocus();
}

void Console::sayForAMoment (juce::Point<float> at, const juce::String& text)
{
    nameTag.showAt (text, at);
    // The number stops an older timer from clearing a newer label. If a second label comes 1000 ms
    // after the first, the first timer fires at 1500 ms, finds the number moved on and does
    // nothing; the second clears its own at 2500 ms.
    const int n = ++sayGeneration;
    juce::Component::SafePointer<Console> self (this);
    Clock::current().callAfter (1500, [self, n] {
        if (self != nullptr && self->sayGeneration == n)
            self->nameTag.showAt ({}, {});
    });
}

void Console::addGateItems (juce::PopupMenu& menu)
{
    menu.addSectionHeader ("GATE");
    addChoice (menu, "Learn", gateLearner.isActive(), [] (Console& c) { c.gateLearner.start(); });
    addChoice (menu, "On", switchOn ("gate_on"), [] (Console& c) { c.toggleParameter ("gate_on"); });
}

void Console::showSettingsMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    addWindowSections (menu);

    menu.addSectionHeader ("INPUT");
    juce::PopupMenu in;
    // The lines go in without a header because the submenu's title already carries the input
    // label; with a single input the submenu is left out.
    if (addInputLines (in, false))
        menu.addSubMenu ("IN  " + inputLabel(), in, true);
    juce::PopupMenu turns;
    for (int i = 0; i < 2; ++i)
        addChoice (turns, driveTurns[i], (i == 1) == driveSteps, [i] (Console& c) { c.setDriveSteps (i == 1); });
    menu.addSubMenu ("DRIVE turns  " + driveTurns[driveSteps ? 1 : 0], turns, true);

    menu.addSectionHeader ("OUTPUT");
    const int mode = choiceIndex (processor.parameters.getParameter ("stereo_mode"));
    for (int i = 0; i < stereoModes.size(); ++i)
        addChoice (menu, stereoModes[i], i == mode, [i] (Console& c) { c.writeParameter ("stereo_mode", (float) i); });

    addGateItems (menu);

    const auto& loops = AmpProcessor::demoLoops (processor.product->isBass());
    // The demo section appears once any listed loop is found in any of the folders; after the
    // first hit the || skips further file checks.
    bool anyLoop = false;
    for (const auto& folder : paths::demoLoopFolders (processor.product->isBass()))
        for (const auto& file : loops.files)
            anyLoop = anyLoop || folder.getChildFile (file).existsAsFile();
    if (anyLoop)
    {
        menu.addSectionHeader ("DEMO");
        addChoice (menu, "Play", processor.toAudio.demoPlaying.load(), [] (Console& c) {
            auto& p = c.processor;
            if (p.toAudio.demoPlaying.load())
            {
                p.toAudio.demoPlaying = false;
                return;
            }
            // A negative index means no loop has been loaded yet, so Play loads the first one.
            if (p.demoPlayer.demoIndex < 0)
                p.loadDemoLoop (0);
            p.toAudio.demoPlaying = true;
        });
        // Before any loop is loaded the first title is ticked, which is the one Play would load.
        for (int i = 0; i < loops.titles.size(); ++i)
            addChoice (menu, loops.titles[i], i == std::max (0, processor.demoPlayer.demoIndex), [i] (Console& c) {
                if (c.processor.loadDemoLoop (i))
                    c.processor.toAudio.demoPlaying = true;
            });
    }
    showAtMouse (std::move (menu));
}

void Console::showInputMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    // When there is no input to choose, a right click on the input meter opens the settings menu
    // instead.
    if (addInputLines (menu, true))
        showAtMouse (std::move (menu));
    else
        showSettingsMenu();
}

void Console::showOutputMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    menu.addSectionHeader ("LIMITER");
    const bool on = switchOn ("limiter_on");
    addChoice (menu, "On", on, [] (Console& c) { c.toggleParameter ("limiter_on"); });
    menu.addSectionHeader ("CEILING");
    const float ceiling = paramValue ("limiter_ceiling");
    // The tolerance absorbs float error and cannot tick two lines, as the closest ceilings are 0.2
    // apart. A value between them, such as -0.7, ticks none. The lines are disabled while the
    // limiter is off.
    for (float value : ceilings)
        addChoice (menu, juce::String (value, 1) + " dB", std::abs (ceiling - value) < 0.05f,
                   [value] (Console& c) { c.writeParameter ("limiter_ceiling", value); }, on);
    showAtMouse (std::move (menu));
}

void Console::showTunerMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    menu.addSectionHeader ("TUNER");
    const bool on = switchOn ("tuner_on");
    addChoice (menu, "On", on, [] (Console& c) { c.toggleParameter ("tuner_on"); });
    addChoice (menu, "Mute the amp", switchOn ("tuner_mute"), [] (Console& c) { c.toggleParameter ("tuner_mute"); }, on);

    const auto& product = *processor.product;
    juce::PopupMenu reference;
    // A choice sets the value in use and also stores it under the product's settings. A reference
    // outside the list still shows in the title but ticks no line.
    for (int hz : referenceList)
        addChoice (reference, juce::String (hz) + " Hz", hz == tunerReferenceHz (product), [hz] (Console& c) {
            tunerReferenceHz (*c.processor.product) = hz;
            kestrune::appkit::SettingsStore::forProduct (*c.processor.product).set ("tuner_reference_hz", hz);
        });
    menu.addSubMenu ("Reference  A = " + juce::String (tunerReferenceHz (product)) + " Hz", reference, true);

    juce::PopupMenu display;
    for (int kind = 0; kind < 2; ++kind)
        addChoice (display, kind == 0 ? "Needle" : "Strobe", tunerDisplay (product) == kind, [kind] (Console& c) {
            tunerDisplay (*c.processor.product) = kind;
            kestrune::appkit::SettingsStore::forProduct (*c.processor.product).set ("tuner_display", kind);
        });
    menu.addSubMenu (juce::String ("Display  ") + (tunerDisplay (product) == 1 ? "Strobe" : "Needle"), display, true);
    showAtMouse (std::move (menu));
}

void Console::showGateMenu()
{
    endTapSession();
    juce::PopupMenu menu;
    addGateItems (menu);
    const bool on = switchOn ("gate_on");

    // The threshold is rounded to whole decibels for the title and the ticks; a missing parameter
    // reads as 0, which ticks no line.
    const int t = processor.parameters.getParameter ("gate_threshold") != nullptr
                      ? (int) std::nearbyint (paramValue ("gate_threshold"))
                      : 0;
    juce::PopupMenu threshold;
    // Lines are 5 dB apart and match within 2, so a whole value from -80 to -10 ticks exactly one:
    // -47 ticks -45, and -48 ticks -50.
    for (int v = -80; v <= -10; v += 5)
        addChoice (threshold, juce::String (v) + " dB", std::abs (t - v) < 3,
                   [v] (Console& c) { c.writeParameter ("gate_threshold", (float) v); });
    menu.addSubMenu ("Threshold  " + juce::String (t) + " dB", threshold, on);

    // Both ids are string literals, so the pointer an action keeps outlives the menu. If a
    // parameter is not a choice parameter, its submenu stays empty and its title shows the topic
    // alone.
    for (auto [id, topic] : { std::pair { "gate_decay", "Closes  " }, std::pair { "gate_pos", "Mutes at  " } })
    {
        juce::PopupMenu sub;
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        const int current = choiceIndex (choice);
        if (choice != nullptr)
            for (int i = 0; i < choice->choices.size(); ++i)
                addChoice (sub, choice->choices[i], i == current, [id = id, i] (Console& c) { c.writeParameter (id, (float) i); });
        menu.addSubMenu (topic + (choice != nullptr ? choice->choices[current] : juce::String()), sub, on);
    }
    showAtMouse (std::move (menu));
}

void Console::toggleGate()
{
    endTapSession();
    auto* gate = processor.parameters.getParameter ("gate_on");
    if (gate != nullptr)
        toggleParameter ("gate_on");
    const auto door = gatePlate();
    // The switch is read again after the toggle, so the label names the new state; with no gate
    // parameter it says GATE OFF.
    sayForAMoment ({ door.getCentreX(), door.getY() - 22.0f }, gate != nullptr && switchOn ("gate_on") ? "GATE ON" : "GATE OFF");
}

void Console::setDriveSteps (bool steps)
{
    driveSteps = steps;
    kestrune::appkit::SettingsStore::forProduct (*processor.product).set ("drive_steps", steps);
    {
        // The inner block closes the workspace group as soon as syncDriveSmoothing returns, before
        // the knob is looked at.
        Workspace::Group group (processor.workspace);
        syncDriveSmoothing();
    }
    // Compares the position the knob should now show with the one last drawn, and repaints only if
    // they differ. A knob at 0.47 that was drawn there and now snaps to 0.5 is redrawn; one
    // already drawn at 0.5 is not. Without a snap function the raw value is used.
    const float mapped = driveKnob.snap ? juce::jlimit (0.0f, 1.0f, driveKnob.snap (driveKnob.value)) : driveKnob.value;
    if (std::abs (mapped - driveKnob.drawnValue) > 1e-6f)
        driveKnob.repaint();
}
} // namespace veldra::face
