// Cabinet synthesis, wall time with a fresh renderer per run (no memo): the 8x10 stack (eight
// drivers, one microphone), the 6x10 wall and the two-microphone 4x12 guitar cabinet, full and
// preview, on one and on four bin threads; a repeat request that hits both memo slots (EQ and
// WAV only); and the model evaluated plainly (every capsule geometry and room image worked out
// again per bin, one thread) beside the prepared evaluation, per cone point x bin x image; and the
// stack's four thread ranges timed alone, for the bound they put on the four-thread speed-up,
// beside the four contiguous ranges of the plain split.
//
//   build/release/bench/synth/bench_synth_cab_render
#include "synth/BinModel.h"
#include "synth/CabImpulse.h"
#include "synth/CabRender.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace
{
using namespace cabir::synth;

cabir::State cabinet (int kind, const std::string& file)
{
    return cabir::readState (cabir::builtInCabinetFile (kind, file)).state;
}

const cabir::State& stack() { static const auto s = cabinet (1, "rock-03-8x10-stack.toml"); return s; }
const cabir::State& wall() { static const auto s = cabinet (1, "rock-09-6x10-wall.toml"); return s; }
const cabir::State& guitar() { static const auto s = cabinet (2, "top12-01-4x12-selfish-gene.toml"); return s; }

void synthesise (benchmark::State& state, const cabir::State& choice, bool preview)
{
    const int threads = static_cast<int> (state.range (0));
    for (auto _ : state)
    {
        PairRenderer fresh;
        benchmark::DoNotOptimize (synthesiseCab (fresh, choice, preview, { threads, {} }).wav.data());
    }
    state.SetLabel (std::to_string (threads) + (threads == 1 ? " thread" : " threads"));
}

void stackFull (benchmark::State& s) { synthesise (s, stack(), false); }
void stackPreview (benchmark::State& s) { synthesise (s, stack(), true); }
void wallFull (benchmark::State& s) { synthesise (s, wall(), false); }
void guitarFull (benchmark::State& s) { synthesise (s, guitar(), false); }

// Both memo slots hit: the equaliser and the WAV are all the work left.
void memoHit (benchmark::State& state)
{
    PairRenderer renderer;
    auto choice = guitar();
    synthesiseCab (renderer, choice, false);
    choice.eq.on = true;
    for (auto _ : state)
    {
        choice.eq.bells[0].db = choice.eq.bells[0].db == 3.0 ? -3.0 : 3.0;
        benchmark::DoNotOptimize (synthesiseCab (renderer, choice, false).wav.data());
    }
}

// Every bin of the stack's full render on one thread, prepared or plain; the counter is the
// time per cone point x bin x image.
template <bool plain>
void model (benchmark::State& state)
{
    const auto& choice = stack();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    const auto ctx = prepareContext (cab, n);
    for (auto _ : state)
        for (std::size_t k = 1; k <= n / 2; ++k)
            benchmark::DoNotOptimize (plain ? binResponsePlain (ctx, k) : binResponse (ctx, k));
    const double units = static_cast<double> (cab.drivers.size() * conePointCount * (n / 2) * static_cast<std::size_t> (ctx.imageCount));
    state.counters["per_point_bin_image"] = benchmark::Counter (units * static_cast<double> (state.iterations()),
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The stack's bins in the four ranges the render's threads take, each timed alone on one thread
// (its CPU time, best of three): the slowest range bounds the four-thread render, and the sum over
// the slowest is the most the four threads can gain over one. Beside them, the four contiguous
// ranges of the plain split, whose low range carries nearly all the bins between 1 kHz and the
// capsule's off-axis corner, whose gains each need a power.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

void ranges (benchmark::State& state)
{
    const auto& choice = stack();
    const Cab cab = buildCab (tableFor (choice), choice, makeMicSetup (choice, choice.micA));
    const std::size_t n = grownSize (cab, 16384);
    const auto ctx = prepareContext (cab, n);
    const std::size_t bins = n / 2 + 1, chunk = (bins + 2) / 4;
    const auto dealt = dealtBins (n / 2, 4);
    std::vector<std::uint32_t> contiguous (bins);
    for (std::size_t k = 0; k < bins; ++k)
        contiguous[k] = static_cast<std::uint32_t> (k);
    double best[2][4] = { { 1e9, 1e9, 1e9, 1e9 }, { 1e9, 1e9, 1e9, 1e9 } };
    for (auto _ : state)
        for (int round = 0; round < 3; ++round)
            for (int split = 0; split < 2; ++split)
                for (std::size_t r = 0; r < 4; ++r)
                {
                    const auto& order = split == 0 ? dealt : contiguous;
                    const double start = threadSeconds();
                    for (std::size_t k = r * chunk + 1; k < std::min ((r + 1) * chunk + 1, bins); ++k)
                        benchmark::DoNotOptimize (binResponse (ctx, order[k]));
                    best[split][r] = std::min (best[split][r], threadSeconds() - start);
                }
    for (int split = 0; split < 2; ++split)
    {
        const double* b = best[split];
        const std::string name = split == 0 ? "dealt" : "contiguous";
        for (int r = 0; r < 4; ++r)
            state.counters[name + "_range" + std::to_string (r) + "_ms"] = b[r] * 1e3;
        state.counters[name + "_speedup_bound"] = (b[0] + b[1] + b[2] + b[3]) / *std::max_element (b, b + 4);
    }
}
} // namespace

BENCHMARK (stackFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (stackPreview)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (wallFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (guitarFull)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (memoHit)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ranges)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (model<false>)->Name ("model/prepared")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (model<true>)->Name ("model/plain")->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);
BENCHMARK_MAIN();
