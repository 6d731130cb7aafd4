// The moon world: build() beside the four map makers alone (target 150 ms), and one frame of a
// 60 s drive at 60 fps (gear 2, DRIVE 0.35 so the sun sets and the skyline runs, a hit every
// 0.5 s): step() + frame() beside step() alone and frame() of a parked rover with warm caches.
// Per-frame median, p99 and max are counters (targets 150 us, 1 ms, 2 ms), and so are the
// allocations of one frame() call.
#include "../dsp/BenchRatios.h"
#include "FourMaps.h"
#include "RealtimeGuard.h"

#include "quen/QuenWorld.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using veldra::quen::QuenWorld;
using Clock = std::chrono::steady_clock;

const QuenWorld& builtWorld()
{
    static const std::unique_ptr<QuenWorld> w = [] {
        auto p = std::make_unique<QuenWorld>();
        p->build();
        return p;
    }();
    return *w;
}

std::unique_ptr<QuenWorld> drivingWorld (bool parked)
{
    auto w = std::make_unique<QuenWorld> (builtWorld());
    w->setGear (2);
    w->setKnob (QuenWorld::drive, 0.35);
    w->parked = w->frameParked = parked;
    w->settle();
    w->setPitchOffset (-0.05235987755982989);
    return w;
}

void report (benchmark::State& state, std::vector<double>& us, double allocations, double frames)
{
    std::sort (us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min (us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    if (frames > 0)
        state.counters["allocs_per_frame"] = allocations / frames;
}

enum class Part { both, stepOnly, parkedFrame };

void drive (benchmark::State& state, Part part)
{
    std::vector<double> us;
    double allocations = 0, frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = drivingWorld (part == Part::parkedFrame);
        if (part == Part::parkedFrame)
            w->frame(); // warm the caches
        state.ResumeTiming();
        for (int i = 0; i < 3600; ++i)
        {
            const auto t0 = Clock::now();
            if (part != Part::parkedFrame)
            {
                if (i % 30 == 0)
                    w->hit (1);
                w->step (1.0 / 60);
            }
            if (part != Part::stepOnly)
            {
                quen::test::RealtimeGuard guard;
                benchmark::DoNotOptimize (w->frame());
                allocations += double (guard.allocations());
                frames += 1;
            }
            us.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
        }
    }
    report (state, us, allocations, frames);
    state.SetLabel ("per 60 s drive; targets median 150 us, p99 1 ms, max 2 ms a frame");
}

void buildWorld (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto w = std::make_unique<QuenWorld>();
        w->build();
        benchmark::DoNotOptimize (w->featureMap.data());
    }
    state.SetLabel ("target 150 ms");
}

void fourMaps (benchmark::State& state)
{
    for (auto _ : state)
        quen::bench::makeFourMaps();
}

BENCHMARK (buildWorld)->Name ("ours/build")->Unit (benchmark::kMillisecond);
BENCHMARK (fourMaps)->Name ("four_maps/build")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (drive, both, Part::both)->Name ("ours/drive")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (drive, step, Part::stepOnly)->Name ("step_only/drive")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (drive, parked, Part::parkedFrame)->Name ("parked_frame/drive")->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
