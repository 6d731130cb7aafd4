#pragma once
// A saved state file the user picks (the Standalone's "Load a saved state..."): the framework's
// own loader reads any file whole, a FIFO without end and a disk image into memory, and hands its
// size to the processor as an int. This reads only a regular file, only up to the largest state
// block the system reads anywhere, and checks that by the file's size before a byte is read.
// Any thread but the audio thread.
#include <juce_core/juce_core.h>

namespace veldra::state
{
// Far beyond any real state block, embedded impulses included (the tool's bound on one, too).
inline constexpr juce::int64 largestStateFileBytes = juce::int64 (256) << 20;

// The file's bytes into `out`, or why not ("is larger than 256 MiB", "is not a regular file",
// "was not found", "could not be read") with `out` empty.
juce::String readStateFile (const juce::File& file, juce::MemoryBlock& out);
} // namespace veldra::state
