#pragma once
// Prints each of our benchmark figures beside the peers measured in the same run, as ratios.
// Benchmarks are named "<impl>/<case>" (impl "ours" or a peer's name); after the usual console
// output a table lists, per case, peer time / our time (above 1: we are faster). Times are CPU
// time, process-wide where a benchmark asks for it, so a peer's helper threads count too.
#include "Noise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quen::bench
{
using quen::test::noise;

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            // Single runs, or the median when repetitions are asked for.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || ! (run.run_type == Run::RT_Iteration || median))
                continue;
            std::string name = run.benchmark_name();
            if (median)
                name = name.substr (0, name.rfind ("_median"));
            for (const char* suffix : { "/process_time", "/real_time", "/iterations:1" })
                if (const auto at = name.find (suffix); at != std::string::npos)
                    name.erase (at, std::string (suffix).size());
            if (const auto at = name.find ("/min_time:"); at != std::string::npos)
                name.erase (at, name.find ('/', at + 1) - at);
            const auto slash = name.find ('/');
            if (slash == std::string::npos)
                continue;
            const std::string impl = name.substr (0, slash), key = name.substr (slash + 1);
            times[key][impl] = run.GetAdjustedCPUTime();
            if (impl != "ours" && std::find (peers.begin(), peers.end(), impl) == peers.end())
                peers.push_back (impl);
            if (std::find (order.begin(), order.end(), key) == order.end())
                order.push_back (key);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nRatios (peer time / our time; above 1 means ours is faster)\n%-44s", "case");
        for (const auto& p : peers)
            std::printf (" %14s", p.c_str());
        std::printf ("\n");
        for (const auto& key : order)
        {
            const auto& row = times[key];
            const auto ours = row.find ("ours");
            if (ours == row.end())
                continue;
            std::printf ("%-44s", key.c_str());
            for (const auto& p : peers)
            {
                const auto it = row.find (p);
                if (it == row.end())
                    std::printf (" %14s", "-");
                else
                    std::printf (" %14.2f", it->second / ours->second);
            }
            std::printf ("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times;
    std::vector<std::string> peers, order;
};

inline int runWithRatios (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
} // namespace quen::bench
