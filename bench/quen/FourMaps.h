#pragma once
// The four terrain map makers run once, their results kept from the optimiser.
#include <benchmark/benchmark.h>

#include "quen/QuenWorld.h"

namespace quen::bench
{
inline void makeFourMaps()
{
    using veldra::quen::QuenWorld;
    auto base = QuenWorld::makeBase();
    auto detail = QuenWorld::makeDetail();
    auto noise = QuenWorld::makeNoise();
    auto cells = QuenWorld::makeCells();
    benchmark::DoNotOptimize (base.data());
    benchmark::DoNotOptimize (detail.data());
    benchmark::DoNotOptimize (noise.data());
    benchmark::DoNotOptimize (cells.data());
}
} // namespace quen::bench
