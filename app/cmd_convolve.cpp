// quenmar convolve IR.wav IN.wav OUT.wav [--block N]
// Runs the cabinet stage's zero-latency convolver over a file in blocks of N samples (default
// 512): mono or stereo input, the impulse brought to the input's rate the way the plug-in loads
// it. Writes a 32-bit float WAV of the input's length and rate.
#include "Command.h"
#include "Wav.h"

#include "dsp/chain/CabStage.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
using namespace quen::cli;

int convolve (Args& args)
{
    const auto blockText = args.option ("--block");
    const std::string irPath = args.next ("IR.wav");
    const std::string inPath = args.next ("IN.wav");
    const std::string outPath = args.next ("OUT.wav");
    args.finish();
    const int block = blockText ? Args::toInt (*blockText, "--block") : 512;
    if (block < 1 || block > (1 << 20))
        throw UsageError ("--block must be 1 to 1048576 samples, not " + std::to_string (block));

    const Audio ir = readAudio (irPath);
    Audio audio = readAudio (inPath);
    if (ir.numSamples() == 0)
        throw InputError ("'" + irPath + "': the impulse has no samples");
    if (audio.numChannels() > 2)
        throw InputError ("'" + inPath + "': " + std::to_string (audio.numChannels())
                          + " channels; the cabinet convolver takes mono or stereo");

    auto stage = std::make_unique<veldra::dsp::CabStage>();
    const int channels = audio.numChannels();
    if (! stage->prepare (audio.sampleRate, block, channels))
        throw InputError ("'" + inPath + "': a sample rate of " + std::to_string (audio.sampleRate)
                          + " Hz is outside what the cabinet convolver runs at (up to 3 MHz)");

    if (ir.numChannels() > 1)
        std::fprintf (stderr, "quenmar: '%s' has %d channels; the cabinet convolver uses the first\n",
                      irPath.c_str(), ir.numChannels());
    using Load = veldra::dsp::Convolver::ImpulseLoad;
    const Load load = stage->convolver.setImpulse (ir.channels[0].data(), ir.numSamples(), ir.sampleRate);
    if (load == Load::tooLong)
        throw InputError ("'" + irPath + "': " + std::to_string (ir.numSamples()) + " samples at "
                          + std::to_string (static_cast<int> (ir.sampleRate)) + " Hz is longer than the "
                          + std::to_string (static_cast<int> (veldra::dsp::CabStage::maxImpulseSeconds))
                          + " s the cabinet convolver holds; nothing was written");
    if (load != Load::committed)
        throw InputError ("'" + irPath + "': the impulse could not be loaded");
    stage->irSeconds = static_cast<float> (ir.numSamples() / ir.sampleRate);

    // The plug-in fades a newly loaded impulse in over 50 ms; a file starts with it in place.
    while (stage->convolver.engine.switchState.load() != 0)
        stage->runSilent (block);
    stage->convolver.engine.reset();

    const int total = audio.numSamples();
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        float* ch[2] = { audio.channels[0].data() + pos, channels > 1 ? audio.channels[1].data() + pos : nullptr };
        stage->process (ch, channels, n, true);
    }
    writeAudio (outPath, audio, 32);
    std::printf ("convolved %d samples, %d channel%s at %.0f Hz with %d impulse samples (gain %.2f dB), blocks of %d\n",
                 total, channels, channels == 1 ? "" : "s", audio.sampleRate,
                 stage->convolver.pendingLength, static_cast<double> (stage->convolver.gainDb), block);
    return 0;
}

const Registration registration { "convolve", "convolve IR.wav IN.wav OUT.wav [--block N]", convolve };
} // namespace
