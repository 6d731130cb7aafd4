// The tool's float WAV image: byte for byte the file the framework's own writer makes, for one
// and two channels (and through the framework itself for more), empty and odd lengths, several
// rates, and samples the framework's converters might have touched (negative zero, subnormals,
// values past full scale).
#include "Wav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string frameworkImage (const quen::cli::Audio& audio)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, audio.sampleRate, static_cast<unsigned int> (audio.numChannels()), 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        std::vector<const float*> pointers;
        for (const auto& c : audio.channels)
            pointers.push_back (c.data());
        EXPECT_TRUE (writer->writeFromFloatArrays (pointers.data(), audio.numChannels(), audio.numSamples()));
    }
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}
} // namespace

TEST (WavWriter, FloatFilesAreTheFrameworksBytes)
{
    const fs::path file = fs::temp_directory_path() / ("quen-wav-" + std::to_string (::getpid()) + ".wav");
    struct Case
    {
        int channels, frames;
        double rate;
    };
    for (const auto& c : { Case { 1, 0, 48000.0 }, Case { 1, 3, 44100.0 }, Case { 2, 1001, 48000.0 }, Case { 2, 7, 96000.0 },
                           Case { 3, 5, 48000.0 } })
    {
        quen::cli::Audio audio;
        audio.sampleRate = c.rate;
        const float odd[] = { -0.0f, 3.5f, -7.0f, 1e-40f, std::numeric_limits<float>::min(), 0.25f, -1.0f };
        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto& samples = audio.channels.emplace_back();
            for (int i = 0; i < c.frames; ++i)
                samples.push_back (odd[(i + ch) % 7] * static_cast<float> (1 + i % 3));
        }
        quen::cli::writeAudio (file.string(), audio, 32);
        std::ifstream in (file, std::ios::binary);
        const std::string written { std::istreambuf_iterator<char> (in), {} };
        EXPECT_EQ (written, frameworkImage (audio)) << c.channels << " channels, " << c.frames << " frames at " << c.rate;
    }
    fs::remove (file);
}
