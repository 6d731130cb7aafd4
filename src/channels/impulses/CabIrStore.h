#pragma once
// Cabinet impulse bytes: the helpers that check, decode and encode them. Message thread and
// worker threads; nothing here runs on the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace veldra
{
using IrBytes = std::shared_ptr<const juce::MemoryBlock>;

namespace cabir_bytes
{
constexpr size_t maxEmbeddedBytes = 8'388'608;   // 8 MiB: the largest impulse a state embeds
constexpr float misScaledPeak = 1000.0f;          // above it a float impulse is brought to peak 1

// A WAV or AIFF reader over the bytes, or null when neither accepts them.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes);

struct Decoded
{
    std::vector<float> samples;   // first channel
    double sampleRate = 0.0;
};

// A reader whose frames the framework's readers can step through: 1 … 64 channels of 8, 16, 24,
// 32 or 64 bits. A damaged header outside that can make a read divide by zero or never advance.
bool plausibleFrames (const juce::AudioFormatReader& reader);

// How many bytes of sample data `bytes` (WAV, RF64 or AIFF) hold: from the start of its data
// chunk to the chunk's stated end or the end of the bytes, whichever comes first. All of the
// bytes when no data chunk is found.
size_t dataBytesIn (const juce::MemoryBlock& bytes);

// Why bytes whose header is a WAV's or an AIFF's have no reader here ("" when there is none to
// name): "is a 64-bit float WAV, which the cabinet does not read; save it as 32-bit float or
// 24-bit".
juce::String unreadableFormat (const juce::MemoryBlock& bytes);

// The reader's first channel (made over `bytes`), at most as many frames as the data bytes
// present hold: a damaged header that claims more audio than the bytes carry costs no more memory
// or time than they do, and reads no header bytes as samples. Samples that are not finite become
// 0, as in a synthesised cabinet; a float impulse whose peak is above 1000 (60 dB over full
// scale, no recording's level) is brought to a peak of 1 so its level correction stays in range.
// Empty, with `why` set, when nothing could be read ("its samples could not be read") or no
// sample is finite ("holds no finite sample").
std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, const juce::MemoryBlock& bytes, juce::String* why = nullptr);

// The first channel of a WAV or AIFF impulse; empty samples when unreadable.
Decoded decode (const juce::MemoryBlock& bytes);

// 24-bit mono WAV bytes of `samples` at `rate`.
juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate);
} // namespace cabir_bytes

} // namespace veldra
