// The processor's saved state road: the ready-made host block and its refresh, the host's save
// and restore calls, the fixed apply order a restore runs on the message thread, and the
// bring-up of the processor's caches after a parameter state has been replaced.
//
// Threads: getStateInformation / setStateInformation may be called on any host thread; every
// tree is built and applied on the message thread (the timer, or the posted apply), or on a host
// thread that holds the message manager's lock meanwhile, as a host's VST3 state calls do: that
// thread is the message thread's stand-in, which cannot run while it holds the lock.
#include "processor/AmpProcessor.h"
#include "channels/impulses/FileBytes.h"

#include "processor/BoundedXml.h"
#include "appkit/Paths.h"
#include "processor/SharedConstants.h"
#include "synth/CabinetFile.h"

namespace veldra
{
namespace
{
const juce::Identifier workspaceType { "Workspace" }, liveType { "Live" }, stateType { "state" }, paramType { "PARAM" };

// The bytes of a factory table row, read from the product's factory folder ("IRs/<category>/<file>").
juce::MemoryBlock factoryRowBytes (const Product& product, int row)
{
    if (row < 0 || row >= static_cast<int> (shared::factoryCabIrTable.size()))
        return {};
    const auto& entry = shared::factoryCabIrTable[static_cast<size_t> (row)];
    const auto file = paths::factoryFolder (product.id).getChildFile ("IRs").getChildFile (entry.category).getChildFile (entry.file);
    juce::MemoryBlock bytes;
    file_bytes::read (file, static_cast<juce::int64> (state::maxEmbeddedIrBytes), bytes);
    return bytes;
}

// The parameter state a restore root carries: the root itself for a bare state, else Live's tree.
juce::ValueTree restoredLiveState (const juce::ValueTree& root)
{
    if (root.hasType (stateType))
        return root;
    return root.getChildWithName (liveType).getChild (0);
}
} // namespace

void AmpProcessor::installStateHooks()
{
    workspace.capture = [this] { return parameters.copyState(); };
    workspace.apply = [this] (const juce::ValueTree& live) { applyLiveState (live); };
    // Groups compare the whole workspace, and a whole-workspace history restores through the
    // same reader a host block goes through.
    workspace.writeTree = [this] { return state::writeWorkspace (workspace); };
    workspace.restoreTree = [this] (const juce::ValueTree& tree) { state::restoreWorkspace (workspace, tree); };
    workspace.resetHistoryBaseline();
}

// ---- writing

juce::ValueTree AmpProcessor::buildStateTree()
{
    auto tree = state::writeWorkspace (workspace);
    state::embedCabIrs (tree, embeddedIrs);
    state::stampProduct (tree, *product);
    tree.setProperty ("input", shared::inputChannelIds[juce::jlimit (0, shared::inputChannelIds.size() - 1, fromHost.inputChannel.load())],
                      nullptr);
    return tree;
}

void AmpProcessor::refreshSavedState (bool force)
{
    savedBlock.refresh (force, workspace, [this] { return buildStateTree(); });
}

void AmpProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    // No exception may reach the host: a block that no longer fits in memory is saved as nothing.
    try
    {
        // Between an accepted restore and its apply the block holds the host's own bytes; building
        // a tree now would save the state from before the restore (the values moved since are
        // taken in, as the apply takes them). Off the message thread the block is the timer's
        // last: a host thread that holds the lock would otherwise save values from before its own
        // changes, with the timer held off until it lets go.
        const bool pending = savedBlock.pendingRestores.load() > 0;
        const bool build = juce::MessageManager::existsAndIsLockedByCurrentThread() && ! pending;
        if (build)
        {
            syncEngine();
            syncPreampDevice();
            refreshSavedState (true);
        }
        dest = savedBlock.copy();
        if (! build)
            bringValuesUpToDate (dest);
    }
    catch (const std::bad_alloc&)
    {
        dest.reset();
    }
}

void AmpProcessor::bringValuesUpToDate (juce::MemoryBlock& block) const
{
    // The timer's last block can hold values from before the host's latest changes, which the
    // parameters' cells already have. (A restore's bytes not applied yet stay as the host gave
    // them: the apply takes the values moved since in before it applies them.) Only the copy
    // and the cells are touched, so any thread may do this; nothing moved, the bytes stay as kept.
    if (block.isEmpty())
        return;
    auto read = state::readBinaryXml (block.getData(), block.getSize());
    if (! read.tree.isValid())
        return;
    if (takeCurrentValues (read.tree))
        block = state::encodeBlock (read.tree);
}

bool AmpProcessor::takeCurrentValues (juce::ValueTree& root, const juce::String& kept) const
{
    bool moved = false;
    auto live = restoredLiveState (root);
    std::optional<std::pair<float, float>> device;   // the device choice's value as kept and now
    for (auto child : live)
    {
        const auto id = child.getProperty ("id").toString();
        if (const auto* cell = id != kept ? parameters.getRawParameterValue (id) : nullptr)
        {
            const float now = cell->load();
            const float kept = static_cast<float> (static_cast<double> (child.getProperty ("value")));
            if (! child.hasProperty ("value") || kept != now)
            {
                child.setProperty ("value", now, nullptr);
                moved = true;
                // A restore moves a knob to its position label and the device choice to the
                // device its name gives: a moved knob's label is dropped, so its value restores.
                if (id.startsWith ("preamp_meas"))
                    live.removeProperty (id + "_pos", nullptr);
                else if (id == "preamp_device")
                    device = std::make_pair (kept, now);
            }
        }
    }
    // A device name that followed the value follows it again (a name the library lacks stays),
    // and the old device's position labels go with it.
    if (auto* choice = parameters.getParameter ("preamp_device"); choice != nullptr && device)
    {
        const auto nameOf = [choice] (float v) { return choice->getText (choice->convertTo0to1 (v), 0); };
        if (live.getProperty ("preamp_device_dev").toString() == nameOf (device->first))
        {
            live.setProperty ("preamp_device_dev", nameOf (device->second), nullptr);
            for (int n = 1; n <= 6; ++n)
                live.removeProperty ("preamp_meas" + juce::String (n) + "_pos", nullptr);
        }
    }
    return moved;
}

// ---- reading

juce::ValueTree AmpProcessor::acceptedRestoreTree (const void* data, int sizeInBytes, juce::String& why) const
{
    auto read = sizeInBytes > 0 ? state::readBinaryXml (data, static_cast<size_t> (sizeInBytes)) : state::XmlRead {};
    if (! read.tree.isValid())
    {
        why = read.refusal;
        return {};
    }
    auto root = std::move (read.tree);
    if (root.hasType (workspaceType))
    {
        if (root.getChildWithName (liveType).getNumChildren() == 0)
        {
            why = "the workspace has no live state";
            return {};
        }
    }
    else if (! root.hasType (stateType))
    {
        why = "it is no state of this family (its root is '" + root.getType().toString() + "')";
        return {};
    }
    if (! state::acceptsChain (root, *product))
    {
        const auto chain = root.getProperty ("chain").toString();
        why = chain.isEmpty() ? juce::String ("the block carries no chain stamp") : "the block is stamped for the '" + chain + "' chain";
        return {};
    }
    return root;
}

void AmpProcessor::setStateInformation (const void* data, int givenBytes)
{
    // Nothing past the block's own extent is read or kept. The VST3 wrapper takes its own
    // trailing section off by a size field read from the project, so a crafted field hands over
    // a byte count far beyond the bytes the host holds; the block's header bounds it.
    const int sizeInBytes = givenBytes > 0 ? static_cast<int> (state::binaryXmlExtent (data, static_cast<size_t> (givenBytes))) : givenBytes;
    // Set by every call, refused ones included: the host has taken charge of the state, so the
    // bus-layout callback leaves the stereo mode alone from now on.
    fromHost.stateReceived.store (true);
    savedBlock.received.store (true);

    // No exception may reach the host: a block too large to hold in memory is refused as an
    // unreadable one is, before anything has changed.
    // A refusal is kept for the editor to show; an empty block (some hosts send one for a new
    // project) restores nothing and says nothing, but from the LV2 wrapper, which decodes the
    // host's saved state string and hands on what that gave, nothing for an empty or damaged
    // string: the host saved a string of ours there, so the session's state was lost, and the
    // wrapper tells the host the restore succeeded.
    juce::ValueTree root;
    juce::String why;
    try
    {
        root = acceptedRestoreTree (data, sizeInBytes, why);
        if (root.isValid())
            state::replaceNonFiniteValues (root, parameters);
    }
    catch (const std::bad_alloc&)
    {
        restoreNotice.refused ("the block does not fit in memory");
        return;
    }
    if (! root.isValid())
    {
        if (sizeInBytes > 0)
            restoreNotice.refused (why);
        else if (wrapperType == wrapperType_LV2)
            restoreNotice.refused ("its state string holds no block");
        return;
    }
    restoreNotice.accepted();

    try
    {
        savedBlock.keepReceived (data, static_cast<size_t> (sizeInBytes));
    }
    catch (const std::bad_alloc&)
    {
        restoreNotice.refused ("the block does not fit in memory");
        return;
    }
    const int generation = ++fromHost.restoreGeneration;

    const int input = shared::inputChannelIds.indexOf (root.getProperty ("input").toString());
    if (input >= 0)
        fromHost.inputChannel.store (input);

    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        applyState (std::move (root), generation);
        return;
    }
    // A host reads the parameters as soon as this call returns, so their values are set here;
    // the rest of the apply (slots, device, cabinet) waits for the message thread, whose own
    // replaceState then finds them already in place. Nothing here waits for that thread to run;
    // only an earlier restore's apply that is running is let finish first.
    {
        const std::lock_guard values (restoreValuesMutex);
        publishRestoredValues (restoredLiveState (root));
    }
    // The posted apply holds its own tree and only a weak reference: an instance destroyed
    // before the message runs is simply not reached. A value the host, the player or automation
    // moved after this call returned is the one it keeps: the tree takes the parameters' values
    // (the restored ones unless moved since) before the apply sets them again.
    juce::WeakReference<AmpProcessor> self (this);
    juce::MessageManager::callAsync ([self, root, generation]() mutable {
        if (auto* p = self.get())
            p->applyPostedState (std::move (root), generation);
    });
}

void AmpProcessor::publishRestoredValues (const juce::ValueTree& live)
{
    // As replaceState connects them: each child naming a parameter sets it, a later child with
    // the same id wins, a parameter the state does not name keeps its value.
    for (const auto& child : live)
    {
        const auto id = child.getProperty ("id").toString();
        auto* param = parameters.getParameter (id);
        if (param == nullptr)
            continue;
        // Compared as the host reads it: that, not the stored value, is what must come back.
        const auto value = static_cast<float> (child.getProperty ("value", param->convertFrom0to1 (param->getDefaultValue())));
        if (const auto normalised = param->convertTo0to1 (value); param->getValue() != normalised)
            param->setValueNotifyingHost (normalised);
    }
}

void AmpProcessor::applyPostedState (juce::ValueTree root, int generation)
{
    // The channel choice stays as restored: it goes with the channel records the apply puts in
    // place, and a channel taken over them would be switched to, or set back, by a later tick
    // depending on when it ran.
    const std::lock_guard values (restoreValuesMutex);
    takeCurrentValues (root, engine != nullptr ? juce::String (engine->channelParameterId()) : juce::String());
    applyState (std::move (root), generation);
}

void AmpProcessor::applyState (juce::ValueTree root, int generation)
{
    // The restore reselects the amplifier device and rebuilds its rig; a host may prepare on its
    // own thread meanwhile, so the restore takes its turn as a timer tick does.
    const std::lock_guard turn (serviceMutex);
    if (generation != fromHost.restoreGeneration.load())
    {
        // A later restore has already set its values and applies after this one: applying this
        // one now would hand the host the older values in between.
        --savedBlock.pendingRestores;
        refreshSavedState (true);
        return;
    }
    readRestoredTree (root);

    bool synced = false;
    if (! workspace.busy && root.hasType (workspaceType) && root.getChildWithName (liveType).getNumChildren() > 0)
    {
        workspace.busy = true;
        workspace.pendingEdits = 0;
        workspace.groupDepth = 0;
        workspace.pendingLabel.clear();
        const auto snaps = root.getChildWithName ("Snaps");
        const int blockCount = root.hasProperty ("count") ? static_cast<int> (root.getProperty ("count"))
                               : snaps.isValid()          ? snaps.getNumChildren()
                                                          : workspace.slotCount;
        state::restoreWorkspace (workspace, root);
        workspace.clearHistories();
        workspace.resetHistoryBaseline();
        if (workspace.onEvent)
            workspace.onEvent (Workspace::reasonRestore);
        if (workspace.onChange)
            workspace.onChange();
        if (blockCount != workspace.slotCount && workspace.onSlotCount)
            workspace.onSlotCount (blockCount, workspace.slotCount);
        workspace.savedRevision = workspace.revision;
        const int schema = root.getProperty ("schema", 0);
        workspace.busy = false;
        if (schema < 2)
            syncAfterRestore();
        synced = true;
    }

    if (! synced && root.hasType (stateType))
    {
        parameters.replaceState (root.createCopy());
        state::resetWorkspace (workspace);
        syncAfterRestore();
    }

    settleRestoredDevice();
    --savedBlock.pendingRestores;
    refreshSavedState (true);
}

void AmpProcessor::readRestoredTree (juce::ValueTree& root)
{
    const std::lock_guard turn (serviceMutex);
    // A crafted state may hold "nan" or "inf"; no parameter is handed one.
    state::replaceNonFiniteValues (root, parameters);
    // Embedded impulses first: the migrations and the cabinet reload look keys up in the store.
    lastRefusedIrs = state::restoreEmbeddedIrs (embeddedIrs, root).refused;
    for (const auto& refused : lastRefusedIrs)
        refusedIrs[refused.key] = refused;
    state::stripProductStamp (root);
    state::migrateInputOffset (root, *product);
    // Products with a channel engine keep their cabinets as files; the bass product does so
    // whether or not its engine is wired into this build.
    const bool fileCabinets = product->makeEngine != nullptr || product->isBass();
    state::migrateCabinetOpening (root, fileCabinets, embeddedIrs,
                                  [this] (int row) { return factoryRowBytes (*product, row); });
    reloadRestoredCabinet (root);
}

void AmpProcessor::reloadRestoredCabinet (const juce::ValueTree& root)
{
    // This product keeps its cabinets as impulse files: the next engine synchronisation reloads
    // the one the restored state names. The restored factory choice is taken as the current one,
    // so that synchronisation does not mistake it for the user's change and drop the user impulse.
    const auto live = restoredLiveState (root);
    const auto choice = live.getChildWithProperty ("id", "cab_ir");
    if (choice.isValid())
        cabinet.lastCabIrIndex = static_cast<int> (std::lround (static_cast<double> (choice.getProperty ("value"))));
    impulse.cabReloadRequested.store (true);
    // Every state the restore keeps whose cabinet text has no stored impulse asks for its synthesis.
    requestRestoredCabinets (root);
}

void AmpProcessor::applyLiveState (const juce::ValueTree& live)
{
    const std::lock_guard turn (serviceMutex);   // reselects the device, as applyState does
    parameters.replaceState (live.createCopy());
    syncAfterRestore();
}

void AmpProcessor::syncAfterRestore()
{
    selection.deviceRestoreTicks = 150;
    ++restoreCount;

    // The captured device the state names: a name the library lacks stays recorded as missing
    // (the settling window retries it); otherwise a stale missing state is cleared.
    const auto name = readPreampDeviceChoice().toStdString();
    if (! name.empty() && findDevice (name) < 0)
        recordMissingDevice (name);
    else
        forgetMissingDevice();

    // (Factory impulse preloading matters only to guitar products.)

    restoreCabIr (parameters.state);
    const auto userKey = parameters.state.getProperty ("cab_ir_user").toString();
    toAudio.cabIrMissing.store (userKey.isNotEmpty() && embeddedIrs.find (userKey) == nullptr);

    if (cabinet.cabIsSynthesised)
        impulse.cabReloadRequested.store (true);
    cabinet.skipCabIndexChange = true;

    if (engine != nullptr)
        engine->channelIndex();

    selection.lastDeviceRaw = plain ("preamp_device");
    selection.lastDeviceNorm = norm ("preamp_device");
    for (int i = 0; i < 6; ++i)
    {
        const auto id = "preamp_meas" + juce::String (i + 1);
        selection.lastMeasRaw[i] = plain (id.toRawUTF8());
        selection.lastMeasNorm[i] = selection.lastMeasRaw[i];
    }
}

void AmpProcessor::adoptCabIr (const cabir::State& state, const juce::MemoryBlock& wav, std::shared_ptr<const CabParts> parts)
{
    // A render arriving is not the user's edit: it leaves no undo step, and a workspace that was
    // clean before stays clean.
    const bool wasClean = workspace.isClean();
    const auto key = embeddedIrs.store (wav.getData(), wav.getSize());
    if (key.isEmpty())
        return;
    {
        const Workspace::Group group (workspace);
        parameters.state.setProperty ("cab_ir_user", key, nullptr);
        parameters.state.setProperty ("cab_ir_name", juce::String::fromUTF8 (state.box.c_str()), nullptr);
        parameters.state.setProperty ("cab_ir_from", juce::String::fromUTF8 (cabir::toml::writeState (state).c_str()), nullptr);
    }
    if (wasClean)
        workspace.savedRevision = workspace.revision;
    cabinet.liveCabParts = std::move (parts);
    cabinet.adoptedCabKey = key;
    impulse.cabReloadRequested.exchange (true);
}
} // namespace veldra
