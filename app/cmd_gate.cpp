// quenmar gate learn IN.wav [--json]
// One gate-learn take over the recording: its first channel (the one the plug-in's bass chain
// meters) runs through the chain's learner cells in 128-sample host blocks and the learner
// ticks every 30 ms of the recording's time (a take is 90 ticks, 2.7 s). Prints the threshold
// the take sets (the loudest level of ticks 16 … 75 plus 6 dB, within −80 … −10 dB) or
// NOTHING HEARD; with --json every tick's level too.
#include "Command.h"
#include "Wav.h"

#include "dsp/chain/LevelMeters.h"
#include "dsp/chain/TunerRing.h"
#include "tuner/GateLearnTake.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>

namespace
{
using namespace quen::cli;

int gate (Args& args)
{
    const std::string verb = args.next ("learn");
    if (verb != "learn")
        throw UsageError ("unknown gate command '" + verb + "'");
    const std::string inPath = args.next ("IN.wav");
    const bool json = args.flag ("--json");
    args.finish();

    const Audio in = readAudio (inPath);
    const double takeSeconds = 90 * 0.030;
    if (in.numSamples() < (int) std::ceil (takeSeconds * in.sampleRate))
        throw InputError ("'" + inPath + "': " + std::to_string (in.numSamples() / in.sampleRate).substr (0, 4)
                          + " s long; a take listens for 2.7 s");

    veldra::dsp::GateLearnerCells cells;
    std::atomic<std::uint8_t> listening { 1 };
    cells.listening = &listening;
    veldra::GateLearnTake take;
    take.start();
    std::optional<veldra::GateLearnTake::Take> result;

    constexpr int block = 128;
    const double tickSamples = 0.030 * in.sampleRate;
    long long fed = 0, ticked = 0;
    for (int pos = 0; pos < in.numSamples() && ! result; pos += block)
    {
        const int n = std::min (block, in.numSamples() - pos);
        // The bass chain runs its front in mono on the first channel and meters that one, so
        // a take hears only the first channel of a recording.
        cells.feed (veldra::dsp::peakOf (in.channels[0].data() + pos, n));
        fed += n;
        while (! result && (long long) std::floor ((double) fed / tickSamples) > ticked)
        {
            ++ticked;
            result = take.tick (veldra::takeLearnerLevel (cells));
        }
    }
    const auto r = result.value_or (veldra::GateLearnTake::Take {});
    if (json)
    {
        nlohmann::ordered_json out { { "result", r.code == 0 ? "learned" : "nothing heard" } };
        if (r.code == 0)
            out["thresholdDb"] = r.dB;
        out["loudestDb"] = take.loudest;
        out["levels"] = take.levels;
        std::cout << out.dump (1) << "\n";
        return 0;
    }
    if (r.code == 0)
        std::printf ("gate_threshold %.1f dB, gate on (loudest %.1f dB in ticks 16-75, margin 6 dB)\n", (double) r.dB, (double) take.loudest);
    else
        std::printf ("NOTHING HEARD (loudest %.1f dB in ticks 16-75, below -75 dB); nothing written\n", (double) take.loudest);
    return 0;
}

const Registration registration { "gate", "gate learn IN.wav [--json]", gate };
} // namespace
