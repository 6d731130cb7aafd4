// Rig player message-side speed: the clean-path fit search against the inference that feeds
// it (the 15 test tones through a capture stage), and a 24-band set rebuild against the
// 1024-tap minimum-phase curve design, each pair measured in the same run. Budgets: the search
// at most 10 ms per capture beyond inference, a band-set rebuild at most 2 ms.
#include <benchmark/benchmark.h>

#include "CallTimer.h"

#include "capture/NamStage.h"
#include "rigs/CleanFit.h"
#include "rigs/RigMessageSide.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <numbers>
#include <string>

namespace
{
using namespace kestrune::rigplayer;

// Filled while the benchmarks run and read by the rows in main, so it has to outlive both. Its
// keys are the name strings, and a row finds its figures only if its text matches the one given to
// timed exactly.
quen::test::CallTimes times;

template <typename F>
void timed (benchmark::State& state, const char* name, F&& f)
{
    times.run (state, name, std::forward<F> (f));
}

// A capture whose clean path is 12 samples late through an 80 Hz all-pass.
Response measuredCapture()
{
    // Twelve zeros are queued up front. Each sample is pushed before the front is read, so the
    // front is the input of 12 samples ago, and the pop brings the queue back to 12.
    std::deque<float> line (12, 0.0f);
    // Coefficient of a first-order all-pass: t is about 0.00524, so k is about -0.9896. The gain
    // is 1 at all frequencies and only the phase turns, passing 90 degrees at 80 Hz.
    const double t = std::tan (std::numbers::pi * 80.0 / 48000.0), k = (t - 1) / (t + 1);
    double x1 = 0.0, y1 = 0.0;
    return *measureResponse (
        [&] (float* x, int n) {
            // The queue, x1 and y1 sit outside the lambda, so the delay and the filter carry on
            // unbroken if the tone arrives in several blocks.
            for (int i = 0; i < n; ++i)
            {
                line.push_back (x[i]);
                const double v = line.front();
                line.pop_front();
                const double y = k * v + x1 - k * y1;
                x1 = v;
                y1 = y;
                x[i] = (float) y;
            }
            return true;
        },
        48000.0, 0.1);
}

void fitSearch (benchmark::State& state)
{
    // Measured once, ahead of the timed call, so the figure holds the search alone and none of the
    // inference.
    const Response h = measuredCapture();
    timed (state, "fit search", [&] { benchmark::DoNotOptimize (fitCleanPath (h, 48000.0, 0, false)); });
}

void fitInference (benchmark::State& state)
{
    std::string model = R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":64,"bias":false},"weights":[1)";
    // Adds 63 zeros to the leading 1, giving the 64 weights that receptive_field announces; bias
    // is off, so no further weight follows.
    for (int i = 1; i < 64; ++i)
        model += ",0";
    model += "]}";
    kestrune::nam::NamStage stage;
    stage.prepare (48000.0, 512);
    stage.loadModelFromMemory (model.data(), model.size(), 0.0f);
    timed (state, "fit inference", [&] {
        benchmark::DoNotOptimize (measureResponse ([&] (float* x, int n) { float* ch[1] = { x }; return stage.process (ch, 1, n, false); }, 48000.0, 0.1));
    });
}

veldra::device::ChainStage bandStage()
{
    veldra::device::ChainStage s;
    s.kind = veldra::device::ChainStage::capture;
    s.captures.files.emplace_back();
    s.captures.files.back().file = "a.nam";
    // Two sections of 12 bands make the 24 that bandRebuild checks for.
    for (int k = 0; k < 2; ++k)
    {
        veldra::device::ToneSection t;
        t.name = k == 0 ? "Bass" : "Treble";
        t.placement = "post";
        t.sweep = 10;
        t.reference.assign (1, '5');
        t.defaultValue.assign (1, '8');
        for (int b = 0; b < 12; ++b)
        {
            veldra::device::ToneBand band;
            band.type = b % 4;
            // Centres climb by a factor of 1.5 from 60 Hz to about 5190 Hz. With the 1.3 factor
            // below, the highest hzAt[1] is about 6747 Hz, well under the 24 kHz Nyquist limit.
            band.hz = 60.0 * std::pow (1.5, b);
            band.q = 0.8;
            band.rangeDb[0] = -9.0;
            band.rangeDb[1] = 9.0;
            band.hzAt[1] = band.hz * 1.3;
            t.bands.push_back (band);
        }
        s.sections.push_back (t);
    }
    return s;
}

void bandRebuild (benchmark::State& state)
{
    RigPlayer audio;
    RigPlayerMessageSide rig (audio);
    rig.prepareToPlay (48000.0, 512, 2);
    rig.installRig (bandStage(), nullptr);
    BandSet taken;
    timed (state, "band-set rebuild", [&] {
        rig.rebuildBands (1);
        audio.bandMailbox[1].take (taken);   // the audio side frees the slot, as it would
    });
    // A set of another size would make the 2 ms budget judge a different amount of work, so the
    // run is reported as an error.
    if (rig.bandList[1].size() != 24)
        state.SkipWithError ("expected 24 bands");
}

void curveDesign (benchmark::State& state)
{
    const auto grid = makeCurveGrid();
    std::vector<double> curve (grid.size());
    // A smooth curve between -4 and 4 over the logarithm of frequency; the grid must hold positive
    // frequencies for the log to be finite.
    for (size_t i = 0; i < grid.size(); ++i)
        curve[i] = 4.0 * std::sin (std::log (grid[i]));
    minimumPhaseFir (curve, grid, 48000.0);   // the transform is planned once per thread, outside the timing
    timed (state, "curve design (8192-point cepstrum)", [&] { benchmark::DoNotOptimize (minimumPhaseFir (curve, grid, 48000.0)); });
}

BENCHMARK (fitSearch)->Unit (benchmark::kMillisecond);
BENCHMARK (fitInference)->Unit (benchmark::kMillisecond);
BENCHMARK (bandRebuild)->Unit (benchmark::kMicrosecond);
BENCHMARK (curveDesign)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto row = [] (const char* ours, const char* peer, double budget) {
        // A benchmark filter on the command line can leave out either half of a pair; the row is
        // then dropped.
        if (! times.has (ours) || ! times.has (peer))
            return;
        // The verdict compares a alone with the budget, and the ratio is only shown: 1.5 ms beside
        // 6 ms prints 0.250 and is met because 1.5 is at most 10.
        const double a = times.ms (ours), b = times.ms (peer);
        std::printf ("%-20s %9.3f ms | %-36s %9.3f ms | ratio %6.3f | budget %.0f ms: %s\n", ours, a, peer, b, a / b, budget,
                     a <= budget ? "met" : "MISSED");
    };
    row ("fit search", "fit inference", 10.0);
    row ("band-set rebuild", "curve design (8192-point cepstrum)", 2.0);
    // A missed budget shows only in the printed text; the exit code stays 0.
    return 0;
}
