// The Console's cabinets: the cabinet plate and legend, the drawn-cabinet menu of a lineup with
// fixed cabinets, and for a lineup that plays impulse files the cabinet panel with its actions
// (pick, add by chooser or drop, bypass, save a copy, rename, remove to the Trash). The list of
// choices, the playing entry and the cabinet switch belong to the channels; every change of the
// list ends in cabinetsChanged and through it in refreshFace. Message thread.
#include "appkit/FileWrite.h"
#include "channels/impulses/FileBytes.h"
#include "channels/impulses/IrFileList.h"
#include "panel/editor/CabPanel.h"
#include "panel/editor/CabinetFiles.h"
#include "panel/editor/Console.h"
#include "panel/kit/Desktop.h"
#include "panel/kit/Dialogs.h"
#include "panel/kit/Menus.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/ChannelEngine.h"
#include "processor/SettingsStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace veldra::face
{
// Null while there is no channel engine, so callers test it and fall back to an empty list, index
// -1 or the plain parameter. The callbacks below that run later fetch it anew instead of capturing
// the pointer.
channels::Channels* Console::channelSet() const
{
    auto* engine = channelEngine();
    return engine != nullptr ? &engine->channels : nullptr;
}

bool Console::fixedCabinets() const { return processor.engine != nullptr && processor.engine->fixedCabinets(); }

juce::Array<juce::File> Console::userCabinets() const
{
    auto* set = channelSet();
    return set != nullptr ? set->irFiles : juce::Array<juce::File>();
}

// The list holds the factory entries first and the player's own files after them, so this index is
// the border between the two. It is clamped to the list's size: a factoryCount of 10 with 8 files
// gives 8, and a loop starting there finds nothing.
int Console::firstUserCabinet() const
{
    auto* set = channelSet();
    return set != nullptr ? juce::jlimit (0, set->irFiles.size(), set->factoryCount) : 0;
}

// Index into the same list as userCabinets(), or negative when no entry of it is playing. Callers
// check the sign before they index.
int Console::playingCabinet() const
{
    auto* set = channelSet();
    return set != nullptr ? set->userIrIndex() : -1;
}

// With a channel set the switch goes through it. Without one the parameter is written directly,
// and only when the value differs, so asking for the current state causes no write.
void Console::setCabinetOn (bool on)
{
    if (auto* set = channelSet())
        set->setCabOn (on);
    else if (switchOn ("cab_on") != on)
        writeParameter ("cab_on", on ? 1.0f : 0.0f);
}

void Console::rescanCabinets()
{
    if (auto* set = channelSet())
        set->rescanUserIrs();
}

// An index outside the list, or the entry already playing, loads nothing but still turns the
// cabinet on. Picking the current entry therefore works as a way to end a bypass.
void Console::loadCabinet (int index)
{
    const auto files = userCabinets();
    if (index >= 0 && index < files.size() && index != playingCabinet())
        processor.loadUserCabIr (files[index]);
    setCabinetOn (true);
    refreshFace();
}

// ---------------------------------------------------------------------------- plate and legend

void Console::cabinetsChanged()
{
    auto& plate = *plates[2];
    auto* set = channelSet();
    const bool fixed = fixedCabinets();
    const int n = fixed ? (set != nullptr ? (int) set->lineup->cabinetSlots.size() : 0) : userCabinets().size();
    // The plate always gets at least two steps, because positions are index / (steps - 1) and a
    // list of one or none would divide by zero.
    const int steps = std::max (2, n);
    if (steps != plate.steps)
    {
        // The position is turned back into an index before the step count changes, so the plate
        // stays on the same entry number and not at the same angle. With 5 steps at 0.5 the index
        // is 2; with 3 steps left, index 2 becomes 2 / 2 = 1.0.
        const int old = plate.steps >= 2 ? (int) std::lround ((float) (plate.steps - 1) * plate.value) : 0;
        plate.steps = steps;
        plate.value = (float) juce::jlimit (0, steps - 1, old) / (float) (steps - 1);
        plate.repaint();
    }
    // A single user file leaves nothing to step through, so the plate is dimmed and has no step
    // handler. Fixed cabinets keep it usable whatever their number.
    const bool usable = fixed || n >= 2;
    if (fixed)
        plate.onStep = [this] (int i) {
            if (auto* s = channelSet())
                s->selectCabinetSlot (i);
            setCabinetOn (true);
            refreshCabLegend();
        };
    else if (usable)
        plate.onStep = [this] (int i) {
            // The list is read at the moment of the step, not captured with the handler, so the
            // index is checked against the files as they are then.
            const auto files = userCabinets();
            if (i >= 0 && i < files.size() && i != playingCabinet())
                processor.loadUserCabIr (files[i]);
            setCabinetOn (true);
            refreshCabLegend();
        };
    else
        plate.onStep = nullptr;
    plate.setEnabled (usable);
    plate.setAlpha (usable ? 1.0f : 0.35f);
    refreshFace();
}

// The opposite direction to onStep: moves the plate to what the channels say is selected. It sets
// the value directly and calls no step handler, so following a change does not load a cabinet
// again.
void Console::followCabinetPlate()
{
    if (plates[2] == nullptr || plates[2]->steps < 2)
        return;
    auto& plate = *plates[2];
    int index = -1;
    if (fixedCabinets())
    {
        if (auto* set = channelSet())
            index = juce::jlimit (0, plate.steps - 1, set->cabinetSlot());
    }
    else if (const int u = playingCabinet(); u >= 0)
        index = std::min (u, plate.steps - 1);
    // No channel set or no playing user file: the plate stays where it is.
    if (index < 0)
        return;
    // Index 3 of 5 steps gives 3 / 4 = 0.75. The comparison below has a small tolerance, so a
    // plate already in place is not repainted.
    const float value = std::min (1.0f, (float) index / (float) (plate.steps - 1));
    if (std::abs (value - plate.value) >= 1e-6f)
    {
        plate.value = value;
        plate.repaint();
    }
}

void Console::refreshCabLegend()
{
    const bool on = switchOn ("cab_on");
    juce::String value;
    if (fixedCabinets())
    {
        auto* set = channelSet();
        value = ! on ? juce::String ("OFF") : set != nullptr ? set->slotTitle (set->cabinetSlot()) : juce::String();
    }
    else
    {
        const auto* plate = plates[2].get();
        // For user files the title comes from the plate's position and not from playingCabinet(),
        // so the plate has to be moved before this is called. With 5 steps and a value of 0.75,
        // lround (4 * 0.75) reads file 3.
        const int i = plate == nullptr ? -1 : plate->steps >= 2 ? (int) std::lround ((float) (plate->steps - 1) * plate->value) : 0;
        const auto files = userCabinets();
        value = ! on ? juce::String ("OFF") : i >= 0 && i < files.size() ? channels::irTitle (files[i]) : juce::String();
    }
    if (cabLegend.label != "CAB" || cabLegend.value != value)
    {
        cabLegend.label = "CAB";
        cabLegend.value = value;
        cabLegend.repaint();
    }
}

// --------------------------------------------------------------------------- menus and panel

void Console::showCabinets()
{
    if (fixedCabinets())
        showDrawnCabs();
    else
        showCabs();
}

void Console::showDrawnCabs()
{
    // A running tap session is closed first, so that what is chosen here does not fall into its
    // open edit.
    endTapSession();
    auto* set = channelSet();
    if (set == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader ("CABINET");
    const bool on = set->cabOn();
    const int playing = set->cabinetSlot();
    // Each choice captures only its number and asks for the channel set again when picked, since
    // the menu is answered after this method has returned. No slot is ticked while the cabinet is
    // off.
    for (int n = 0; n < (int) set->lineup->cabinetSlots.size(); ++n)
        addChoice (menu, set->slotTitle (n), on && n == playing, [n] (Console& c) {
            if (auto* s = c.channelSet())
                s->selectCabinetSlot (n);
            c.setCabinetOn (true);
            c.refreshFace();
        });
    menu.addSeparator();
    // This entry is a toggle, ticked while the cabinet is off; picking it then turns the cabinet
    // on again with the same selection.
    addChoice (menu, "CABINET OFF", ! on, [] (Console& c) {
        c.setCabinetOn (! c.switchOn ("cab_on"));
        c.refreshCabLegend();
    });
    showAtMouse (std::move (menu));
}

void Console::showCabs()
{
    endTapSession();
    auto* set = channelSet();
    if (set == nullptr)
        return;
    auto panel = std::make_unique<CabPanel> (*set, juce::Point<int> { getWidth() - 72, getHeight() - 72 });
    panel->onPick = [this] (int i) { loadCabinet (i); };
    panel->onAdd = [this] { chooseCabsToAdd(); };
    panel->onBypass = [this] { setCabinetOn (! switchOn ("cab_on")); };
    panel->onSave = [this] { saveCab(); };
    // Which cabinet is meant is decided at the click, not when the panel opens. With nothing or a
    // factory cabinet playing, ownCabinet returns an empty file and rename and remove do nothing.
    panel->onRename = [this] { renameCab (playingCabinet()); };
    panel->onRemove = [this] { removeCab (playingCabinet()); };
    panel->onOk = [this] {
        if (auto* shown = dynamic_cast<Sheet*> (sheet.get()); shown != nullptr && shown->onDismiss)
            shown->onDismiss();
    };
    // The plain pointer is taken before the panel is moved into showSheet, which leaves the
    // unique_ptr empty. The panel is filled before it is shown, and the selected entry is brought
    // up only once it is in the sheet.
    auto* shown = panel.get();
    shown->refresh();
    showSheet (std::move (panel));
    shown->showSelected();
    shown->startTimerHz (4);
}

// ------------------------------------------------------------------------------ file actions

void Console::chooseCabsToAdd()
{
    Dialogs::Chooser chooser { "Add cabinets", chooserFolder (*processor.product, "cab_folder"), "*.wav;*.aif;*.aiff;*.zip", false, false };
    // The chooser answers later, when the Console may be gone; the SafePointer then reads as null.
    // An empty list means nothing was chosen.
    juce::Component::SafePointer<Console> self (this);
    Dialogs::current().chooseSeveral (chooser, [self] (juce::Array<juce::File> files) {
        if (files.isEmpty() || self == nullptr)
            return;
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        self->addCabinets (paths);
    });
}

void Console::addCabinets (const juce::StringArray& paths)
{
    // Created at the first import and kept as a member, so it outlives this call and can report
    // back later.
    if (cabinetImport == nullptr)
        cabinetImport = std::make_unique<CabinetImport>();
    juce::Component::SafePointer<Console> self (this);
    // The present list is copied into the callback before the import starts. cabinetsAdded needs
    // this snapshot to tell new files from old ones.
    cabinetImport->start (paths, CabIrLibrary::userIrFolder (processor.product->id),
                          [self, before = userCabinets()] (const CabinetAddition& result) {
                              if (self != nullptr)
                                  self->cabinetsAdded (before, result);
                          });
}

void Console::cabinetsAdded (const juce::Array<juce::File>& before, const CabinetAddition& result)
{
    rescanCabinets();
    const auto after = userCabinets();
    int fresh = -1;
    // Finds the first own file whose path was not in the snapshot. With one factory entry, before
    // = [F, B] and after = [F, A, B], the search starts at 1 and stops at A. When several were
    // added, the first in list order is the one that plays.
    for (int i = firstUserCabinet(); i < after.size() && fresh < 0; ++i)
        if (! before.contains (after[i]))
            fresh = i;
    // The plate takes the new number of steps before the new file is loaded, so its range already
    // covers that index.
    cabinetsChanged();
    if (fresh >= 0)
    {
        if (fresh != playingCabinet())
            processor.loadUserCabIr (after[fresh]);
        setCabinetOn (true);
        refreshFace();
    }
    // Shown even when some files were added: an import can succeed in part, and the text covers
    // what was left out.
    if (const auto text = notAddedText (result); text.isNotEmpty())
        Dialogs::current().message ("Not added", text, {});
}

// Works for factory and own cabinets alike, as only the range of the index is checked.
void Console::saveCab()
{
    const int i = playingCabinet();
    const auto files = userCabinets();
    if (i < 0 || i >= files.size())
        return;
    const auto source = files[i];
    const auto* product = processor.product;
    const auto name = juce::String (product->id) + "-IR-" + channels::trimIrName (source) + source.getFileExtension();
    Dialogs::Chooser chooser { "Save the cabinet", chooserFolder (*product, "cab_folder").getChildFile (name), "*" + source.getFileExtension(), false, true };
    // The callback holds the source file and the product but not the Console, so a save still
    // completes if the editor closes while the dialog is open. The product must outlive the
    // dialog.
    Dialogs::current().choose (chooser, [source, product] (juce::File file) {
        if (file == juce::File())
            return;
        rememberFolder (*product, "cab_folder", file);
        juce::MemoryBlock bytes;
        // Written on the message thread: a FIFO nobody reads is refused at once, not waited for.
        if (const auto why = file_bytes::read (source, cabinetFileLimit, bytes); why.isNotEmpty())
            Dialogs::current().message ("Not saved", source.getFullPathName() + " " + why, {});
        else if (const auto failed = kestrune::appkit::writeFile (file, bytes, kestrune::appkit::ReaderWait::none); failed.isNotEmpty())
            Dialogs::current().message ("Not saved", file.getFullPathName() + " cannot be written (" + failed + ")", {});
    });
}

// The guard for rename and remove: yields an empty file for a factory entry, for -1 and past the
// end. With 3 factory entries in a list of 5, only indices 3 and 4 return a file.
juce::File Console::ownCabinet (int index) const
{
    const auto files = userCabinets();
    return index >= firstUserCabinet() && index < files.size() ? files[index] : juce::File();
}

void Console::renameCab (int index)
{
    const auto old = ownCabinet (index);
    if (old == juce::File())
        return;
    juce::Component::SafePointer<Console> self (this);
    // The file itself is captured, not its index, because the list may change while the prompt is
    // open.
    Dialogs::current().prompt ("Rename the cabinet", {}, old.getFileNameWithoutExtension(), [self, old] (juce::String typed, bool ok) {
        const auto t = typed.trim();
        if (! ok || t.isEmpty() || self == nullptr)
            return;
        auto& processor = self->processor;
        const auto folder = CabIrLibrary::userIrFolder (processor.product->id);
        // Groups the title changes in the state into one history step. From here to
        // endHistoryGroup there must be no early return, which is why failures are collected in
        // done and why.
        processor.workspace.beginHistoryGroup();
        const auto title = old.getFileNameWithoutExtension();
        // The title without anything from the first dot on: typing "Bright.v2" gives "Bright", and
        // a .wav file becomes "Bright.wav".
        const auto base = juce::File::createLegalFileName (t).upToFirstOccurrenceOf (".", false, false);
        // Checked again at the answer: the file may have vanished meanwhile, and nothing outside
        // the user folder, nor that folder itself, may be renamed.
        bool done = base.isNotEmpty() && old.exists() && ! old.getFullPathName().equalsIgnoreCase (folder.getFullPathName())
                    && old.isAChildOf (folder);
        juce::File target;
        juce::String why = "It is not one of your own cabinets.";
        if (done)
        {
            auto name = juce::File::createLegalFileName (t);
            if (old.existsAsFile())
                name = name.upToFirstOccurrenceOf (".", false, false) + old.getFileExtension();
            target = old.getSiblingFile (name);
            // Renamed in place within its folder, never copied; another file of that name is kept.
            if (name.isEmpty())
                why = "That gives no file name.";
            else if (target != old && target.exists())
                why = "There is a cabinet of that name already.";
            else if (target != old && ::rename (old.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                why = "It cannot be renamed (" + juce::String (std::strerror (errno)) + ").";
            else
                why = {};
            done = why.isEmpty();
        }
        if (done)
        {
            // Walks the whole state tree, since channels other than the current one may name this
            // cabinet too. A title that stayed behind would point to a file that no longer exists.
            std::function<void (juce::ValueTree)> retitle = [&] (juce::ValueTree node) {
                if (node.hasType ("channel") && node.getProperty ("cabinet").toString() == title)
                    node.setProperty ("cabinet", base, nullptr);
                for (auto child : node)
                    retitle (child);
            };
            retitle (processor.parameters.state);
            // The playing name is moved over before the rescan, so the channels look through the
            // folder with the new name already set.
            if (auto* set = self->channelSet(); set != nullptr && set->userIrName() == title)
                set->setUserIrName (target);
            self->rescanCabinets();
        }
        processor.workspace.endHistoryGroup();
        if (done)
            self->cabinetsChanged();
        else
            Dialogs::current().message ("Not renamed", t + "\n\n" + why, {});
    });
}

void Console::removeCab (int index)
{
    const auto file = ownCabinet (index);
    if (file == juce::File())
        return;
    juce::Component::SafePointer<Console> self (this);
    Dialogs::current().question ("Remove the cabinet?", channels::irTitle (file) + "\n\nIts file goes to the Trash.", "Remove",
                                 "Cancel", [self, file] (bool remove) {
                                     if (! remove || self == nullptr)
                                         return;
                                     self->trashCabinet (file);
                                 });
}

void Console::trashCabinet (const juce::File& file)
{
    const auto folder = CabIrLibrary::userIrFolder (processor.product->id);
    // Looked up again by path, because the list may have changed while the question was open. A
    // file no longer listed gives -1, which is below the first own index and stops here.
    const int at = userCabinets().indexOf (file);
    if (at < firstUserCabinet() || ! file.exists() || file == folder || ! file.isAChildOf (folder))
        return;
    // Whether the removed file plays is settled before it goes: afterwards the channels may match
    // the state to a neighbour holding the same bytes, and the removed file would keep playing.
    const bool wasPlaying = at == playingCabinet();
    // If the Trash refuses the file, list and sound stay as they were.
    if (! Trash::current().moveToTrash (file))
        return;
    rescanCabinets();
    cabinetsChanged();
    const auto rest = userCabinets();
    if (! rest.isEmpty())
    {
        // The entry that moved up into the gap takes over, or the new last one. Removing index 2
        // of 5 picks the former index 3; removing index 4 leaves 4 entries and picks index 3.
        const int j = std::min (at, rest.size() - 1);
        // A removed file that was playing forces a load even if the channels already report index
        // j as playing.
        if (wasPlaying || j != playingCabinet())
            processor.loadUserCabIr (rest[j]);
    }
    refreshFace();
}
} // namespace veldra::face
