#pragma once
// The snapshot slots of the whole sound and their undo/redo history. The live parameter state is
// always the content of the active slot. History is made by comparing whole state trees: a change
// becomes one undo step once the state has stood still for settleTicks timer ticks, when a
// labelled editor gesture ends, or when a slot is loaded or switched. Changes made on the user's
// behalf that must leave no step are wrapped in history groups.
//
// Message thread only: the timer ticks it, the editor drives gestures, slot keys and undo/redo.
// `busy` guards re-entry (an operation reached from inside `apply`), not other threads.
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace veldra
{
class Workspace
{
public:
    enum class EntryKind : int
    {
        automatic = 0,
        slotSwitch = 1,
        slotLoad = 4,
        labelledEdit = 6
    };

    enum Reason : int
    {
        reasonSlotSwitch = 1,
        reasonUndo = 2,
        reasonRedo = 3,
        reasonSlotLoad = 4,
        reasonRestore = 5
    };

    struct Entry
    {
        juce::ValueTree tree;      // the state to go back to
        juce::String label;        // empty for automatic steps
        EntryKind kind = EntryKind::automatic;
    };

    struct SlotHistory
    {
        std::vector<Entry> undo;   // oldest first
        std::vector<Entry> redo;   // oldest first
        juce::ValueTree baseline;  // last committed state
        juce::ValueTree lastSeen;  // state at the previous tick
        int settleCount = 0;
    };

    Workspace (int slotCount = 4, int historyLimit = 64, int settleTicks = 12, int perSlot = 1);

    std::function<void (int)> onEvent;
    std::function<void()> onChange;
    std::function<void (int, int)> onSlotCount;
    int perSlot = 1;
    std::function<juce::ValueTree()> capture;          // deep copy of the live parameter state
    std::function<void (const juce::ValueTree&)> apply; // replace the live state, then sync caches
    // The whole workspace as a tree; used as the current tree when perSlot is 0 and to tell
    // whether a history group changed the workspace. Set by the owner (the saved-state writer).
    std::function<juce::ValueTree()> writeTree;
    std::function<void (const juce::ValueTree&)> restoreTree;

    int slotCount;
    int historyLimit;
    int settleTicks;
    std::vector<juce::ValueTree> slots;                 // the active slot is always empty
    int active = 0;
    std::vector<SlotHistory> histories;
    int pendingEdits = 0;
    // Editor gestures in progress (a control held by the player). While any is held the state is
    // never judged still, so a drag paused to listen stays one step; the step settles after the
    // release as any other change does (quick wheel notches, each a whole gesture, still merge).
    int heldGestures = 0;
    // One such gesture begun (true) or ended (false); an end with none held counts nothing.
    void holdGesture (bool starting) noexcept;
    int groupDepth = 0;
    juce::String pendingLabel;
    juce::ValueTree groupBase;
    juce::ValueTree groupWorkspaceBase;
    bool busy = false;
    std::int64_t revision = 0;
    std::int64_t savedRevision = 0;

    void pollHistory();
    void recordHistoryStep();
    void commitLabelledStep();
    void pushHistoryEntry (SlotHistory& history, Entry entry);
    void resetHistoryBaseline();
    void beginHistoryGroup();
    void endHistoryGroup();

    void beginEdit (const juce::String& label);
    void endEdit();

    void loadSlot (int slot, const juce::ValueTree& tree, const juce::String& label);
    void selectSlot (int slot);
    void undoHistory();
    void redoHistory();

    // Every slot gets an empty history (used by restore and reset).
    void clearHistories();

    SlotHistory& currentHistory();
    juce::ValueTree currentTree();
    bool isClean() const noexcept { return revision == savedRevision; }

    // RAII form of a history group.
    struct Group
    {
        explicit Group (Workspace& w) : ws (w) { ws.beginHistoryGroup(); }
        ~Group() { ws.endHistoryGroup(); }
        Workspace& ws;
    };

private:
    struct BusyScope;
    void switchSlot (int slot);
    void stepHistory (bool undo);
    void recordChange (const std::function<void()>& change, const juce::String& label, EntryKind kind, int reason);
    void changed();
    void trimTo (std::vector<Entry>& list);
    void commitPendingEdit();
};
} // namespace veldra
