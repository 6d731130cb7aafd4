#pragma once
// A framework audio reader over the product's one audio road (src/audiofile): the guard has
// walked and checked the file before the reader exists, and the samples are decoded from the
// frames it found, never by the framework's own WAV or AIFF parsers. It delivers floats
// (usesFloatingPointData), lengthInSamples is the frames the bytes hold, and bitsPerSample the
// bits a sample takes in the file.
#include "audiofile/AudioLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace veldra
{
class GuardedReader final : public juce::AudioFormatReader
{
public:
    // A reader over `source`, or null with `why` set to the guard's refusal.
    static std::unique_ptr<GuardedReader> open (std::unique_ptr<audiofile::ByteSource> source, juce::String* why = nullptr);
    // Over bytes in memory, not copied: they must outlive the reader.
    static std::unique_ptr<GuardedReader> open (const void* data, std::size_t size, juce::String* why = nullptr);

    const audiofile::AudioLayout& layout() const { return fileLayout; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    GuardedReader (std::unique_ptr<audiofile::ByteSource> source, const audiofile::AudioLayout& layout);
    std::unique_ptr<audiofile::ByteSource> bytes;
    audiofile::AudioLayout fileLayout;
};
} // namespace veldra
