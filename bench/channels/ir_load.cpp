// Loading cabinet impulses: a 5 s mono 44.1 kHz impulse into a 48 kHz cabinet slot through the
// convolver's commit; a shaping-only change of that impulse; a synthesised 4,800-sample 48 kHz
// impulse; unrelated rates (44.1 → 47.999 kHz, where the kernel cache gives up). Beside each:
// the same work with the resampler's cache off ("uncached") and the convolver's former resampler
// ("former": a windowed sinc evaluated per tap, with no per-output normalisation or padding).
// Then the resampler alone in outputs per second, cached and uncached (on the widest vector path
// this CPU has; QUEN_SIMD=portable|avx2 caps it). Last, the audio thread's 512-sample blocks while
// the message thread loads and reshapes a 1 s impulse over and over, beside the same blocks with
// the message thread idle: "stall_us" is the longest block, against a budget of 10,667 µs at 48 kHz.
// Targets: 5 s load ≤ 20 ms; shaping change ≤ 5 ms; 4,800 samples ≤ 1 ms; unrelated ≤ 300 ms;
// resampler ≥ 40 M outputs/s cached, ≥ 1 M uncached.
#include "../dsp/BenchRatios.h"
#include "SlotWithConvolver.h"

#include "channels/CabIrSlot.h"
#include "dsp/core/IrResampler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using veldra::channels::CabIrSlot;

std::vector<float> cabinet (double seconds, double rate)
{
    auto h = quen::bench::noise (static_cast<std::size_t> (std::lround (seconds * rate)), 3, 0.5f);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] *= static_cast<float> (std::exp (-6.9 * static_cast<double> (i) / static_cast<double> (h.size())));
    return h;
}

// The convolver's former resampler, kept here as the baseline it was.
std::vector<float> formerResample (const float* x, int length, double fromRate, double toRate)
{
    const double ratio = toRate / fromRate;
    const auto outLength = static_cast<std::size_t> (std::ceil (length * ratio));
    std::vector<float> y (outLength, 0.0f);
    const double cutoff = 0.95 * 0.5 * std::min (1.0, ratio);
    const double halfWidth = 32.0 / (2.0 * cutoff);
    auto i0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
        {
            term *= (v * v / 4.0) / (static_cast<double> (k) * k);
            sum += term;
        }
        return sum;
    };
    const double norm = i0 (8.0);
    for (std::size_t m = 0; m < outLength; ++m)
    {
        const double centre = static_cast<double> (m) / ratio;
        const auto first = static_cast<long> (std::ceil (centre - halfWidth)), last = static_cast<long> (std::floor (centre + halfWidth));
        double acc = 0.0;
        for (long n = std::max (0L, first); n <= std::min<long> (length - 1, last); ++n)
        {
            const double t = n - centre, a = t / halfWidth;
            const double arg = 2.0 * cutoff * t;
            const double sinc = std::fabs (arg) < 1e-12 ? 1.0 : std::sin (M_PI * arg) / (M_PI * arg);
            acc += x[n] * 2.0 * cutoff * sinc * i0 (8.0 * std::sqrt (std::max (0.0, 1.0 - a * a))) / norm;
        }
        y[m] = static_cast<float> (acc);
    }
    return y;
}

// The slot at 48 kHz in bass mode.
struct Bench : quen::test::SlotWithConvolver
{
    Bench() : SlotWithConvolver (48000.0) { slot.bassMode = 1; }
};

enum class Way { ours, uncached, former };

void load (benchmark::State& state, Way way, double seconds, double inRate, double outRate)
{
    auto b = std::make_unique<Bench>();
    b->prepare (outRate);
    const auto h = cabinet (seconds, inRate);
    for (auto _ : state)
    {
        state.PauseTiming();
        b->settle();
        state.ResumeTiming();
        if (way == Way::ours)
            b->slot.load (h, inRate);
        else
        {
            auto y = way == Way::uncached ? veldra::dsp::IrResampler::resampleUncached (h.data(), static_cast<int> (h.size()), inRate, outRate, {})
                                          : formerResample (h.data(), static_cast<int> (h.size()), inRate, outRate);
            b->convolver.setImpulse (y.data(), static_cast<std::int32_t> (y.size()), outRate);
        }
        benchmark::DoNotOptimize (b->convolver.pending);
    }
}

void shapingChange (benchmark::State& state)
{
    auto b = std::make_unique<Bench>();
    b->slot.load (cabinet (5.0, 44100.0), 44100.0);
    auto shaping = b->slot.shaping;
    for (auto _ : state)
    {
        state.PauseTiming();
        b->settle();
        shaping.phaseInvert = ! shaping.phaseInvert;
        state.ResumeTiming();
        b->slot.setShaping (shaping);
    }
}

void resampler (benchmark::State& state, bool cached)
{
    const auto h = cabinet (1.0, 44100.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (veldra::dsp::IrResampler::resample (h.data(), 44100, 44100.0, 48000.0, {}, cached).data());
    state.counters["outputs/s"] = benchmark::Counter (48000.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void audioDuringLoads (benchmark::State& state, bool loading)
{
    auto b = std::make_unique<Bench>();
    const auto h = cabinet (1.0, 44100.0);
    b->slot.load (h, 44100.0);
    b->settle();
    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread message ([&] {
        for (int k = 0; loading && ! stop.load(); ++k)
        {
            std::unique_lock lock (b->slot.mutex);
            if (k % 2 == 0)
                b->slot.load (h, 44100.0);
            else
            {
                auto next = b->slot.shaping;
                next.phaseInvert = ! next.phaseInvert;
                b->slot.setShaping (next);
            }
            while (! b->slot.commit() && ! stop.load())
            {
                lock.unlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                lock.lock();
            }
            loads.fetch_add (1);
        }
    });
    std::vector<float> x (512, 0.0f);
    float* ch[] = { x.data() };
    double worst = 0.0;
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        for (float& v : x)
            v = static_cast<float> ((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f - 0.5f;
        const auto t0 = std::chrono::steady_clock::now();
        b->convolver.engine.process (ch, ch, 512);
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize (x.data());
    }
    stop.store (true);
    message.join();
    state.counters["stall_us"] = worst * 1e6;
    state.counters["loads"] = loads.load();
}
} // namespace

BENCHMARK_CAPTURE (load, load_5s_44k1_to_48k, Way::ours, 5.0, 44100.0, 48000.0)->Name ("ours/load_5s_44k1_to_48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, load_5s_44k1_to_48k, Way::uncached, 5.0, 44100.0, 48000.0)->Name ("uncached/load_5s_44k1_to_48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, load_5s_44k1_to_48k, Way::former, 5.0, 44100.0, 48000.0)->Name ("former/load_5s_44k1_to_48k")->Unit (benchmark::kMillisecond);
BENCHMARK (shapingChange)->Name ("ours/shaping_change_5s")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, synth_4800_at_48k, Way::ours, 0.1, 48000.0, 48000.0)->Name ("ours/synth_4800_at_48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, load_5s_44k1_to_47k999, Way::ours, 5.0, 44100.0, 47999.0)->Name ("ours/load_5s_44k1_to_47k999")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, load_5s_44k1_to_47k999, Way::former, 5.0, 44100.0, 47999.0)->Name ("former/load_5s_44k1_to_47k999")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resampler, resample_1s_44k1_to_48k, true)->Name ("ours/resample_1s_44k1_to_48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (resampler, resample_1s_44k1_to_48k, false)->Name ("uncached/resample_1s_44k1_to_48k")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (audioDuringLoads, audio_block_during_loads, true)->Name ("ours/audio_block_during_loads")->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK_CAPTURE (audioDuringLoads, audio_block_during_loads, false)->Name ("idle/audio_block_during_loads")->Unit (benchmark::kMicrosecond)->MinTime (2.0);

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
