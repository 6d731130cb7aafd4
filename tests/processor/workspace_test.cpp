/*
 * Checks the undo histories and the slots of veldra::Workspace against a small value tree. Live
 * hands the workspace two callbacks, one that copies the tree out and one that writes a tree back,
 * so a test edits the tree directly and then lets pollHistory notice the change. Time is counted
 * in polls, with no clock or timer; recordHistoryStep and endEdit take a step at once where the
 * wait is not the point. The first poll takes the baseline, so the tests run it before their first
 * edit.
 */
#include "processor/Workspace.h"

#include <gtest/gtest.h>

namespace
{
// A stand-in for the processor's parameter state: one "state" tree with PARAM children.
struct Live
{
    juce::ValueTree state { "state" };
    veldra::Workspace ws;

    Live()
    {
        for (const char* id : { "gain", "bass", "treble" })
        {
            juce::ValueTree p ("PARAM");
            p.setProperty ("id", id, nullptr);
            p.setProperty ("value", 0.5, nullptr);
            state.appendChild (p, nullptr);
        }
        // A ValueTree is a handle to shared data, so capture has to copy: otherwise a later set
        // would also change the snapshots held in the history. Both lambdas keep this, so a Live
        // must stay where it was constructed.
        ws.capture = [this] { return state.createCopy(); };
        ws.apply = [this] (const juce::ValueTree& t) { state.copyPropertiesAndChildrenFrom (t.createCopy(), nullptr); };
    }

    // apply replaces the PARAM children, so set and get look them up by id on every call; a child
    // kept from before an undo would no longer belong to the tree.
    void set (const char* id, double v) { state.getChildWithProperty ("id", id).setProperty ("value", v, nullptr); }
    double get (const char* id) const { return state.getChildWithProperty ("id", id).getProperty ("value"); }
    void ticks (int n) { for (int i = 0; i < n; ++i) ws.pollHistory(); }
    size_t undos() { return ws.currentHistory().undo.size(); }
    size_t redos() { return ws.currentHistory().redo.size(); }
};

TEST (History, ADragBecomesOneStepTwelveTicksAfterItStops)
{
    Live l;
    l.ticks (1);   // first tick takes the baseline
    for (int t = 0; t < 60; ++t)   // two seconds of knob movement at 30 Hz
    {
        l.set ("gain", 0.5 + 0.005 * (t + 1));
        l.ticks (1);
    }
    l.ticks (11);
    EXPECT_EQ (l.undos(), 0u);
    l.ticks (1);
    EXPECT_EQ (l.undos(), 1u);
    l.ticks (30);
    EXPECT_EQ (l.undos(), 1u);

    // Sixty moves of 0.005 from 0.5 end at 0.8, and a single undo goes back past all of them.
    l.ws.undoHistory();
    EXPECT_DOUBLE_EQ (l.get ("gain"), 0.5);
    EXPECT_EQ (l.redos(), 1u);
    l.ws.redoHistory();
    EXPECT_DOUBLE_EQ (l.get ("gain"), 0.8);
}

TEST (History, EditsCloserThanTheSettleTimeMergeIntoOneStep)
{
    struct Case { int ticksApart; size_t steps; };
    // After 6 ticks the gain edit has not settled, so the bass edit joins it; after 15 it is
    // already recorded and bass makes a second step. The 40 ticks at the end settle whatever is
    // still open.
    for (const auto& c : { Case { 6, 1u }, Case { 15, 2u } })   // 0.2 s and 0.5 s apart
    {
        Live l;
        l.ticks (1);
        l.set ("gain", 0.6);
        l.ticks (c.ticksApart);
        l.set ("bass", 0.7);
        l.ticks (40);
        EXPECT_EQ (l.undos(), c.steps) << c.ticksApart;
    }
}

TEST (History, KeepsTheNewestSixtyFourSteps)
{
    Live l;
    l.ticks (1);
    for (int i = 1; i <= 70; ++i)
    {
        l.set ("gain", i / 100.0);
        l.ws.recordHistoryStep();
    }
    ASSERT_EQ (l.undos(), 64u);
    // An entry holds the state before its change, so the 70 records push 0.5, then 0.01 up to
    // 0.69. Dropping the oldest six, 0.5 and 0.01 to 0.05, leaves 0.06 in front.
    EXPECT_DOUBLE_EQ (l.ws.currentHistory().undo.front().tree.getChildWithProperty ("id", "gain").getProperty ("value"), 0.06);
}

TEST (History, GroupsLeaveNoStepButClearRedo)
{
    Live l;
    l.ticks (1);
    l.set ("gain", 0.9);
    l.ws.recordHistoryStep();
    l.ws.undoHistory();
    ASSERT_EQ (l.redos(), 1u);

    l.ws.beginHistoryGroup();
    l.ws.beginHistoryGroup();
    l.set ("treble", 0.1);
    // Outside a group, twenty ticks would be enough to settle a step.
    l.ticks (20);
    l.ws.endHistoryGroup();
    EXPECT_EQ (l.redos(), 1u);         // only the outermost close acts
    l.ws.endHistoryGroup();
    EXPECT_EQ (l.redos(), 0u);
    l.ticks (30);
    EXPECT_EQ (l.undos(), 0u);         // the group's change never becomes a step later
}

TEST (History, LabelsSurviveUndoAndRedo)
{
    Live l;
    l.ticks (1);
    l.ws.beginEdit ("Tap tempo");
    l.set ("gain", 0.2);
    l.ticks (5);
    l.set ("gain", 0.3);
    // endEdit records without the twelve-tick wait, and both gain values fall into the one step.
    l.ws.endEdit();
    ASSERT_EQ (l.undos(), 1u);
    EXPECT_EQ (l.ws.currentHistory().undo.back().label, "Tap tempo");
    EXPECT_EQ (l.ws.currentHistory().undo.back().kind, veldra::Workspace::EntryKind::labelledEdit);
    l.ws.undoHistory();
    EXPECT_EQ (l.ws.currentHistory().redo.back().label, "Tap tempo");
    l.ws.redoHistory();
    EXPECT_EQ (l.ws.currentHistory().undo.back().label, "Tap tempo");
    EXPECT_DOUBLE_EQ (l.get ("gain"), 0.3);
}

TEST (Slots, PerSlotHistoriesSurviveSwitches)
{
    Live l;
    int events = 0;
    l.ws.onEvent = [&] (int reason) { events += reason == veldra::Workspace::reasonSlotSwitch; };
    l.ticks (1);
    l.set ("gain", 0.1);
    l.ws.recordHistoryStep();
    ASSERT_EQ (l.undos(), 1u);

    l.ws.selectSlot (1);               // empty slot: the live state carries over
    EXPECT_EQ (l.ws.active, 1);
    EXPECT_EQ (l.undos(), 0u);
    l.set ("gain", 0.4);
    l.ws.recordHistoryStep();
    EXPECT_EQ (l.undos(), 1u);

    // Leaving slot 0 stored its 0.1, which coming back applies again.
    l.ws.selectSlot (0);
    EXPECT_DOUBLE_EQ (l.get ("gain"), 0.1);
    EXPECT_EQ (l.undos(), 1u);
    EXPECT_FALSE (l.ws.slots[0].isValid());   // the active slot's content is the live state
    EXPECT_TRUE (l.ws.slots[1].isValid());
    EXPECT_EQ (events, 2);

    const auto revision = l.ws.revision;
    // Slot 0 is already active and the other numbers are out of range, so none of them may raise
    // the revision or send an event.
    for (int n : { 0, 4, -1, 9 })
        l.ws.selectSlot (n);
    EXPECT_EQ (l.ws.revision, revision);
    EXPECT_EQ (events, 2);
}

TEST (Slots, LoadingAnEquivalentTreeIntoAnotherSlotDoesNothing)
{
    Live l;
    int changes = 0;
    l.ws.onChange = [&] { ++changes; };
    l.ticks (1);
    auto tree = l.state.createCopy();
    l.ws.loadSlot (2, tree, "Load A");
    EXPECT_EQ (changes, 1);
    l.ws.loadSlot (2, tree, "Load A");
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (l.ws.histories[2].undo.empty());
    l.ws.loadSlot (7, tree, "bad");
    l.ws.loadSlot (1, juce::ValueTree(), "empty");
    EXPECT_EQ (changes, 1);
}
} // namespace
