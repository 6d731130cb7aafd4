/*
 * Turns WAV or AIFF bytes into the samples of their first channel, and samples back into a WAV
 * image in memory. Decoding and encoding keep no state between calls, and a refused input or
 * failed step gives an empty result, which the caller has to test for.
 */
#include "processor/CabIrStore.h"

namespace veldra
{
namespace cabir_bytes
{
// The reader streams from `bytes` without copying them, so the block must outlive it and stay
// unchanged.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return {};
    juce::WavAudioFormat wav;
    if (auto* r = wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true))
        return std::unique_ptr<juce::AudioFormatReader> (r);
    juce::AiffAudioFormat aiff;
    if (auto* r = aiff.createReaderFor (new juce::MemoryInputStream (bytes, false), true))
        return std::unique_ptr<juce::AudioFormatReader> (r);
    return {};
}

Decoded decode (const juce::MemoryBlock& bytes)
{
    auto reader = readerFor (bytes);
    // An impulse the cabinet plays: 8 kHz … 768 kHz, one sample to five seconds.
    if (reader == nullptr || reader->numChannels == 0 || ! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples < 1 || static_cast<double> (reader->lengthInSamples) > 5.0 * reader->sampleRate)
        return {};
    // The five-second limit makes the narrowing fit: at 768 kHz it allows at most 3,840,000
    // samples.
    const auto n = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), n);
    if (! reader->read (&buffer, 0, n, 0, true, true))
        return {};
    Decoded out;
    out.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    out.sampleRate = reader->sampleRate;
    return out;
}

juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        // The writer owns the stream once created, and its destruction at the end of this scope
        // finishes the WAV header, so `block` is complete only after that.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            // A failed creation leaves the stream with the caller.
            delete stream;
            return {};
        }
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
    }
    return block;
}
} // namespace cabir_bytes

} // namespace veldra
