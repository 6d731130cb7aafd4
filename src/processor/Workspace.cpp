/*
 * Compares the current tree with a committed baseline and, where they differ, pushes the baseline
 * as the state to go back to. perSlot picks what is compared: 1 gives each slot its own history of
 * the captured live state, 0 keeps one history of the whole writeTree result, and other values
 * keep one history of the live state. Polling, edits, groups, slot changes and undo share that
 * baseline, so an operation that has accounted for a change must move it along. capture and apply
 * are called without a check, so the owner must set them first.
 */
#include "processor/Workspace.h"

#include <algorithm>

namespace veldra
{
namespace
{
bool equivalent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (! a.isValid() || ! b.isValid())
        return a.isValid() == b.isValid();
    return a.isEquivalentTo (b);
}
} // namespace

// Sets `busy` for the scope; `entered` is false when another operation was already running.
struct Workspace::BusyScope
{
    // A refused scope leaves busy alone when it ends, so a nested call cannot lift the outer
    // operation's guard.
    explicit BusyScope (Workspace& w) : ws (w), entered (! w.busy) { if (entered) ws.busy = true; }
    ~BusyScope() { if (entered) ws.busy = false; }
    Workspace& ws;
    const bool entered;
};

Workspace::Workspace (int slots_, int limit, int settle, int perSlot_)
    : perSlot (perSlot_), slotCount (std::max (1, slots_)), historyLimit (std::max (1, limit)), settleTicks (std::max (1, settle))
{
    slots.resize (static_cast<size_t> (slotCount));
    clearHistories();
}

void Workspace::clearHistories()
{
    // The baselines go too, so the next poll adopts the state it finds without making a step.
    histories.assign (perSlot == 1 ? static_cast<size_t> (slotCount) : 1u, SlotHistory {});
}

Workspace::SlotHistory& Workspace::currentHistory()
{
    const size_t index = perSlot == 1 ? static_cast<size_t> (std::clamp (active, 0, slotCount - 1)) : 0u;
    return histories[index];
}

juce::ValueTree Workspace::currentTree()
{
    if (perSlot != 0)
        return capture();
    return writeTree ? writeTree() : juce::ValueTree();
}

void Workspace::changed()
{
    ++revision;
    if (onChange)
        onChange();
}

void Workspace::trimTo (std::vector<Entry>& list)
{
    if (list.size() > static_cast<size_t> (historyLimit))
        list.erase (list.begin(), list.end() - historyLimit);
}

void Workspace::holdGesture (bool starting) noexcept
{
    heldGestures = starting ? heldGestures + 1 : std::max (0, heldGestures - 1);
}

void Workspace::pollHistory()
{
    BusyScope scope (*this);
    if (! scope.entered)
        return;

    auto& h = currentHistory();
    auto t = currentTree();
    if (! h.baseline.isValid())
    {
        h.lastSeen = h.baseline = t;
        h.settleCount = 0;
        return;
    }
    if (groupDepth > 0)
    {
        // Changes inside a group are absorbed into the baseline.
        if (pendingEdits == 0)
        {
            h.lastSeen = h.baseline = t;
            h.settleCount = 0;
        }
        return;
    }
    if (pendingEdits > 0)
    {
        // An open edit keeps its baseline, the tree from before the gesture, for
        // commitLabelledStep to push.
        h.lastSeen = t;
        return;
    }
    if (heldGestures > 0)
    {
        h.lastSeen = t;
        h.settleCount = 0;
        return;
    }
    if (! equivalent (t, h.lastSeen))
    {
        h.lastSeen = t;
        h.settleCount = 0;
        return;
    }
    if (equivalent (t, h.baseline))
        return;
    // With settleTicks at 12, a change first seen on tick 1 resets the count, ticks 2 to 13 find
    // it unchanged, and tick 13 pushes the step.
    if (++h.settleCount >= settleTicks)
    {
        pushHistoryEntry (h, { h.baseline, {}, EntryKind::automatic });
        h.baseline = t;
        h.settleCount = 0;
        changed();
    }
}

void Workspace::pushHistoryEntry (SlotHistory& h, Entry e)
{
    h.undo.push_back (std::move (e));
    trimTo (h.undo);
    h.redo.clear();
}

void Workspace::recordHistoryStep()
{
    if (groupDepth > 0)
        return;
    auto& h = currentHistory();
    if (! h.baseline.isValid())
        return;
    auto t = currentTree();
    if (! equivalent (t, h.baseline))
    {
        pushHistoryEntry (h, { h.baseline, {}, EntryKind::automatic });
        h.baseline = h.lastSeen = t;
        h.settleCount = 0;
        changed();
    }
}

void Workspace::commitLabelledStep()
{
    if (groupDepth == 0)
    {
        auto& h = currentHistory();
        if (h.baseline.isValid())
        {
            auto t = currentTree();
            if (! equivalent (t, h.baseline))
            {
                pushHistoryEntry (h, { h.baseline, pendingLabel, EntryKind::labelledEdit });
                h.baseline = h.lastSeen = t;
                h.settleCount = 0;
                changed();
            }
        }
    }
    pendingLabel.clear();
}

void Workspace::resetHistoryBaseline()
{
    auto& h = currentHistory();
    h.baseline = h.lastSeen = currentTree();
    h.settleCount = 0;
}

void Workspace::beginHistoryGroup()
{
    BusyScope scope (*this);
    if (! scope.entered)
        return;
    if (groupDepth == 0)
    {
        // A change made before the group becomes its own step now, or the group would absorb it.
        // With an edit open, the edit's baseline already holds the earlier state.
        if (pendingEdits == 0)
            recordHistoryStep();
        groupBase = currentTree();
        groupWorkspaceBase = writeTree ? writeTree() : juce::ValueTree();
    }
    ++groupDepth;
}

void Workspace::endHistoryGroup()
{
    BusyScope scope (*this);
    if (! scope.entered || groupDepth == 0)
        return;
    if (--groupDepth > 0)
        return;

    const bool stateChanged = groupBase.isValid() && ! equivalent (currentTree(), groupBase);
    const bool workspaceChanged = groupWorkspaceBase.isValid() && writeTree && ! equivalent (writeTree(), groupWorkspaceBase);
    if (stateChanged)
        currentHistory().redo.clear();
    if (workspaceChanged)
        changed();
    // Moving the baseline to the present state is what leaves the group without a step. An open
    // edit keeps its older baseline, so its step also covers what the group changed.
    if (pendingEdits == 0)
        resetHistoryBaseline();
}

void Workspace::beginEdit (const juce::String& label)
{
    if (busy)
        return;
    // Only the outermost edit sets the baseline and label; nested ones just count, and endEdit
    // commits when the count falls from 1 to 0.
    if (pendingEdits++ == 0)
    {
        recordHistoryStep();
        resetHistoryBaseline();
        pendingLabel = label;
    }
}

void Workspace::endEdit()
{
    if (busy || pendingEdits <= 0)
        return;
    if (pendingEdits-- <= 1)
        commitLabelledStep();
}

void Workspace::commitPendingEdit()
{
    // Zeroing the count closes nested edits at once; endEdit calls still to come find nothing open
    // and return.
    pendingEdits = 0;
    commitLabelledStep();
}

// The caller must pass a slot in range other than the active one. The live state is stored before
// active moves, and the new slot is emptied before its tree is applied, which keeps the active
// slot's entry empty. A slot that held nothing takes over the sound as it stands.
void Workspace::switchSlot (int n)
{
    slots[static_cast<size_t> (active)] = capture();
    active = n;
    auto& slot = slots[static_cast<size_t> (n)];
    if (slot.isValid())
    {
        auto snapshot = slot;
        slot = {};
        apply (snapshot);
    }
}

void Workspace::selectSlot (int n)
{
    BusyScope scope (*this);
    if (! scope.entered || n < 0 || n >= slotCount || n == active)
        return;

    commitPendingEdit();
    if (perSlot == 1)
    {
        // Outstanding changes go to the old slot's history while active still points at it. After
        // the switch the baseline is reset in the new slot's history, so the switch itself is no
        // undo step.
        recordHistoryStep();
        switchSlot (n);
        resetHistoryBaseline();
        ++revision;
        if (onEvent) onEvent (reasonSlotSwitch);
        if (onChange) onChange();
        return;
    }

    recordChange ([&] { switchSlot (n); }, {}, EntryKind::slotSwitch, reasonSlotSwitch);
}

// Records the pending difference, runs the change and, when it changed the current tree, makes
// the new tree the baseline and (outside a group) pushes the tree from before as one step of
// the given kind, with its event.
void Workspace::recordChange (const std::function<void()>& change, const juce::String& label, EntryKind kind, int reason)
{
    recordHistoryStep();
    auto before = currentTree();
    change();
    auto after = currentTree();
    if (equivalent (after, before))
        return;
    auto& h = currentHistory();
    h.baseline = h.lastSeen = after;
    h.settleCount = 0;
    if (groupDepth <= 0)
    {
        pushHistoryEntry (h, { before, label, kind });
        ++revision;
        if (onEvent) onEvent (reason);
        if (onChange) onChange();
    }
}

void Workspace::loadSlot (int n, const juce::ValueTree& tree, const juce::String& label)
{
    if (n < 0 || n >= slotCount || ! tree.isValid())
        return;

    auto notify = [this]
    {
        ++revision;
        if (onEvent) onEvent (reasonSlotLoad);
        if (onChange) onChange();
    };

    if (n == active)
    {
        recordChange ([&] { apply (tree); }, label, EntryKind::slotLoad, reasonSlotLoad);
        return;
    }

    auto& slot = slots[static_cast<size_t> (n)];
    if (perSlot == 1)
    {
        recordHistoryStep();
        if (slot.isValid() && equivalent (slot, tree))
            return;
        auto& own = histories[static_cast<size_t> (n)];
        if (groupDepth <= 0)
        {
            // The replaced tree goes to the target slot's own history, not the active one's. A
            // slot that was empty has nothing to go back to and gets no step.
            if (slot.isValid())
                pushHistoryEntry (own, { slot, label, EntryKind::slotLoad });
            slot = tree.createCopy();
            notify();
        }
        else
        {
            own.redo.clear();
            slot = tree.createCopy();
        }
        return;
    }

    recordChange ([&] { slot = tree.createCopy(); }, label, EntryKind::slotLoad, reasonSlotLoad);
}

void Workspace::undoHistory() { stepHistory (true); }
void Workspace::redoHistory() { stepHistory (false); }

// Undo takes the newest undo entry and leaves the present state on the redo list; redo mirrors
// it. Either way the entry keeps its label and kind, and the other list is trimmed, not emptied.
void Workspace::stepHistory (bool undo)
{
    BusyScope scope (*this);
    if (! scope.entered)
        return;
    commitPendingEdit();
    // An unsettled change is recorded first. With baseline A and live state B, undo pushes A,
    // takes it straight back and leaves B on the redo list; redo finds its list emptied by that
    // push and does nothing.
    recordHistoryStep();

    auto& h = currentHistory();
    auto& from = undo ? h.undo : h.redo;
    auto& to = undo ? h.redo : h.undo;
    if (from.empty())
        return;
    auto e = from.back();
    from.pop_back();
    to.push_back ({ currentTree(), e.label, e.kind });
    trimTo (to);

    if (perSlot != 0)
        apply (e.tree);
    else if (restoreTree)
        restoreTree (e.tree);
    // Without this the next polls would take the restored tree for a new change and record it,
    // which clears the redo list.
    resetHistoryBaseline();
    ++revision;
    if (onEvent) onEvent (undo ? reasonUndo : reasonRedo);
    if (onChange) onChange();
}
} // namespace veldra
