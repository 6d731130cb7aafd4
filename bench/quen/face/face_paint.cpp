// The product face's painting and opening, each beside a baseline from the same run: the Cabin's
// cache render (dashboard, logo, plates and the legend layer with its two blurs) beside a plain
// draw of the dashboard at that scale; a full repaint from the cache beside a fill of the same
// area; the editor factory beside the framework's generic editor over the same processor. A 10 s
// light ramp reports how often the cache renders.
#include "processor/AmpProcessor.h"
#include "quen/face/Cabin.h"
#include "quen/face/QuenEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>

namespace
{
using namespace veldra::quen;

// Made and released inside main, while the framework is initialised.
std::unique_ptr<veldra::AmpProcessor> theProcessor;

void paintAt (juce::Component& c, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
}

void cacheRender (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    Cabin cabin;
    cabin.makerName = "TAMBLEWICK";
    cabin.productName = "QUENMAR BASS";
    cabin.setBounds (0, 0, 1672, 941);
    juce::Image target (juce::Image::ARGB, (int) (1672 * scale), (int) (941 * scale), true);
    int i = 0;
    for (auto _ : state)
    {
        cabin.glow = (float) (++i % 64) / 64.0f;   // a new key every time: one cache render each
        paintAt (cabin, target, scale);
    }
    state.counters["renders"] = (double) cabin.cacheRenders;
}

void dashboardDraw (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    const auto& dash = requiredArt()[0];
    juce::Image target (juce::Image::ARGB, (int) (1672 * scale), (int) (941 * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (dash, juce::Rectangle<float> (0, 0, 1672, 941));
    }
}

void repaintFromCache (benchmark::State& state)
{
    Cabin cabin;
    cabin.setBounds (0, 0, 1672, 941);
    juce::Image target (juce::Image::ARGB, 1672, 941, true);
    paintAt (cabin, target, 1.0f);
    for (auto _ : state)
        paintAt (cabin, target, 1.0f);
    state.counters["renders"] = (double) cabin.cacheRenders;
}

void fillArea (benchmark::State& state)
{
    juce::Image target (juce::Image::ARGB, 1672, 941, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.fillAll (juce::Colours::black);
    }
}

veldra::AmpProcessor& processor() { return *theProcessor; }

void openFace (benchmark::State& state)
{
    auto& p = processor();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (createEditor (p));
        benchmark::DoNotOptimize (e.get());
    }
}

void openGeneric (benchmark::State& state)
{
    auto& p = processor();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (veldra::AmpProcessor::makeFallbackEditor (p));
        benchmark::DoNotOptimize (e.get());
    }
}

// One-off figures printed before the benchmarks: the first factory call of the process (art
// decoding included) and the cache renders of a 10 s light ramp at 60 frames a second.
struct FirstCalls
{
    FirstCalls()
    {
        auto& p = processor();
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> e (createEditor (p));
        const auto t1 = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> g (veldra::AmpProcessor::makeFallbackEditor (p));
        const auto t2 = std::chrono::steady_clock::now();
        std::printf ("first factory call in this process: %.1f ms (generic editor: %.1f ms)\n",
                     std::chrono::duration<double, std::milli> (t1 - t0).count(),
                     std::chrono::duration<double, std::milli> (t2 - t1).count());
        Cabin cabin;
        cabin.setBounds (0, 0, 1672, 941);
        juce::Image target (juce::Image::ARGB, 1672, 941, true);
        for (int frame = 0; frame <= 600; ++frame)
        {
            cabin.glow = std::nearbyint (64.0f * (float) frame / 600.0f) / 64.0f;
            paintAt (cabin, target, 1.0f);
        }
        const int ramp = cabin.cacheRenders;
        for (int frame = 0; frame < 600; ++frame)
            paintAt (cabin, target, 1.0f);
        std::printf ("10 s light ramp 0 to 1: %d cache renders (65 steps); 10 s steady light after it: %d more\n", ramp,
                     cabin.cacheRenders - ramp);
    }
};
} // namespace

BENCHMARK (cacheRender)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (dashboardDraw)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (repaintFromCache)->Unit (benchmark::kMillisecond);
BENCHMARK (fillArea)->Unit (benchmark::kMillisecond);
BENCHMARK (openFace)->Unit (benchmark::kMillisecond);
BENCHMARK (openGeneric)->Unit (benchmark::kMillisecond);
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    theProcessor = std::make_unique<veldra::AmpProcessor> (productWithFace());
    {
        const FirstCalls first;
    }
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theProcessor.reset();
    return 0;
}
