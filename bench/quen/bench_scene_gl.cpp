// The scene renderer on Mesa's software rasteriser (LP_NUM_THREADS=8) at 640 × 360: the CPU cost
// of submitting one posed frame (draw without glFinish, warm; GL calls per frame reported) beside
// an empty frame (clear and blit), and one frame drawn to the end (draw + glFinish, target 80 ms)
// beside the empty frame drawn to the end. Real-GPU time is not measurable here.
#include "../dsp/BenchRatios.h"

#include "quen/gl/HeadlessGl.h"
#include "quen/gl/QuenDrive.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace veldra::quen;

constexpr int width = 640, height = 360;

// The drive keeps the address of api, so a Scene must stay where it was made. Members are
// destroyed in reverse order: window and drive go first, while api and context still exist.
struct Scene
{
    std::unique_ptr<HeadlessGl> context;
    GlApi api;
    std::unique_ptr<QuenDrive> drive;
    std::unique_ptr<HeadlessGl::Target> window;
    std::string why;

    Scene()
    {
        // Set before the context is made, because Mesa reads these while it loads its driver; the
        // final 1 replaces any value already in the environment.
        setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv ("LP_NUM_THREADS", "8", 1);
        context = HeadlessGl::make (why);
        if (context == nullptr)
            return;
        api = context->gl();
        api.countCalls();
        drive = std::make_unique<QuenDrive> (SceneArt {});
        drive->useGl (&api);
        drive->pose (1, false);
        if (! drive->buildGl())
        {
            // The message is copied out before reset() destroys the drive that holds it. A null
            // drive is how ready() learns that set-up failed.
            why = drive->glError();
            drive.reset();
            return;
        }
        window = std::make_unique<HeadlessGl::Target> (api, width, height);
        // Three untimed frames take the first-use costs, and Finish then drains them so that the
        // first timed frame does not queue behind them.
        for (int i = 0; i < 3; ++i)
            frame();
        api.Finish();
    }
    void frame() { drive->draw (width, height, window->framebuffer, 0, 0, 1); }
    void empty()
    {
        // Clears the drive's own output framebuffer, which exists only after buildGl(), then
        // copies it unscaled into the same window target that frame() draws to.
        api.BindFramebuffer (GL_FRAMEBUFFER, drive->gl.outFramebuffer);
        api.ClearColor (0, 0, 0, 1);
        api.Clear (GL_COLOR_BUFFER_BIT);
        api.BindFramebuffer (GL_READ_FRAMEBUFFER, drive->gl.outFramebuffer);
        api.BindFramebuffer (GL_DRAW_FRAMEBUFFER, window->framebuffer);
        api.BlitFramebuffer (0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
};

Scene& scene()
{
    // Made by the first ready() call, ahead of any timed loop, and shared by all four benchmarks.
    // A failed set-up is not retried, so each of them is skipped with the same reason.
    static Scene s;
    return s;
}

bool ready (benchmark::State& state)
{
    if (scene().drive != nullptr)
        return true;
    state.SkipWithError (("no scene: " + scene().why).c_str());
    return false;
}

void submit (benchmark::State& state)
{
    if (! ready (state))
        return;
    auto& s = scene();
    std::int64_t calls = 0, frames = 0;
    for (auto _ : state)
    {
        // The counter is a running total, so the difference around frame() gives that frame's
        // calls and leaves out the Finish below.
        const auto before = GlApi::counts().calls;
        s.frame();
        calls += GlApi::counts().calls - before;
        ++frames;
        state.PauseTiming();
        // Waits with the clock stopped, so one frame's unfinished rendering does not slow the next
        // submission.
        s.api.Finish();
        state.ResumeTiming();
    }
    state.counters["gl_calls_per_frame"] = double (calls) / double (frames);
    state.SetLabel ("target 0.5 ms");
}

void emptySubmit (benchmark::State& state)
{
    if (! ready (state))
        return;
    auto& s = scene();
    for (auto _ : state)
    {
        s.empty();
        state.PauseTiming();
        s.api.Finish();
        state.ResumeTiming();
    }
}

void finished (benchmark::State& state)
{
    if (! ready (state))
        return;
    auto& s = scene();
    for (auto _ : state)
    {
        s.frame();
        // Inside the timing here, so the figure includes the rasteriser's work as well as the
        // submission.
        s.api.Finish();
    }
    state.SetLabel ("target 80 ms");
}

void emptyFinished (benchmark::State& state)
{
    if (! ready (state))
        return;
    auto& s = scene();
    for (auto _ : state)
    {
        s.empty();
        s.api.Finish();
    }
}
} // namespace

BENCHMARK (submit)->Name ("ours/submit")->Unit (benchmark::kMillisecond);
BENCHMARK (emptySubmit)->Name ("empty_frame/submit")->Unit (benchmark::kMillisecond);
BENCHMARK (finished)->Name ("ours/draw_and_finish")->Unit (benchmark::kMillisecond);
BENCHMARK (emptyFinished)->Name ("empty_frame/draw_and_finish")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
