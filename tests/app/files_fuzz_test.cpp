// Time-bounded mutation loops over the tool's own readers (QUEN_FUZZ_SECONDS, default 2 each):
// the WAV/AIFF reader behind every audio command and the scene probe's levels file. Any bytes
// give an InputError or a result within bounds: 1 to 64 channels of equal length at a positive
// rate, never more samples than the file has bytes; levels that are all finite, at most one a
// line. The seeds are files of each flavour and the crafted headers found to crash, hang or to
// read gigabytes.
#include "CraftedAudio.h"
#include "FuzzPick.h"
#include "SceneProbe.h"
#include "Wav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace
{
using quen::test::audio::Bytes;
namespace fs = std::filesystem;

using quen::test::audio::fuzzSeconds;

void put (Bytes& b, std::uint32_t v, int bytes, bool bigEndian = false)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back (std::uint8_t (v >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

// A WAV of the given format chunk fields, with `claimed` in its data chunk header and `data` after it.
Bytes wav (int tag, int channels, int bits, std::uint32_t claimed, const Bytes& data)
{
    Bytes fmt;
    put (fmt, std::uint32_t (tag), 2);
    put (fmt, std::uint32_t (channels), 2);
    put (fmt, 48000, 4);
    put (fmt, std::uint32_t (48000u * unsigned (channels) * unsigned (bits) / 8u), 4);
    put (fmt, std::uint32_t (channels * bits / 8), 2);
    put (fmt, std::uint32_t (bits), 2);
    put (fmt, 0, 2);
    Bytes b { 'R', 'I', 'F', 'F' };
    put (b, std::uint32_t (4 + 8 + fmt.size() + 8 + data.size()), 4);
    b.insert (b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put (b, std::uint32_t (fmt.size()), 4);
    b.insert (b.end(), fmt.begin(), fmt.end());
    b.insert (b.end(), { 'd', 'a', 't', 'a' });
    put (b, claimed, 4);
    b.insert (b.end(), data.begin(), data.end());
    return b;
}

// A 56-byte AIFF whose channel field is 0xFFFF: -1 as the format's signed count.
Bytes aiffOfMinusOneChannels()
{
    Bytes comm;
    put (comm, 0xFFFF, 2, true);
    put (comm, 10, 4, true);
    put (comm, 16, 2, true);
    const std::uint8_t rate[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 };   // 48000 as 80-bit extended
    comm.insert (comm.end(), rate, rate + 10);
    Bytes body { 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M' };
    put (body, std::uint32_t (comm.size()), 4, true);
    body.insert (body.end(), comm.begin(), comm.end());
    body.insert (body.end(), { 'S', 'S', 'N', 'D' });
    put (body, 10, 4, true);
    put (body, 0, 4, true);
    put (body, 0, 4, true);
    body.insert (body.end(), { 0, 0 });
    Bytes b { 'F', 'O', 'R', 'M' };
    put (b, std::uint32_t (body.size()), 4, true);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

// A short two-channel sine written by the framework's own writer for `format`.
Bytes written (juce::AudioFormat& format, int bits)
{
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100, 2, bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> buffer (2, 64);
        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.3f * float (i))), buffer.setSample (1, i, -0.25f);
        writer->writeFromAudioSampleBuffer (buffer, 0, 64);
    }
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}

struct Scratch
{
    fs::path folder = fs::temp_directory_path() / ("quen-files-fuzz-" + std::to_string (::getpid()));
    Scratch() { fs::create_directories (folder); }
    ~Scratch() { fs::remove_all (folder); }
};

TEST (FilesFuzz, MutatedAudioFilesAreReadWithinBoundsOrRefused)
{
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    Bytes float64Samples (8 * 2 * 16, 0);
    const std::vector<Bytes> seeds = {
        written (wavFormat, 16), written (wavFormat, 24), written (wavFormat, 32), written (aiffFormat, 16), written (aiffFormat, 24),
        wav (3, 2, 64, std::uint32_t (float64Samples.size()), float64Samples),
        wav (1, 0xFFFF, 16, 0, {}),          // 46 bytes, 0xFFFF channels
        wav (1, 1, 16, 999999999, {}),       // 46 bytes claiming 999,999,999 bytes of samples
        wav (3, 1, 64, 999999999, Bytes (8, 0)),
        aiffOfMinusOneChannels(),
    };
    for (const auto& s : seeds)
        ASSERT_GT (s.size(), 40u);
    // With the audio road's own: legal files of every flavour and the headers that crashed or
    // hung the framework's readers. The first six here are legal files.
    auto all = quen::test::audio::fuzzSeeds();
    all.all.insert (all.all.begin(), seeds.begin(), seeds.begin() + 6);
    all.all.insert (all.all.end(), seeds.begin() + 6, seeds.end());
    all.legal += 6;

    Scratch scratch;
    const std::string path = (scratch.folder / "in.wav").string();
    std::mt19937 rng (quen::test::fuzzSeed (4046));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (fuzzSeconds());
    std::size_t runs = 0, read = 0;
    Bytes bytes;
    while (std::chrono::steady_clock::now() < end)
    {
        quen::test::audio::nextFuzzInput (bytes, runs, all, rng, 4096);
        std::ofstream (path, std::ios::binary | std::ios::trunc).write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
        ++runs;
        try
        {
            const auto audio = quen::cli::readAudio (path);
            ++read;
            ASSERT_GE (audio.numChannels(), 1);
            ASSERT_LE (audio.numChannels(), 64);
            ASSERT_GT (audio.sampleRate, 0.0);
            ASSERT_LE (std::size_t (audio.numChannels()) * std::size_t (audio.numSamples()), bytes.size());
            for (const auto& c : audio.channels)
                ASSERT_EQ (c.size(), audio.channels[0].size());
        }
        catch (const quen::cli::InputError& e)
        {
            ASSERT_EQ (std::strchr (e.what(), '\n'), nullptr) << e.what();
        }
    }
    EXPECT_GT (runs, 100u);
    EXPECT_GT (read, 10u);
}

TEST (FilesFuzz, MutatedLevelsTextsGiveFiniteLevelsOrOneRefusal)
{
    const std::vector<std::string> seeds = {
        "0\n0.5\n1\n\n  0.25\t\r\n1e-3\n",
        "0.1\n0.9\n0.1\n0.9",
        "nan\n", "inf\n", "-inf\n", "1e39\n", "0x10\n", "+1\n", "1 2\n", "",
        std::string (300, '9') + "\n",
    };
    const std::string alphabet = "0123456789.eE+-\n\r\t nainfx";
    quen::test::FuzzPick pick (quen::test::fuzzSeed (5252));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (fuzzSeconds());
    std::size_t runs = 0, accepted = 0;
    std::string text;
    while (std::chrono::steady_clock::now() < end)
    {
        if (runs % 64 == 0)
            text = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (4)); m-- > 0;)
        {
            const std::size_t at = pick (text.size() + 1);
            switch (pick (4))
            {
                case 0: if (! text.empty()) text[pick (text.size())] = char (pick (256)); break;
                case 1: text.insert (at, 1, alphabet[pick (alphabet.size())]); break;
                case 2: if (at < text.size()) text.erase (at, 1 + pick (4)); break;
                default: { const auto& other = seeds[pick (seeds.size())]; text.insert (at, other.substr (pick (other.size() + 1), 1 + pick (16))); break; }
            }
        }
        if (text.size() > 4096)
            text = seeds[0];
        ++runs;
        try
        {
            const auto levels = quen::cli::parseLevels (text, "fuzz");
            ++accepted;
            ASSERT_LE (levels.size(), std::size_t (std::count (text.begin(), text.end(), '\n')) + 1) << text;
            for (float v : levels)
                ASSERT_TRUE (std::isfinite (v)) << text;
        }
        catch (const quen::cli::InputError& e)
        {
            ASSERT_EQ (std::string (e.what()).rfind ("levels 'fuzz': line ", 0), 0u) << e.what();
        }
    }
    EXPECT_GT (runs, 100u);
    EXPECT_GT (accepted, 10u);
}
} // namespace
