// The Console's face state over the channel engine (the playing channel, its tone knobs and
// switch keys) and the register keys (undo, redo, recall, copy).

#include "panel/editor/Console.h"

#include "panel/kit/Menus.h"

#include <cmath>

namespace veldra::face
{
// Keeps the tone knobs and switch keys in step with the playing channel and passes the register
// keys on to the processor's workspace. refreshFace is the way in: it binds the tone knobs first
// and then works out the key states, both from playingChannel. When the engine is not a
// channels::Engine, channelEngine gives null; the face then takes the engine's channelIndex,
// counts one channel and leaves the tone knobs unbound.
channels::Engine* Console::channelEngine() const { return dynamic_cast<channels::Engine*> (processor.engine.get()); }

int Console::playingChannel() const
{
    if (auto* engine = channelEngine())
        return engine->channels.currentChannel();
    return processor.engine != nullptr ? processor.engine->channelIndex() : 0;
}

int Console::channelCount() const
{
    auto* engine = channelEngine();
    return engine != nullptr ? engine->channels.channelCount() : 1;
}

// An index past the channel's tone names gives an empty id, so with three names bindToneKnobs
// leaves knobs 3 to 5 unbound.
juce::String Console::toneParamId (const channels::Channels& set, int channel, int index)
{
    if (index < 0 || index >= set.toneNames (channel).size())
        return {};
    return set.knobParamId (channel, index);
}

void Console::refreshFace()
{
    channelChanged (playingChannel());
    bindToneKnobs();
    applyFaceState();
    followCabinetPlate();
    refreshCabLegend();
}

void Console::bindToneKnobs()
{
    // Knob i takes the playing channel's tone control i; an unchanged id keeps its binding.
    auto* engine = channelEngine();
    const int channel = playingChannel();
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = *toneKnobs[(size_t) i];
        const auto id = engine != nullptr ? toneParamId (engine->channels, channel, i) : juce::String();
        if (id.isNotEmpty() && processor.parameters.getParameter (id) != nullptr)
        {
            if (id != toneIds[(size_t) i])
            {
                // The old binding goes first; a plain assignment would run attach while the old
                // one still held the knob.
                toneBindings[(size_t) i].reset();
                toneBindings[(size_t) i] = attach (knob, id);
                toneIds[(size_t) i] = id;
            }
            continue;
        }
        // With no parameter to bind, the callbacks are cleared and the id emptied, which makes
        // pollMidi skip the slot and lets a later channel bind it afresh.
        knob.onChange = nullptr;
        knob.onDragStart = knob.onDragEnd = nullptr;
        toneBindings[(size_t) i].reset();
        toneIds[(size_t) i] = {};
    }
}

void Console::applyFaceState()
{
    const int channel = playingChannel();
    faceSlots = computeFaceState (places.knobNames, channel, {}, keyNames);
    for (const auto& slot : faceSlots)
    {
        auto& key = *switchKeys[(size_t) slot.slot];
        if (slot.blank)
        {
            keyLit (key, false);
            key.setEnabled (false);
            key.name = slot.label;
            continue;
        }
        // A slot that is neither blank nor tied to a control leaves its key as it was.
        if (slot.control >= 0)
        {
            key.setEnabled (true);
            auto* choice = processor.parameters.getParameter ("preamp_sel" + juce::String (slot.control + 1));
            // Controls count from 0 but parameter ids from 1, so control 0 reads preamp_sel1. A
            // missing parameter counts as choice 0.
            const int index = choice != nullptr ? (int) std::lround (choice->convertFrom0to1 (choice->getValue())) : 0;
            keyLit (key, index == slot.litChoice);
            key.name = slot.prefix.isNotEmpty() ? slot.prefix + " " + slot.label : slot.label;
        }
    }
    for (int i = 0; i < 6; ++i)
    {
        toneKnobs[(size_t) i]->setVisible (false);
        toneSpots[(size_t) i]->setVisible (false);
    }
    faceRefreshed();
}

// ---------------------------------------------------------------------------------- registers

void Console::undo()
{
    processor.workspace.undoHistory();
}

void Console::redo()
{
    processor.workspace.redoHistory();
}

void Console::recallRegister (int r)
{
    processor.workspace.selectSlot (r);
}

void Console::copyRegister (int from, int to)
{
    auto& ws = processor.workspace;
    if (ws.busy || from < 0 || from >= ws.slotCount || from == to || to < 0 || to >= ws.slotCount)
        return;
    // The active register is captured as it sounds now; the others are read from their stored
    // slots.
    const auto content = from == ws.active ? ws.capture() : ws.slots[(size_t) from];
    if (content.isValid())
        ws.loadSlot (to, content, {});
}

void Console::showRegisterMenu (int r)
{
    juce::PopupMenu menu;
    auto letter = [] (int k) { return juce::String::charToString ((juce::juce_wchar) ('A' + k)); };
    // Ids start at 1 because a dismissed menu answers 0. For register 1 the items are A with id 1,
    // C with id 3 and so on, and id - 1 is the target.
    for (int i = 0; i < processor.workspace.slotCount; ++i)
        if (i != r)
            menu.addColouredItem (i + 1, "Copy " + letter (r) + " to " + letter (i), juce::Colour (0xffb9a6ffu));
    juce::Component::SafePointer<Console> self (this);
    Menus::current().show (std::move (menu), registerKeys[(size_t) r].get(), [self, r] (int id) {
        if (self != nullptr && id > 0)
            self->copyRegister (r, id - 1);
    });
}
} // namespace veldra::face
