#include "Wav.h"
#include "Command.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace quen::cli
{
namespace
{
std::uint32_t le (const juce::MemoryBlock& b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t> (b[at + static_cast<size_t> (i)]);
    return v;
}

// 64-bit float WAV, which the framework's reader refuses; every other flavour goes through its
// reader. Returns nothing when the file is not a 64-bit float WAV.
std::optional<Audio> readFloat64Wav (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::MemoryBlock b;
    if (! file.existsAsFile() || file.getSize() > (juce::int64) 1 << 32 || ! file.loadFileAsData (b) || b.getSize() < 12
        || std::memcmp (b.getData(), "RIFF", 4) != 0 || std::memcmp (b.begin() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int channels = 0, bits = 0, tag = 0;
    double rate = 0.0;
    for (size_t at = 12; at + 8 <= b.getSize();)
    {
        const auto size = static_cast<size_t> (le (b, at + 4, 4));
        const auto body = at + 8;
        if (body + size > b.getSize())
            break;
        if (std::memcmp (b.begin() + at, "fmt ", 4) == 0 && size >= 16)
        {
            tag = static_cast<int> (le (b, body, 2));
            channels = static_cast<int> (le (b, body + 2, 2));
            rate = le (b, body + 4, 4);
            bits = static_cast<int> (le (b, body + 14, 2));
            if (tag == 0xFFFE && size >= 26)
                tag = static_cast<int> (le (b, body + 24, 2));   // the sub-format's tag
        }
        else if (std::memcmp (b.begin() + at, "data", 4) == 0)
        {
            if (tag != 3 || bits != 64)
                return std::nullopt;
            if (channels < 1 || rate <= 0.0)
                throw InputError ("'" + path + "': no audio channels or no sample rate");
            const auto frames = size / (8 * static_cast<size_t> (channels));
            Audio audio;
            audio.sampleRate = rate;
            audio.channels.assign (static_cast<size_t> (channels), std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    double x;
                    std::memcpy (&x, b.begin() + body + (i * static_cast<size_t> (channels) + static_cast<size_t> (c)) * 8, 8);
                    audio.channels[static_cast<size_t> (c)][i] = std::isfinite (x) ? static_cast<float> (x) : 0.0f;
                }
            return audio;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace

Audio readAudio (const std::string& path)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        throw InputError ("'" + path + "': no such file");
    if (auto wide = readFloat64Wav (path))
        return std::move (*wide);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw InputError ("'" + path + "': not a WAV or AIFF file this tool can read");
    if (reader->numChannels < 1 || reader->sampleRate <= 0.0)
        throw InputError ("'" + path + "': no audio channels or no sample rate");
    if (reader->lengthInSamples > (juce::int64) 1 << 31)
        throw InputError ("'" + path + "': longer than this tool reads");

    const int n = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), n);
    if (! reader->read (&buffer, 0, n, 0, true, true))
        throw InputError ("'" + path + "': the audio data could not be read");

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    return audio;
}

void writeAudio (const std::string& path, const Audio& audio, int bits)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const juce::File temp = file.getSiblingFile ("." + file.getFileName() + ".part");
    temp.deleteFile();
    {
        std::unique_ptr<juce::FileOutputStream> stream (temp.createOutputStream());
        if (stream == nullptr || stream->failedToOpen())
            throw InputError ("'" + path + "': cannot be written");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), audio.sampleRate, static_cast<unsigned int> (audio.numChannels()), bits, {}, 0));
        if (writer == nullptr)
            throw InputError ("'" + path + "': cannot write a " + std::to_string (bits) + "-bit WAV");
        stream.release();   // the writer owns the stream now

        std::vector<const float*> pointers;
        for (const auto& c : audio.channels)
            pointers.push_back (c.data());
        if (! writer->writeFromFloatArrays (pointers.data(), audio.numChannels(), audio.numSamples()))
        {
            writer.reset();
            temp.deleteFile();
            throw InputError ("'" + path + "': writing failed");
        }
    }
    if (! temp.moveFileTo (file))
    {
        temp.deleteFile();
        throw InputError ("'" + path + "': could not replace the file");
    }
}
} // namespace quen::cli
