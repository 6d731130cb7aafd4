#include "channels/impulses/EmbeddedIrStore.h"

#include <cstdint>

namespace veldra::state
{
juce::String EmbeddedIrStore::contentHash (const void* data, size_t size)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return juce::String::toHexString (static_cast<juce::int64> (h)).paddedLeft ('0', 16) + "-" + juce::String (static_cast<juce::uint64> (size));
}

juce::String EmbeddedIrStore::store (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxEmbeddedIrBytes)
        return {};
    auto key = contentHash (data, size);
    auto bytes = std::make_shared<const juce::MemoryBlock> (data, size);
    std::lock_guard<std::mutex> lock (mutex);
    irs.emplace (key, std::move (bytes));   // an existing entry stays: pointers to its bytes may be in use
    return key;
}

EmbeddedIrStore::Bytes EmbeddedIrStore::find (const juce::String& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    if (auto it = irs.find (key); it != irs.end())
        return it->second;
    // Projects saved by earlier builds name an impulse by the 16 hex digits alone: that is the
    // hash part of the key its bytes get now.
    if (key.length() == 16 && key.containsOnly ("0123456789abcdef"))
        if (auto it = irs.lower_bound (key + "-"); it != irs.end() && it->first.startsWith (key + "-"))
            return it->second;
    return nullptr;
}

void EmbeddedIrStore::clear()
{
    std::lock_guard<std::mutex> lock (mutex);
    irs.clear();
}

size_t EmbeddedIrStore::size() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return irs.size();
}
} // namespace veldra::state
