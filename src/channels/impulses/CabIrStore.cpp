#include "channels/impulses/CabIrStore.h"

#include <algorithm>

namespace veldra
{
namespace cabir_bytes
{
bool plausibleFrames (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return reader.numChannels >= 1 && reader.numChannels <= 64 && bits >= 8 && bits <= 64 && bits % 8 == 0;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<juce::AudioFormatReader> r (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (r == nullptr)
        r.reset (juce::AiffAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (r != nullptr && ! plausibleFrames (*r))
        r.reset();
    return r;
}

std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, size_t byteCount)
{
    if (! plausibleFrames (reader))
        return {};
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * std::max (1, static_cast<int> (reader.bitsPerSample) / 8);
    const auto held = frameBytes > 0 ? static_cast<juce::int64> (byteCount) / frameBytes : 0;
    const auto n = static_cast<int> (std::clamp<juce::int64> (std::min (reader.lengthInSamples, held), 0, 1 << 24));
    if (n == 0)
        return {};
    juce::AudioBuffer<float> buffer (1, n);
    if (! reader.read (&buffer, 0, n, 0, true, false))
        return {};
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
}

Decoded decode (const juce::MemoryBlock& bytes)
{
    auto reader = readerFor (bytes);
    // An impulse the cabinet plays: 8 kHz … 768 kHz, one sample to five seconds.
    if (reader == nullptr || reader->numChannels == 0 || ! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples < 1 || static_cast<double> (reader->lengthInSamples) > 5.0 * reader->sampleRate)
        return {};
    Decoded out;
    out.samples = readFirstChannel (*reader, bytes.getSize());
    if (out.samples.empty())
        return {};
    out.sampleRate = reader->sampleRate;
    return out;
}

juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 24, {}, 0));
        if (writer == nullptr)
        {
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
