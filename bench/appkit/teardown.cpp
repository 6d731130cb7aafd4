// Destroying the update checker while its request hangs on a stalled server on 127.0.0.1: the
// destructor cancels the request, so the thread ends at once instead of after the time-out. The
// figure is printed beside the bound the processor's teardown allows (time-out + 3 s, 8 s with
// the default time-out) as a ratio.
#include "UpdateFixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using kestrune::appkit::UpdateChecker;
using quen::test::LoopbackServer;

void destroyMidRequest (benchmark::State& state)
{
    ::unsetenv ("http_proxy");
    // 0: the server never answers; 1: it sends the head and part of the body, then stalls.
    const std::string stall = state.range (0) == 0 ? "" : "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"schema\":1,";
    double worstMs = 0, totalMs = 0;
    int bound = 0;
    for (auto _ : state)
    {
        LoopbackServer server ([stall] (const std::string&) { return LoopbackServer::Reply { stall, 60'000 }; });
        auto query = quen::test::makerQuery (server, nullptr);
        query.timeoutMs = UpdateChecker::Query {}.timeoutMs;   // the product's default
        auto checker = std::make_unique<UpdateChecker> (std::move (query));
        bound = checker->query().timeoutMs + 3000;
        checker->check ([] (UpdateChecker::Result) {});
        while (server.requests().empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));   // the thread is now waiting on the socket

        const auto start = std::chrono::steady_clock::now();
        checker.reset();
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (ms / 1000.0);
        worstMs = std::max (worstMs, ms);
        totalMs += ms;
    }
    state.counters["teardown_ms"] = totalMs / static_cast<double> (state.iterations());
    state.counters["worst_ms"] = worstMs;
    state.counters["bound_ms"] = bound;
    state.counters["worst/bound"] = worstMs / bound;
}
} // namespace

BENCHMARK (destroyMidRequest)->Arg (0)->Arg (1)->ArgName ("body_started")->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
