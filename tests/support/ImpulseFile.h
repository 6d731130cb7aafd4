#pragma once
// A small impulse-response file for the cabinet tests and benchmarks.
#include <juce_audio_formats/juce_audio_formats.h>

namespace quen::test
{
// A 256-sample mono impulse at 48 kHz written as a 24-bit WAV (parent folders made).
inline juce::File writeImpulse (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    juce::AudioBuffer<float> impulse (1, 256);
    impulse.clear();
    impulse.setSample (0, 0, 0.5f);
    writer->writeFromAudioSampleBuffer (impulse, 0, 256);
    return file;
}
} // namespace quen::test
