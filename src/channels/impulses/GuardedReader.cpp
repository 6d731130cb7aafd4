/*
 * Adapts the audiofile decoder to the JUCE reader interface. open runs the inspection once and
 * builds a reader only from a layout that passed; the constructor copies that layout into the
 * public fields JUCE callers look at. readSamples later decodes frames on demand from the owned
 * byte source, using the same stored layout.
 */
#include "channels/impulses/GuardedReader.h"

#include "audiofile/FrameDecoder.h"

namespace veldra
{
std::unique_ptr<GuardedReader> GuardedReader::open (std::unique_ptr<audiofile::ByteSource> source, juce::String* why)
{
    if (source == nullptr)
        return nullptr;
    auto inspection = audiofile::inspect (*source);
    if (! inspection.layout)
    {
        if (why != nullptr)
            *why = juce::String (inspection.refusal);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<GuardedReader> (new GuardedReader (std::move (source), *inspection.layout));
}

std::unique_ptr<GuardedReader> GuardedReader::open (const void* data, std::size_t size, juce::String* why)
{
    return open (std::make_unique<audiofile::MemorySource> (data, size), why);
}

// The base class gets a null input stream because samples come from `bytes`, which this reader
// owns.
GuardedReader::GuardedReader (std::unique_ptr<audiofile::ByteSource> source, const audiofile::AudioLayout& layout)
    : juce::AudioFormatReader (nullptr, layout.container == audiofile::Container::wav || layout.container == audiofile::Container::rf64
                                            ? "WAV file"
                                            : "AIFF file"),
      bytes (std::move (source)),
      fileLayout (layout)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = static_cast<unsigned int> (8 * layout.width);
    lengthInSamples = static_cast<juce::int64> (layout.frames);
    numChannels = static_cast<unsigned int> (layout.channels);
    usesFloatingPointData = true;
}

bool GuardedReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes the part of the request past the end and lowers numSamples to match. With 100 frames
    // in the file, a request for 64 from frame 80 leaves 20 to decode and 44 silent; a start at or
    // past the end leaves nothing, hence the check below.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    if (numSamples <= 0)
        return true;
    float* channels[audiofile::maxChannels] {};
    // The int pointers carry floats, as usesFloatingPointData announces. Channels the caller
    // passed as null, or did not ask for, stay null here and are skipped by the fill below.
    for (int c = 0; c < std::min (numDestChannels, fileLayout.channels); ++c)
        if (destSamples[c] != nullptr)
            channels[c] = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer;
    const auto read = audiofile::readFrames (*bytes, fileLayout, static_cast<std::uint64_t> (startSampleInFile),
                                             static_cast<std::uint64_t> (numSamples), channels);
    // Bytes that could not be read (a file cut while it was open) read as silence.
    for (int c = 0; c < fileLayout.channels; ++c)
        if (channels[c] != nullptr)
            std::fill (channels[c] + read, channels[c] + numSamples, 0.0f);
    return true;
}
} // namespace veldra
