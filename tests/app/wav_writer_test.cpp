// The tool's float WAV image: byte for byte the file the framework's own writer makes, for one
// and two channels (and through the framework itself for more), empty and odd lengths, several
// rates, and samples the framework's converters might have touched (negative zero, subnormals,
// values past full scale); and the same file written while its audio is being made.
#include "Wav.h"
#include "Command.h"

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

// A WAV written while its audio is being made: the same bytes as the whole-file writer however
// the frames arrive (one frame, across the pieces it hands to the writer, all at once), and one
// that is abandoned or short of the frames it announced leaves the file it was to replace.
TEST (WavWriter, AStreamedFileIsTheSameBytesAndAnUnfinishedOneReplacesNothing)
{
    const fs::path folder = fs::temp_directory_path() / ("quen-wav-stream-" + std::to_string (::getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    const fs::path file = folder / "out.wav";
    auto read = [&] {
        std::ifstream in (file, std::ios::binary);
        return std::string { std::istreambuf_iterator<char> (in), {} };
    };
    auto audioOf = [] (int channels, std::size_t frames) {
        quen::cli::Audio audio;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& samples = audio.channels.emplace_back (frames);
            for (std::size_t i = 0; i < frames; ++i)
                samples[i] = static_cast<float> ((i * 7 + static_cast<std::size_t> (ch) * 13) % 1000) / 999.0f - 0.5f;
        }
        return audio;
    };
    struct Case
    {
        int channels;
        std::size_t frames;
        std::vector<std::size_t> splits;   // where each add ends; the last ends at `frames`
    };
    // 300001 stereo frames are some 2.4 MB: several of the pieces the writer is handed.
    for (const auto& c : { Case { 2, 300001, { 1, 1000, 131072, 131073, 262144 } }, Case { 2, 300001, {} },
                           Case { 1, 5, { 0, 2, 2 } }, Case { 1, 0, {} } })
    {
        const auto audio = audioOf (c.channels, c.frames);
        auto stream = quen::cli::WavStream::open (file.string(), audio.sampleRate, c.channels, c.frames);
        ASSERT_NE (stream, nullptr);
        std::size_t at = 0;
        for (const auto end : c.splits)
        {
            stream->add (audio.channels, at, end);
            at = end;
        }
        stream->add (audio.channels, at, c.frames);
        stream->finish();
        EXPECT_EQ (read(), frameworkImage (audio)) << c.channels << " channels, " << c.frames << " frames";
    }

    const auto previous = read();
    const auto audio = audioOf (2, 200000);
    auto entries = [&] { return std::distance (fs::directory_iterator (folder), fs::directory_iterator()); };
    {
        auto abandoned = quen::cli::WavStream::open (file.string(), 48000.0, 2, 200000);
        abandoned->add (audio.channels, 0, 150000);
    }
    EXPECT_EQ (read(), previous) << "an abandoned stream replaced the file";
    auto shortOne = quen::cli::WavStream::open (file.string(), 48000.0, 2, 200000);
    shortOne->add (audio.channels, 0, 199999);
    EXPECT_THROW (shortOne->finish(), quen::cli::InputError);
    EXPECT_THROW (shortOne->add (audio.channels, 0, 2), quen::cli::InputError) << "more frames than announced";
    shortOne.reset();
    EXPECT_EQ (read(), previous) << "a stream short of its frames replaced the file";
    EXPECT_EQ (entries(), 1) << "a temporary file was left";
    // Three channels are not streamed: the caller writes the audio whole.
    EXPECT_EQ (quen::cli::WavStream::open (file.string(), 48000.0, 3, 10), nullptr);
    fs::remove_all (folder);
}
