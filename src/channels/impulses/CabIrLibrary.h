#pragma once
// The file side of the cabinet stage: where impulse-response files live, the factory lookup with
// its process-wide caches, the reader that opens impulse bytes, the embedded store's content key,
// folder scans, and the record of which impulse the processor's state selects. It knows the
// processor only through what the processor hands it: its state tree, its embedded store and a
// few words about its product.
//
// Threads: message thread, except factoryIr and registerLateFactoryIr (any thread; each cache has
// its own mutex, the entry cache's held while the file cache's is taken, never the other way).
// Nothing here runs on the audio thread.
#include "channels/impulses/EmbeddedIrStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string_view>
#include <vector>

namespace veldra::CabIrLibrary
{
constexpr std::size_t maxIrBytes = 8'388'608;
constexpr int maxScanDepth = 32;   // folder levels a scan descends, so a deep or looping tree ends

juce::File productFolder (const juce::String& productId);
juce::File userIrFolder (const juce::String& productId);   // created when missing
juce::Array<juce::File> factoryFolders (const juce::String& productId);
juce::File factoryFolder (const juce::String& productId);
// The kept lines of factory folder / "sets" / <id>.txt: trimmed, not empty, not "#" comments.
juce::StringArray readIrSet (const juce::File& folder, const juce::String& productId);
juce::String irPath (const juce::String& folderName, const juce::String& fileName);

struct FactoryIr
{
    const void* data = nullptr;   // owned by the process-wide cache, lives until exit
    int size = 0;
    juce::String folder;
    bool inSet = false;
};

// What the library needs of a product: the id that keys its folders and caches, and whether it
// plays the bass chain, which never plays factory files.
struct ProductKey
{
    std::string_view id;
    bool bassChain = false;
};

// The factory impulse of a cab_ir row; always empty on the bass chain.
FactoryIr factoryIr (ProductKey product, int index);
// A factory file found later than the cache was built (the processor's retry of a missing row).
void registerLateFactoryIr (const juce::String& productId, int index, std::shared_ptr<const juce::MemoryBlock> bytes);

// A reader over the impulse bytes (not copied) on the product's audio road, with 1 to 64 channels,
// 8 kHz … 768 kHz and one sample to five seconds; null otherwise. With `why`, a refusal says
// which bound the bytes broke.
std::unique_ptr<juce::AudioFormatReader> readerFor (const void* data, std::size_t size, juce::String* why = nullptr);

juce::String contentHash (const juce::MemoryBlock& bytes);
juce::String storeEmbeddedIr (state::EmbeddedIrStore& store, const juce::MemoryBlock& bytes);

struct IrFileNode
{
    juce::File file;
    bool isFolder = false;
    std::vector<IrFileNode> children;
};

// The folder's WAV and AIFF files and sub-folders, folders first, each in natural order without
// regard to case; hidden entries skipped. A folder already on the walk (a link loop) and levels
// beyond maxScanDepth are left out.
IrFileNode scanIrFiles (const juce::File& folder);
void flattenIrTree (const IrFileNode& node, juce::Array<juce::File>& out);
// Writes cab_ir_name, cab_ir_from (relative to the user folder, "/" separators) and cab_ir_user.
void noteUserIr (juce::ValueTree node, const juce::File& file, const juce::File& userFolder, const juce::String& key);

// What the processor's state selects now.
struct CabIrChoice
{
    // `state` is the parameter state tree (its cab_ir_user, cab_ir_name and cab_ir_from), `cabIr`
    // the cab_ir parameter's value (a factory row), `store` the embedded impulses, and
    // `fixedCabinets` whether the product engine plays fixed cabinets, so that no factory file
    // can be missing.
    CabIrChoice (const juce::ValueTree& state, float cabIr, const state::EmbeddedIrStore& store, bool fixedCabinets,
                 ProductKey product);
    juce::String key() const;   // "missing:" + name, else "factory:" + index, else "user:" + key

    int factoryIndex = 29;
    state::EmbeddedIrStore::Bytes embedded;
    juce::String user, name, from, missing;
};
} // namespace veldra::CabIrLibrary
