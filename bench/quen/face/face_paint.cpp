// The product face's painting and opening, each beside a baseline from the same run: the Cabin's
// cache render on a change of light (the legend's rows of the backdrop put back, the legend
// layer's three passes over them) and its first render at a scale (dashboard, logo, plates and
// the halo's mask with its two blurs too), beside a plain draw of the dashboard at that scale; a
// full repaint from the cache beside a fill of the same area; the editor factory beside the
// framework's generic editor over the same processor. Printed first: the first factory call of
// the process, the call to the first painted frame when there is a display (run it under
// xvfb-run), a new editor's first offscreen paint, and a 10 s light ramp's cache renders.
#include "processor/AmpProcessor.h"
#include "quen/face/Cabin.h"
#include "quen/face/QuenEditor.h"

#include "BenchApp.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
using namespace veldra::quen;

// Made and released inside the application's initialise, while the framework is initialised.
std::unique_ptr<veldra::AmpProcessor> theProcessor;

void paintAt (juce::Component& c, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
}

void name (Cabin& cabin)
{
    cabin.makerName = "TAMBLEWICK";
    cabin.productName = "QUENMAR BASS";
    cabin.setBounds (0, 0, 1672, 941);
}

// A change of light at a scale the Cabin has already rendered: what every 1/64 step costs.
void cacheRender (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    Cabin cabin;
    name (cabin);
    juce::Image target (juce::Image::ARGB, (int) (1672 * scale), (int) (941 * scale), true);
    paintAt (cabin, target, scale);
    int i = 0;
    for (auto _ : state)
    {
        cabin.glow = (float) (1 + ++i % 64) / 64.0f;   // a new light every time
        cabin.renderCache (scale);
    }
    state.counters["renders"] = (double) i;
}

// A new Cabin at the scale: backdrop, halo and legend, as when an editor opens or the display's
// scale changes.
void cacheFirstRender (benchmark::State& state)
{
    const float scale = (float) state.range (0);
    for (auto _ : state)
    {
        Cabin cabin;
        name (cabin);
        cabin.glow = 0.5f;
        cabin.renderCache (scale);
        benchmark::DoNotOptimize (cabin.cache);
    }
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

// The factory call and, with a display, the call to the first painted frame of an editor put on
// the desktop. The face paints through its OpenGL context's thread, which takes the message
// thread's lock for it, so the message loop runs until the face's cache has been rendered.
void openOnce (const char* what, const std::function<juce::AudioProcessorEditor*()>& make,
               const std::function<bool (juce::AudioProcessorEditor&)>& painted)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> e (make());
    const auto t1 = std::chrono::steady_clock::now();
    const auto ms = [t0] (auto t) { return std::chrono::duration<double, std::milli> (t - t0).count(); };
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("%s: factory call %.1f ms (no display: first frame not measured)\n", what, ms (t1));
        return;
    }
    juce::DocumentWindow window ("Quenmar Bass", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (e.get(), true);
    window.setVisible (true);
    bool done = false;
    while (! done && ms (std::chrono::steady_clock::now()) < 10000.0)
    {
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
        done = painted (*e);
        if (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    const auto t2 = std::chrono::steady_clock::now();
    std::printf ("%s: factory call %.1f ms, call to first painted frame %s%.1f ms\n", what, ms (t1), done ? "" : "(timed out) ",
                 ms (t2));
    window.clearContentComponent();
}

// One-off figures printed before the benchmarks: the first factory calls of the process (art
// decoding included) and the cache renders of a 10 s light ramp at 60 frames a second.
struct FirstCalls
{
    FirstCalls()
    {
        auto& p = processor();
        const auto cabinPainted = [] (juce::AudioProcessorEditor& e) {
            auto* face = dynamic_cast<QuenEditor*> (&e);
            return face == nullptr || face->cabin().cacheRenders > 0;
        };
        openOnce ("first face editor of the process", [&p] { return createEditor (p); }, cabinPainted);
        openOnce ("first generic editor of the process", [&p] { return veldra::AmpProcessor::makeFallbackEditor (p); },
                  [] (juce::AudioProcessorEditor&) { return true; });
        openOnce ("second face editor", [&p] { return createEditor (p); }, cabinPainted);
        openOnce ("second generic editor", [&p] { return veldra::AmpProcessor::makeFallbackEditor (p); },
                  [] (juce::AudioProcessorEditor&) { return true; });

        // The share of the first frame that is painting: a new editor's whole first paint into an
        // image, without a window or OpenGL.
        for (const bool faceEditor : { true, false })
        {
            std::unique_ptr<juce::AudioProcessorEditor> e (faceEditor ? createEditor (p) : veldra::AmpProcessor::makeFallbackEditor (p));
            const auto t0 = std::chrono::steady_clock::now();
            const auto image = e->createComponentSnapshot (e->getLocalBounds(), true, 1.0f);
            std::printf ("%s editor's first paint, offscreen at scale 1: %.1f ms\n", faceEditor ? "a new face" : "a new generic",
                         std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        }

        Cabin cabin;
        name (cabin);
        juce::Image target (juce::Image::ARGB, 1672, 941, true);
        const auto t0 = std::chrono::steady_clock::now();
        for (int frame = 0; frame <= 600; ++frame)
        {
            cabin.glow = (float) frame / 600.0f;
            paintAt (cabin, target, 1.0f);
        }
        const auto t1 = std::chrono::steady_clock::now();
        const int ramp = cabin.cacheRenders;
        for (int frame = 0; frame <= 600; ++frame)
            paintAt (cabin, target, 1.0f);
        const auto t2 = std::chrono::steady_clock::now();
        const auto perFrame = [] (auto from, auto to) { return std::chrono::duration<double, std::milli> (to - from).count() / 601.0; };
        std::printf ("10 s light ramp 0 to 1 at 60 frames a second, scale 1: %d cache renders (65 steps, the first with the "
                     "backdrop), %.2f ms a frame; "
                     "10 s steady light after it: %d more, %.2f ms a frame\n",
                     ramp, perFrame (t0, t1), cabin.cacheRenders - ramp, perFrame (t1, t2));
    }
};
} // namespace

BENCHMARK (cacheRender)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (cacheFirstRender)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (dashboardDraw)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (repaintFromCache)->Unit (benchmark::kMillisecond);
BENCHMARK (fillArea)->Unit (benchmark::kMillisecond);
BENCHMARK (openFace)->Unit (benchmark::kMillisecond);
BENCHMARK (openGeneric)->Unit (benchmark::kMillisecond);
int main (int argc, char** argv)
{
    const auto before = [] {
        theProcessor = std::make_unique<veldra::AmpProcessor> (productWithFace());
        const FirstCalls first;
    };
    return veldra::quen::bench::runBenchApp (argc, argv, "bench_quen_face_paint", before, [] { theProcessor.reset(); });
}
