#pragma once
// The host's state block: the framework's binary XML wrapper of a `Workspace` tree holding the
// live parameter state, the snapshot slots, the user cabinet impulse responses the states name,
// a product and chain stamp and the input channel. The pieces here are the writer, the checks
// and the migrations that a restore runs; the processor strings them together in its fixed
// apply order. Trees are built and applied on the message thread only; the stored block itself
// is guarded by SavedBlock's mutex so a host thread can copy it out at any time.
#include "channels/impulses/EmbeddedIrStore.h"
#include "processor/Product.h"
#include "processor/Workspace.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace veldra::state
{
// ---- writing ----------------------------------------------------------------------------------
juce::ValueTree writeWorkspace (Workspace& workspace);
void embedCabIrs (juce::ValueTree& tree, const EmbeddedIrStore& store);
void stampProduct (juce::ValueTree& tree, const Product& product);
juce::MemoryBlock encodeBlock (const juce::ValueTree& tree);

// ---- reading ----------------------------------------------------------------------------------
// The tree of a block when it is one this system reads: a `Workspace` whose `Live` child holds a
// state, or a bare "state". An invalid tree for anything else (no XML, wrong root, empty Live).
juce::ValueTree decodeBlock (const void* data, int size);
// A bass product accepts only blocks stamped "bass"; a guitar product every block not so stamped.
bool acceptsChain (const juce::ValueTree& root, const Product& product);

// An embedded impulse a restore left out because the cabinet cannot read its bytes.
struct RefusedIr
{
    juce::String key;    // the content key of the bytes
    juce::String name;   // the cab_ir_name of a state that names the key; "" when none does
    juce::String why;    // the impulse reader's refusal: "states 65 bits per sample; …"
    // "the embedded cabinet impulse “name” is not restored: its file states 65 bits per sample; …"
    juce::String describe() const;
};
struct EmbeddedIrRestore
{
    int stored = 0;     // impulses put into the store (also those it held already)
    int dropped = 0;    // empty or larger than 8 MiB: left out without a word
    std::vector<RefusedIr> refused;
};
// Puts every embedded impulse the cabinet can read (the impulse reader's checks) into the store
// and removes the EmbeddedIRs nodes; says what it stored, dropped and refused.
EmbeddedIrRestore restoreEmbeddedIrs (EmbeddedIrStore& store, juce::ValueTree& root);
// The cab_ir_name of the first state in the tree whose cab_ir_user is `key` (or its hash part,
// as earlier builds wrote keys); "" when none.
juce::String embeddedIrName (const juce::ValueTree& root, const juce::String& key);
// Every non-finite parameter value anywhere in the tree (a "PARAM" child's value, or a property
// named after a parameter, as a channel snapshot keeps them) becomes that parameter's default.
void replaceNonFiniteValues (juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters);
void stripProductStamp (juce::ValueTree& root);
void offsetParamValue (juce::ValueTree& state, const juce::String& id, float offset, float minimum, float maximum);
void migrateInputOffset (juce::ValueTree& root, const Product& product);
// `fileCabinets` is true for products with a product engine (their channels keep file-based
// cabinets); `loadFactoryIr` gives the bytes of a factory table row (empty when the file is missing).
void migrateCabinetOpening (juce::ValueTree& root, bool fileCabinets, EmbeddedIrStore& store,
                            const std::function<juce::MemoryBlock (int row)>& loadFactoryIr);
// Restores slots and hands the live state to the workspace's apply; never resizes the workspace.
void restoreWorkspace (Workspace& workspace, const juce::ValueTree& root);
// The parameter states a restore of `root` plays or keeps, the live one first: a bare state
// itself, or a workspace's live state and the slots restoreWorkspace keeps of it (an index below
// `slotCount` that is not the active one, a slot that holds a state). Nothing else in the tree
// is ever restored.
std::vector<juce::ValueTree> restoredStates (const juce::ValueTree& root, int slotCount);
void resetWorkspace (Workspace& workspace);

// ---- the stored block -------------------------------------------------------------------------
// Keeps the ready-made block the host gets on save. The timer calls refresh(false) every tick; a
// write happens when forced, or after a change once at least 10 calls have passed since the last
// one. While a restore is pending nothing is written, so a save between a restore and its apply
// returns exactly the bytes the host gave.
class SavedBlock
{
public:
    // Writes when due; `build` makes the full tree (workspace, embedded IRs, stamp, input).
    void refresh (bool force, Workspace& workspace, const std::function<juce::ValueTree()>& build);
    // Keeps the received bytes verbatim as the block and counts the restore pending, together
    // under the block's mutex, so a refresh that was building when it came stores nothing.
    // Any thread; throws bad_alloc (counting nothing) when the bytes do not fit in memory.
    void keepReceived (const void* data, size_t size);
    juce::MemoryBlock copy() const;

    std::atomic<bool> dirty { false };        // set by parameter listeners on any thread
    // Accepted restores not yet applied: raised by keepReceived, lowered by the apply.
    std::atomic<int> pendingRestores { 0 };
    std::atomic<bool> received { false };     // set by the first restore call, never cleared

private:
    mutable std::mutex mutex;                 // guards block only; never held while building
    juce::MemoryBlock block;
    int ticksSinceSave = 0;                   // message thread
    int lastSavedActiveSlot = 0;
    std::vector<juce::ValueTree> savedSlotTrees;
};
} // namespace veldra::state
