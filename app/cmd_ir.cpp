// quenmar ir key FILE
// quenmar ir condition IN.wav OUT.wav [--rate R] [--hpf HZ] [--lpf HZ] [--length S] [--invert]
// `key` prints the content key a project stores the file's bytes under. `condition` runs the
// cabinet's conditioning with the bass weighting for a host at R Hz (default 48000): level
// correction, conversion to R, trim to S seconds with its fade, 12 dB/oct filters, polarity,
// quiet ends removed; it writes what the convolver receives as a 32-bit float WAV at R.
#include "Command.h"
#include "InputFile.h"
#include "Wav.h"

#include "channels/CabIrSlot.h"
#include "channels/impulses/CabIrStore.h"
#include "channels/impulses/CabIrLibrary.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace quen::cli;

// Regular files only, of at most 8 MiB: the largest impulse a project embeds (and so the largest
// a key is made for); a device or a FIFO is refused before it is opened.
juce::MemoryBlock readBytes (const std::string& path)
{
    const auto bytes = readInputFile (path, veldra::cabir_bytes::maxEmbeddedBytes, "impulse file");
    return { bytes.data(), bytes.size() };
}

double positive (const std::optional<std::string>& text, const char* what, double fallback, double most)
{
    if (! text)
        return fallback;
    const double v = Args::toDouble (*text, what);
    if (! (v > 0.0 && v <= most))
        throw UsageError (std::string (what) + " must be above 0 and at most " + std::to_string (static_cast<long> (most)));
    return v;
}

int key (Args& args)
{
    const std::string path = args.next ("FILE");
    args.finish();
    std::printf ("%s\n", veldra::CabIrLibrary::contentHash (readBytes (path)).toRawUTF8());
    return 0;
}

int condition (Args& args)
{
    const double rate = positive (args.option ("--rate"), "--rate", 48000.0, 3'000'000.0);
    const auto hpf = args.option ("--hpf"), lpf = args.option ("--lpf"), length = args.option ("--length");
    const bool invert = args.flag ("--invert");
    const std::string inPath = args.next ("IN.wav");
    const std::string outPath = args.next ("OUT.wav");
    args.finish();
    veldra::channels::CabIrShaping shaping;
    shaping.hpfOn = hpf.has_value();
    shaping.hpfHz = static_cast<float> (positive (hpf, "--hpf", 80.0, 1.0e6));
    shaping.lpfOn = lpf.has_value();
    shaping.lpfHz = static_cast<float> (positive (lpf, "--lpf", 7000.0, 1.0e6));
    const double seconds = positive (length, "--length", 5.0, 5.0);
    shaping.phaseInvert = invert;

    const auto bytes = readBytes (inPath);
    juce::String why;
    auto reader = veldra::CabIrLibrary::readerFor (bytes.getData(), bytes.getSize(), &why);
    if (reader == nullptr)
        throw InputError ("'" + inPath + "' " + why.toStdString());
    auto samples = veldra::cabir_bytes::readFirstChannel (*reader, &why);
    if (samples.empty())
        throw InputError ("'" + inPath + "' " + why.toStdString());
    const auto n = static_cast<int> (samples.size());
    if (reader->numChannels > 1)
        std::fprintf (stderr, "quenmar: '%s' has %u channels; the cabinet uses the first\n", inPath.c_str(), reader->numChannels);

    veldra::dsp::Convolver unused;
    veldra::channels::CabIrSlot slot (unused);
    slot.hostRate = rate;
    slot.bassMode = 1;
    slot.ir = std::move (samples);
    slot.irRate = reader->sampleRate;
    if (length)
    {
        // The trim keeps a fraction of the length, in the parameter's 0.001 steps.
        shaping.trimOn = true;
        shaping.trim = static_cast<float> (std::clamp (std::round (seconds * slot.irRate / n * 1000.0) / 1000.0, 0.001, 1.0));
    }
    slot.shaping = shaping;
    const auto c = slot.conditioned();

    Audio out;
    out.sampleRate = rate;
    out.channels.push_back (c.impulse);
    writeAudio (outPath, out, 32);
    std::printf ("in: %d samples at %.0f Hz (%.4f s)\nshaped: %.4f s\ngain: %+.2f dB\nout: %zu samples at %.0f Hz (%.4f s)\n", n,
                 slot.irRate, n / slot.irRate, static_cast<double> (slot.irSeconds), 20.0 * std::log10 (static_cast<double> (c.gain)),
                 c.impulse.size(), rate, static_cast<double> (c.impulse.size()) / rate);
    // Converted, the impulse keeps the kernel's ringing ahead of its start; the cabinet's dry mix
    // waits as long, so the impulse starts where it does at its own rate.
    std::printf ("lead: %d samples (%.4f ms) before the impulse starts, which the dry mix waits\n", c.lead, 1000.0 * c.lead / rate);
    return 0;
}

int ir (Args& args)
{
    const std::string verb = args.next ("key|condition");
    if (verb == "key")
        return key (args);
    if (verb == "condition")
        return condition (args);
    throw UsageError ("ir takes key or condition, not '" + verb + "'");
}

const Registration registration { "ir", "ir key FILE | ir condition IN.wav OUT.wav [--rate R] [--hpf HZ] [--lpf HZ] [--length S] [--invert]", ir };
} // namespace
