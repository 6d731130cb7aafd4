// The Console's input: clicks, double clicks and keys, cabinet file drops, the key callbacks and
// the MIDI controllers.

#include "panel/editor/Console.h"

#include "panel/editor/CabinetFiles.h"
#include "panel/kit/WidgetInput.h"

#include <cmath>

namespace veldra::face
{
// Turns mouse, keyboard, file drops and MIDI controllers into parameter writes, channel changes
// and menus. Most player actions call endTapSession before they act. MIDI comes the other way
// round: pollMidi takes values left in the processor's atomics, where -1 means nothing new, and
// applies a program change before the controllers. Switch keys look up their slot in faceSlots,
// which applyFaceState fills, so the face must have been refreshed for a toggle to reach its
// parameter.
void Console::mouseDown (const juce::MouseEvent& e)
{
    const bool fromFace = e.eventComponent == &face;
    // Clicks can arrive from other components, so the point is converted to face coordinates
    // before it is compared with the bounds of the face's parts.
    const auto p = e.getEventRelativeTo (&face).getPosition();
    auto inside = [p] (const juce::Component& c) { return c.getBounds().contains (p); };
    if (input::isPopupClick (e.mods))
    {
        // The face gets the first say on a right click, but only for clicks made on it; the
        // meters, the tuner and the legend come next, and anywhere else opens the settings.
        if (fromFace && faceRightClicked (p))
            return;
        if (inside (cabLegend))
        {
            showCabinets();
            return;
        }
        if (inside (inMeter))
            showInputMenu();
        else if (inside (outMeter))
            showOutputMenu();
        else if (inside (tuner))
            showTunerMenu();
        else
            showSettingsMenu();
        return;
    }
    if (! fromFace)
        return;
    if (! inside (tuner))
    {
        faceClicked (p);
        return;
    }
    endTapSession();
    if (places.tunerClickMenu)
    {
        showTunerMenu();
        return;
    }
    // A plain click on the tuner flips its switch, unless places.tunerClickMenu has already opened
    // the menu instead.
    if (auto* on = processor.parameters.getParameter ("tuner_on"))
        on->setValueNotifyingHost (on->getValue() > 0.5f ? 0.0f : 1.0f);
}

void Console::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != &face || input::isPopupClick (e.mods))
        return;
    if (gateLamp.getBounds().contains (e.getEventRelativeTo (&face).getPosition()))
    {
        endTapSession();
        gateLearner.start();
    }
}

bool Console::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto cmd = mods.isCommandDown();
    // The typed character decides the plain letter keys. The shortcuts use the key code below,
    // since a held modifier can change the character or leave none.
    const auto code = juce::CharacterFunctions::toUpperCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                          : (juce::juce_wchar) key.getKeyCode());
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    // Redo is tested before undo, because Shift+Cmd+Z would also satisfy the plain Cmd+Z test.
    if (cmd && ((mods.isShiftDown() && letter == 'Z') || letter == 'Y'))
    {
        endTapSession();
        redo();
        return true;
    }
    if (cmd && letter == 'Z')
    {
        endTapSession();
        undo();
        return true;
    }
    if ((cmd && mods.isCtrlDown() && letter == 'F') || key.getKeyCode() == juce::KeyPress::F11Key)
    {
        setFullScreen (! fullScreen);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && fullScreen)
    {
        setFullScreen (false);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::tabKey && ! (mods.isCtrlDown() || mods.isAltDown() || cmd))
        return keepsTab (mods.isShiftDown());
    // From here on only unmodified keys count, so a Shift+A or Cmd+C goes back to the framework.
    // The product's own keys then come before the registers and the gate.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || cmd)
        return false;
    if (handleProductKey (key))
        return true;
    // The row number is the register passed to recallRegister, so the order of the rows matters.
    // Either character in a row selects it.
    static const juce::juce_wchar registers[][2] = { { 'A', 0x424 }, { 'B', 0x418 }, { 'C', 0x421 }, { 'D', 0x412 } };
    for (int r = 0; r < 4; ++r)
        if (code == registers[r][0] || code == registers[r][1])
        {
            endTapSession();
            recallRegister (r);
            return true;
        }
    if (code == 'G' || code == 0x41f)
    {
        toggleGate();
        return true;
    }
    return false;
}

bool Console::keepsTab (bool backwards)
{
    // The face takes no focus of its own parts: a Tab the framework went on with would hand the
    // keys to the window's buttons outside the editor, and every key of the face (the registers,
    // undo, the lever) would be dead until the player clicked the face again. A panel of the
    // editor's own with parts to move between (the about panel's buttons) still moves.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Returning true swallows the Tab. False is given only when the next part in the wanted
    // direction is a different one and also lies inside this Console.
    if (focused != nullptr && focused != this && isParentOf (focused))
        if (const auto traverser = focused->createKeyboardFocusTraverser())
            if (auto* next = backwards ? traverser->getPreviousComponent (focused) : traverser->getNextComponent (focused);
                next != nullptr && next != focused && isParentOf (next))
                return false;
    return true;
}

void Console::selectChannel (int channel)
{
    // Without a channel engine channelCount is 1, so only channel 0 passes, and it does no more
    // than refresh the face.
    if (channel < 0 || channel >= channelCount())
        return;
    endTapSession();
    if (auto* engine = channelEngine())
        engine->selectChannel (channel);
    refreshFace();
}

// Impulse files, folders and zip archives may be dropped on a lineup that plays files; a lineup
// of fixed cabinets takes no drop.
bool Console::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (fixedCabinets())
        return false;
    for (const auto& f : files)
        if (juce::File::isAbsolutePath (f) && acceptsCabinetFile (juce::File (f)))
            return true;
    return false;
}

void Console::fileDragEnter (const juce::StringArray&, int, int)
{
    const auto b = cabLegend.getBounds().toFloat();
    nameTag.showAt ("DROP TO ADD A CABINET", { b.getCentreX(), b.getY() - 22.0f });
}

void Console::fileDragExit (const juce::StringArray&) { nameTag.showAt ({}, {}); }

void Console::filesDropped (const juce::StringArray& files, int, int)
{
    nameTag.showAt ({}, {});
    // The drop tests fixedCabinets for itself as well, so a lineup of fixed cabinets adds nothing
    // even if the drag was accepted earlier.
    if (! fixedCabinets())
        addCabinets (files);
}

// ---------------------------------------------------------------------------------- callbacks

void Console::keyHover (int i, bool entered)
{
    auto& key = *switchKeys[(size_t) i];
    // The filter keys carry short hover names; the others show the name the face state gave them.
    const auto& name = keyNames.names[(size_t) i].isNotEmpty() ? keyNames.names[(size_t) i] : key.name;
    juce::String text;
    if (entered)
    {
        // The text stays empty when the pointer leaves, and also for a disabled key that has no
        // blank slot.
        if (key.isEnabled())
            text = name + "  " + (key.on ? "ON" : "OFF");
        else
            for (const auto& slot : faceSlots)
                if (slot.slot == i && slot.blank)
                    text = name + "  " + places.keyWord;
    }
    const auto b = key.getBounds().toFloat();
    nameTag.showAt (text, { b.getCentreX(), b.getCentreY() - 40.0f });
}

void Console::keyToggled (int i, bool on)
{
    const auto slot = std::find_if (faceSlots.begin(), faceSlots.end(), [i] (const FaceSlotState& s) { return s.slot == i; });
    if (slot == faceSlots.end() || slot->control < 0)
        return;
    // litChoice and offChoice are indices into the selector's choices; a negative one means the
    // key has no such position.
    const int choice = on ? slot->litChoice : slot->offChoice;
    auto& key = *switchKeys[(size_t) i];
    if (choice < 0)
    {
        // A key without an "off" position springs back on.
        keyLit (key, true);
        return;
    }
    if (auto* p = processor.parameters.getParameter ("preamp_sel" + juce::String (slot->control + 1)))
    {
        // The gesture brackets the write so that the host sees one complete change, for instance
        // when it records automation.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 ((float) choice));
        p->endChangeGesture();
    }
}

// Snaps a 0 to 1 knob value to the nearest listed position, where positions are measured in the
// units of sweep. With v 0.5, sweep 10 and positions 0, 4 and 8, d is 5, the nearest is 4 and the
// result is 0.4. On a tie the earlier position wins. With no positions or no positive sweep the
// clamped value is returned as it is.
float Console::steppedValue (float v, float sweep, const std::vector<float>& positions)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    if (! (sweep > 0.0f) || positions.empty())
        return v;
    const float d = v * sweep;
    float best = positions.front();
    for (float p : positions)
        if (std::abs (p - d) < std::abs (best - d))
            best = p;
    return best / sweep;
}

// Two slopes put controller value 64 exactly at the middle: 0 gives 0, 64 gives 0.5, 96 gives
// about 0.754 and 127 gives 1. A single division by 127 would put 64 slightly above the middle.
float Console::controllerPosition (int value)
{
    const float v = value <= 64 ? (float) value * 0.5f / 64.0f : 0.5f + (float) (value - 64) * 0.5f / 63.0f;
    return std::min (1.0f, v);
}

void Console::pollMidi()
{
    // The exchange reads and clears in one step, so a program change is handled once. It runs
    // before the tone controllers because selectChannel rebinds toneIds, and those controllers
    // must reach the new channel's parameters.
    if (const int program = processor.fromAudio.lastProgramChange.exchange (-1); program >= 0)
        selectChannel (program);
    std::array<int, 7> cc {};
    bool any = false;
    // Controllers 20 to 26 land in cc[0] to cc[6]. The |= does not short-circuit, so all seven are
    // emptied even after the first hit.
    for (int i = 0; i < 7; ++i)
        any |= (cc[(size_t) i] = processor.fromAudio.midiControllers[(size_t) (20 + i)].exchange (-1)) >= 0;
    if (! any)
        return;

    Workspace::Group group (processor.workspace);
    auto setNormalised = [this] (const juce::String& id, float v) {
        if (auto* p = processor.parameters.getParameter (id))
            p->setValueNotifyingHost (v);
    };
    // Switch controllers count as on from 64 upwards, so 63 is off and 64 is on.
    if (cc[0] >= 0)
        productSwitch (cc[0] >= 64);
    if (cc[1] >= 0)
        setNormalised ("cab_hpf_on", cc[1] >= 64 ? 1.0f : 0.0f);
    if (cc[2] >= 0)
        setNormalised ("cab_lpf_on", cc[2] >= 64 ? 1.0f : 0.0f);
    if (cc[3] >= 0)
        setNormalised ("preamp_gain", std::min (1.0f, (float) cc[3] / 127.0f));
    // Controllers 24 to 26 drive the first three tone knobs; a slot that bindToneKnobs left
    // without an id is skipped.
    for (int slot = 0; slot < 3; ++slot)
        if (const int v = cc[(size_t) (4 + slot)]; v >= 0 && toneIds[(size_t) slot].isNotEmpty())
            setNormalised (toneIds[(size_t) slot], controllerPosition (v));
}
} // namespace veldra::face
