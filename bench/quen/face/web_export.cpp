// The web export's wait beside a baseline from the same run: a poster run whose frame request is
// never answered (the view has no place to show) finishes after the 10 s limit, beside one whose
// frame comes at once. The photograph is small so that the WebP encoding does not hide the waits.
#include "../../dsp/BenchRatios.h"

#include "panel/export/PosterRun.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace
{
using namespace veldra;

// A folder of its own for one run (runs at the same time never share one), removed afterwards.
struct ScratchFolder
{
    juce::File file = juce::File::createTempFile ("quen-bench-web");
    ScratchFolder() { file.createDirectory(); }
    ~ScratchFolder() { file.deleteRecursively(); }
};

// Seconds from the start of a run with one main poster until it wrote "done.txt".
double posterRunSeconds (bool frameComes)
{
    face::Posing posing;
    posing.window = { 0, 0, 1672, 941 };
    posing.stillFor = [] (int) { return juce::Image(); };
    posing.grabFrame = [frameComes] (int, std::function<void (juce::Image)> done) {
        if (frameComes)
        {
            juce::Image frame (juce::Image::RGB, 32, 18, true);
            juce::MessageManager::callAsync ([done, frame] { done (frame); });
        }
    };
    face::PosterRun::Seams seams;
    seams.photograph = [] { return juce::Image (juce::Image::ARGB, 64, 36, true); };
    seams.after = [] (int ms, std::function<void()> call) { juce::Timer::callAfterDelay (ms, std::move (call)); };
    auto* root = new juce::DynamicObject();
    for (const char* key : { "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow" })
        root->setProperty (key, juce::var());
    bool ended = false;
    const ScratchFolder scratch;
    const auto start = std::chrono::steady_clock::now();
    auto run = face::PosterRun::start (scratch.file, posing, juce::var (root), seams, {}, [&ended] (const face::PosterRun&, bool) { ended = true; });
    while (! ended)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void exportWithoutThePlace (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (posterRunSeconds (false));
}

void exportWithAFrameAtOnce (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (posterRunSeconds (true));
}
} // namespace

BENCHMARK (exportWithoutThePlace)->Name ("ours/poster_wait")->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (exportWithAFrameAtOnce)->Name ("frame_at_once/poster_wait")->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    return quen::bench::runWithRatios (argc, argv);
}
