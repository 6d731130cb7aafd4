// The CPU an idle editor costs: the product face in each landscape view (world, 1993, still) in a
// desktop window at 1024 x 576 and at the size of the whole display, beside the framework's
// generic editor over the same processor in the same window, no audio running. Each case runs
// the message loop for a few seconds after a warm-up and reports the process's CPU seconds per
// wall-clock second (`cpu_per_s`, all threads, the GL render thread and the software
// rasteriser's included) and that figure over the generic editor's at the same size
// (`x_generic`). For the 1993 view, `frames_per_s` is the CPU of its landscape frames alone (the
// same view size and frame rate, drawn and expanded offscreen with no window) and `glass` the
// share of the view a frame repaints; the rest is the composite. For every view `scale` is the
// render scale the pacing settled at and `rate` the share of the capped frame rate it draws; the
// world and the 1993 view also at the 30 frames a second setting, and for the world `view_cores`
// the renderer's CPU the pacing judged in its last second (the render thread's frames and the
// software rasteriser's threads; the pacing holds it under half a core at 60 frames a second and
// a quarter at 30) and `foot` its detail step (1: the scene without its shadows). Run it under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for the software
// rasteriser's figures; without a display it reports nothing. The world view also hidden by the
// program, minimised (marked so as a window manager does) and unmapped (as a window manager does
// to a window on another desktop), where it should cost about nothing.
#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"
#include "worlds/SoftwareView.h"

#include "BenchApp.h"
#include "../../../tests/panel/window/WindowManager.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace
{
using namespace veldra::quen;

std::unique_ptr<veldra::AmpProcessor> theProcessor;
std::map<bool, double> genericCpu; // by full screen

double processCpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + ((double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_usec) / 1e6;
}

void runLoopFor (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// view: 0 world, 1 1993, 2 still, -1 the generic editor; hiding: 0 shown, 1 hidden, 2 minimised,
// 3 unmapped.
struct Idle
{
    double cpu = 0;
    float fps = 0, frameMs = -1;
    bool gl = false;
    int width = 0, height = 0;
    double glass = 0, scale = 1;
    int rate = 1;
    double renders = 0;
    float cores = -1;
    int foot = 0;
};

// The CPU seconds a second of the landscape frames alone: `fps` frames a second for `seconds`
// of a width x height view at the render scale, each drawn and expanded into an image, the rest of the time asleep.
double landscapeFramesCpu (int width, int height, float scale, float fps, double seconds)
{
    veldra::corlen::SoftwareView view;
    veldra::corlen::SoftwareView::Inputs in;
    in.width = width;
    in.height = height;
    in.gear = 2;
    in.renderScale = scale;
    juce::Image image;
    const auto start = std::chrono::steady_clock::now();
    const double c0 = processCpuSeconds();
    for (int frame = 0;; ++frame)
    {
        const auto due = start + std::chrono::duration<double> ((double) frame / (double) fps);
        if (due - start > std::chrono::duration<double> (seconds))
            break;
        std::this_thread::sleep_until (due);
        view.frame (in, (double) frame / (double) fps, 3600.0, true);
        const auto& land = view.landscape;
        if (image.getWidth() != land.width || image.getHeight() != land.rows)
            image = juce::Image (juce::Image::ARGB, land.width, land.rows, false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        land.expand (reinterpret_cast<std::uint32_t*> (out.data), out.lineStride / 4);
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return (processCpuSeconds() - c0) / wall;
}

Idle idleCpu (int view, bool fullScreen, int hiding, int fps)
{
    std::unique_ptr<juce::AudioProcessorEditor> e (view < 0 ? veldra::AmpProcessor::makeFallbackEditor (*theProcessor)
                                                             : createEditor (*theProcessor));
    if (auto* face = dynamic_cast<QuenEditor*> (e.get()); face != nullptr && view >= 0)
    {
        face->windscreen->setFpsCap (fps);
        face->windscreen->setMode (view);
    }
    juce::DocumentWindow window ("idle editor", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (e.get(), false);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    window.setBounds (fullScreen ? area : juce::Rectangle<int> (0, 0, 1024, 576));
    e->setBounds (window.getLocalBounds());
    window.setVisible (true);
    // Long enough a warm-up for the pacing's steps (five slow seconds each): two of the scale and
    // two of the rate where frames stay expensive, as on software GL.
    runLoopFor (view == 0 && hiding == 0 ? 24.0 : view == 1 ? 12.0 : 3.0);
    if (hiding == 1)
        window.setVisible (false);
    else if (hiding == 2)
        ::quen::test::x11::setMinimised (window.getPeer()->getNativeHandle(), true);
    else if (hiding == 3)
        ::quen::test::x11::setMapped (window.getPeer()->getNativeHandle(), false);
    if (hiding != 0)
        runLoopFor (1.0);
    const double seconds = 6.0;
    const double c0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto* shown = dynamic_cast<QuenEditor*> (e.get());
    const int renders0 = shown != nullptr ? shown->glRenders.load() : 0;
    runLoopFor (seconds);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    Idle idle;
    idle.cpu = (processCpuSeconds() - c0) / wall;
    if (auto* face = dynamic_cast<QuenEditor*> (e.get()))
    {
        idle.fps = face->windscreen->pacing.fps;
        idle.frameMs = face->windscreen->pacing.cpuMs;
        idle.gl = face->glContext.getTargetComponent() != nullptr;
        auto& w = *face->windscreen;
        idle.width = w.getWidth();
        idle.scale = w.link.renderScale.load();
        idle.rate = w.pacing.rateDivisor;
        idle.cores = w.pacing.cores;
        idle.foot = w.link.foot.load();
        idle.renders = (face->glRenders.load() - renders0) / wall;
        idle.height = w.getHeight();
        const auto g = w.glassArea();
        idle.glass = w.getWidth() * w.getHeight() > 0 ? (double) g.getWidth() * g.getHeight() / ((double) w.getWidth() * w.getHeight()) : 0;
    }
    if (hiding == 2)
        ::quen::test::x11::setMinimised (window.getPeer()->getNativeHandle(), false);
    else if (hiding == 3)
        ::quen::test::x11::setMapped (window.getPeer()->getNativeHandle(), true);
    window.clearContentComponent();
    return idle;
}

void idleEditor (benchmark::State& state)
{
    const int view = (int) state.range (0);
    const bool full = state.range (1) != 0;
    const int hiding = (int) state.range (2);
    const int fps = (int) state.range (3);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("no display");
        return;
    }
    Idle idle;
    for (auto _ : state)
        idle = idleCpu (view, full, hiding, fps);
    const double cpu = idle.cpu;
    if (view >= 0)
    {
        state.counters["fps"] = idle.fps;
        state.counters["gl"] = idle.gl ? 1 : 0;
        state.counters["scale"] = idle.scale;
        state.counters["rate"] = 1.0 / idle.rate;
        state.counters["renders_per_s"] = idle.renders;
        if (view == 0)
        {
            state.counters["view_cores"] = idle.cores;
            state.counters["foot"] = idle.foot;
        }
        if (view == 1)
        {
            state.counters["frame_ms"] = idle.frameMs;
            state.counters["glass"] = idle.glass;
            state.counters["frames_per_s"] = landscapeFramesCpu (idle.width, idle.height, (float) idle.scale, std::max (1.0f, idle.fps), 6.0);
        }
    }
    if (view < 0)
        genericCpu[full] = cpu;
    state.counters["cpu_per_s"] = cpu;
    if (genericCpu.count (full) != 0 && genericCpu[full] > 0)
        state.counters["x_generic"] = cpu / genericCpu[full];
    const char* name = view < 0 ? "generic editor" : view == 0 ? "world" : view == 1 ? "1993" : "still";
    state.SetLabel (std::string (name) + (full ? ", whole display" : ", 1024 x 576") + (view >= 0 && fps != 60 ? ", 30 fps" : "") + (hiding == 1 ? ", hidden" : hiding == 2 ? ", minimised" : hiding == 3 ? ", unmapped" : ""));
}
} // namespace

// The generic editor first at each size, so every view's ratio is against this run's figure.
BENCHMARK (idleEditor)->Args ({ -1, 0, 0, 60 })->Args ({ 0, 0, 0, 60 })->Args ({ 0, 0, 0, 30 })->Args ({ 1, 0, 0, 60 })
    ->Args ({ 1, 0, 0, 30 })->Args ({ 2, 0, 0, 60 })
    ->Args ({ 0, 0, 1, 60 })->Args ({ 0, 0, 2, 60 })->Args ({ 0, 0, 3, 60 })->Args ({ 1, 0, 3, 60 })
    ->Args ({ -1, 1, 0, 60 })->Args ({ 0, 1, 0, 60 })->Args ({ 1, 1, 0, 60 })->Args ({ 2, 1, 0, 60 })
    ->Iterations (1)->Unit (benchmark::kSecond);

int main (int argc, char** argv)
{
    const auto before = [] { theProcessor = std::make_unique<veldra::AmpProcessor> (productWithFace()); };
    return veldra::quen::bench::runBenchApp (argc, argv, "bench_quen_editor_idle", before, [] { theProcessor.reset(); });
}
