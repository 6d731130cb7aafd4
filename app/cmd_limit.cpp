// quenmar limit IN.wav OUT.wav [--ceiling DB]
// Runs the output limiter (4× true-peak, 1 ms lookahead, 60 ms release) over a file in blocks of
// 512 samples with the given ceiling in dBFS (default −1). The limiter's latency is removed, so
// OUT lines up with IN; it is a 32-bit float WAV of the input's length and rate.
#include "Command.h"
#include "Wav.h"

#include "dsp/effects/Limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace quen::cli;

int limit (Args& args)
{
    const auto ceilingText = args.option ("--ceiling");
    const std::string inPath = args.next ("IN.wav");
    const std::string outPath = args.next ("OUT.wav");
    args.finish();
    const double ceiling = ceilingText ? Args::toDouble (*ceilingText, "--ceiling") : -1.0;
    if (! std::isfinite (ceiling) || ceiling < -200.0 || ceiling > 60.0)
        throw UsageError ("--ceiling must be -200 to 60 dB");

    const Audio in = readAudio (inPath);
    const int channels = in.numChannels();
    if (channels > 16)
        throw InputError ("'" + inPath + "': " + std::to_string (channels) + " channels; the limiter takes up to 16");

    constexpr int block = 512;
    auto limiter = std::make_unique<veldra::dsp::Limiter>();
    if (! limiter->prepare (in.sampleRate, block, channels))
        throw InputError ("'" + inPath + "': a sample rate of " + std::to_string (in.sampleRate)
                          + " Hz is outside what the limiter runs at (above 50 Hz, up to 3 MHz)");
    limiter->setup ({ ceiling, 60.0 });
    const int latency = limiter->latency();

    // Run the input and `latency` samples of silence after it, then drop the first `latency`.
    const int total = in.numSamples();
    const int padded = total + latency;
    std::vector<std::vector<float>> work (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (padded), 0.0f));
    for (int c = 0; c < channels; ++c)
        std::copy (in.channels[static_cast<std::size_t> (c)].begin(), in.channels[static_cast<std::size_t> (c)].end(),
                   work[static_cast<std::size_t> (c)].begin());
    float deepest = 0.0f;   // the meter value after each block
    std::vector<float*> ch (static_cast<std::size_t> (channels));
    for (int pos = 0; pos < padded; pos += block)
    {
        for (int c = 0; c < channels; ++c)
            ch[static_cast<std::size_t> (c)] = work[static_cast<std::size_t> (c)].data() + pos;
        limiter->process (ch.data(), channels, std::min (block, padded - pos));
        deepest = limiter->gainDb;
    }

    Audio out;
    out.sampleRate = in.sampleRate;
    out.channels.resize (static_cast<std::size_t> (channels));
    for (int c = 0; c < channels; ++c)
        out.channels[static_cast<std::size_t> (c)].assign (work[static_cast<std::size_t> (c)].begin() + latency,
                                                           work[static_cast<std::size_t> (c)].end());
    writeAudio (outPath, out, 32);
    std::printf ("limited %d samples, %d channel%s at %.0f Hz to %.1f dBFS (latency of %d samples removed); "
                 "reduction at the last block end %.2f dB\n",
                 total, channels, channels == 1 ? "" : "s", in.sampleRate, ceiling, latency, static_cast<double> (deepest));
    return 0;
}

const Registration registration { "limit", "limit IN.wav OUT.wav [--ceiling DB]", limit };
} // namespace
