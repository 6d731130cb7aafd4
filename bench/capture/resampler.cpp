// Capture resampler speed and stop-band rejection beside libsamplerate and soxr, on the same
// input in the same run: 44.1 -> 48 kHz and 48 -> 44.1 kHz, 512-sample blocks, mono.
//
// Each converter reports nanoseconds per output sample and its measured rejection: the level of
// an unwanted component relative to a full-scale tone (upsampling: the image of a 10 kHz tone,
// folded to 13.9 kHz; downsampling: a 23.5 kHz tone that has no place below 22.05 kHz, folded to
// 20.6 kHz). At the end a table prints every figure beside ours as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>
#include <soxr.h>

#include "capture/SincResampler.h"

namespace
{
constexpr int block = 512;

// A converter seen through one interface: feed a block, get what it produced.
struct Converter
{
    virtual ~Converter() = default;
    virtual int run (const float* in, int n, float* out, int capacity) = 0;
};

struct Ours final : Converter
{
    kestrune::nam::detail::SincResampler r;
    Ours (double from, double to) { r.configure (2 * block + 16, from, to); }
    int run (const float* in, int n, float* out, int capacity) override
    {
        r.push (in, n);
        return r.process (out, capacity);
    }
};

struct Libsamplerate final : Converter
{
    SRC_STATE* state;
    double ratio;
    Libsamplerate (double from, double to, int type) : ratio (to / from)
    {
        int error = 0;
        state = src_new (type, 1, &error);
    }
    ~Libsamplerate() override { src_delete (state); }
    int run (const float* in, int n, float* out, int capacity) override
    {
        SRC_DATA d {};
        d.data_in = in;
        d.input_frames = n;
        d.data_out = out;
        d.output_frames = capacity;
        d.src_ratio = ratio;
        src_process (state, &d);
        return int (d.output_frames_gen);
    }
};

struct Soxr final : Converter
{
    soxr_t s;
    Soxr (double from, double to)
    {
        soxr_error_t error = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec (1);
        s = soxr_create (from, to, 1, &error, nullptr, &quality, &runtime);
    }
    ~Soxr() override { soxr_delete (s); }
    int run (const float* in, int n, float* out, int capacity) override
    {
        size_t done = 0, produced = 0;
        soxr_process (s, in, size_t (n), &done, out, size_t (capacity), &produced);
        return int (produced);
    }
};

using Factory = std::function<std::unique_ptr<Converter> (double, double)>;

struct Entry
{
    std::string name;
    Factory make;
};

const std::vector<Entry>& converters()
{
    static const std::vector<Entry> list {
        { "ours", [] (double f, double t) { return std::make_unique<Ours> (f, t); } },
        { "libsamplerate SINC_FASTEST", [] (double f, double t) { return std::make_unique<Libsamplerate> (f, t, SRC_SINC_FASTEST); } },
        { "libsamplerate SINC_MEDIUM", [] (double f, double t) { return std::make_unique<Libsamplerate> (f, t, SRC_SINC_MEDIUM_QUALITY); } },
        { "soxr HQ", [] (double f, double t) { return std::make_unique<Soxr> (f, t); } },
    };
    return list;
}

std::vector<float> tone (double freq, double rate, std::size_t n)
{
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = float (std::sin (2.0 * M_PI * freq * double (i) / rate));
    return x;
}

// Amplitude of the component at freq, Blackman-Harris windowed (sidelobes below -92 dB).
double amplitudeAt (const std::vector<float>& x, std::size_t from, double freq, double rate)
{
    const std::size_t n = x.size() - from;
    double re = 0, im = 0, wsum = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double p = 2.0 * M_PI * double (i) / double (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        const double phase = 2.0 * M_PI * freq * double (i) / rate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        wsum += w;
    }
    return 2.0 * std::hypot (re, im) / wsum;
}

std::vector<float> convertAll (Converter& c, const std::vector<float>& in)
{
    std::vector<float> out, chunk (4 * block);
    for (std::size_t at = 0; at + block <= in.size(); at += block)
    {
        const int n = c.run (in.data() + at, block, chunk.data(), int (chunk.size()));
        out.insert (out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

// Rejection in dB (negative: the unwanted component below a full-scale tone).
double rejection (const Entry& e, double from, double to)
{
    auto c = e.make (from, to);
    const bool up = to > from;
    const double freq = up ? 10000.0 : 23500.0;
    // Where the unwanted component lands in the output band: the image at from - freq folded
    // about the output rate (up), or the tone itself folded about it (down).
    const double folded = up ? to - (from - freq) : to - freq;
    const std::vector<float> out = convertAll (*c, tone (freq, from, 1 << 16));
    const double a = amplitudeAt (out, 4096, folded, to);
    return 20.0 * std::log10 (std::max (a, 1e-12));
}

struct Figures
{
    double nsPerOutput = 0;
    double rejectionDb = 0;
};
std::map<std::string, std::map<std::string, Figures>>& table()
{
    static std::map<std::string, std::map<std::string, Figures>> t;
    return t;
}

void convertBlocks (benchmark::State& state, const Entry& e, double from, double to, const std::string& direction)
{
    auto c = e.make (from, to);
    const std::vector<float> in = tone (997.0, from, block * 64);
    std::vector<float> out (4 * block);
    std::size_t at = 0;
    long long produced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        produced += c->run (in.data() + at, block, out.data(), int (out.size()));
        benchmark::DoNotOptimize (out.data());
        at = (at + block) % in.size();
    }
    const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    auto& f = table()[direction][e.name];
    f.nsPerOutput = produced > 0 ? ns / double (produced) : 0;
    f.rejectionDb = rejection (e, from, to);
    state.counters["ns_per_output"] = f.nsPerOutput;
    state.counters["rejection_dB"] = f.rejectionDb;
}

void registerAll()
{
    for (const auto& [from, to, direction] : { std::tuple { 44100.0, 48000.0, std::string ("44.1k->48k") },
                                               std::tuple { 48000.0, 44100.0, std::string ("48k->44.1k") } })
        for (const auto& e : converters())
            benchmark::RegisterBenchmark ((direction + " " + e.name).c_str(),
                                          [e, from, to, direction] (benchmark::State& s) { convertBlocks (s, e, from, to, direction); });
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\n%-12s %-28s %12s %10s %14s\n", "direction", "converter", "ns/output", "vs ours", "rejection dB");
    for (const auto& [direction, rows] : table())
    {
        const auto ours = rows.find ("ours");
        for (const auto& [name, f] : rows)
        {
            const double ratio = ours != rows.end() && ours->second.nsPerOutput > 0 ? f.nsPerOutput / ours->second.nsPerOutput : 0;
            std::printf ("%-12s %-28s %12.2f %9.2fx %14.1f\n", direction.c_str(), name.c_str(), f.nsPerOutput, ratio, f.rejectionDb);
        }
    }
    std::printf ("(vs ours: the peer's time divided by ours; target for ours: at most 15 ns per output sample)\n");
    return 0;
}
