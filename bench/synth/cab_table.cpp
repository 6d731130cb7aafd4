// The cabinet table text and cabinet files. parseTable of the built-in bass table must stay
// within 1 ms; it runs beside a plain getline-and-map reading of the same text (no library
// reads this INI-like format, so the peer is that obvious reading, without options or
// trimming of comments). The validating cabinet file reader (parse, typed reads, catalogue
// checks) runs beside toml++ parsing the same factory text.
#include "../dsp/BenchRatios.h"

#include "synth/CabTables.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <toml++/toml.h>

#include <map>
#include <sstream>
#include <string>

namespace
{
using Naive = std::map<std::string, std::map<std::string, std::string>>;

Naive naiveTable (const std::string& text)
{
    Naive table;
    std::map<std::string, std::string>* current = nullptr;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            current = &table[line.substr (1, line.find (']') - 1)];
            continue;
        }
        const auto eq = line.find ('=');
        if (eq != std::string::npos && current != nullptr)
            (*current)[line.substr (0, eq)] = line.substr (eq + 1);
    }
    return table;
}

void registerAll()
{
    static const std::string bass = cabir::synth::bassTableText();
    static const std::string guitar = cabir::synth::guitarTableText();
    static const std::string cabinet = cabir::builtInCabinetFile (2, "top12-01-4x12-selfish-gene.toml");
    for (const auto& [name, text] : { std::pair<const char*, const std::string*> { "bass table", &bass }, { "guitar table", &guitar } })
    {
        benchmark::RegisterBenchmark ((std::string ("ours/") + name).c_str(), [text = text] (benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize (cabir::synth::parseTable (*text));
            state.counters["bytes"] = double (text->size());
        })->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark ((std::string ("getline/") + name).c_str(), [text = text] (benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize (naiveTable (*text));
        })->Unit (benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark ("ours/factory cabinet file", [] (benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize (cabir::readState (cabinet));
        state.SetBytesProcessed (std::int64_t (state.iterations()) * std::int64_t (cabinet.size()));
    });
    benchmark::RegisterBenchmark ("toml++/factory cabinet file", [] (benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize (toml::parse (cabinet));
        state.SetBytesProcessed (std::int64_t (state.iterations()) * std::int64_t (cabinet.size()));
    });
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    return quen::bench::runWithRatios (argc, argv);
}
