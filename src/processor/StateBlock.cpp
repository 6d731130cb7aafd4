/*
 * Converts a Workspace to the host's binary XML block and back, and keeps the last finished block
 * for saving. On the way out, writeWorkspace builds the tree, embedCabIrs and stampProduct add to
 * it, and encodeBlock serialises it. On the way in, decodeBlock yields a tree or an invalid one,
 * the checks and migrations edit that tree in place, and restoreWorkspace comes last because it
 * copies the states out. SavedBlock stands apart from the tree code: its mutex and pending count
 * decide whether a freshly built block may replace the bytes a host handed in.
 */
#include "processor/StateBlock.h"

#include "processor/BoundedXml.h"
#include "processor/SharedConstants.h"
#include "channels/impulses/CabIrStore.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace veldra::state
{
namespace
{
// These strings are the stored format itself: changing one would leave blocks already saved under
// the old name unread or without that property.
const juce::Identifier workspaceType { "Workspace" }, liveType { "Live" }, snapsType { "Snaps" }, snapType { "Snap" },
    embeddedType { "EmbeddedIRs" }, irType { "IR" }, stateType { "state" }, paramType { "PARAM" };
const juce::Identifier schemaProp { "schema" }, countProp { "count" }, activeProp { "active" }, productProp { "product" },
    chainProp { "chain" }, iProp { "i" }, dataProp { "data" }, cabIrUserProp { "cab_ir_user" }, cabIrNameProp { "cab_ir_name" },
    cabIrFromProp { "cab_ir_from" }, cabOpeningProp { "cab_opening" }, cabinetProp { "cabinet" }, idProp { "id" }, valueProp { "value" };

// Visits a node before its children. A ValueTree is a handle to shared data, so although `node` is
// passed by value, a visitor that sets a property changes the caller's tree.
template <typename Visit>
void forEachStateNode (juce::ValueTree node, Visit&& visit)
{
    if (node.hasType (stateType))
        visit (node);
    for (auto child : node)
        forEachStateNode (child, visit);
}

// The keys in the order first met; `seen` makes each test for a repeat one lookup, however many
// states a restored tree carries.
void collectUserKeys (const juce::ValueTree& node, juce::StringArray& keys, std::set<juce::String>& seen)
{
    if (node.hasType (stateType))
    {
        const auto key = node.getProperty (cabIrUserProp).toString();
        if (key.isNotEmpty() && seen.insert (key).second)
            keys.add (key);
        return;   // nothing below a state carries its own user IR
    }
    for (const auto& child : node)
        collectUserKeys (child, keys, seen);
}

// Only the last dot counts: "a.b.wav" gives "a.b", and a name without a dot comes back whole.
juce::String withoutExtension (const char* file)
{
    return juce::String (file).upToLastOccurrenceOf (".", false, false);
}
} // namespace

// ---- writing ------------------------------------------------------------------------------------
juce::ValueTree writeWorkspace (Workspace& ws)
{
    juce::ValueTree root (workspaceType);
    // The stored index is held inside the slots: with four slots, -1 is written as 0 and 7 as 3.
    const int active = ws.active < 0 ? 0 : std::min (ws.active, ws.slotCount - 1);
    root.setProperty (schemaProp, 1, nullptr);
    root.setProperty (countProp, ws.slotCount, nullptr);
    root.setProperty (activeProp, active, nullptr);

    juce::ValueTree live (liveType);
    live.appendChild (ws.capture(), nullptr);
    root.appendChild (live, nullptr);

    juce::ValueTree snaps (snapsType);
    for (int i = 0; i < ws.slotCount; ++i)
    {
        juce::ValueTree snap (snapType);
        snap.setProperty (iProp, i, nullptr);
        const auto& tree = ws.slots[static_cast<size_t> (i)];
        // The active slot is written as an empty Snap, since its state is the one under Live. The
        // others are copied because a node can have only one parent: appending the slot's own tree
        // would tie the workspace's data to this root.
        if (i != ws.active && tree.isValid())
            snap.appendChild (tree.createCopy(), nullptr);
        snaps.appendChild (snap, nullptr);
    }
    root.appendChild (snaps, nullptr);
    return root;
}

// Must run once the states are in the tree, as the keys are gathered from them. Two states that
// name the same key embed its bytes once, and a key the store does not hold is passed over.
void embedCabIrs (juce::ValueTree& tree, const EmbeddedIrStore& store)
{
    juce::StringArray keys;
    std::set<juce::String> seen;
    collectUserKeys (tree, keys, seen);
    juce::ValueTree embedded (embeddedType);
    for (const auto& key : keys)
    {
        if (auto bytes = store.find (key))
        {
            juce::ValueTree ir (irType);
            ir.setProperty (dataProp, juce::var (*bytes), nullptr);
            embedded.appendChild (ir, nullptr);
        }
    }
    if (embedded.getNumChildren() > 0)
        tree.appendChild (embedded, nullptr);
}

// Of the two properties, only the chain decides in acceptsChain whether a block is taken; the
// product id is not consulted there.
void stampProduct (juce::ValueTree& tree, const Product& product)
{
    tree.setProperty (productProp, juce::String (product.id), nullptr);
    tree.setProperty (chainProp, product.isBass() ? "bass" : "guitar", nullptr);
}

juce::MemoryBlock encodeBlock (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // An invalid tree gives no XML, and the result is then an empty block.
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// ---- reading ------------------------------------------------------------------------------------
juce::ValueTree decodeBlock (const void* data, int size)
{
    // A negative size has to be turned away before the cast below, which would make it an enormous
    // length.
    if (data == nullptr || size <= 0)
        return {};
    auto root = readBinaryXml (data, static_cast<size_t> (size)).tree;
    if (root.hasType (workspaceType))
    {
        auto live = root.getChildWithName (liveType);
        return live.isValid() && live.getNumChildren() > 0 ? root : juce::ValueTree();
    }
    return root.hasType (stateType) ? root : juce::ValueTree();
}

bool acceptsChain (const juce::ValueTree& root, const Product& product)
{
    // A missing chain property reads as an empty string, so a block without a stamp counts as a
    // guitar one.
    const bool stampedBass = root.getProperty (chainProp).toString() == "bass";
    return (! product.isBass()) != stampedBass;
}

EmbeddedIrRestore restoreEmbeddedIrs (EmbeddedIrStore& store, juce::ValueTree& root)
{
    EmbeddedIrRestore report;
    // Runs from the last child down, so that removing child c does not shift the indices still to
    // be visited.
    for (int c = root.getNumChildren(); --c >= 0;)
    {
        auto child = root.getChild (c);
        if (! child.hasType (embeddedType))
            continue;
        for (const auto& ir : child)
        {
            const auto* bytes = ir.getProperty (dataProp).getBinaryData();
            // A data property that is not binary is skipped and appears in none of the report's
            // counts.
            if (bytes == nullptr)
                continue;
            if (bytes->isEmpty() || bytes->getSize() > maxEmbeddedIrBytes)
            {
                ++report.dropped;
                continue;
            }
            // Only what the cabinet can read is stored: the states that name a refused impulse
            // then find it missing, and the rest of the block restores as it is.
            juce::String why;
            if (cabir_bytes::readerFor (*bytes, &why) == nullptr)
            {
                // An IR node carries only its bytes, so the key is computed again from them to
                // find the state that names this impulse.
                const auto key = EmbeddedIrStore::contentHash (bytes->getData(), bytes->getSize());
                report.refused.push_back ({ key, embeddedIrName (root, key), why });
                continue;
            }
            store.store (bytes->getData(), bytes->getSize());
            ++report.stored;
        }
        root.removeChild (c, nullptr);
    }
    return report;
}

juce::String embeddedIrName (const juce::ValueTree& root, const juce::String& key)
{
    // A key without a dash is its own hash part. With one, a key such as "a1b2-96" also matches a
    // state that holds just "a1b2".
    const auto hash = key.upToFirstOccurrenceOf ("-", false, false);
    juce::String name;
    forEachStateNode (root, [&] (juce::ValueTree node)
    {
        const auto user = node.getProperty (cabIrUserProp).toString();
        // A matching state whose name is empty does not end the search; a later match can still
        // supply the name.
        if (name.isEmpty() && (user == key || user == hash))
            name = node.getProperty (cabIrNameProp).toString();
    });
    return name;
}

juce::String RefusedIr::describe() const
{
    // The quotation marks are UTF-8 bytes, which a String built from a plain char pointer would
    // not decode, hence the explicit CharPointer_UTF8. An impulse that no state names is described
    // by its key.
    return juce::String (juce::CharPointer_UTF8 ("the embedded cabinet impulse \xe2\x80\x9c")) + (name.isNotEmpty() ? name : key)
           + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d is not restored: its file ")) + why;
}

void replaceNonFiniteValues (juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters)
{
    // The parameter is looked up first: a property's value is found by a walk of its node's
    // properties, which only the few named after a parameter need.
    auto mend = [&parameters] (juce::ValueTree& node, const juce::Identifier& property, const juce::String& id)
    {
        auto* param = parameters.getParameter (id);
        if (param == nullptr)
            return;
        const auto* value = node.getPropertyPointer (property);
        // getDefaultValue is normalised to 0..1 while the tree holds real units, so it is
        // converted first: on a linear range of -24 to 24, a default of 0.5 is written as 0.
        if (value != nullptr && ! std::isfinite (static_cast<double> (*value)))
            node.setProperty (property, param->convertFrom0to1 (param->getDefaultValue()), nullptr);
    };
    // The nodes still to visit wait in a vector, so a deeply nested tree costs heap and not call
    // stack. Order does not matter, as each node is mended on its own.
    std::vector<juce::ValueTree> pending { root };
    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();
        // A PARAM node names its parameter in `id` and keeps the number in `value`; on other nodes
        // the property's own name is tried as the parameter id.
        if (node.hasType (paramType))
            mend (node, valueProp, node.getProperty (idProp).toString());
        else
            for (int i = node.getNumProperties(); --i >= 0;)
            {
                const auto name = node.getPropertyName (i);
                mend (node, name, name.toString());
            }
        for (auto child : node)
            pending.push_back (child);
    }
}

void stripProductStamp (juce::ValueTree& root)
{
    root.removeProperty (productProp, nullptr);
    root.removeProperty (chainProp, nullptr);
}

// Looks among the direct children of `state` only, and does nothing when none has the id. The sum
// is clamped: 20 with an offset of 10 and a maximum of 24 is stored as 24.
void offsetParamValue (juce::ValueTree& state, const juce::String& id, float offset, float minimum, float maximum)
{
    auto param = state.getChildWithProperty (idProp, id);
    if (! param.isValid())
        return;
    const float value = static_cast<float> (param.getProperty (valueProp)) + offset;
    param.setProperty (valueProp, juce::jlimit (minimum, maximum, value), nullptr);
}

void migrateInputOffset (juce::ValueTree& root, const Product& product)
{
    if (product.legacyTrimProperty == nullptr)
        return;
    const juce::Identifier legacy (product.legacyTrimProperty);
    forEachStateNode (root, [&] (juce::ValueTree node)
    {
        if (! node.hasProperty (legacy))
            return;
        // The old trim is subtracted from both parameters: a trim of 6 moves an in_trim of 0 to -6
        // and a gate_threshold of -60 to -66. Removing the property afterwards keeps a second run
        // from shifting them again.
        const int v = node.getProperty (legacy);
        offsetParamValue (node, "in_trim", static_cast<float> (-v), -24.0f, 24.0f);
        offsetParamValue (node, "gate_threshold", static_cast<float> (-v), -80.0f, -10.0f);
        node.removeProperty (legacy, nullptr);
    });
}

// Moves states that still sit on an earlier default cabinet to the current one. `cab_opening`
// tells which factory row that default was; a state that chose some other row keeps its choice.
void migrateCabinetOpening (juce::ValueTree& root, bool fileCabinets, EmbeddedIrStore& store,
                            const std::function<juce::MemoryBlock (int)>& loadFactoryIr)
{
    using shared::factoryCabIrTable;
    constexpr int target = shared::defaultFactoryCabIr;
    const int titles = static_cast<int> (factoryCabIrTable.size());
    const int darkMatter = shared::factoryCabIrTitles.indexOf ("DARK MATTER");

    forEachStateNode (root, [&] (juce::ValueTree node)
    {
        // A state without the property is taken to date from the DARK MATTER default. Should that
        // title not be in the table, indexOf gives -1 and the range check below leaves the choice
        // alone.
        const int b = node.hasProperty (cabOpeningProp) ? static_cast<int> (node.getProperty (cabOpeningProp)) : darkMatter;
        if (b >= 0 && b < titles && b != target)
        {
            auto choice = node.getChildWithProperty (idProp, "cab_ir");
            // The value is stored as a floating-point number, so it is rounded before it is
            // compared with the row.
            if (choice.isValid() && std::lround (static_cast<double> (choice.getProperty (valueProp))) == b)
                choice.setProperty (valueProp, target, nullptr);

            if (fileCabinets)
            {
                const auto oldName = withoutExtension (factoryCabIrTable[static_cast<size_t> (b)].file);
                const auto newName = withoutExtension (factoryCabIrTable[target].file);
                juce::String key;
                if (node.getProperty (cabIrNameProp).toString() == oldName && loadFactoryIr)
                {
                    const auto bytes = loadFactoryIr (target);
                    key = store.store (bytes.getData(), bytes.getSize());
                }
                // The key, name and origin change together or not at all: without a key for the
                // new impulse, the state keeps naming the old one.
                if (key.isNotEmpty())
                {
                    node.setProperty (cabIrUserProp, key, nullptr);
                    node.setProperty (cabIrNameProp, newName, nullptr);
                    node.setProperty (cabIrFromProp,
                                      node.getProperty (cabIrFromProp).toString().replace (factoryCabIrTable[static_cast<size_t> (b)].file,
                                                                                             factoryCabIrTable[target].file),
                                      nullptr);
                }
                // Cabinet names two levels below the state are matched by name alone, whether or
                // not the impulse above was stored.
                for (auto child : node)
                    for (auto grandchild : child)
                        if (grandchild.getProperty (cabinetProp).toString() == oldName)
                            grandchild.setProperty (cabinetProp, newName, nullptr);
            }
        }
        // Written for every state, also one that was not moved: the next run then finds b equal to
        // the target and changes nothing.
        node.setProperty (cabOpeningProp, target, nullptr);
    });
}

namespace
{
int restoredActiveSlot (const juce::ValueTree& root, int slotCount)
{
    const int active = root.getProperty (activeProp, 0);
    // Unlike the writer, which clamps to the nearest slot, an index out of range falls back to 0
    // here: 7 with four slots gives 0.
    return active < 0 || active >= slotCount ? 0 : active;
}

// Each slot a workspace's restore keeps: its index and its state.
template <typename Visit>
void forEachRestoredSlot (const juce::ValueTree& root, int slotCount, Visit&& visit)
{
    // restoredStates and restoreWorkspace both come through here, which keeps the list of states
    // in step with what is really restored. The active index is skipped because the live state
    // stands for that slot.
    const int active = restoredActiveSlot (root, slotCount);
    for (const auto& snap : root.getChildWithName (snapsType))
    {
        const int i = snap.getProperty (iProp, -1);
        if (i >= 0 && i < slotCount && i != active && snap.getNumChildren() > 0)
            visit (i, snap.getChild (0));
    }
}
} // namespace

// The trees returned are handles into `root`, not copies, so a change made through them changes
// `root` too.
std::vector<juce::ValueTree> restoredStates (const juce::ValueTree& root, int slotCount)
{
    if (root.hasType (stateType))
        return { root };
    if (! root.hasType (workspaceType))
        return {};
    std::vector<juce::ValueTree> states;
    if (const auto live = root.getChildWithName (liveType).getChild (0); live.isValid())
        states.push_back (live);
    forEachRestoredSlot (root, slotCount, [&states] (int, const juce::ValueTree& slot) { states.push_back (slot); });
    return states;
}

void restoreWorkspace (Workspace& ws, const juce::ValueTree& root)
{
    if (! root.hasType (workspaceType))
        return;
    const int active = restoredActiveSlot (root, ws.slotCount);
    ws.active = active;
    // Slots are emptied first, so one the block says nothing about ends up empty instead of
    // keeping its earlier state. If two Snaps carry the same index, the later one wins.
    for (auto& slot : ws.slots)
        slot = {};

    forEachRestoredSlot (root, ws.slotCount,
                         [&ws] (int i, const juce::ValueTree& slot) { ws.slots[static_cast<size_t> (i)] = slot.createCopy(); });
    ws.slots[static_cast<size_t> (active)] = {};

    auto live = root.getChildWithName (liveType);
    // The workspace gets a copy, so nothing it does to the state reaches back into `root`. The
    // slots and active index are already in place when apply runs.
    if (live.getNumChildren() > 0)
        ws.apply (live.getChild (0).createCopy());
}

void resetWorkspace (Workspace& ws)
{
    // A reset asked for while the workspace is busy is ignored, not postponed.
    if (ws.busy)
        return;
    ws.busy = true;
    ws.pendingEdits = 0;
    ws.groupDepth = 0;
    ws.pendingLabel.clear();
    ws.active = 0;
    for (auto& slot : ws.slots)
        slot = {};
    ws.clearHistories();
    ws.resetHistoryBaseline();
    ++ws.revision;
    // Lowered before the callback, so a listener that calls back into the workspace is not turned
    // away as busy.
    ws.busy = false;
    if (ws.onChange)
        ws.onChange();
}

// ---- stored block -------------------------------------------------------------------------------
void SavedBlock::refresh (bool force, Workspace& ws, const std::function<juce::ValueTree()>& build)
{
    // Holds even for a forced refresh, and the tick count stands still meanwhile.
    if (pendingRestores.load() > 0)
        return;
    // Counts up to 10 and stays there, so it cannot overflow however long nothing is written.
    ticksSinceSave = std::min (ticksSinceSave, 9) + 1;

    // Compared with the last write and not the last call, so a change seen on the third tick is
    // still seen on the tenth. Before the first write the saved list is empty, which counts as a
    // change for a workspace that has slots.
    bool changed = ws.active != lastSavedActiveSlot || static_cast<size_t> (ws.slotCount) != savedSlotTrees.size();
    for (size_t i = 0; ! changed && i < savedSlotTrees.size(); ++i)
        changed = ws.slots[i] != savedSlotTrees[i];   // identity of the shared trees, not equality

    if (! force && ! ((changed || dirty.load()) && ticksSinceSave >= 10))
        return;

    // Cleared before the tree is built: a parameter changed on another thread meanwhile leaves
    // the flag raised for the next refresh instead of being taken as saved.
    dirty.store (false);
    juce::MemoryBlock fresh;
    try
    {
        fresh = encodeBlock (build());
    }
    catch (...)
    {
        // The tick count and the saved slots are still those of the last write, so the next
        // refresh is due at once and tries again.
        dirty.store (true);
        throw;
    }
    ticksSinceSave = 0;
    lastSavedActiveSlot = ws.active;
    savedSlotTrees = ws.slots;

    // A restore accepted on a host thread while the tree was built holds newer bytes than the
    // tree: they stay until the restore is applied, as a refresh that began after it would leave them.
    std::lock_guard<std::mutex> lock (mutex);
    if (pendingRestores.load() > 0)
        return;
    block = std::move (fresh);
}

void SavedBlock::keepReceived (const void* data, size_t size)
{
    // Copied before the lock is taken, so a large allocation does not hold up a thread waiting in
    // copy(), and a failed one leaves the block and the count untouched.
    juce::MemoryBlock bytes (data, size);
    std::lock_guard<std::mutex> lock (mutex);
    ++pendingRestores;
    block = std::move (bytes);
}

juce::MemoryBlock SavedBlock::copy() const
{
    // The returned copy is made before the lock is released, so it cannot mix bytes of two blocks.
    std::lock_guard<std::mutex> lock (mutex);
    return block;
}
} // namespace veldra::state
