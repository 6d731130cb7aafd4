#include "Wav.h"
#include "Command.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quen::cli
{
Audio readAudio (const std::string& path)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        throw InputError ("'" + path + "': no such file");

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
