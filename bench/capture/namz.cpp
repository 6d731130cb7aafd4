// namz packing and decoding speed on a standard-size WaveNet capture (13,802 weights), beside
// parsing the same model as JSON text in the same run. Decoding must not be slower than parsing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/Namz.h"

namespace
{
using json = nlohmann::json;

std::string standardModelText()
{
    json layer1 = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 }, { "kernel_size", 3 },
                    { "dilations", { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 } }, { "activation", "Tanh" }, { "gated", false },
                    { "head_bias", false } };
    json layer2 = layer1;
    // The second layer array takes the first one's 16 channels as input, and its own 8 channels
    // match the first one's head size. Change these together.
    layer2["input_size"] = 16;
    layer2["channels"] = 8;
    layer2["head_size"] = 1;
    layer2["head_bias"] = true;
    // The fixed seed gives the same weights on each run, so sizes and times can be compared
    // between runs.
    std::mt19937 rng (7);
    std::normal_distribution<float> weight (0.0f, 0.2f);
    // The count follows from the two configurations: 10,864 weights for the first array, 2,937 for
    // the second and one for the head scale. Other channels, kernel size or dilations need another
    // count.
    std::vector<float> weights (13802);
    for (auto& w : weights)
        w = weight (rng);
    json model = { { "version", "0.5.4" }, { "architecture", "WaveNet" }, { "sample_rate", 48000 },
                   { "config", { { "layers", { layer1, layer2 } }, { "head", nullptr }, { "head_scale", 0.02 } } },
                   { "metadata", { { "loudness", -18.2 }, { "name", "bench" } } }, { "weights", weights } };
    return model.dump();
}

// Built on the first call and then kept. The benchmarks pass its size as an argument to timed(),
// so the text exists before the clock starts.
const std::string& modelText()
{
    static const std::string text = standardModelText();
    return text;
}

const std::vector<std::uint8_t>& container (namz::Encoding encoding)
{
    static std::map<int, std::vector<std::uint8_t>> cache;
    // An empty entry means not packed yet. Map nodes do not move, so a reference handed out stays
    // valid when the other encoding is added.
    auto& c = cache[int (encoding)];
    if (c.empty())
    {
        namz::PackOptions o;
        o.encoding = encoding;
        o.shuffle = true;
        c = namz::pack (modelText().data(), modelText().size(), o);
    }
    return c;
}

std::map<std::string, double>& secondsPerModel()
{
    static std::map<std::string, double> t;
    return t;
}

template <typename Fn>
void timed (benchmark::State& state, const std::string& name, std::size_t bytes, Fn&& fn)
{
    long n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        fn();
        ++n;
    }
    const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // The library may call a benchmark several times with growing iteration counts; each call
    // overwrites the entry, so the last one is what main() prints. The max avoids a division by
    // zero if the loop never ran.
    secondsPerModel()[name] = s / double (std::max (n, 1L));
    // Bytes are those of the input: JSON text for packing and parsing, the container for decoding.
    // Compare the operations by time per model, not by bytes per second.
    state.SetBytesProcessed (std::int64_t (n) * std::int64_t (bytes));
}

void packF32 (benchmark::State& s)
{
    namz::PackOptions o;
    timed (s, "pack binary32", modelText().size(),
           [&] { benchmark::DoNotOptimize (namz::pack (modelText().data(), modelText().size(), o)); });
}

void packF16 (benchmark::State& s)
{
    namz::PackOptions o;
    o.encoding = namz::Encoding::Float16;
    o.shuffle = true;
    timed (s, "pack binary16 planes", modelText().size(),
           [&] { benchmark::DoNotOptimize (namz::pack (modelText().data(), modelText().size(), o)); });
}

void decodeF32 (benchmark::State& s)
{
    // Fetched before timed() starts, so packing the container is not counted as decoding.
    const auto& c = container (namz::Encoding::Float32);
    timed (s, "decode binary32", c.size(), [&] { benchmark::DoNotOptimize (namz::decode (c.data(), c.size(), 1u << 24)); });
}

void decodeF16 (benchmark::State& s)
{
    const auto& c = container (namz::Encoding::Float16);
    timed (s, "decode binary16", c.size(), [&] { benchmark::DoNotOptimize (namz::decode (c.data(), c.size(), 1u << 24)); });
}

void parseJson (benchmark::State& s)
{
    timed (s, "parse JSON (peer)", modelText().size(), [&] { benchmark::DoNotOptimize (json::parse (modelText())); });
}

BENCHMARK (packF32);
BENCHMARK (packF16);
BENCHMARK (decodeF32);
BENCHMARK (decodeF16);
BENCHMARK (parseJson);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The key must match the name given in parseJson. If a filter left that benchmark out, the
    // lookup inserts 0 and the ratios print as 0.00x.
    const double parse = secondsPerModel()["parse JSON (peer)"];
    std::printf ("\nstandard WaveNet: JSON %zu bytes, binary32 container %zu bytes, binary16 container %zu bytes\n",
                 modelText().size(), container (namz::Encoding::Float32).size(), container (namz::Encoding::Float16).size());
    std::printf ("%-22s %12s %16s\n", "operation", "us/model", "parse JSON / it");
    // A ratio above 1 means faster than parsing: 900 us to parse against 300 us for an operation
    // prints 3.00x.
    for (const auto& [name, s] : secondsPerModel())
        std::printf ("%-22s %12.1f %15.2fx\n", name.c_str(), s * 1e6, s > 0 ? parse / s : 0.0);
    return 0;
}
