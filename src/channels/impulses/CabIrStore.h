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

// The reader's first channel, at most as many frames as `byteCount` bytes can hold: a damaged
// header that claims more audio than the bytes carry costs no more memory or time than they do.
std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, size_t byteCount);

// The first channel of a WAV or AIFF impulse; empty samples when unreadable.
Decoded decode (const juce::MemoryBlock& bytes);

// 24-bit mono WAV bytes of `samples` at `rate`.
juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate);
} // namespace cabir_bytes

} // namespace veldra
