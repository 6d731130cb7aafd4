#pragma once
// Cabinet impulse bytes: the embedded store (content-keyed bytes the saved state carries) and
// the helpers that check and decode them. The store is shared by the message thread and the
// state save under its own mutex; nothing here runs on the audio thread.
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>
#include <mutex>

namespace veldra
{
using IrBytes = std::shared_ptr<const juce::MemoryBlock>;

namespace cabir_bytes
{
constexpr size_t maxEmbeddedBytes = 8'388'608;   // 8 MiB: the largest impulse a state embeds

// 64-bit FNV-1a of the bytes as 16 hex digits; equal bytes give equal keys.
juce::String contentHash (const void* data, size_t size);

// A WAV or AIFF reader over the bytes, or null when neither accepts them.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes);

struct Decoded
{
    std::vector<float> samples;   // first channel
    double sampleRate = 0.0;
};

// The first channel of a WAV or AIFF impulse; empty samples when unreadable.
Decoded decode (const juce::MemoryBlock& bytes);

// 24-bit mono WAV bytes of `samples` at `rate`.
juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate);
} // namespace cabir_bytes

class EmbeddedIrStore
{
public:
    // The key of the stored bytes; empty for no bytes or more than maxEmbeddedBytes.
    juce::String store (const juce::MemoryBlock& bytes);
    IrBytes find (const juce::String& key) const;
    std::map<juce::String, IrBytes> snapshot() const;
    void replace (std::map<juce::String, IrBytes> entries);

private:
    mutable std::mutex mutex;
    std::map<juce::String, IrBytes> entries;
};
} // namespace veldra
