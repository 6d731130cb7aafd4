// The preset menu of the status strip's preset cell: the product's presets with the current one
// ticked, and Save, Save as…, Rename…, Delete and Init. The current preset and its file are read
// when the menu opens; every answer holds a weak reference to the Console. Message thread.
#include "panel/editor/Console.h"
#include "panel/kit/Dialogs.h"
#include "panel/kit/Menus.h"
#include "panel/kit/Palette.h"
#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"

namespace veldra::face
{
namespace
{
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

enum PresetItem
{
    saveItem = 1,
    saveAsItem,
    renameItem,
    deleteItem,
    initItem,
    firstPresetItem = 100
};

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.colour = palette::accentLight;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    menu.addItem (std::move (item));
}
} // namespace

void Console::makePresets()
{
    if (auto* engine = dynamic_cast<channels::Engine*> (processor.engine.get()))
    {
        presets = std::make_unique<channels::Presets> (processor, engine->channels);
        stateWatch.watch (processor.parameters.state);
    }
}

juce::PopupMenu Console::presetMenu (const juce::StringArray& names, const juce::String& current, bool exists) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (current.isEmpty() ? juce::String ("No preset")
                                             : current + (presets->isChanged() ? "  (changed)" : ""));
    // The list holds file names; the current preset's typed name may have lost characters no file
    // name takes ("a/b" is saved as "ab"), so its own file's entry is the one ticked.
    const auto currentFile = exists ? presets->fileFor (current) : juce::File();
    for (int i = 0; i < names.size(); ++i)
        addItem (menu, firstPresetItem + i, names[i], true,
                 names[i] == current || (exists && presets->fileFor (names[i]) == currentFile));
    menu.addSeparator();
    addItem (menu, saveItem, "Save");
    addItem (menu, saveAsItem, "Save as" + ellipsis);
    addItem (menu, renameItem, "Rename" + ellipsis, exists);
    addItem (menu, deleteItem, "Delete", exists);
    menu.addSeparator();
    addItem (menu, initItem, "Init");
    return menu;
}

void Console::showPresetMenu()
{
    endTapSession();
    if (presets == nullptr)
        return;
    const auto names = presets->names();
    const auto current = presets->currentName();
    const bool exists = presets->exists (current);
    juce::Component::SafePointer<Console> self (this);
    Menus::current().show (presetMenu (names, current, exists), &presetCell, [self, names, current, exists] (int r) {
        if (self != nullptr && r > 0)
            self->presetChosen (r, names, current, exists);
    });
}

void Console::presetChosen (int r, const juce::StringArray& names, const juce::String& current, bool exists)
{
    endTapSession();
    if (r == saveItem && exists)
        writePreset (current);
    else if (r == saveItem || r == saveAsItem)
        askPresetName ("Save preset", current, [current] (Console& c, const juce::String& name) { c.savePresetAs (name, current); });
    else if (r == renameItem)
        askPresetName ("Rename preset", current, [current] (Console& c, const juce::String& name) {
            // Keeping the name it has, or giving none, is no rename and needs no word.
            if (name.isEmpty() || name == current)
                return;
            if (const auto renamed = c.presets->rename (name); ! renamed)
                Dialogs::current().message ("Not renamed", c.presets->fileFor (name).getFullPathName() + " " + renamed.failure, {});
        });
    else if (r == deleteItem)
        deletePreset (current);
    else if (r == initItem)
        presets->init();
    else if (r >= firstPresetItem && r - firstPresetItem < names.size())
    {
        const auto name = names[r - firstPresetItem];
        if (! presets->load (name))
            Dialogs::current().message ("Not loaded", name + "\n\nThis preset is another amp's, or no preset at all.", {});
    }
    timerCallback();
}

void Console::askPresetName (const juce::String& title, const juce::String& initial,
                             std::function<void (Console&, const juce::String&)> then)
{
    juce::Component::SafePointer<Console> self (this);
    Dialogs::current().prompt (title, {}, initial, [self, then = std::move (then)] (juce::String typed, bool ok) {
        if (self == nullptr || ! ok)
            return;
        then (*self, typed.trim());
        self->timerCallback();
    });
}

void Console::savePresetAs (const juce::String& name, const juce::String& current)
{
    // Another preset's file is replaced only once the player says so (a rename refuses it).
    if (name == current || ! presets->exists (name))
    {
        writePreset (name);
        return;
    }
    juce::Component::SafePointer<Console> self (this);
    Dialogs::current().question ("Replace preset", "Replace \"" + name + "\"? Its file is overwritten with this sound.", "Replace", "Cancel",
                                 [self, name] (bool yes) {
                                     if (self == nullptr || ! yes)
                                         return;
                                     self->writePreset (name, true);
                                     self->timerCallback();
                                 });
}

void Console::writePreset (const juce::String& name, bool replace)
{
    // An empty name is refused without a word; any other refusal or failed write says where.
    if (name.isEmpty())
        return;
    if (const auto saved = presets->save (name, replace); ! saved)
        Dialogs::current().message ("Not saved", presets->fileFor (name).getFullPathName() + " " + saved.failure, {});
}

void Console::deletePreset (const juce::String& current)
{
    juce::Component::SafePointer<Console> self (this);
    Dialogs::current().question ("Delete preset", "Delete \"" + current + "\"? Its file is removed for good.", "Delete", "Cancel",
                                 [self] (bool yes) {
                                     if (self == nullptr || ! yes)
                                         return;
                                     auto& presets = *self->presets;
                                     const auto name = presets.currentName();
                                     if (presets.exists (name) && presets.fileFor (name).deleteFile())
                                         presets.setCurrentName ({});
                                     self->timerCallback();
                                 });
}

void Console::refreshPresetCell()
{
    if (stateWatch.raised)
    {
        stateWatch.raised = false;   // before the check, which flushes the parameters into the tree
        const bool changed = presets != nullptr && presets->isChanged();
        if (changed != presetCell.dot)
        {
            presetCell.dot = changed;
            presetCell.repaint();
        }
    }
    if (! places.presetName)
        return;
    const auto name = presets != nullptr ? presets->currentName() : juce::String();
    const auto value = name.isEmpty() ? juce::String ("No preset") : name;
    if (presetCell.label != "PRESET" || presetCell.value != value)
    {
        presetCell.label = "PRESET";
        presetCell.value = value;
        presetCell.repaint();
    }
}
} // namespace veldra::face
