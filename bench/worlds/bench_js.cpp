// The deterministic maths per call beside the C library's routines over the same arguments.
// Target: sin, cos and exp at most 1.5 times the C library's time (ratio at least 0.67).
#include "../dsp/BenchRatios.h"

#include "worlds/WalkerWorld.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using Js = veldra::marnock::WalkerWorld::Js;
// Length of each argument vector. The loops in two() index up to it unchecked, and the per_call
// counters divide by it.
constexpr std::size_t count = 4096;

// The fixed seed makes the arguments repeat from run to run with the same standard library. Values
// lie from lo up to, but not including, hi.
std::vector<double> uniform (double lo, double hi, unsigned seed)
{
    std::mt19937_64 g (seed);
    std::uniform_real_distribution<double> d (lo, hi);
    std::vector<double> v (count);
    for (double& x : v)
        x = d (g);
    return v;
}

// The vector is copied at the call, before timing starts. Summing the results and handing the sum
// to DoNotOptimize keeps the compiler from dropping the calls.
template <typename F>
void one (benchmark::State& state, std::vector<double> a, F f)
{
    for (auto _ : state)
    {
        double sum = 0;
        for (double x : a)
            sum += f (x);
        benchmark::DoNotOptimize (sum);
    }
    // The rate is calls per second over all iterations, and kInvert turns it into seconds per
    // call: 4096 calls in 40.96 microseconds give 10 nanoseconds.
    state.counters["per_call"] = benchmark::Counter (double (count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// As one(), for functions of two arguments. Both vectors must hold at least count values.
template <typename F>
void two (benchmark::State& state, std::vector<double> a, std::vector<double> b, F f)
{
    for (auto _ : state)
    {
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += f (a[i], b[i]);
        benchmark::DoNotOptimize (sum);
    }
    state.counters["per_call"] = benchmark::Counter (double (count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Initialising this constant registers the benchmarks, so they are in place when main starts the
// runner.
const bool registered = [] {
    // 0.78 is just under pi/4 (about 0.785), so the small angles need no reduction to another
    // quadrant.
    const auto angles = uniform (-100, 100, 1), small = uniform (-0.78, 0.78, 2), expArgs = uniform (-30, 30, 3);
    const auto unit = uniform (-1, 1, 4), ys = uniform (-50, 50, 5), xs = uniform (-50, 50, 6);
    const auto wide = uniform (-1000, 1000, 7);
    using V = const std::vector<double>&;
    // Both sides get the same arguments and share the key after the prefix. The lambdas capture
    // copies, because the vectors here are gone by the time the benchmarks run.
    const auto reg1 = [] (const std::string& key, V a, double (*ours) (double), double (*peer) (double)) {
        benchmark::RegisterBenchmark (("ours/" + key).c_str(), [a, ours] (benchmark::State& s) { one (s, a, ours); });
        benchmark::RegisterBenchmark (("libm/" + key).c_str(), [a, peer] (benchmark::State& s) { one (s, a, peer); });
    };
    reg1 ("sin", angles, Js::sin, [] (double x) { return std::sin (x); });
    reg1 ("sin_quarter", small, Js::sin, [] (double x) { return std::sin (x); });
    reg1 ("cos", angles, Js::cos, [] (double x) { return std::cos (x); });
    reg1 ("exp", expArgs, Js::exp, [] (double x) { return std::exp (x); });
    reg1 ("exp_easing", uniform (-1, 0, 8), Js::exp, [] (double x) { return std::exp (x); }); // exp (-dt / tau)
    reg1 ("acos", unit, Js::acos, [] (double x) { return std::acos (x); });
    reg1 ("round", wide, Js::round, [] (double x) { return std::round (x); });
    const auto reg2 = [] (const std::string& key, V a, V b, double (*ours) (double, double), double (*peer) (double, double)) {
        benchmark::RegisterBenchmark (("ours/" + key).c_str(), [a, b, ours] (benchmark::State& s) { two (s, a, b, ours); });
        benchmark::RegisterBenchmark (("libm/" + key).c_str(), [a, b, peer] (benchmark::State& s) { two (s, a, b, peer); });
    };
    reg2 ("atan2", ys, xs, Js::atan2, [] (double y, double x) { return std::atan2 (y, x); });
    reg2 ("hypot2", ys, xs, [] (double a, double b) { return Js::hypot (a, b); }, [] (double a, double b) { return std::hypot (a, b); });
    // The third argument is derived from the other two, so reg2 can serve here as well: 3 and 1
    // become hypot (3, 1, 2). Both sides pay for the subtraction.
    reg2 ("hypot3", ys, xs, [] (double a, double b) { return Js::hypot (a, b, a - b); }, [] (double a, double b) { return std::hypot (a, b, a - b); });
    return true;
}();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
