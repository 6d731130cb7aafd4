// Start-up: constructing the processor, prepareToPlay (48 kHz, 128) and the first processed block,
// as a host instantiating the plug-in does. "ours" starts as on a machine that has run the product
// before (its FFT wisdom file in the product folder, nothing planned yet in the process); the peer
// "measure" is the same steps on a fresh machine (no wisdom file: every plan is measured).
// Targets: ours ≤ 300 ms, measure ≤ 1 s.
#include <benchmark/benchmark.h>

#include "dsp/core/RealFftEngine.h"
#include "processor/AmpProcessor.h"
#include "appkit/Paths.h"
#include "processor/Product.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace
{
juce::File dataRoot()
{
    static const juce::File root = juce::File::createTempFile ("quen-startup");
    return root;
}

juce::File wisdomFile()
{
    return veldra::paths::productFolder (veldra::quen::product().id).getChildFile (veldra::paths::fftWisdomFileName);
}

double startOnce()
{
    const auto t0 = std::chrono::steady_clock::now();
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> block (2, 128);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        p.releaseResources();
        return seconds;
    }
}

std::map<std::string, double> medians;

void startup (benchmark::State& state, bool wisdom)
{
    // The first start writes the wisdom file the warm case reads.
    if (wisdom && ! wisdomFile().existsAsFile())
    {
        veldra::dsp::RealFftEngine::forgetPlans();
        startOnce();
    }
    std::vector<double> times;
    for (auto _ : state)
    {
        state.PauseTiming();
        veldra::dsp::RealFftEngine::forgetPlans();
        if (! wisdom)
            wisdomFile().deleteFile();
        state.ResumeTiming();
        times.push_back (startOnce());
    }
    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_ms"] = median * 1e3;
    medians[wisdom ? "ours" : "measure"] = median;
}

BENCHMARK_CAPTURE (startup, ours, true)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_CAPTURE (startup, measure, false)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    dataRoot().deleteRecursively();
    dataRoot().createDirectory();
    veldra::paths::setRoots ({ dataRoot().getChildFile ("user"), dataRoot().getChildFile ("common"), dataRoot().getChildFile ("home") });
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (medians.count ("ours") != 0 && medians.count ("measure") != 0)
        std::printf ("\nstart-up (construct + prepare + first block), medians: ours %.1f ms (target 300), "
                     "measure %.1f ms (target 1000), measure / ours %.1f\n",
                     medians["ours"] * 1e3, medians["measure"] * 1e3, medians["measure"] / medians["ours"]);
    veldra::paths::clearRoots();
    dataRoot().deleteRecursively();
    return 0;
}
