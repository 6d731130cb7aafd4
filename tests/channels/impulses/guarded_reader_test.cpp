// The audio road keeps what stored files rely on: every file the framework's own readers read
// right, the road reads to the same rate, length and samples, bit for bit. Checked on the
// repository's own WAVs, on files the framework's writers make at every bit depth they write and
// on files sox makes (a writer we did not write: plain and extensible WAV, AIFF and AIFF-C), at
// one to eight channels. The road also reads what the framework cannot: 64-bit floats, AIFF-C
// files named .aifc, 12-bit samples, a data chunk before its format chunk.
#include "CraftedAudio.h"
#include "channels/impulses/GuardedReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
struct Read
{
    double rate = 0.0;
    juce::AudioBuffer<float> samples;
};

std::optional<Read> readAll (juce::AudioFormatReader* reader)
{
    std::unique_ptr<juce::AudioFormatReader> owned (reader);
    if (owned == nullptr)
        return std::nullopt;
    Read r;
    r.rate = owned->sampleRate;
    r.samples.setSize (static_cast<int> (owned->numChannels), static_cast<int> (owned->lengthInSamples));
    owned->read (&r.samples, 0, r.samples.getNumSamples(), 0, true, true);
    return r;
}

std::optional<Read> byTheFramework (const juce::MemoryBlock& bytes)
{
    auto stream = [&bytes] { return new juce::MemoryInputStream (bytes, false); };
    if (auto r = readAll (juce::WavAudioFormat().createReaderFor (stream(), true)))
        return r;
    return readAll (juce::AiffAudioFormat().createReaderFor (stream(), true));
}

std::optional<Read> byTheRoad (const juce::MemoryBlock& bytes, juce::String* why = nullptr)
{
    return readAll (veldra::GuardedReader::open (bytes.getData(), bytes.getSize(), why).release());
}

void expectSameSamples (const juce::MemoryBlock& bytes, const juce::String& what)
{
    const auto framework = byTheFramework (bytes);
    ASSERT_TRUE (framework.has_value()) << what;
    juce::String why;
    const auto road = byTheRoad (bytes, &why);
    ASSERT_TRUE (road.has_value()) << what << ": " << why;
    EXPECT_EQ (road->rate, framework->rate) << what;
    ASSERT_EQ (road->samples.getNumChannels(), framework->samples.getNumChannels()) << what;
    ASSERT_EQ (road->samples.getNumSamples(), framework->samples.getNumSamples()) << what;
    ASSERT_GT (road->samples.getNumSamples(), 0) << what;
    for (int c = 0; c < road->samples.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (road->samples.getReadPointer (c), framework->samples.getReadPointer (c),
                                sizeof (float) * static_cast<size_t> (road->samples.getNumSamples())),
                   0)
            << what << ", channel " << c;
}

juce::MemoryBlock written (juce::AudioFormat& format, int channels, int bits, double rate)
{
    juce::MemoryBlock block;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    // Full-scale extremes, a sine and noise on each channel, so every bit of a sample counts.
    juce::AudioBuffer<float> buffer (channels, 777);
    juce::Random random (bits * 10 + channels);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 777; ++i)
            buffer.setSample (c, i, i == 0 ? -1.0f : i == 1 ? 1.0f : 0.6f * std::sin (0.01f * (c + 1) * i) + 0.3f * (random.nextFloat() - 0.5f));
    writer->writeFromAudioSampleBuffer (buffer, 0, 777);
    writer.reset();
    return block;
}

juce::File scratch() { return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quen-road-" + juce::String (juce::Time::currentTimeMillis())); }
} // namespace

TEST (GuardedReader, ReadsTheRepositorysOwnWavsAsTheFrameworkDoes)
{
    const juce::File root (QUEN_SOURCE_DIR);
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("resources"), true, "*.wav;*.aif;*.aiff"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (entry.getFile().loadFileAsData (bytes));
        expectSameSamples (bytes, entry.getFile().getFileName());
        ++files;
    }
    EXPECT_GE (files, 6);   // the demo loops and the factory impulse
}

TEST (GuardedReader, ReadsTheFrameworksOwnFilesAtEveryDepthAndChannelCount)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (int channels : { 1, 2, 3, 8 })
    {
        for (int bits : { 8, 16, 24, 32 })
            expectSameSamples (written (wav, channels, bits, 44100.0), "WAV " + juce::String (bits) + " bits, " + juce::String (channels) + " channels");
        for (int bits : { 8, 16, 24 })
            expectSameSamples (written (aiff, channels, bits, 96000.0), "AIFF " + juce::String (bits) + " bits, " + juce::String (channels) + " channels");
    }
}

TEST (GuardedReader, ReadsSoxFilesAsTheFrameworkDoesAndMoreBesides)
{
    ASSERT_EQ (std::system ("sox --version >/dev/null 2>&1"), 0) << "sox is missing (scripts/install-deps installs it)";
    const auto folder = scratch();
    ASSERT_TRUE (folder.createDirectory());
    auto make = [&folder] (const juce::String& name, const juce::String& options) {
        const auto file = folder.getChildFile (name);
        const auto command = "sox -D -n -r 48000 " + options + " '" + file.getFullPathName() + "' synth 0.05 sine 110 sine 220 sine 330 >/dev/null 2>&1";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };
    for (int channels : { 1, 2, 3, 8 })
    {
        const auto ch = " -c " + juce::String (channels);
        for (const char* encoding : { "-e unsigned -b 8", "-e signed -b 16", "-e signed -b 24", "-e signed -b 32", "-e float -b 32" })
            expectSameSamples (make ("x.wav", encoding + ch), juce::String ("sox WAV ") + encoding + ch);
        for (const char* depth : { "-b 8", "-b 16", "-b 24", "-b 32" })
            expectSameSamples (make ("x.aiff", depth + ch), juce::String ("sox AIFF ") + depth + ch);
        // An AIFF-C: the framework reads it from the stream, though not from a file of its name.
        expectSameSamples (make ("x.aifc", "-e signed -b 16" + ch), "sox AIFF-C" + ch);
    }
    // 64-bit float and 32-bit float AIFF-C: the framework reads neither; the road reads what
    // sox wrote, within a float's last bit of sox's own 32-bit float WAV.
    for (const char* name : { "x64.wav", "xf.aifc" })
    {
        const auto floats = make (name, juce::String (name) == "x64.wav" ? "-e float -b 64 -c 2" : "-e float -b 32 -c 2");
        const auto reference = make ("ref.wav", "-e float -b 32 -c 2");
        juce::String why;
        const auto road = byTheRoad (floats, &why);
        const auto want = byTheFramework (reference);
        ASSERT_TRUE (road.has_value()) << name << ": " << why;
        ASSERT_TRUE (want.has_value());
        ASSERT_EQ (road->samples.getNumSamples(), want->samples.getNumSamples()) << name;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < road->samples.getNumSamples(); ++i)
                ASSERT_NEAR (road->samples.getSample (c, i), want->samples.getSample (c, i), 1.2e-7f) << name << " " << c << " " << i;
    }
    folder.deleteRecursively();
}

TEST (GuardedReader, ReadsRightWhatTheFrameworkReadsWrongOrNotAtAll)
{
    using namespace quen::test::audio;
    // 12-bit samples in 2 bytes and 20-bit in 3: the framework reads silence of twice or 1.5
    // times the length; the road reads the values the containers hold.
    for (const auto& [bits, width] : { std::pair { 12, 2 }, std::pair { 20, 3 } })
    {
        Bytes data;
        std::vector<float> want;
        for (int i = 0; i < 100; ++i)
        {
            const int v = (i * 97 - 16000) & ~0xf;   // whole in 12 bits of 16, or 20 of 24 once shifted
            put (data, static_cast<std::uint32_t> (v) << (8 * width - 16), width);
            want.push_back (static_cast<float> (v) / 32768.0f);
        }
        const auto bytes = riff ({ { "fmt ", fmt (1, 1, 48000, bits, width) }, { "data", data } });
        const auto road = byTheRoad ({ bytes.data(), bytes.size() });
        ASSERT_TRUE (road.has_value()) << bits;
        ASSERT_EQ (road->samples.getNumSamples(), 100) << bits;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (road->samples.getSample (0, i), want[static_cast<size_t> (i)]) << bits << " " << i;
    }
    // The data before its format chunk: the framework finds no frames.
    const auto late = riff ({ { "data", pcm16 (100) }, { "fmt ", fmt (1, 1, 48000, 16) } });
    const auto road = byTheRoad ({ late.data(), late.size() });
    ASSERT_TRUE (road.has_value());
    EXPECT_EQ (road->samples.getNumSamples(), 100);
    EXPECT_EQ (road->samples.getSample (0, 1), static_cast<float> (97 - 16000) / 32768.0f);
}
