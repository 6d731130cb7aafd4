#pragma once
// A mono WAV image for the impulse tests: `samples` at `rate` as 16- or 24-bit PCM, or 32-bit float.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace quen::test
{
inline juce::MemoryBlock wavBytes (const std::vector<float>& samples, double rate, int bits = 16)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, bits, {}, 0));
        const float* ch[] = { samples.data() };
        w->writeFromFloatArrays (ch, 1, static_cast<int> (samples.size()));
    }
    return block;
}
} // namespace quen::test
