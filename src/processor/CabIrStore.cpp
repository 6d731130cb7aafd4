#include "processor/CabIrStore.h"

namespace veldra
{
namespace cabir_bytes
{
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
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
        || reader->lengthInSamples > 16'777'216)
        return {};
    const auto n = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), n);
    if (! reader->read (&buffer, 0, n, 0, true, true))
        return {};
    Decoded out;
    out.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    out.sampleRate = reader->sampleRate > 0 ? reader->sampleRate : 48000.0;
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
