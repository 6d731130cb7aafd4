#pragma once
// The product's one output writer (appkit/files/OutputFile.h) for the framework's files and texts.
// Each returns "" when every byte reached the file, else why not ("No space left on device").
#include <juce_core/juce_core.h>

namespace juce
{
class PropertiesFile;
}

namespace kestrune::appkit
{
// How long a FIFO that no process reads yet is waited for: the writer's ten seconds, or not at
// all for a write on the message thread, where the wait would hold every window.
enum class ReaderWait
{
    writers,
    none
};

juce::String writeFile (const juce::File& file, const void* data, size_t size, ReaderWait wait = ReaderWait::writers);
inline juce::String writeFile (const juce::File& file, const juce::MemoryBlock& bytes, ReaderWait wait = ReaderWait::writers)
{
    return writeFile (file, bytes.getData(), bytes.getSize(), wait);
}
// As writeFile, for a file given a free name of its own: a file already there (or one that
// appears meanwhile) is kept and the write refused ("File exists").
juce::String writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes);
// The text's UTF-8 bytes, without a byte-order mark.
juce::String writeText (const juce::File& file, const juce::String& text, ReaderWait wait = ReaderWait::writers);

// The values of a properties file that changed since they were last written, in the XML the
// framework's own save writes (a value that reads as XML stored as XML), written through the
// output writer instead of the framework's rename of a new file over the old: a link stays a
// link and the file keeps its mode; a missing folder is made. Under `lock` (the file's cross-process lock) when given; a
// FIFO is not waited for. "" when written or nothing had changed, else why not, and the values
// are then still to be written. Any thread.
juce::String writeProperties (juce::PropertiesFile& file, juce::InterProcessLock* lock = nullptr);
} // namespace kestrune::appkit
