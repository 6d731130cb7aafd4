// The four terrain map makers together beside a loop making the same number of cell hashes,
// the floor of their work (the noise map's value-noise corners and the cell map). Target: the
// makers within 40 ms.
#include "../dsp/BenchRatios.h"
#include "FourMaps.h"

#include "quen/QuenWorld.h"

namespace
{
using veldra::quen::QuenWorld;

// 65,536 noise texels x 12 value-noise lookups x 4 corners, and 65,536 cells x 4 hashes.
constexpr int hcellCalls = 65536 * 12 * 4 + 65536 * 4;

void ours (benchmark::State& state)
{
    for (auto _ : state)
        quen::bench::makeFourMaps();
    state.SetLabel ("target 40 ms");
}

void hcellFloor (benchmark::State& state)
{
    for (auto _ : state)
    {
        double sum = 0;
        for (int i = 0; i < hcellCalls; ++i)
            sum += QuenWorld::hcell (i & 255, i >> 8, i & 15);
        benchmark::DoNotOptimize (sum);
    }
}

BENCHMARK (ours)->Name ("ours/four_maps")->Unit (benchmark::kMillisecond);
BENCHMARK (hcellFloor)->Name ("hcell_floor/four_maps")->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
