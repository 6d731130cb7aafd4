#pragma once
// The product's one output writer (appkit/files/OutputFile.h) for the framework's files and texts.
// Each returns "" when every byte reached the file, else why not ("No space left on device").
#include <juce_core/juce_core.h>

namespace kestrune::appkit
{
juce::String writeFile (const juce::File& file, const void* data, size_t size);
inline juce::String writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeFile (file, bytes.getData(), bytes.getSize());
}
// As writeFile, for a file given a free name of its own: a file already there (or one that
// appears meanwhile) is kept and the write refused ("File exists").
juce::String writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes);
// The text's UTF-8 bytes, without a byte-order mark.
juce::String writeText (const juce::File& file, const juce::String& text);
} // namespace kestrune::appkit
