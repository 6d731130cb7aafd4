/*
 * Turns cabinet impulse bytes into mono float samples and back into WAV. readerFor opens the bytes
 * through GuardedReader and adds the sample rate and length bounds; readFirstChannel then pulls
 * one channel out and repairs its values. decode chains the two and puts a duration limit between
 * them, so an overlong impulse is refused before a sample is read. Refusals travel as a null
 * reader or an empty vector, with the reason in an optional string.
 */
#include "channels/impulses/CabIrStore.h"
#include "channels/impulses/GuardedReader.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
namespace cabir_bytes
{
std::unique_ptr<juce::AudioFormatReader> readerFor (const void* data, size_t size, juce::String* why)
{
    auto refuse = [why] (const juce::String& reason) {
        if (why != nullptr)
            *why = reason;
        return std::unique_ptr<juce::AudioFormatReader>();
    };
    if (data == nullptr || size == 0)
        return refuse ("is empty");
    juce::String refusal;
    std::unique_ptr<juce::AudioFormatReader> reader = GuardedReader::open (data, size, &refusal);
    if (reader == nullptr)
        return refuse (refusal);
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused as
    // well.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        return refuse ("has a sample rate of " + juce::String (reader->sampleRate, 1) + " Hz, outside 8000 to 768000 Hz");
    if (reader->lengthInSamples < 1)
        return refuse ("holds no samples");
    return reader;
}

std::vector<float> readFirstChannel (juce::AudioFormatReader& reader, juce::String* why)
{
    auto refuse = [why] (const char* reason) {
        if (why != nullptr)
            *why = reason;
        return std::vector<float>();
    };
    // The 64-bit length is clamped before the cast, so it fits an int and the buffer stays at
    // 16777216 frames or fewer.
    const auto n = static_cast<int> (std::clamp<juce::int64> (reader.lengthInSamples, 0, 1 << 24));
    if (n == 0 || reader.numChannels < 1)
        return refuse ("its samples could not be read");
    juce::AudioBuffer<float> buffer (1, n);
    if (! reader.read (&buffer, 0, n, 0, true, false))
        return refuse ("its samples could not be read");
    std::vector<float> samples (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    // Tracks finite values, not loud ones: an impulse of pure zeros is accepted, one of nothing
    // but NaN and infinity is refused.
    bool anyFinite = false;
    float peak = 0.0f;
    for (auto& x : samples)
    {
        if (! std::isfinite (x))
            x = 0.0f;
        else
        {
            anyFinite = true;
            peak = std::max (peak, std::fabs (x));
        }
    }
    if (! anyFinite)
        return refuse ("holds no finite sample");
    // With a peak of 2000, a sample of -500 becomes -0.25; a peak of exactly 1000 is left alone.
    if (peak > misScaledPeak)
        for (auto& x : samples)
            x /= peak;
    return samples;
}

Decoded decode (const juce::MemoryBlock& bytes)
{
    auto reader = readerFor (bytes);
    // At 48000 Hz the limit is 240000 frames: that many pass, 240001 are refused.
    if (reader == nullptr || static_cast<double> (reader->lengthInSamples) > longestImpulseSeconds * reader->sampleRate)
        return {};
    Decoded out;
    out.samples = readFirstChannel (*reader);
    if (out.samples.empty())
        return {};
    out.sampleRate = reader->sampleRate;
    return out;
}

juce::MemoryBlock encodeWav24 (const std::vector<float>& samples, double rate)
{
    juce::MemoryBlock block;
    {
        // The inner scope matters: destroying the writer completes the WAV header and deletes the
        // stream, which trims the block to the bytes written. Returning the block from inside it
        // would hand out unfinished data.
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            // The writer owns the stream only once it has been created; on failure the stream is
            // still ours to delete.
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
