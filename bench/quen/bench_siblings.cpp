// The two sibling scene models beside the moon world, from the same run: 600 frames of each
// world's step at 60 fps (the walker at gear 2 with a hit every 0.5 s, the underwater world with
// its jellies, the moon world driving at gear 2) and each sibling's build. No target: nothing in
// this product runs the siblings; the figures say what a host would pay for them.
#include "../dsp/BenchRatios.h"

#include "quen/QuenWorld.h"
#include "worlds/UnderwaterWorld.h"
#include "worlds/WalkerWorld.h"

#include <memory>

namespace
{
using veldra::marnock::WalkerWorld;
using veldra::quen::QuenWorld;
using veldra::underwater::UnderwaterWorld;
constexpr int frames = 600;

void moonSteps (benchmark::State& state)
{
    static const std::unique_ptr<QuenWorld> built = [] {
        auto p = std::make_unique<QuenWorld>();
        p->build();
        return p;
    }();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = std::make_unique<QuenWorld> (*built);
        w->setGear (2);
        w->setKnob (QuenWorld::drive, 0.35);
        w->settle();
        state.ResumeTiming();
        for (int i = 0; i < frames; ++i)
        {
            if (i % 30 == 0)
                w->hit (1);
            w->step (1.0 / 60);
        }
    }
}

void walkerSteps (benchmark::State& state)
{
    static const std::unique_ptr<WalkerWorld> built = [] {
        auto p = std::make_unique<WalkerWorld>();
        p->build();
        return p;
    }();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = std::make_unique<WalkerWorld> (*built);
        w->setGear (2);
        w->setBpm (120);
        w->setLevel (0);
        state.ResumeTiming();
        for (int i = 0; i < frames; ++i)
        {
            w->setLevel (i % 30 == 0 ? 1.0 : 0.0);
            w->step (1.0 / 60);
        }
    }
}

void underwaterSteps (benchmark::State& state)
{
    static const std::unique_ptr<UnderwaterWorld> built = [] {
        auto p = std::make_unique<UnderwaterWorld>();
        p->build();
        return p;
    }();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto w = std::make_unique<UnderwaterWorld> (*built);
        w->setGear (2);
        w->settle();
        state.ResumeTiming();
        for (int i = 0; i < frames; ++i)
        {
            w->step (1.0 / 60);
            w->updateJellies (1.0 / 60);
        }
    }
}

void walkerBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        WalkerWorld w;
        w.build();
        benchmark::DoNotOptimize (w.mips.data());
    }
}

void underwaterBuild (benchmark::State& state)
{
    for (auto _ : state)
    {
        UnderwaterWorld w;
        w.build();
        benchmark::DoNotOptimize (w.height.data());
    }
}

// Each sibling's 600 steps beside the moon world's 600 steps.
BENCHMARK (walkerSteps)->Name ("ours/walker_600_steps")->Unit (benchmark::kMillisecond);
BENCHMARK (moonSteps)->Name ("moon/walker_600_steps")->Unit (benchmark::kMillisecond);
BENCHMARK (underwaterSteps)->Name ("ours/underwater_600_steps")->Unit (benchmark::kMillisecond);
BENCHMARK (moonSteps)->Name ("moon/underwater_600_steps")->Unit (benchmark::kMillisecond);
BENCHMARK (walkerBuild)->Name ("ours/walker_build")->Unit (benchmark::kMillisecond);
BENCHMARK (underwaterBuild)->Name ("ours/underwater_build")->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
