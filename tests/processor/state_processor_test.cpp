// The saved state through the real processor: what a fresh instance saves, which blocks a
// restore refuses (leaving everything as it was), what an accepted one restores, and the
// guarantees around a restore that arrives off the message thread.
#include "CraftedXml.h"
#include "ProcessorFixture.h"
#include "processor/OfflineHost.h"
#include "processor/SharedConstants.h"

#include <thread>

namespace
{
using quen::test::testCabinet;
using quen::test::pumpUntil;
using quen::test::save;
using quen::test::settleCabinet;
using quen::test::setPlain;
using quen::test::TempFolders;
using veldra::AmpProcessor;

juce::ValueTree decode (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::MemoryBlock encode (const juce::ValueTree& tree) { return veldra::state::encodeBlock (tree); }

void restore (AmpProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

float value (AmpProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// Every host parameter but bypass and the device choice, as a host sees them (normalised).
std::map<juce::String, float> hostValues (AmpProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass")
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

// Moves every parameter but bypass and the device choice (which loads a capture) to another
// legal value, the channel choice included.
void moveEveryParameter (AmpProcessor& p, float by)
{
    int n = 0;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass"
                                                                             && ranged->getParameterID() != "preamp_device")
        {
            const float moved = std::fmod (ranged->getValue() + by + 0.011f * static_cast<float> (n++), 1.0f);
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (moved)));
        }
}

void expectValues (const std::map<juce::String, float>& seen, const std::map<juce::String, float>& expected, const char* when)
{
    ASSERT_EQ (seen.size(), expected.size()) << when;
    int wrong = 0;
    for (const auto& [id, v] : expected)
        if (std::abs (seen.at (id) - v) > 1e-6f)
            ADD_FAILURE() << when << ": " << id << " reads " << seen.at (id) << ", restored " << v << " (" << ++wrong << ")";
}

struct StateRoad : ::testing::Test
{
    TempFolders folders;
    AmpProcessor p { veldra::quen::product() };
};

TEST_F (StateRoad, AFreshInstanceSavesTheWorkspaceTree)
{
    const auto tree = decode (save (p));
    ASSERT_TRUE (tree.hasType ("Workspace"));
    EXPECT_EQ (static_cast<int> (tree["schema"]), 1);
    EXPECT_EQ (static_cast<int> (tree["count"]), 4);
    EXPECT_EQ (static_cast<int> (tree["active"]), 0);
    EXPECT_EQ (tree["product"].toString(), "QuenmarBass");
    EXPECT_EQ (tree["chain"].toString(), "bass");
    EXPECT_EQ (tree["input"].toString(), "left");
    EXPECT_FALSE (tree.getChildWithName ("EmbeddedIRs").isValid());

    const auto live = tree.getChildWithName ("Live");
    ASSERT_EQ (live.getNumChildren(), 1);
    const auto state = live.getChild (0);
    EXPECT_TRUE (state.hasType ("state"));
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass")
        {
            EXPECT_TRUE (state.getChildWithProperty ("id", ranged->getParameterID()).isValid()) << ranged->getParameterID();
        }

    const auto snaps = tree.getChildWithName ("Snaps");
    ASSERT_EQ (snaps.getNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (static_cast<int> (snaps.getChild (i)["i"]), i);
        EXPECT_EQ (snaps.getChild (i).getNumChildren(), 0);
    }
    EXPECT_EQ (tree.indexOf (live), 0);   // Live before Snaps
}

TEST_F (StateRoad, RefusedBlocksRestoreNothingAndLeaveTheStateAsItWas)
{
    setPlain (p, "in_trim", 5.0f);
    const auto good = save (p);
    const auto goodTree = decode (good);

    auto stamped = [&] (const char* chain) {
        auto t = goodTree.createCopy();
        if (chain != nullptr)
            t.setProperty ("chain", chain, nullptr);
        else
            t.removeProperty ("chain", nullptr);
        t.setProperty ("input", "right", nullptr);
        t.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "in_trim").setProperty ("value", -9.0, nullptr);
        return encode (t);
    };
    auto emptyLive = goodTree.createCopy();
    emptyLive.getChildWithName ("Live").removeAllChildren (nullptr);
    auto bareUnstamped = goodTree.getChildWithName ("Live").getChild (0).createCopy();

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = { { "not xml", juce::MemoryBlock ("definitely not a state block", 28) },
                           { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
                           { "empty", juce::MemoryBlock() },
                           { "other root", encode (juce::ValueTree ("Preset")) },
                           { "empty live", encode (emptyLive) },
                           { "guitar chain", stamped ("guitar") },
                           { "unstamped workspace", stamped (nullptr) },
                           { "unstamped bare state", encode (bareUnstamped) } };
    std::vector<Case> all (std::begin (cases), std::end (cases));
    // Crafted blocks a project may carry, read on a host thread with a small stack.
    for (const auto& c : quen::test::craftedFrom (quen::test::unwrapXml (good)))
        all.push_back ({ c.what, quen::test::wrapXml (c.text) });
    for (const auto& c : all)
    {
        AmpProcessor fresh (veldra::quen::product());
        restore (fresh, good);
        const auto before = fresh.savedBlock.copy();
        const int restores = fresh.restoreCount;
        quen::test::onSmallStack ([&] { restore (fresh, c.block); });
        EXPECT_TRUE (fresh.fromHost.stateReceived) << c.what;
        EXPECT_EQ (fresh.savedBlock.copy(), before) << c.what;
        EXPECT_EQ (fresh.restoreCount, restores) << c.what;
        EXPECT_EQ (fresh.savedBlock.pendingRestores.load(), 0) << c.what;
        EXPECT_EQ (fresh.fromHost.inputChannel.load(), 0) << c.what;
        EXPECT_FLOAT_EQ (value (fresh, "in_trim"), 5.0f) << c.what;
    }

    // Even a refused first call tells the bus-layout callback that the host owns the state.
    AmpProcessor untouched (veldra::quen::product());
    restore (untouched, cases[0].block);
    EXPECT_TRUE (untouched.fromHost.stateReceived);
}

TEST_F (StateRoad, StateSavedByOneInstanceRestoresEveryParameterIntoAnother)
{
    int n = 0;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass"
                                                                             && ranged->getParameterID() != "preamp_device")
        {
            const float moved = std::fmod (ranged->getValue() + 0.37f + 0.011f * static_cast<float> (n++), 1.0f);
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (moved)));
        }
    p.workspace.slots[2] = p.parameters.copyState();
    p.fromHost.inputChannel.store (2);
    const auto saved = save (p);

    AmpProcessor other (veldra::quen::product());
    restore (other, saved);
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass")
        {
            const auto& id = ranged->getParameterID();
            ASSERT_NE (other.parameters.getRawParameterValue (id), nullptr) << id;
            EXPECT_FLOAT_EQ (other.parameters.getRawParameterValue (id)->load(), p.parameters.getRawParameterValue (id)->load()) << id;
        }
    EXPECT_EQ (other.fromHost.inputChannel.load(), 2);
    EXPECT_TRUE (other.workspace.slots[2].isEquivalentTo (p.workspace.slots[2]));
    EXPECT_TRUE (other.workspace.isClean());

    // Save, restore, save again: an equivalent tree (the second restore's migrations are no-ops).
    const auto again = save (other);
    EXPECT_TRUE (decode (again).isEquivalentTo (decode (saved)));
    AmpProcessor third (veldra::quen::product());
    restore (third, again);
    EXPECT_EQ (save (third), again);
}

TEST_F (StateRoad, RestoreTable)
{
    const auto base = decode (save (p));
    auto live = [] (juce::ValueTree t) { return t.getChildWithName ("Live").getChild (0); };

    // A bare parameter state stamped "bass" restores the parameters and empties the workspace.
    {
        auto bare = live (base).createCopy();
        bare.getChildWithProperty ("id", "in_trim").setProperty ("value", 7.0, nullptr);
        bare.setProperty ("chain", "bass", nullptr);
        p.workspace.slots[1] = p.parameters.copyState();
        p.workspace.selectSlot (3);
        setPlain (p, "in_trim", -3.0f);
        for (int i = 0; i < 20; ++i)
            p.workspace.pollHistory();
        ASSERT_FALSE (p.workspace.currentHistory().undo.empty());
        restore (p, encode (bare));
        EXPECT_FLOAT_EQ (value (p, "in_trim"), 7.0f);
        EXPECT_EQ (p.workspace.active, 0);
        for (const auto& slot : p.workspace.slots)
            EXPECT_FALSE (slot.isValid());
        for (const auto& h : p.workspace.histories)
            EXPECT_TRUE (h.undo.empty() && h.redo.empty());
    }
    // `active` out of range comes back as slot 0; events fire in order: restore, change.
    {
        auto t = base.createCopy();
        t.setProperty ("active", 7, nullptr);
        t.setProperty ("count", 6, nullptr);
        p.workspace.selectSlot (2);
        std::vector<std::string> calls;
        p.workspace.onEvent = [&] (int reason) { calls.push_back ("event " + std::to_string (reason)); };
        p.workspace.onChange = [&] { calls.push_back ("change"); };
        p.workspace.onSlotCount = [&] (int block, int own) { calls.push_back ("count " + std::to_string (block) + "/" + std::to_string (own)); };
        restore (p, encode (t));
        EXPECT_EQ (p.workspace.active, 0);
        EXPECT_EQ (calls, (std::vector<std::string> { "event 5", "change", "count 6/4" }));
        EXPECT_EQ (p.workspace.slotCount, 4);
        p.workspace.onEvent = nullptr;
        p.workspace.onChange = nullptr;
        p.workspace.onSlotCount = nullptr;
    }
    // Schema 2 blocks skip the second cache sync; older ones run it after the slots are in.
    {
        for (const auto& [schema, syncs] : { std::pair { 1, 2 }, std::pair { 2, 1 }, std::pair { 0, 2 } })
        {
            auto t = base.createCopy();
            if (schema == 0)
                t.removeProperty ("schema", nullptr);
            else
                t.setProperty ("schema", schema, nullptr);
            const int before = p.restoreCount;
            restore (p, encode (t));
            EXPECT_EQ (p.restoreCount - before, syncs) << "schema " << schema;
        }
    }
    // `input`: an exact entry is taken, anything else leaves the channel alone.
    {
        for (const auto& [text, expected] : { std::pair { "both", 2 }, std::pair { "Right", 2 }, std::pair { "right", 1 }, std::pair { "", 1 } })
        {
            auto t = base.createCopy();
            t.setProperty ("input", text, nullptr);
            restore (p, encode (t));
            EXPECT_EQ (p.fromHost.inputChannel.load(), expected) << "'" << text << "'";
        }
    }
    // An oversized embedded IR is dropped; the good one beside it and the rest of the state come back.
    {
        auto t = base.createCopy();
        const juce::MemoryBlock ir = quen::test::wavBytes ({ 0.5f, 0.25f, 0.125f }, 48000);
        const auto key = veldra::state::EmbeddedIrStore::contentHash (ir.getData(), ir.getSize());
        live (t).setProperty ("cab_ir_user", key, nullptr);
        live (t).getChildWithProperty ("id", "in_trim").setProperty ("value", 2.0, nullptr);
        juce::ValueTree irs ("EmbeddedIRs"), good ("IR"), huge ("IR");
        good.setProperty ("data", juce::var (ir), nullptr);
        huge.setProperty ("data", juce::var (juce::MemoryBlock (veldra::state::maxEmbeddedIrBytes + 1, true)), nullptr);
        irs.appendChild (huge, nullptr);
        irs.appendChild (good, nullptr);
        t.appendChild (irs, nullptr);
        const auto sizeBefore = p.embeddedIrs.size();
        restore (p, encode (t));
        EXPECT_FLOAT_EQ (value (p, "in_trim"), 2.0f);
        EXPECT_NE (p.embeddedIrs.find (key), nullptr);
        EXPECT_EQ (p.embeddedIrs.size(), sizeBefore + 1);
        EXPECT_FALSE (p.toAudio.cabIrMissing.load());
        // The next save embeds only what the state names.
        const auto irsOut = decode (save (p)).getChildWithName ("EmbeddedIRs");
        ASSERT_EQ (irsOut.getNumChildren(), 1);
        EXPECT_EQ (*irsOut.getChild (0)["data"].getBinaryData(), ir);
    }
}

TEST_F (StateRoad, MessageThreadChangesReachTheNextTimedBlock)
{
    // The timer writes at most every tenth tick, and only after a change. Its history poll
    // copies the parameter state, which flushes host parameter moves into the tree first.
    auto ticks = [&] (int n) { for (int i = 0; i < n; ++i) p.timerCallback(); };
    ticks (10);
    const auto quiet = p.savedBlock.copy();
    ticks (10);
    EXPECT_EQ (p.savedBlock.copy(), quiet);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool (const juce::ValueTree&)> seen;
    };
    const Case cases[] = {
        { "parameter", [&] { setPlain (p, "in_trim", 4.0f); },
          [] (const juce::ValueTree& t) { return static_cast<float> (t.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "in_trim")["value"]) == 4.0f; } },
        { "state property", [&] { p.parameters.state.setProperty ("cab_ir_name", "edited", nullptr); },
          [] (const juce::ValueTree& t) { return t.getChildWithName ("Live").getChild (0)["cab_ir_name"] == "edited"; } },
        { "slot store", [&] { p.workspace.slots[3] = p.parameters.copyState(); },
          [] (const juce::ValueTree& t) { return t.getChildWithName ("Snaps").getChild (3).getNumChildren() == 1; } },
        { "slot switch", [&] { p.workspace.selectSlot (1); },
          [] (const juce::ValueTree& t) { return static_cast<int> (t["active"]) == 1; } },
    };
    for (const auto& c : cases)
    {
        c.change();
        ticks (10);
        EXPECT_TRUE (c.seen (decode (p.savedBlock.copy()))) << c.what;
    }
}

// A restore from a host thread has set its values when it returns; what is moved after that (by
// the host, the player or automation) is later than the restore and holds, before the message
// thread has applied the rest of the restore and after.
TEST_F (StateRoad, APendingRestoreKeepsTheHostBytesAndWhatWasMovedSinceUntilItIsApplied)
{
    auto tree = decode (save (p));
    tree.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "in_trim").setProperty ("value", 6.0, nullptr);
    tree.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "out_trim").setProperty ("value", -3.0, nullptr);
    const auto block = encode (tree);
    const auto savedTrim = [&] (const char* id) {
        return static_cast<float> (decode (save (p)).getChildWithName ("Live").getChild (0).getChildWithProperty ("id", id)["value"]);
    };

    std::thread host ([&] { restore (p, block); });
    host.join();
    EXPECT_EQ (p.savedBlock.pendingRestores.load(), 1);
    EXPECT_EQ (save (p), block);

    // Edits and timer refreshes before the apply must not replace the host's bytes with the
    // state from before the restore; the edit itself is saved.
    setPlain (p, "in_trim", -2.0f);
    for (int i = 0; i < 30; ++i)
        p.refreshSavedState (false);
    EXPECT_FLOAT_EQ (savedTrim ("in_trim"), -2.0f);
    EXPECT_FLOAT_EQ (savedTrim ("out_trim"), -3.0f);

    ASSERT_TRUE (pumpUntil ([&] { return p.savedBlock.pendingRestores.load() == 0; }));
    EXPECT_FLOAT_EQ (value (p, "in_trim"), -2.0f);
    EXPECT_FLOAT_EQ (value (p, "out_trim"), -3.0f);
    EXPECT_FLOAT_EQ (savedTrim ("in_trim"), -2.0f);
    EXPECT_FLOAT_EQ (savedTrim ("out_trim"), -3.0f);
}

TEST_F (StateRoad, ARestoreFromAHostThreadIsReadableAtOnceAndWaitsForNothing)
{
    moveEveryParameter (p, 0.37f);
    setPlain (p, "quen_channel", 1.0f);
    p.timerCallback();   // the channel switch: the knobs now are the second channel's
    const auto restored = hostValues (p);
    const auto block = save (p);

    // Another instance has played its second channel with other knobs and is back on the first.
    // A tick that took the restored channel choice for the user's would switch channels and
    // load that instance's second-channel knobs over the restored ones.
    AmpProcessor other (veldra::quen::product());
    setPlain (other, "quen_channel", 1.0f);
    other.timerCallback();
    moveEveryParameter (other, 0.29f);
    setPlain (other, "quen_channel", 0.0f);
    other.timerCallback();

    // The message thread waits for the host's thread here, as a host's own message thread may:
    // a restore that waited for the message thread would never return.
    std::map<juce::String, float> seen;
    std::thread host ([&] {
        restore (other, block);
        seen = hostValues (other);
    });
    host.join();
    expectValues (seen, restored, "right after the restore");
    EXPECT_EQ (other.savedBlock.pendingRestores.load(), 1);

    other.timerCallback();
    expectValues (hostValues (other), restored, "after a tick before the apply");
    EXPECT_EQ (save (other), block);

    ASSERT_TRUE (pumpUntil ([&] { return other.savedBlock.pendingRestores.load() == 0; }));
    other.timerCallback();
    expectValues (hostValues (other), restored, "after the apply");
}

// A host sends any value in 0..1, a switch's between its ends too, and reads back what it sent.
// Whatever it sent after a save, a restore hands back each value as it was saved: a switch moved
// from 0.68 to 0.84 (on both times) must read 0.68 again, on the message thread and right after
// a restore from the host's own thread. A host thread that moves the parameters and saves at once,
// before the message thread's timer has run, saves what it moved them to.
TEST_F (StateRoad, EveryParameterReadsBackTheSavedValueWhateverTheHostSentBefore)
{
    struct Case
    {
        const char* what;
        bool savedOnHostThread, restoredOnHostThread;
    };
    const Case cases[] = {
        { "saved and restored on the message thread", false, false },
        { "saved on the message thread, restored from a host thread", false, true },
        { "moved, saved and restored on a host thread", true, true },
    };
    const auto onThread = [] (bool hostThread, const std::function<void()>& run) {
        if (! hostThread)
            return run();
        std::thread host (run);
        host.join();
    };
    for (const auto& c : cases)
    {
        AmpProcessor q (veldra::quen::product());
        q.timerCallback();
        juce::Random random (0x5eed1234);
        const auto sendEveryParameter = [&] (const std::function<float (float)>& next) {
            for (auto* param : q.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass")
                    ranged->setValueNotifyingHost (next (ranged->getValue()));
        };
        std::map<juce::String, float> saved, seen;
        juce::MemoryBlock block;
        onThread (c.savedOnHostThread, [&] {
            sendEveryParameter ([&] (float) { return 0.05f + 0.9f * random.nextFloat(); });
            if (! c.savedOnHostThread)
                q.timerCallback();
            saved = hostValues (q);
            block = save (q);
        });
        onThread (c.restoredOnHostThread, [&] {
            // Each value halfway to the end on its side: a switch stays on (or off).
            sendEveryParameter ([] (float v) { return v < 0.5f ? v / 2.0f : (v + 1.0f) / 2.0f; });
            restore (q, block);
            seen = hostValues (q);
        });
        expectValues (seen, saved, c.what);
        ASSERT_TRUE (pumpUntil ([&] { return q.savedBlock.pendingRestores.load() == 0; })) << c.what;
        q.timerCallback();
        expectValues (hostValues (q), saved, (juce::String (c.what) + ", after the apply").toRawUTF8());
    }
}

TEST_F (StateRoad, OfTwoRestoresFromAHostThreadTheLaterHoldsWhileBothAreApplied)
{
    moveEveryParameter (p, 0.37f);
    const auto first = save (p);
    moveEveryParameter (p, 0.29f);
    const auto later = hostValues (p);
    const auto second = save (p);

    std::thread host ([&] {
        restore (p, first);
        restore (p, second);
    });
    host.join();
    expectValues (hostValues (p), later, "before the applies");
    ASSERT_TRUE (pumpUntil ([&] { return p.savedBlock.pendingRestores.load() == 0; }));
    expectValues (hostValues (p), later, "after both applies");

    // The superseded restore applied nothing: as many restores ran as for the later one alone.
    AmpProcessor once (veldra::quen::product());
    std::thread single ([&] { restore (once, second); });
    single.join();
    ASSERT_TRUE (pumpUntil ([&] { return once.savedBlock.pendingRestores.load() == 0; }));
    EXPECT_EQ (p.restoreCount, once.restoreCount);
}

TEST_F (StateRoad, NonFiniteValuesInARestoredStateBecomeTheParameterDefaults)
{
    auto* threshold = p.parameters.getParameter ("comp_threshold");
    const float fallback = threshold->convertFrom0to1 (threshold->getDefaultValue());
    setPlain (p, "comp_threshold", fallback + 6.0f);
    auto tree = decode (save (p));
    const auto channelIn = [] (juce::ValueTree state) { return state.getChildWithName ("quen").getChildWithName ("channel"); };
    const auto channel = [&] (juce::ValueTree t) { return channelIn (t.getChildWithName ("Live").getChild (0)); };
    // A channel snapshot keeps its values as properties named after the parameters.
    {
        auto snapshot = juce::ValueTree ("channel");
        snapshot.setProperty ("i", 1, nullptr);
        tree.getChildWithName ("Live").getChild (0).getChildWithName ("quen").appendChild (snapshot, nullptr);
    }
    for (const char* text : { "nan", "inf", "-inf", "1e999" })
        for (const bool hostThread : { false, true })
        {
            auto crafted = tree.createCopy();
            crafted.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "comp_threshold").setProperty ("value", text, nullptr);
            channel (crafted).setProperty ("comp_threshold", text, nullptr);
            AmpProcessor fresh (veldra::quen::product());
            if (hostThread)
            {
                std::thread host ([&] { restore (fresh, encode (crafted)); });
                host.join();
                EXPECT_FLOAT_EQ (value (fresh, "comp_threshold"), fallback) << text << " before the apply";
                ASSERT_TRUE (pumpUntil ([&] { return fresh.savedBlock.pendingRestores.load() == 0; }));
            }
            else
                restore (fresh, encode (crafted));
            EXPECT_GT (fresh.restoreCount, 0) << text;
            EXPECT_FLOAT_EQ (value (fresh, "comp_threshold"), fallback) << text << (hostThread ? " on a host thread" : "");
            const auto kept = channelIn (fresh.parameters.state);
            ASSERT_TRUE (kept.isValid()) << text;
            EXPECT_TRUE (std::isfinite (static_cast<double> (kept["comp_threshold"]))) << text;
        }
}

TEST_F (StateRoad, ARestorePostedToAnInstanceDestroyedFirstHasNoEffect)
{
    auto tree = decode (save (p));
    tree.getChildWithName ("Live").getChild (0).getChildWithProperty ("id", "in_trim").setProperty ("value", 6.0, nullptr);
    const auto block = encode (tree);
    {
        auto doomed = std::make_unique<AmpProcessor> (veldra::quen::product());
        std::thread host ([&] { restore (*doomed, block); });
        host.join();
        EXPECT_EQ (doomed->savedBlock.pendingRestores.load(), 1);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // the posted apply runs and finds no one
    EXPECT_FLOAT_EQ (value (p, "in_trim"), 0.0f);
    EXPECT_EQ (p.restoreCount, 0);
}

TEST_F (StateRoad, ARenderedCabinetLeavesNoUndoStepAndKeepsACleanWorkspaceClean)
{
    ASSERT_TRUE (p.workspace.isClean());
    p.requestCabSynth (testCabinet(), false);
    ASSERT_TRUE (pumpUntil ([&] { return p.parameters.state.hasProperty ("cab_ir_user"); }));
    for (int i = 0; i < 30; ++i)
        p.workspace.pollHistory();
    EXPECT_TRUE (p.workspace.currentHistory().undo.empty());
    EXPECT_TRUE (p.workspace.isClean());
}

TEST_F (StateRoad, AStateSurvivesAnOfflineRender)
{
    ASSERT_TRUE (settleCabinet (p));   // saved with the channel's cabinet, as a host would save it
    setPlain (p, "in_trim", 3.0f);
    p.workspace.slots[1] = p.parameters.copyState();
    const auto saved = save (p);

    auto render = [] (const juce::MemoryBlock& state) {
        veldra::RenderRequest request;
        request.input = { std::vector<float> (4800, 0.0f) };
        request.state = state;
        return veldra::renderOffline (request).state;
    };
    const auto out = render (saved);
    EXPECT_TRUE (decode (out).isEquivalentTo (decode (saved)));
    EXPECT_EQ (render (out), out);

    EXPECT_THROW (render (juce::MemoryBlock ("not a block", 11)), veldra::RenderError);
}
} // namespace

namespace
{
TEST_F (StateRoad, AnOldDarkMatterStateOpensOnTheRedGiantFactoryFile)
{
    const auto ir = quen::test::wavBytes ({ 0.9f, 0.3f, 0.1f, 0.05f }, 48000);
    const auto& row = veldra::shared::factoryCabIrTable[29];
    quen::test::writeFile (veldra::paths::factoryFolder ("QuenmarBass").getChildFile ("IRs").getChildFile (row.category).getChildFile (row.file),
                           ir);

    auto tree = decode (save (p));
    auto live = tree.getChildWithName ("Live").getChild (0);
    live.removeProperty ("cab_opening", nullptr);   // written before the opening cabinet changed
    live.getChildWithProperty ("id", "cab_ir").setProperty ("value", 21, nullptr);
    live.setProperty ("cab_ir_name", "02-dark-matter", nullptr);
    live.setProperty ("cab_ir_from", "02-dark-matter.wav", nullptr);
    restore (p, encode (tree));

    EXPECT_EQ (static_cast<int> (std::lround (value (p, "cab_ir"))), 29);
    EXPECT_EQ (static_cast<int> (p.parameters.state["cab_opening"]), 29);
    EXPECT_EQ (p.parameters.state["cab_ir_name"].toString(), "11-red-giant");
    EXPECT_EQ (p.parameters.state["cab_ir_from"].toString(), "11-red-giant.wav");
    const auto key = p.parameters.state["cab_ir_user"].toString();
    ASSERT_NE (p.embeddedIrs.find (key), nullptr);
    EXPECT_EQ (*p.embeddedIrs.find (key), ir);
    EXPECT_FALSE (p.toAudio.cabIrMissing.load());

    // The migrated state carries its file along and goes through a second restore unchanged.
    const auto migrated = save (p);
    AmpProcessor other (veldra::quen::product());
    restore (other, migrated);
    EXPECT_EQ (save (other), migrated);
}
} // namespace
