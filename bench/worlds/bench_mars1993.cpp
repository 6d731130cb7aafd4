// The software landscape: render() plus the palette expansion of a moving frame, beside the
// expansion alone of the same frame size (the floor every frame pays), and makeMaps.
// Targets: ≤ 1.5 ms a frame at 300 rows (1604 wide), ≤ 4 ms at 600 rows (3208 wide); makeMaps
// ≤ 5 ms.
#include "../dsp/BenchRatios.h"

#include "worlds/Mars1993.h"

#include <memory>
#include <vector>

namespace
{
using veldra::corlen::Mars1993;

std::unique_ptr<Mars1993> landscape (int rows)
{
    auto m = std::make_unique<Mars1993>();
    m->makeMaps (4660, Mars1993::mars);
    m->setRows (rows, 1.78);
    return m;
}

void frame (benchmark::State& state, int rows, bool draw)
{
    auto m = landscape (rows);
    std::vector<std::uint32_t> argb ((std::size_t) m->width * (std::size_t) m->rows);
    std::uint16_t y = 0;
    m->render (0, y);
    for (auto _ : state)
    {
        if (draw)
            m->render (3000, y += 3);   // a frame of gear 3 at 60 frames a second moves ~3 units
        m->expand (argb.data(), m->width);
        benchmark::DoNotOptimize (argb.data());
    }
    state.counters["ms_per_frame"] = benchmark::Counter (1.0e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (int rows : { 300, 600 })
    {
        const std::string key = "frame_" + std::to_string (rows) + "_rows";
        benchmark::RegisterBenchmark (("ours/" + key).c_str(), [rows] (benchmark::State& s) { frame (s, rows, true); })
            ->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly();
        benchmark::RegisterBenchmark (("expand_only/" + key).c_str(), [rows] (benchmark::State& s) { frame (s, rows, false); })
            ->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly();
    }
    benchmark::RegisterBenchmark ("ours/make_maps", [] (benchmark::State& s) {
        auto m = std::make_unique<Mars1993>();
        for (auto _ : s)
        {
            m->makeMaps (4660, Mars1993::mars);
            benchmark::DoNotOptimize (m->height.data());
        }
    })->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
