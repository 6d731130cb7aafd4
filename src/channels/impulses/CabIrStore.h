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
constexpr double longestImpulseSeconds = 5.0;     // the most the cabinet plays

// A reader of impulse bytes on the product's audio road (GuardedReader.h), with an impulse's
// bounds: 1 to 64 channels at 8 kHz to 768 kHz, at least one frame. The bytes are not copied and
// must outlive the reader. Null when refused, with `why` set to a phrase that follows the file's
// name ("is not a WAV or AIFF file", "has a sample rate of 4000 Hz, outside 8000 to 768000 Hz").
std::unique_ptr<juce::AudioFormatReader> readerFor (const void* data, size_t size, juce::String* why = nullptr);
inline std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes, juce::String* why = nullptr)
{
    return readerFor (bytes.getData(), bytes.getSize(), why);
}

struct Decoded
{
    std::vector<float> samples;   // first channel
    double sampleRate = 0.0;
};

// The reader's first channel, at most 2^24 frames. Samples that are not finite become 0, as in a
// synthesised cabinet; a float impulse whose peak is above 1000 (60 dB over full scale, no
// recording's level) is brought to a peak of 1 so its level correction stays in range. Empty,
// with `why` set, when nothing could be read ("its samples could not be read") or no sample is
// finite ("holds no finite sample").
std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, juce::String* why = nullptr);

// The first channel of an impulse the cabinet plays (readerFor's bounds, at most five seconds);
// empty samples when refused.
Decoded decode (const juce::MemoryBlock& bytes);

// 24-bit mono WAV bytes of `samples` at `rate`.
juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate);
} // namespace cabir_bytes

} // namespace veldra
