#pragma once
// Wall time per call for benchmarks that print their figure beside a peer's:
//
//   quen::test::CallTimes times;
//   times.run (state, "ours", [&] { ... });   // inside a benchmark body
//   times.ms ("ours") / times.ms ("peer");
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

private:
    std::map<std::string, double> msPerCall;
};
} // namespace quen::test
