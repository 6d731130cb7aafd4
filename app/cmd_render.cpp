// quenmar render: the offline host. Drives the plug-in's processor as a host does and writes
// the rendered audio (a 32-bit float WAV is written while it is rendered), then prints the
// per-stage load, the latency, the real-time factor of the processing and the wall time from
// the program's load to the output written, and ends the process.
#include "Command.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "Wav.h"

#include "processor/OfflineHost.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>

namespace
{
using namespace quen::cli;

// Taken while the program loads, so the wall time includes the set-up before main (not the
// start of the process itself, nor its exit: a clock outside it sees those too).
const auto commandStart = std::chrono::steady_clock::now();

juce::MemoryBlock readState (const std::string& path)
{
    const auto bytes = readInputFile (path, largestStateBytes, "state block");
    return { bytes.data(), bytes.size() };
}

void printReport (const veldra::RenderResult& r, double audioSeconds)
{
    if (! r.notice.empty())
        std::printf ("warning: %s\n", r.notice.c_str());
    std::printf ("%s\n", r.loadReport.c_str());
    std::printf ("latency: %d samples (%.3f ms)\n", r.latency, 1000.0 * r.latency / r.rate);
    std::printf ("real-time factor of the processing: %.1fx (%.3f s of audio in %.3f s of the processor's block calls)\n",
                 audioSeconds / std::max (r.wallSeconds, 1e-9), audioSeconds, r.wallSeconds);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - commandStart).count();
    std::printf ("wall time: %.3f s from the program's load to its output written, %.1fx real time, %.2f times the processing\n",
                 wall, audioSeconds / std::max (wall, 1e-9), wall / std::max (r.wallSeconds, 1e-9));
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
    {
        // A host rate the processor runs at, given as it is: nothing falls back to the default.
        request.rate = Args::toDouble (*rate, "--rate");
        if (! (request.rate >= 8000.0 && request.rate <= 768000.0))
            throw UsageError ("--rate must be between 8000 and 768000 Hz, not '" + *rate + "'");
    }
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
    request.wantState = stateOut.has_value();
    args.finish();

    // The input's header is checked here; its samples are read while the processor is built and
    // prepared, and a failure to read them is reported as before, with nothing written.
    std::unique_ptr<AudioReader> reader;
    std::future<Audio> reading;
    if (demo)
        request.demo = Args::toInt (*demo, "--demo");
    else
    {
        reader = AudioReader::open (*in);
        if (reader->numChannels() > 2)
            throw InputError ("'" + *in + "': " + std::to_string (reader->numChannels())
                              + " channels; render takes mono or stereo");
        request.inputRate = reader->sampleRate();
        request.inputChannels = reader->numChannels();
        reading = std::async (std::launch::async, [&reader] { return reader->read(); });
        request.inputLater = [&reading] { return reading.get().channels; };
    }
    if (stateIn)
        request.state = readState (*stateIn);

    // The audio file is written as the render goes, so little of it is left to write at the
    // end; what is left, and the state, are written while the processor is torn down.
    // A WAV the stream cannot write (more than two channels, 4 GiB or more) is kept whole by the
    // render and written at the end.
    std::unique_ptr<WavStream> stream;
    bool streamTried = false;
    request.whileRendering = [&] (const std::vector<std::vector<float>>& frames, std::size_t, std::size_t length, double rate) {
        if (! streamTried)
        {
            streamTried = true;
            stream = WavStream::open (*out, rate, static_cast<int> (frames.size()), length);
        }
        if (stream == nullptr)
            return false;
        if (! frames.empty())
            stream->add (frames, 0, frames[0].size());
        return true;
    };
    std::size_t samples = 0;
    request.whileClosing = [&] (veldra::RenderResult& r) {
        samples = r.frames;
        if (stream != nullptr)
        {
            if (! r.output.empty())
                stream->add (r.output, 0, r.output[0].size());
            stream->finish();
        }
        else
        {
            Audio audio;
            audio.sampleRate = r.rate;
            audio.channels = std::move (r.output);
            writeAudio (*out, audio, 32);
        }
        if (stateOut)
            writeOutputFile (*stateOut, r.state.getData(), r.state.getSize());
    };
    request.keepProcessor = true;   // the process ends with the render: see below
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

    printReport (result, static_cast<double> (samples) / result.rate);
    // The output is written, synced and renamed into place, and the processor's jobs are done:
    // the process ends without tearing the processor and the framework down (some 7 ms).
    endProcess (0);
}

const Registration registration { "render",
                                  "render (--demo N | --in IN.wav) --out OUT.wav [--rate R] [--block B] "
                                  "[--set id=value]... [--state-in FILE] [--state-out FILE] [--device NAME] [--bypass]",
                                  render };
} // namespace
