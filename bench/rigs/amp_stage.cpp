// The amplifier stage beside its bare model: the rig player with the factory rig's gain-5 and
// gain-8 captures on its two sides, and the gain-5 WaveNet alone (built by the capture loader,
// reset and run as `quenmar model run` runs it), over the same mono input at 48 kHz. Each
// iteration runs one block through the stage and the same block through the bare model, each
// timed on its own, so both figures come from the same moments of a shared machine. "at a
// capture" rests the knob on gain 5 (the other side silent); "between two" sits half way, where
// both captures are heard; "both sides run" is the stage at a capture running its silent side
// on every block as well, as it did before it parked silent sides; "first block of a move" is
// the block in which the knob leaves a capture after a rest, where the parked side catches up
// on its last 4,221 input samples. Budget: at a capture the stage costs at most 1.15 times its model.
#include <benchmark/benchmark.h>

#include "capture/CaptureLoader.h"
#include "capture/ModelShape.h"
#include "capture/NamStage.h"
#include "dsp/amp/RigPlayer.h"
#include "nam/DSP.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kestrune::rigplayer::RigPlayer;

std::vector<char> capture (const char* file)
{
    const auto path = std::filesystem::path (QUEN_SOURCE_DIR) / "resources" / "data" / "Factory" / "Quenmar Reference Preamp" / file;
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// One second of a decaying bass line with a little noise, played round and round.
std::vector<float> bassLine()
{
    std::vector<float> x (48000);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        x[i] = (float) (0.4 * std::sin (2.0 * M_PI * 55.0 * t) * std::exp (-2.0 * std::fmod (t, 0.5)))
               + 0.01f * (float) ((i * 761u) % 1000u) / 1000.0f;
    }
    return x;
}

struct Figures
{
    double stageUs = 0.0, modelUs = 0.0;
};
std::map<std::string, Figures> figures;

void stageBesideModel (benchmark::State& state, float position, const char* name, bool skipSilentSides = true,
                       bool moveStarts = false)
{
    const int block = (int) state.range (0);
    const auto five = capture ("gain-5.namz"), eight = capture ("gain-8.namz");
    RigPlayer rp;
    std::unique_ptr<nam::DSP> nets[2];
    kestrune::nam::detail::ModelShape shape;
    if (! rp.prepare (48000.0, block, 1) || ! rp.ownedStage (0)->loadModelFromMemory (five.data(), five.size(), 0.0f)
        || ! rp.ownedStage (1)->loadModelFromMemory (eight.data(), eight.size(), 0.0f)
        || kestrune::nam::detail::loadNetworks ((const std::uint8_t*) five.data(), five.size(), 1, nets, shape) != 1)
    {
        state.SkipWithError ("the factory captures did not load");
        return;
    }
    nets[0]->Reset (48000.0, block);
    rp.skipSilentSides = skipSilentSides;
    rp.setWanted (1, 2, position);
    rp.postInstall (0, 1, 0, 0);
    rp.postInstall (1, 2, 0, 0);

    const auto line = bassLine();
    std::size_t at = 0;
    std::vector<float> a ((size_t) block), b ((size_t) block), out ((size_t) block);
    double stageSeconds = 0.0, modelSeconds = 0.0;
    auto one = [&] (bool count) {
        for (int i = 0; i < block; ++i, at = (at + 1) % line.size())
            a[(size_t) i] = b[(size_t) i] = line[at];
        float* ch[1] = { a.data() };
        float* ip = b.data();
        float* op = out.data();
        const auto t0 = std::chrono::steady_clock::now();
        rp.process (ch, 1, block);
        const auto t1 = std::chrono::steady_clock::now();
        nets[0]->process (&ip, &op, block);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (a.data());
        benchmark::DoNotOptimize (out.data());
        if (count)
        {
            stageSeconds += std::chrono::duration<double> (t1 - t0).count();
            modelSeconds += std::chrono::duration<double> (t2 - t1).count();
        }
    };
    for (int warm = 0; warm < 200; ++warm)
        one (false);
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        if (moveStarts)
        {
            // Rest on the capture long enough for the silent side to need its whole catch-up,
            // then time the block in which the knob leaves it (and move back, untimed).
            for (int k = 0; k < 12000 / block + 8; ++k)
                one (false);
            rp.setWanted (1, 2, 0.5f);
            one (true);
            rp.setWanted (1, 2, 0.0f);
        }
        else
            one (true);
        ++blocks;
    }
    if (blocks > 0)
        figures[std::string (name) + " at block " + std::to_string (block)] = { 1e6 * stageSeconds / (double) blocks,
                                                                                1e6 * modelSeconds / (double) blocks };
}

void atACapture (benchmark::State& state) { stageBesideModel (state, 0.0f, "stage at a capture"); }
void betweenTwo (benchmark::State& state) { stageBesideModel (state, 0.5f, "stage between two "); }
// The silent side run on every block, as the stage did before it parked silent sides.
void atACaptureBothRun (benchmark::State& state) { stageBesideModel (state, 0.0f, "both sides run, at a capture", false); }

// The block in which the knob leaves a capture after a rest: the silent side catches up there.
void moveStart (benchmark::State& state) { stageBesideModel (state, 0.0f, "first block of a move off it", true, true); }

BENCHMARK (atACapture)->Arg (64)->Arg (512)->MinTime (1.0);
BENCHMARK (moveStart)->Arg (64)->Arg (512)->Iterations (60);
BENCHMARK (atACaptureBothRun)->Arg (64)->Arg (512)->MinTime (1.0);
BENCHMARK (betweenTwo)->Arg (64)->Arg (512)->MinTime (1.0);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, f] : figures)
    {
        const double ratio = f.stageUs / std::max (f.modelUs, 1e-9);
        const bool atCapture = name.rfind ("stage at a capture", 0) == 0;
        std::printf ("%-33s %9.2f us | bare model %9.2f us | ratio %5.3f%s\n", name.c_str(), f.stageUs, f.modelUs, ratio,
                     atCapture ? (ratio <= 1.15 ? " | budget 1.15: met" : " | budget 1.15: MISSED") : "");
    }
    return 0;
}
