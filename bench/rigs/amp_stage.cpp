// The amplifier stage beside its bare model: the rig player with the factory rig's gain-5 and
// gain-8 captures on its two sides, against the gain-5 WaveNet alone (built by the capture
// loader, reset and run as `quenmar model run` runs it), over the same mono input at 48 kHz,
// one block per iteration at 64 and 512 samples. "at a capture" rests the knob on gain 5 (the
// other side silent); "between two" sits half way, where both captures are heard. Budget: at a
// capture the stage costs at most 1.15 times its model.
#include <benchmark/benchmark.h>

#include "capture/CaptureLoader.h"
#include "capture/ModelShape.h"
#include "capture/NamStage.h"
#include "dsp/amp/RigPlayer.h"
#include "nam/DSP.h"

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
struct Source
{
    std::vector<float> x;
    std::size_t at = 0;
    Source() : x (48000)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double) i / 48000.0;
            x[i] = (float) (0.4 * std::sin (2.0 * M_PI * 55.0 * t) * std::exp (-2.0 * std::fmod (t, 0.5)))
                   + 0.01f * (float) ((i * 761u) % 1000u) / 1000.0f;
        }
    }
    void fill (float* out, int n)
    {
        for (int i = 0; i < n; ++i, at = (at + 1) % x.size())
            out[i] = x[at];
    }
};

template <typename F>
void timed (benchmark::State& state, F&& f)
{
    const int block = (int) state.range (0);
    Source source;
    std::vector<float> buf ((size_t) block);
    for (int warm = 0; warm < 200; ++warm)
    {
        source.fill (buf.data(), block);
        f (buf.data(), block);
    }
    for (auto _ : state)
    {
        source.fill (buf.data(), block);
        f (buf.data(), block);
        benchmark::DoNotOptimize (buf.data());
    }
}

void stage (benchmark::State& state, float position)
{
    const auto five = capture ("gain-5.namz"), eight = capture ("gain-8.namz");
    RigPlayer rp;
    const int block = (int) state.range (0);
    if (! rp.prepare (48000.0, block, 1) || ! rp.ownedStage (0)->loadModelFromMemory (five.data(), five.size(), 0.0f)
        || ! rp.ownedStage (1)->loadModelFromMemory (eight.data(), eight.size(), 0.0f))
    {
        state.SkipWithError ("the factory captures did not load");
        return;
    }
    rp.setWanted (1, 2, position);
    rp.postInstall (0, 1, 0, 0);
    rp.postInstall (1, 2, 0, 0);
    timed (state, [&] (float* x, int n) {
        float* ch[1] = { x };
        rp.process (ch, 1, n);
    });
}

void stageAtACapture (benchmark::State& state) { stage (state, 0.0f); }
void stageBetweenTwo (benchmark::State& state) { stage (state, 0.5f); }

void bareModel (benchmark::State& state)
{
    const auto five = capture ("gain-5.namz");
    std::unique_ptr<nam::DSP> nets[2];
    kestrune::nam::detail::ModelShape shape;
    if (kestrune::nam::detail::loadNetworks ((const std::uint8_t*) five.data(), five.size(), 1, nets, shape) != 1)
    {
        state.SkipWithError ("the factory capture did not load");
        return;
    }
    const int block = (int) state.range (0);
    nets[0]->Reset (48000.0, block);
    std::vector<float> out ((size_t) block);
    timed (state, [&] (float* x, int n) {
        float* ip = x;
        float* op = out.data();
        nets[0]->process (&ip, &op, n);
    });
}

BENCHMARK (stageAtACapture)->Arg (64)->Arg (512)->MinTime (0.5);
BENCHMARK (bareModel)->Arg (64)->Arg (512)->MinTime (0.5);
BENCHMARK (stageBetweenTwo)->Arg (64)->Arg (512)->MinTime (0.5);

// Collects each run's CPU time per block and prints the stage beside the bare model.
class Beside : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
            if (! r.error_occurred)
                cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* block : { "64", "512" })
        {
            const auto find = [&] (const std::string& fn) {
                for (const auto& [name, t] : cpu)
                    if (name.rfind (fn + "/" + block, 0) == 0)
                        return t;
                return 0.0;
            };
            const double model = find ("bareModel"), rest = find ("stageAtACapture"), both = find ("stageBetweenTwo");
            if (model <= 0.0)
                continue;
            std::printf ("block %3s: stage at a capture %8.2f us | bare model %8.2f us | ratio %5.3f | budget 1.15: %s"
                         " | stage between two %8.2f us (ratio %5.3f)\n",
                         block, rest / 1000.0, model / 1000.0, rest / model, rest / model <= 1.15 ? "met" : "MISSED",
                         both / 1000.0, both / model);
        }
    }

private:
    std::map<std::string, double> cpu;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    Beside reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
