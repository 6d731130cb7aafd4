/*
 * Finds, reads and caches impulse files and works out which impulse the state selects. factoryIr
 * fills two process-wide caches per product on first use, the files first and then the entries
 * that point into their bytes; rows that were absent at that time can be supplied later through
 * registerLateFactoryIr. CabIrChoice prefers the user's embedded impulse and turns to factoryIr
 * only when no user key is set. The folder scan builds a sorted tree that flattenIrTree lays out
 * as a list in the same order.
 */
#include "channels/impulses/CabIrLibrary.h"

#include "appkit/Paths.h"
#include "channels/impulses/CabIrStore.h"
#include "channels/impulses/FactoryIrTable.h"
#include "channels/impulses/FileBytes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace veldra::CabIrLibrary
{
namespace
{
constexpr int tableRows = static_cast<int> (shared::factoryCabIrTable.size());

struct FactoryFile
{
    juce::String folder, name;
    std::shared_ptr<const juce::MemoryBlock> bytes;
    bool inSet = false;
};

// The process-wide caches. Leaked on purpose: handed-out pointers into them stay valid until the
// process ends, also while other statics are destroyed.
struct Caches
{
    std::mutex entryMutex, fileMutex, lateMutex;
    std::map<std::string, std::vector<FactoryIr>> entries;
    std::map<std::string, std::vector<FactoryFile>> files;
    std::map<std::pair<std::string, int>, std::shared_ptr<const juce::MemoryBlock>> late;
};

Caches& caches()
{
    static auto* c = new Caches();
    return *c;
}

// Gives one record per table row, so a record's position is the row's index even when its file is
// absent. factoryIr calls it with both the entry and the file mutex held, so other callers wait
// while the disk is read.
std::vector<FactoryFile> buildFactoryFiles (const juce::String& productId)
{
    const auto folder = factoryFolder (productId);
    const auto set = readIrSet (folder, productId);
    std::vector<FactoryFile> records (static_cast<std::size_t> (tableRows));
    for (int i = 0; i < tableRows; ++i)
    {
        const auto& row = shared::factoryCabIrTable[static_cast<std::size_t> (i)];
        auto& r = records[static_cast<std::size_t> (i)];
        r.folder = row.category;
        const auto path = irPath (row.category, row.file);
        const bool listed = set.contains (path);
        // An empty set, which is also what an unreadable list gives, counts every row as in the
        // set but reads none of them; such rows get their bytes only through the late cache.
        r.inSet = listed || set.isEmpty();
        if (! listed)
            continue;
        const auto file = folder.getChildFile (path);
        auto bytes = std::make_shared<juce::MemoryBlock>();
        // Success is an empty text here. On failure the row keeps null bytes but stays in the set.
        if (file_bytes::read (file, static_cast<juce::int64> (maxIrBytes), *bytes).isEmpty() && bytes->getSize() > 0)
        {
            r.name = row.file;
            r.bytes = std::move (bytes);
        }
    }
    return records;
}
} // namespace

juce::File productFolder (const juce::String& productId) { return paths::productFolder (productId.toStdString()); }

juce::File userIrFolder (const juce::String& productId)
{
    auto folder = productFolder (productId).getChildFile ("IRs");
    if (! folder.isDirectory())
        (void) folder.createDirectory();   // a failed creation shows as an empty listing
    return folder;
}

juce::Array<juce::File> factoryFolders (const juce::String& productId) { return paths::factoryFolders (productId.toStdString()); }
juce::File factoryFolder (const juce::String& productId) { return paths::factoryFolder (productId.toStdString()); }

juce::StringArray readIrSet (const juce::File& folder, const juce::String& productId)
{
    const auto file = folder.getChildFile ("sets").getChildFile (juce::File::createLegalFileName (productId) + ".txt");
    juce::StringArray kept;
    // Read only as a regular file of at most 1 MiB: a FIFO or a device in the list's place
    // would never end the read.
    juce::MemoryBlock bytes;
    if (file_bytes::read (file, 1 << 20, bytes).isNotEmpty())
        return kept;
    juce::StringArray lines;
    lines.addLines (juce::MemoryInputStream (bytes, false).readEntireStreamAsString());
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isNotEmpty() && ! line.startsWith ("#"))
            kept.add (line);
    }
    return kept;
}

juce::String irPath (const juce::String& folderName, const juce::String& fileName) { return "IRs/" + folderName + "/" + fileName; }

FactoryIr factoryIr (ProductKey product, int index)
{
    auto& c = caches();
    const std::string id (product.id);
    std::vector<FactoryIr> entries;
    {
        std::lock_guard entryLock (c.entryMutex);
        auto& e = c.entries[id];
        if (e.empty())
        {
            std::lock_guard fileLock (c.fileMutex);
            auto& f = c.files[id];
            if (f.empty())
                f = buildFactoryFiles (juce::String (id));
            // Entries hold raw pointers, which stay valid because the files cache goes on owning
            // the blocks they point into.
            for (const auto& r : f)
                e.push_back ({ r.bytes != nullptr ? r.bytes->getData() : nullptr,
                               r.bytes != nullptr ? static_cast<int> (r.bytes->getSize()) : 0, r.folder, r.inSet });
        }
        // The copy lets the rest run after the entry mutex is released, so the late mutex is not
        // taken under it.
        entries = e;
    }
    index = std::clamp (index, 0, static_cast<int> (entries.size()) - 1);
    if (index > 30 || product.bassChain)
        return {};   // the bass chain never plays factory files
    const auto& entry = entries[static_cast<std::size_t> (index)];
    if (entry.data != nullptr)
        return entry;
    // A row outside the set yields the default row's entry instead, so the returned folder is the
    // default's as well.
    if (! entry.inSet)
        return entries[static_cast<std::size_t> (shared::defaultFactoryCabIr)];
    std::lock_guard lateLock (c.lateMutex);
    if (auto it = c.late.find ({ id, index }); it != c.late.end() && it->second != nullptr)
        return { it->second->getData(), static_cast<int> (it->second->getSize()), entry.folder, true };
    // Null data with inSet true is the pair that CabIrChoice reads as a missing file.
    return entry;
}

void registerLateFactoryIr (const juce::String& productId, int index, std::shared_ptr<const juce::MemoryBlock> bytes)
{
    auto& c = caches();
    std::lock_guard lateLock (c.lateMutex);
    c.late.emplace (std::make_pair (productId.toStdString(), index), std::move (bytes));   // the first stays: its bytes may be in use
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const void* data, std::size_t size, juce::String* why)
{
    auto reader = cabir_bytes::readerFor (data, size, why);
    // The bound is inclusive: at 48 kHz and five seconds, 240000 samples pass and 240001 are
    // refused.
    if (reader != nullptr && static_cast<double> (reader->lengthInSamples) > cabir_bytes::longestImpulseSeconds * reader->sampleRate)
    {
        if (why != nullptr)
            *why = "is " + juce::String (static_cast<double> (reader->lengthInSamples) / reader->sampleRate, 4)
                   + " s long, more than the 5 s an impulse may last";
        return nullptr;
    }
    return reader;
}

juce::String contentHash (const juce::MemoryBlock& bytes) { return state::EmbeddedIrStore::contentHash (bytes.getData(), bytes.getSize()); }

juce::String storeEmbeddedIr (state::EmbeddedIrStore& store, const juce::MemoryBlock& bytes) { return store.store (bytes.getData(), bytes.getSize()); }

namespace
{
bool isIrFile (const juce::File& f)
{
    // The dot check also drops such names on systems where a leading dot does not hide a file.
    return f.existsAsFile() && f.hasFileExtension ("wav;aif;aiff") && ! f.getFileName().startsWith (".");
}

// onWalk holds only the folders from the root down to this one, since each is erased on leaving. A
// folder reached through two sibling links is therefore listed twice, while a link to an ancestor
// is cut off. The root is depth 0, so folders down to depth 32 are read.
IrFileNode scanFolder (const juce::File& folder, std::set<juce::String>& onWalk, int depth)
{
    IrFileNode node { folder, true, {} };
    const auto canonical = folder.getLinkedTarget().getFullPathName();
    if (depth > maxScanDepth || ! onWalk.insert (canonical).second)
        return node;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::yes))
    {
        const auto f = entry.getFile();
        if (entry.isHidden())
            continue;
        if (entry.isDirectory())
        {
            // A link back up the walk ends here: the folder is left out.
            if (onWalk.count (f.getLinkedTarget().getFullPathName()) == 0 && depth < maxScanDepth)
                node.children.push_back (scanFolder (f, onWalk, depth + 1));
        }
        else if (isIrFile (f))
            node.children.push_back ({ f, false, {} });
    }
    onWalk.erase (canonical);
    std::sort (node.children.begin(), node.children.end(), [] (const IrFileNode& a, const IrFileNode& b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return a.file.getFileName().compareNatural (b.file.getFileName(), false) < 0;
    });
    return node;
}
} // namespace

IrFileNode scanIrFiles (const juce::File& folder)
{
    std::set<juce::String> onWalk;
    return scanFolder (folder, onWalk, 0);
}

// Appends depth first without clearing the list, so several trees can share one. In a scanned tree
// the files of sub-folders come before the files beside those folders.
void flattenIrTree (const IrFileNode& node, juce::Array<juce::File>& out)
{
    for (const auto& child : node.children)
        if (child.isFolder)
            flattenIrTree (child, out);
        else
            out.add (child.file);
}

// The tree is a handle to shared data, so writing through the by-value parameter changes the
// caller's tree; the null undo manager keeps the change out of the undo history. The key goes
// last, so a listener that reacts to cab_ir_user finds the new name and origin in place.
void noteUserIr (juce::ValueTree node, const juce::File& file, const juce::File& userFolder, const juce::String& key)
{
    node.setProperty ("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    node.setProperty ("cab_ir_from", file.getRelativePathFrom (userFolder).replace ("\\", "/"), nullptr);
    node.setProperty ("cab_ir_user", key, nullptr);
}

// A set user key decides alone: if the store lacks it, the impulse is reported missing by its
// saved name, or by the key when there is no name, and no factory row is looked up for it.
CabIrChoice::CabIrChoice (const juce::ValueTree& state, float cabIr, const state::EmbeddedIrStore& store, bool fixedCabinets,
                          ProductKey product)
{
    factoryIndex = std::clamp (static_cast<int> (std::lround (cabIr)), 0, tableRows - 1);
    user = state.getProperty ("cab_ir_user").toString();
    if (user.isNotEmpty())
    {
        embedded = store.find (user);
        if (embedded != nullptr)
        {
            name = state.getProperty ("cab_ir_name").toString();
            from = state.getProperty ("cab_ir_from").toString();
        }
        else
        {
            missing = state.getProperty ("cab_ir_name").toString();
            if (missing.isEmpty())
                missing = user;
        }
    }
    else if (! fixedCabinets)
    {
        const auto r = factoryIr (product, factoryIndex);
        if (factoryIndex <= 30 && ! product.bassChain && r.data == nullptr && r.inSet)
            missing = shared::factoryCabIrTable[static_cast<std::size_t> (factoryIndex)].file;
    }
}

// Missing is tested first because an absent user impulse also leaves embedded null and would
// otherwise read as a factory row. When late bytes arrive for a missing row 12, a newly built
// choice gives "factory:12" instead of the missing key.
juce::String CabIrChoice::key() const
{
    if (missing.isNotEmpty())
        return "missing:" + missing;
    if (embedded == nullptr)
        return "factory:" + juce::String (factoryIndex);
    return "user:" + user;
}
} // namespace veldra::CabIrLibrary
