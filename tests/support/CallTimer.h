#pragma once
// Wall time per call for benchmarks that print their figure beside a peer's:
//
//   quen::test::CallTimes times;
//   times.run (state, "ours", [&] { ... });   // inside a benchmark body
//   times.ms ("ours") / times.ms ("peer");
//   times.printBeside ("ours", "peer", 50.0);  // after the run, budget in µs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace quen::test
{
class CallTimes
{
public:
    template <typename F>
    void run (benchmark::State& state, const char* name, F&& f)
    {
        double total = 0.0;
        std::int64_t calls = 0;
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            f();
            total += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            ++calls;
        }
        msPerCall[name] = total / (double) std::max<std::int64_t> (calls, 1);
    }

    bool has (const std::string& name) const { return msPerCall.count (name) != 0; }
    double ms (const std::string& name) const { return has (name) ? msPerCall.at (name) : 0.0; }

    // One line: our figure beside the peer's, in µs, their ratio and whether ours met its budget.
    // Nothing when either was not run (a filtered run).
    void printBeside (const char* ours, const char* peer, double budgetUs) const
    {
        if (! has (ours) || ! has (peer))
            return;
        const double a = ms (ours) * 1000.0, b = ms (peer) * 1000.0;
        std::printf ("%-22s %11.3f us | %-22s %11.3f us | ratio %8.3f | budget %g us: %s\n", ours, a, peer, b, a / b, budgetUs,
                     a <= budgetUs ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> msPerCall;
};
} // namespace quen::test
