/*
 * Reads a state file through the shared file reader, bounded by largestStateFileBytes.
 */
#include "processor/StateFile.h"
#include "channels/impulses/FileBytes.h"

namespace veldra::state
{
juce::String readStateFile (const juce::File& file, juce::MemoryBlock& out)
{
    return file_bytes::read (file, largestStateFileBytes, out);
}
} // namespace veldra::state
