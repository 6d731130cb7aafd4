#pragma once
// Zip archives for the cabinet import's tests and its fuzz loop: (entry name, size) pairs whose
// bytes are their size in 'x's, optionally with every entry larger than `over` stating `claimed`
// bytes in the central directory (the size a reader trusts) instead of its own.
#include <juce_core/juce_core.h>

#include <cstring>
#include <utility>
#include <vector>

namespace quen::test
{
inline juce::MemoryBlock zipBytes (const std::vector<std::pair<juce::String, int>>& entries, int claimed = -1, juce::int64 over = -1)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, size] : entries)
    {
        juce::MemoryBlock bytes ((size_t) size);
        bytes.fillWith ('x');
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 1, name, juce::Time());
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    auto zip = out.getMemoryBlock();
    auto* b = static_cast<juce::uint8*> (zip.getData());
    for (size_t i = 0; claimed >= 0 && i + 46 <= zip.getSize(); ++i)
        if (juce::ByteOrder::littleEndianInt (b + i) == 0x02014b50 && (juce::int64) juce::ByteOrder::littleEndianInt (b + i + 24) > over)
            std::memcpy (b + i + 24, &claimed, 4);
    return zip;
}
} // namespace quen::test
