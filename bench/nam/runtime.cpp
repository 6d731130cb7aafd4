// Speed of the neural model runtime. Every figure stands beside a peer measured in the same run:
// - the standard WaveNet (16 then 8 channels, kernel 3, dilations 1…512 in each array, tanh;
//   13,802 weights) at blocks 16…2048: ns/sample, real-time factor at 48 kHz, and achieved
//   multiply-accumulates per second as a fraction of this core's FMA peak with the registers of
//   the kernel path in use (512-bit on the AVX-512 path, 256-bit on the AVX2 path; measured in
//   rounds alternating with the network's, best of each), and the path's name
//   (QUEN_SIMD=portable|avx2|avx512 caps it);
// - one fused plain tanh layer kernel alone (16 and 8 channels, blocks 16, 64 and 2048), as a
//   fraction of the same peak;
// - the same model with gated layers and two FiLM stages, as a ratio to the plain model;
// - an LSTM of hidden size 24 (ns/sample) beside the plain WaveNet at block 64;
// - Linear with 8192 taps, partitioned FFT beside direct;
// - loading a standard model file beside parsing its JSON alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <immintrin.h>

#include <nlohmann/json.hpp>

#include "nam/GetDsp.h"
#include "nam/Kernels.h"
#include "nam/WaveNet.h"

#include "Noise.h"

namespace
{
using json = nlohmann::json;

std::vector<float> randomWeights (size_t n, unsigned seed) { return quen::test::noise (n, seed, 0.1f); }

json layerArray (int input, int channels, int head, bool headBias)
{
    return json { { "input_size", input }, { "condition_size", 1 }, { "channels", channels }, { "head_size", head },
                  { "head_bias", headBias }, { "kernel_size", 3 }, { "dilations", { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 } },
                  { "activation", "Tanh" } };
}

json standardConfig (bool gatedFilm)
{
    json a = layerArray (1, 16, 8, false), b = layerArray (16, 8, 1, true);
    if (gatedFilm)
        for (json* l : { &a, &b })
        {
            (*l)["gating_mode"] = "gated";
            (*l)["conv_post_film"] = json::object();
            (*l)["activation_post_film"] = json::object();
        }
    return json { { "layers", { a, b } }, { "head_scale", 0.02 } };
}

json modelFile (const std::string& arch, json config, size_t weights)
{
    return json { { "version", "0.5.4" }, { "architecture", arch }, { "sample_rate", 48000 }, { "config", std::move (config) },
                  { "weights", randomWeights (weights, 3) } };
}

size_t waveNetWeightCount (const json& config)
{
    // Build once with an empty vector: the refusal names the count.
    auto cfg = nam::parse_model_config_json ("WaveNet", config, 48000);
    auto* wn = dynamic_cast<nam::wavenet::WaveNetConfig*> (cfg.get());
    std::vector<float> probe (200000, 0.0f);
    try
    {
        wn->create (probe, 48000);
    }
    catch (const std::exception& e)
    {
        const std::string s = e.what();   // "Weight mismatch: assigned N weights, ..."
        return static_cast<size_t> (std::stol (s.substr (s.find ("assigned ") + 9)));
    }
    return 0;
}

std::unique_ptr<nam::DSP> build (const json& file, int block)
{
    auto net = nam::get_dsp (file);
    net->Reset (48000.0, block);
    return net;
}

// Seconds per sample of a network run in blocks of `block`.
double secondsPerSample (nam::DSP& net, int block, double minSeconds = 0.2)
{
    std::vector<float> in (static_cast<size_t> (block)), out (static_cast<size_t> (block));
    for (int i = 0; i < block; ++i)
        in[static_cast<size_t> (i)] = 0.3f * std::sin (0.01f * static_cast<float> (i));
    float* ip = in.data();
    float* op = out.data();
    long samples = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do
    {
        for (int r = 0; r < 16; ++r)
            net.process (&ip, &op, block);
        samples += 16L * block;
        elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    } while (elapsed < minSeconds);
    benchmark::DoNotOptimize (out.data());
    return elapsed / static_cast<double> (samples);
}

// The multiply-accumulates below take and return vectors wider than the default target's
// registers; GCC notes that such a call would change the calling convention, but every one is
// inlined into a function compiled for the vector's own target, so no call crosses it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// This core's peak multiply-accumulate rate: independent FMA chains, enough to cover latency.
template <typename V, typename Fma>
__attribute__ ((always_inline)) inline double fmaPeakOf (V a, V b, V seed, Fma fma, int lanes, long iterations)
{
    V acc[12];
    for (int i = 0; i < 12; ++i)
        acc[i] = seed;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < iterations; ++n)
        for (int i = 0; i < 12; ++i)
            acc[i] = fma (acc[i], a, b);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < 12; ++i)
        benchmark::DoNotOptimize (acc[i]);
    return static_cast<double> (iterations) * 12 * lanes / seconds;
}

__attribute__ ((target ("avx2,fma"))) double fmaPeakAvx2 (long iterations = 20'000'000)
{
    return fmaPeakOf (_mm256_set1_ps (0.999999f), _mm256_set1_ps (1e-7f), _mm256_set1_ps (0.001f),
                      [] (__m256 x, __m256 y, __m256 z) __attribute__ ((target ("avx2,fma"))) { return _mm256_fmadd_ps (x, y, z); }, 8,
                      iterations);
}

__attribute__ ((target ("avx512f"))) double fmaPeakAvx512 (long iterations = 20'000'000)
{
    return fmaPeakOf (_mm512_set1_ps (0.999999f), _mm512_set1_ps (1e-7f), _mm512_set1_ps (0.001f),
                      [] (__m512 x, __m512 y, __m512 z) __attribute__ ((target ("avx512f"))) { return _mm512_fmadd_ps (x, y, z); }, 16,
                      iterations);
}
#pragma GCC diagnostic pop

// The peak with the widest registers this CPU has, whatever path the kernels were capped to.
double fmaPeak (long iterations = 20'000'000)
{
    return __builtin_cpu_supports ("avx512f")                                    ? fmaPeakAvx512 (iterations)
           : __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2") ? fmaPeakAvx2 (iterations)
                                                                                 : 0.0;
}

// The peak with the registers of the kernel path in use: 256-bit on the AVX2 path, so a capped
// run is judged as it would be on a CPU that has only AVX2.
double pathFmaPeak (long iterations)
{
    const auto path = nam::kernels::active_path();
    return path == nam::kernels::Path::Avx512 ? fmaPeakAvx512 (iterations)
           : path == nam::kernels::Path::Avx2 ? fmaPeakAvx2 (iterations)
                                               : fmaPeak (iterations);
}

void BM_StandardWaveNet (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const json config = standardConfig (false);
    const size_t weights = waveNetWeightCount (config);
    auto net = build (modelFile ("WaveNet", config, weights), block);
    // On a shared machine other work takes cycles from both figures: the network and the FMA
    // peak are measured in alternating short rounds and the best round of each is kept, so the
    // fraction compares the two under the same conditions.
    double sps = 1e9, peak = 0;
    for (auto _ : state)
        for (int round = 0; round < 15; ++round)
        {
            sps = std::min (sps, secondsPerSample (*net, block, 0.03));
            peak = std::max (peak, pathFmaPeak (2'000'000));
        }
    const double macsPerSample = static_cast<double> (weights);   // every weight is one MAC per sample (biases aside)
    state.counters["ns_per_sample"] = sps * 1e9;
    state.counters["realtime_x_48k"] = 1.0 / (sps * 48000.0);
    state.counters["mac_per_s_G"] = macsPerSample / sps * 1e-9;
    state.counters["peak_GMAC_per_s"] = peak * 1e-9;
    state.counters["fraction_of_fma_peak"] = peak > 0 ? macsPerSample / sps / peak : 0.0;
    state.SetLabel (nam::kernels::path_name (nam::kernels::active_path()));
}
BENCHMARK (BM_StandardWaveNet)->RangeMultiplier (2)->Range (16, 2048)->Iterations (1)->Unit (benchmark::kMillisecond);

// Times one layer kernel call of n frames (C channels, K taps) in 15 rounds, and reports its
// best multiply-add rate beside the path's FMA peak measured in the same rounds.
template <typename Call>
void timeLayerBesidePeak (benchmark::State& state, int C, int K, int n, Call&& call)
{
    double best = 0, peak = 0;
    for (auto _ : state)
        for (int round = 0; round < 15; ++round)
        {
            const long calls = 256000 / n;
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < calls; ++i)
                call();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            best = std::max (best, static_cast<double> ((K * C + 1 + C) * C) * n * calls / seconds);
            peak = std::max (peak, pathFmaPeak (2'000'000));
        }
    state.counters["mac_per_s_G"] = best * 1e-9;
    state.counters["peak_GMAC_per_s"] = peak * 1e-9;
    state.counters["fraction_of_fma_peak"] = peak > 0 ? best / peak : 0.0;
    state.SetLabel (nam::kernels::path_name (nam::kernels::active_path()));
}

// One plain tanh layer's fused kernel alone (C channels, kernel 3, dilation 64, blocks of n,
// everything in cache), as a fraction of the same peak: the ceiling the network's layers work
// under, apart from the rechannels, the head and the history copies around them.
void BM_FusedTanhLayerKernel (benchmark::State& state)
{
    const int C = static_cast<int> (state.range (0)), K = 3, n = static_cast<int> (state.range (1));
    const long dilation = 64;
    if (! nam::kernels::has_fused_tanh_layer (C))
    {
        state.SkipWithError ("no fused kernel for this width on this path");
        return;
    }
    const auto W = randomWeights (static_cast<size_t> (K * C * C), 1), W1 = randomWeights (static_cast<size_t> (C * C), 2);
    const auto bias = randomWeights (static_cast<size_t> (C), 3), b1 = randomWeights (static_cast<size_t> (C), 4);
    const auto mixin = randomWeights (static_cast<size_t> (C), 5), condition = randomWeights (static_cast<size_t> (n), 6);
    const auto x = randomWeights (static_cast<size_t> ((n + (K - 1) * dilation) * C), 7);
    auto stream = randomWeights (static_cast<size_t> (n * C), 8);
    std::vector<float> head (static_cast<size_t> (n * C), 0.0f);
    const nam::kernels::FusedTanhLayer layer { { C, K, W.data(), bias.data(), mixin.data(), condition.data(), 1, W1.data(), b1.data() },
                                              x.data(), dilation * C, stream.data(), head.data() };
    // The history stays fixed, so the stream only gains a bounded step per call.
    timeLayerBesidePeak (state, C, K, n, [&] { nam::kernels::fused_tanh_layer (layer, n); });
    benchmark::DoNotOptimize (head.data());
}
BENCHMARK (BM_FusedTanhLayerKernel)->ArgsProduct ({ { 16, 8 }, { 16, 64, 2048 } })->Iterations (1)->Unit (benchmark::kMillisecond);

// The same layer with its signals held channel by channel (the form the AVX-512 path runs its
// 8-channel chains in), beside the same peak.
void BM_FusedTanhLayerRowsKernel (benchmark::State& state)
{
    const int C = static_cast<int> (state.range (0)), K = 3, n = static_cast<int> (state.range (1));
    const long dilation = 64;
    if (! nam::kernels::has_fused_tanh_layer_rows (C))
    {
        state.SkipWithError ("no channel-row kernel for this width on this path");
        return;
    }
    const long columns = nam::kernels::rows_stride (n + (K - 1) * dilation), stride = nam::kernels::rows_stride (n);
    const auto W = randomWeights (static_cast<size_t> (K * C * C), 1), W1 = randomWeights (static_cast<size_t> (C * C), 2);
    const auto bias = randomWeights (static_cast<size_t> (C), 3), b1 = randomWeights (static_cast<size_t> (C), 4);
    const auto mixin = randomWeights (static_cast<size_t> (C), 5), condition = randomWeights (static_cast<size_t> (n), 6);
    const auto x = randomWeights (static_cast<size_t> (columns * C), 7);
    std::vector<float> stream (static_cast<size_t> (stride * C), 0.0f), head (static_cast<size_t> (stride * C), 0.0f);
    const nam::kernels::FusedTanhLayerRows layer { { C, K, W.data(), bias.data(), mixin.data(), condition.data(), 1, W1.data(), b1.data() },
                                                  x.data(), columns, dilation, x.data() + (K - 1) * dilation, columns, stream.data(), stride, head.data(), stride };
    timeLayerBesidePeak (state, C, K, n, [&] { nam::kernels::fused_tanh_layer_rows (layer, n); });
    benchmark::DoNotOptimize (head.data());
}
BENCHMARK (BM_FusedTanhLayerRowsKernel)->ArgsProduct ({ { 8 }, { 16, 64, 2048 } })->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_GatedFilmVsPlain (benchmark::State& state)
{
    const int block = 64;
    const json plainConfig = standardConfig (false), gatedConfig = standardConfig (true);
    auto plain = build (modelFile ("WaveNet", plainConfig, waveNetWeightCount (plainConfig)), block);
    auto gated = build (modelFile ("WaveNet", gatedConfig, waveNetWeightCount (gatedConfig)), block);
    double p = 0, g = 0;
    for (auto _ : state)
    {
        p = secondsPerSample (*plain, block);
        g = secondsPerSample (*gated, block);
    }
    state.counters["plain_ns_per_sample"] = p * 1e9;
    state.counters["gated_film_ns_per_sample"] = g * 1e9;
    state.counters["ratio_gated_film_to_plain"] = g / p;
}
BENCHMARK (BM_GatedFilmVsPlain)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_Lstm24 (benchmark::State& state)
{
    const int H = 24;
    const size_t count = static_cast<size_t> (4 * H * (1 + H) + 6 * H + H + 1);
    auto lstm = build (modelFile ("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", H } }, count), 64);
    const json config = standardConfig (false);
    auto wavenet = build (modelFile ("WaveNet", config, waveNetWeightCount (config)), 64);
    double l = 0, w = 0;
    for (auto _ : state)
    {
        l = secondsPerSample (*lstm, 64);
        w = secondsPerSample (*wavenet, 64);
    }
    state.counters["lstm_ns_per_sample"] = l * 1e9;
    state.counters["wavenet_ns_per_sample"] = w * 1e9;
    state.counters["ratio_lstm_to_wavenet"] = l / w;
}
BENCHMARK (BM_Lstm24)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_Linear8192FftVsDirect (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    auto fileFor = [] (const char* impl) { return modelFile ("Linear", { { "receptive_field", 8192 }, { "bias", false }, { "implementation", impl } }, 8192); };
    auto fft = build (fileFor ("fft"), block);
    auto direct = build (fileFor ("direct"), block);
    double f = 0, d = 0;
    for (auto _ : state)
    {
        f = secondsPerSample (*fft, block);
        d = secondsPerSample (*direct, block, 0.1);
    }
    state.counters["fft_ns_per_sample"] = f * 1e9;
    state.counters["direct_ns_per_sample"] = d * 1e9;
    state.counters["speedup_fft_over_direct"] = d / f;
}
BENCHMARK (BM_Linear8192FftVsDirect)->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond);

// A folder of its own under the system's temporary folder (so runs at the same time never share
// a file), removed with everything in it at the end of the scope; empty when it could not be made.
struct ScratchFolder
{
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "quen-bench-XXXXXX").string();
        if (::mkdtemp (name.data()) != nullptr)
            path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (! path.empty())
            std::filesystem::remove_all (path, ignored);
    }
};

void BM_LoadStandardModel (benchmark::State& state)
{
    const json config = standardConfig (false);
    const ScratchFolder scratch;
    if (scratch.path.empty())
    {
        state.SkipWithError ("no temporary folder could be made");
        return;
    }
    const std::string path = (scratch.path / "standard-wavenet.nam").string();
    {
        std::ofstream out (path);
        out << modelFile ("WaveNet", config, waveNetWeightCount (config)).dump();
        if (! out)
        {
            state.SkipWithError ("the model file could not be written");
            return;
        }
    }
    double load = 0, parse = 0;
    for (auto _ : state)
    {
        const int rounds = 10;
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            benchmark::DoNotOptimize (nam::get_dsp (std::filesystem::path (path)));
        auto t1 = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
        {
            std::ifstream in (path);
            benchmark::DoNotOptimize (json::parse (in));
        }
        auto t2 = std::chrono::steady_clock::now();
        load = std::chrono::duration<double> (t1 - t0).count() / rounds;
        parse = std::chrono::duration<double> (t2 - t1).count() / rounds;
    }
    state.counters["load_ms"] = load * 1e3;
    state.counters["json_parse_only_ms"] = parse * 1e3;
    state.counters["ratio_load_to_parse"] = load / parse;
}
BENCHMARK (BM_LoadStandardModel)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_FmaPeak (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (fmaPeak());
    state.counters["fma_peak_GMAC_per_s"] = fmaPeak() * 1e-9;
    if (__builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2"))
        state.counters["fma_peak_256bit_GMAC_per_s"] = fmaPeakAvx2() * 1e-9;
    state.SetLabel (__builtin_cpu_supports ("avx512f") ? "512-bit" : "256-bit");
}
BENCHMARK (BM_FmaPeak)->Iterations (1);
} // namespace

BENCHMARK_MAIN();
