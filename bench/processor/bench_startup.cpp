// Start-up: constructing the processor, prepareToPlay (48 kHz, 128) and the first processed block,
// as a host instantiating the plug-in does. The FFT plans are estimated, never measured, so a
// first start on a fresh machine takes the same steps as every later one. Target: ≤ 300 ms.
#include <benchmark/benchmark.h>

#include "processor/AmpProcessor.h"
#include "appkit/Paths.h"
#include "processor/Product.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
juce::File dataRoot()
{
    static const juce::File root = juce::File::createTempFile ("quen-startup");
    return root;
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

double median = 0.0;

void startup (benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state)
        times.push_back (startOnce());
    std::sort (times.begin(), times.end());
    median = times[times.size() / 2];
    state.counters["median_ms"] = median * 1e3;
}

BENCHMARK (startup)->Unit (benchmark::kMillisecond)->Iterations (5);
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
    if (median > 0.0)
        std::printf ("\nstart-up (construct + prepare + first block), median: ours %.1f ms, target 300 ms, ours / target %.2f\n",
                     median * 1e3, median / 0.3);
    veldra::paths::clearRoots();
    dataRoot().deleteRecursively();
    return 0;
}
