#pragma once
// The impulse bytes a processor embeds in its saved state: a map from content key to the bytes,
// filled from a restored state, a loaded preset, a user file or a drawn cabinet, and read by the
// state writer and the impulse choice. Entries are only added, never replaced or removed while the
// store lives, so handed-out bytes stay valid. Any thread (one mutex, taken alone).
#include "channels/impulses/CabIrStore.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace veldra::state
{
inline constexpr size_t maxEmbeddedIrBytes = cabir_bytes::maxEmbeddedBytes;   // 8 MiB

class EmbeddedIrStore
{
public:
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    // The key of the bytes: 64-bit FNV-1a of the content as 16 lower-case hex digits, "-" and the
    // byte count.
    static juce::String contentHash (const void* data, size_t size);

    // Stores 1 … 8 MiB of bytes under their content key and returns it; "" for empty or larger data.
    juce::String store (const void* data, size_t size);
    // The bytes under a key; a key of the hash digits alone (as earlier builds wrote them) finds
    // the bytes whose key begins with it.
    Bytes find (const juce::String& key) const;
    void clear();
    size_t size() const;

private:
    mutable std::mutex mutex;
    std::map<juce::String, Bytes> irs;
};
} // namespace veldra::state
