// The windscreen's frame path over a scene that does nothing (600 frames; our sequence beside
// the scene's calls made directly), the once-a-second pulse with the median of 256 GPU times
// beside one without frames to judge, the software frame's palette copy at 5024 x 940 beside a
// memcpy of the same bytes and the per-pixel route, and the software frame the windscreen times
// as cpuMs (the view step, the landscape's render and the palette copy of the real landscape at
// 940 rows, budget 4 ms, wall time in the Time column) beside the same frame drawn in one strip
// on the calling thread. Both run on the widest vector path (QUEN_SIMD caps it). The
// allocations of 599 frames after the first are a counter (target 0).
#include "../../tests/worlds/FakeDrive.h"
#include "../dsp/BenchRatios.h"
#include "RealtimeGuard.h"

#include "worlds/FramePacing.h"
#include "worlds/FrameSequence.h"
#include "worlds/Mars1993.h"
#include "WideFrame.h"
#include "worlds/SoftwareView.h"

#include <cstring>
#include <vector>

namespace
{
using namespace veldra::corlen;

void frames (benchmark::State& state, bool ours)
{
    fakes::FakeDrive drive;
    drive.recording = false;
    drive.ms = 2.0f;
    WindscreenLink link;
    double now = 0;
    FrameSequence seq { drive, link, [&now] { return now; } };
    seq.playing = [] { return true; };
    seq.heard = [] { return veldra::worlds::Ear::Heard {}; };
    std::int64_t allocations = 0;
    for (auto _ : state)
    {
        seq.driveFrame (0, 0, 1672, 941, 0);
        quen::test::RealtimeGuard guard;
        for (int i = 1; i < 600; ++i)
        {
            now += 1.0 / 60.0;
            if (ours)
                seq.driveFrame (0, 0, 1672, 941, 0);
            else
            {
                drive.setGear (1), drive.setParked (false), drive.setSteer (0), drive.setLit (true), drive.setTempo (0);
                drive.hear ({}), drive.step (1.0 / 60.0), drive.showDashboard (true), drive.setLightStep (0);
                drive.draw (1672, 941, 0, 0, 0, 1.0f);
                benchmark::DoNotOptimize (drive.showsDashboard() + drive.frameMs() + (float) drive.sceneWidth() + (float) drive.sceneHeight());
            }
        }
        allocations = guard.allocations();
    }
    state.counters["allocs_after_first"] = (double) allocations;
    state.counters["us_per_frame"] = benchmark::Counter ((double) state.iterations() * 600, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void oursFrames (benchmark::State& s) { frames (s, true); }
void driveCalls (benchmark::State& s) { frames (s, false); }
BENCHMARK (oursFrames)->Name ("ours/frame_path_600");
BENCHMARK (driveCalls)->Name ("drive_calls/frame_path_600");

void pulse (benchmark::State& state, bool withMedian)
{
    WindscreenLink link;
    FramePacing pacing { link, 0 };
    double now = 0;
    pacing.restart (now);
    for (auto _ : state)
    {
        if (withMedian)
        {
            for (int i = 0; i < 256; ++i)
                link.gpuMsRing[(std::size_t) ((link.ringHead + i) & 255)].store (1.0f + (float) ((i * 37) % 256) / 256.0f, std::memory_order_relaxed);
            link.ringHead += 256;
            link.glFrames = 256;
        }
        now += 1.0;
        benchmark::DoNotOptimize (pacing.countSecond (now, 0));
    }
}
void pulseMedian (benchmark::State& s) { pulse (s, true); }
void pulseEmpty (benchmark::State& s) { pulse (s, false); }
BENCHMARK (pulseMedian)->Name ("ours/pulse");
BENCHMARK (pulseEmpty)->Name ("no_frames/pulse");

using quen::bench::wideFrame;

void paletteCopy (benchmark::State& state)
{
    auto& land = wideFrame();
    std::vector<std::uint32_t> argb ((std::size_t) land.width * (std::size_t) land.rows);
    for (auto _ : state)
    {
        land.expand (argb.data(), land.width);
        benchmark::DoNotOptimize (argb.data());
    }
    state.counters["width"] = land.width;
}
void memcpySame (benchmark::State& state)
{
    auto& land = wideFrame();
    std::vector<std::uint32_t> from ((std::size_t) land.width * (std::size_t) land.rows, 1u), to (from.size());
    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize (to.data());
    }
}
// The route the copy replaces: one palette entry per pixel on the calling thread.
void perPixel (benchmark::State& state)
{
    auto& land = wideFrame();
    std::vector<std::uint32_t> argb ((std::size_t) land.width * (std::size_t) land.rows);
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < argb.size(); ++i)
            argb[i] = land.palette[land.frame[i]];
        benchmark::DoNotOptimize (argb.data());
    }
}
BENCHMARK (paletteCopy)->Name ("ours/palette_copy_940_rows")->Unit (benchmark::kMillisecond);
BENCHMARK (perPixel)->Name ("per_pixel/palette_copy_940_rows")->Unit (benchmark::kMillisecond);
BENCHMARK (memcpySame)->Name ("memcpy/palette_copy_940_rows")->Unit (benchmark::kMillisecond);
// The span the windscreen's cpuMs measures for a 1672 x 941 view at full scale, gear 2, in wall
// time (cpuMs is read from the clock): the landscape in its default strips beside the same
// frame drawn on the calling thread alone.
void softwareFrame (benchmark::State& state, int strips)
{
    SoftwareView view;
    view.landscape.useStrips (strips > 0 ? strips : Mars1993::defaultStrips());
    SoftwareView::Inputs in;
    in.width = 1672;
    in.height = 941;
    in.gear = 2;
    double now = 0;
    view.frame (in, now, 0, false); // the maps are made once, at the first frame
    auto& land = view.landscape;
    std::vector<std::uint32_t> argb ((std::size_t) land.width * (std::size_t) land.rows);
    for (auto _ : state)
    {
        now += 1.0 / 60.0;
        view.frame (in, now, 0, true);
        land.expand (argb.data(), land.width);
        benchmark::DoNotOptimize (argb.data());
    }
    state.counters["rows"] = land.rows;
    state.counters["width"] = land.width;
    state.counters["strips"] = land.strips();
}
void cpuMs (benchmark::State& s) { softwareFrame (s, 0); }
void oneStrip (benchmark::State& s) { softwareFrame (s, 1); }
BENCHMARK (cpuMs)->Name ("ours/cpu_ms_940_rows")->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK (oneStrip)->Name ("one_strip/cpu_ms_940_rows")->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
