// quenmar render: the offline host. Drives the plug-in's processor as a host does and writes
// the rendered audio, then prints the per-stage load, the latency and the real-time factor.
#include "Command.h"
#include "Wav.h"

#include "processor/OfflineHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
using namespace quen::cli;

std::uint32_t le (const juce::MemoryBlock& b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t> (b[at + static_cast<size_t> (i)]);
    return v;
}

// 64-bit float WAV, which the framework's reader refuses; every other flavour goes through
// readAudio. Returns nothing when the file is not a 64-bit float WAV.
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

juce::MemoryBlock readState (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        throw InputError ("'" + path + "': no such state file");
    return bytes;
}

void writeState (const std::string& path, const juce::MemoryBlock& bytes)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto temp = file.getSiblingFile ("." + file.getFileName() + ".part");
    if (! temp.replaceWithData (bytes.getData(), bytes.getSize()) || ! temp.moveFileTo (file))
    {
        temp.deleteFile();
        throw InputError ("'" + path + "': cannot be written");
    }
}

void printReport (const veldra::RenderResult& r, double audioSeconds)
{
    std::printf ("%s\n", r.loadReport.c_str());
    std::printf ("latency: %d samples (%.3f ms)\n", r.latency, 1000.0 * r.latency / r.rate);
    std::printf ("real-time factor: %.1fx (%.3f s of audio in %.3f s)\n",
                 audioSeconds / std::max (r.wallSeconds, 1e-9), audioSeconds, r.wallSeconds);
}

int render (Args& args)
{
    veldra::RenderRequest request;
    const auto demo = args.option ("--demo");
    const auto in = args.option ("--in");
    const auto out = args.option ("--out");
    if (demo.has_value() == in.has_value())
        throw UsageError ("render takes one of --demo N or --in IN.wav");
    if (! out)
        throw UsageError ("render needs --out OUT.wav");
    if (auto rate = args.option ("--rate"))
        request.rate = Args::toDouble (*rate, "--rate");
    if (auto block = args.option ("--block"))
        request.block = Args::toInt (*block, "--block");
    for (const auto& s : args.options ("--set"))
    {
        const auto eq = s.find ('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError ("--set takes id=value, not '" + s + "'");
        request.sets.emplace_back (s.substr (0, eq), static_cast<float> (Args::toDouble (s.substr (eq + 1), "--set value")));
    }
    const auto stateIn = args.option ("--state-in");
    const auto stateOut = args.option ("--state-out");
    if (auto device = args.option ("--device"))
        request.device = *device;
    request.bypass = args.flag ("--bypass");
    args.finish();

    if (demo)
        request.demo = Args::toInt (*demo, "--demo");
    else
    {
        auto wide = readFloat64Wav (*in);
        auto audio = wide ? std::move (*wide) : readAudio (*in);
        if (audio.numChannels() > 2)
            throw InputError ("'" + *in + "': " + std::to_string (audio.numChannels())
                              + " channels; render takes mono or stereo");
        request.input = std::move (audio.channels);
        request.inputRate = audio.sampleRate;
    }
    if (stateIn)
        request.state = readState (*stateIn);

    veldra::RenderResult result;
    try
    {
        result = veldra::renderOffline (request);
    }
    catch (const veldra::RenderError& e)
    {
        if (e.kind == veldra::RenderError::Kind::usage)
            throw UsageError (e.what());
        throw InputError (e.what());
    }

    Audio audio;
    audio.sampleRate = result.rate;
    audio.channels = std::move (result.output);
    writeAudio (*out, audio, 32);
    if (stateOut)
        writeState (*stateOut, result.state);
    printReport (result, audio.numSamples() / result.rate);
    return 0;
}

const Registration registration { "render",
                                  "render (--demo N | --in IN.wav) --out OUT.wav [--rate R] [--block B] "
                                  "[--set id=value]... [--state-in FILE] [--state-out FILE] [--device NAME] [--bypass]",
                                  render };
} // namespace
