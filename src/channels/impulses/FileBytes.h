#pragma once
// Reading a file a user may have dropped in (an impulse, a preset) without trusting it: only a
// regular file (after links) is opened, so a FIFO or a device never blocks the reader or streams
// without end, and its size is checked against the caller's cap before a byte is read. Any
// thread but the audio thread.
#include <juce_core/juce_core.h>

namespace veldra::file_bytes
{
// True for a regular file, or a link to one.
bool isRegular (const juce::File& file);

// Why the file cannot be read as at most `cap` bytes ("" when it can): "was not found", "is not
// a regular file", "is larger than <cap in MiB> MiB".
juce::String refusal (const juce::File& file, juce::int64 cap);

// The whole file into `out` when refusal() has nothing to say and the read gives every byte;
// otherwise the reason ("could not be read" for a failed or short read) and `out` empty.
juce::String read (const juce::File& file, juce::int64 cap, juce::MemoryBlock& out);

// Copies such a file to `to` through the product's output writer, as a new file that replaces
// nothing; "" when copied, otherwise why not ("is larger than 8 MiB", "cannot be written (No
// space left on device)").
juce::String copyToNewFile (const juce::File& from, const juce::File& to, juce::int64 cap);
} // namespace veldra::file_bytes
