// The cabinet convolver against zita-convolver (its helper threads' CPU time counted, so the
// figure is what one core would spend) and juce::dsp::Convolution in zero-latency mode, on the
// same impulse and input: mono and stereo, impulses of 0.1 (the amplifier's curves), 0.2, 0.5,
// 1 and 5 s, 44.1/48/96 kHz, blocks of 16 … 1024. Counter "xRT": seconds of audio per second of CPU.
// Also, for ours: the worst block against the block's time budget, and the blocks of a switch
// (priming plus crossfade) against steady blocks.
// Targets: 5 s stereo at 48 kHz in blocks of 64 at least 250× real time and 6× zita-convolver's
// CPU time, and ahead of both peers at every block size; worst block ≤ 10 % of the budget at 32; switch ≤ 2.5× a steady block.
#include "BenchRatios.h"

#include "dsp/core/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

namespace
{
using veldra::dsp::PartitionedConvolver;

struct Case
{
    int channels;
    double seconds;
    double rate;
    int block;
};

std::vector<float> impulse (double seconds, double rate, unsigned seed)
{
    const auto n = static_cast<std::size_t> (std::lround (seconds * rate));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> h (n);
    for (std::size_t i = 0; i < n; ++i)
        h[i] = d (rng) * static_cast<float> (std::exp (-6.9 * static_cast<double> (i) / static_cast<double> (n)));
    return h;
}

// Noise read block after block, the same for every implementation. One block repeated every call
// would be a periodic input, whose window spectra are near zero in most bins: the products there
// fall to denormal floats, which a live input does not produce and the chain flushes anyway.
struct Feed
{
    explicit Feed (unsigned seed) : samples (quen::bench::noise (65536, seed, 0.5f)) {}
    // The next block of n samples (n divides 65536).
    const float* next (int n)
    {
        const float* p = samples.data() + at;
        at = (at + static_cast<std::size_t> (n)) % samples.size();
        return p;
    }
    std::vector<float> samples;
    std::size_t at = 0;
};

void realTimeCounter (benchmark::State& state, const Case& c)
{
    state.counters["xRT"] = benchmark::Counter (static_cast<double> (state.iterations()) * c.block / c.rate,
                                                benchmark::Counter::kIsRate);
}

std::unique_ptr<PartitionedConvolver> ourEngine (const Case& c, const std::vector<float>& h)
{
    auto engine = std::make_unique<PartitionedConvolver>();
    const auto maxLength = static_cast<std::int32_t> (std::min (std::ceil (5.0 * c.rate), 16777216.0));
    engine->prepare (maxLength, static_cast<std::int32_t> (std::lround (0.05 * c.rate)), c.channels);
    const float* paths[] = { h.data() };
    engine->loadInactiveSlot (paths, 1, static_cast<std::int32_t> (h.size()));
    std::vector<float> l (static_cast<std::size_t> (c.block), 0.0f), r = l;
    float* ch[] = { l.data(), r.data() };
    while (engine->switchState.load() != 0)
        engine->process (ch, ch, c.block);
    engine->reset();
    return engine;
}

void ours (benchmark::State& state, Case c)
{
    const auto h = impulse (c.seconds, c.rate, 1);
    auto engine = ourEngine (c, h);
    // Fresh input every block, as the peers get: fed back in place, the output would grow past
    // the float range within a few dozen blocks and the engine would run on infinities.
    Feed left (7), right (8);
    std::vector<float> outL (static_cast<std::size_t> (c.block)), outR (outL.size());
    float* out[] = { outL.data(), outR.data() };
    for (auto _ : state)
    {
        const float* in[] = { left.next (c.block), right.next (c.block) };
        engine->process (in, out, c.block);
        benchmark::ClobberMemory();
    }
    realTimeCounter (state, c);
}

// zita-convolver runs periods of at least 64 samples (its smallest partition). Gathering 16- or
// 32-sample host blocks into one period stalled its synchronous process() in this harness, so
// those sizes are skipped for this peer, as are impulses under 5 s (see below).
void zita (benchmark::State& state, Case c)
{
    if (c.block < static_cast<int> (Convproc::MINPART))
    {
        state.SkipWithError ("zita-convolver: periods below 64 samples not measured");
        return;
    }
    if (c.seconds < 5.0)
    {
        // For impulses under 5 s its processing stalled or aborted (a futex error) in this
        // harness; not measured rather than reported wrong.
        state.SkipWithError ("zita-convolver: impulses under 5 s not measured");
        return;
    }
    auto h = impulse (c.seconds, c.rate, 1);
    // Heap-held: when its helper threads do not confirm the stop, the convolver is left running
    // idle rather than hanging the benchmark in cleanup().
    auto* held = new Convproc;
    Convproc& conv = *held;
    const unsigned quantum = std::max<unsigned> (static_cast<unsigned> (c.block), Convproc::MINPART);
    // The largest partition: 8192, or less for short impulses (a quarter of the impulse at most).
    unsigned maxpart = Convproc::MAXPART;
    while (maxpart > quantum && maxpart * 4 > h.size())
        maxpart /= 2;
    if (conv.configure (static_cast<unsigned> (c.channels), static_cast<unsigned> (c.channels), static_cast<unsigned> (h.size()),
                        quantum, quantum, maxpart, 0.0f) != 0)
    {
        delete held;
        state.SkipWithError ("zita-convolver refused the configuration");
        return;
    }
    for (int ch = 0; ch < c.channels; ++ch)
        conv.impdata_create (static_cast<unsigned> (ch), static_cast<unsigned> (ch), 1, h.data(), 0, static_cast<int> (h.size()));
    if (conv.start_process (0, SCHED_OTHER) != 0)
    {
        conv.cleanup();
        delete held;
        state.SkipWithError ("zita-convolver could not start its helper threads");
        return;
    }
    Feed feeds[] = { Feed (7), Feed (8) };
    unsigned filled = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const float* x = feeds[ch].next (c.block);
            std::copy (x, x + c.block, conv.inpdata (static_cast<unsigned> (ch)) + filled);
        }
        filled += static_cast<unsigned> (c.block);
        if (filled == quantum)
        {
            // Synchronous: each period waits for the helper threads' levels, whose CPU time is
            // counted too (process-wide CPU time).
            conv.process (true);
            filled = 0;
        }
        benchmark::DoNotOptimize (conv.outdata (0)[0]);
    }
    // The helper threads stop at a period boundary: keep running periods until they have.
    conv.stop_process();
    bool stopped = false;
    for (int wait = 0; wait < 200 && ! (stopped = conv.check_stop()); ++wait)
    {
        conv.process (false);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (stopped)
    {
        conv.cleanup();
        delete held;
    }
    realTimeCounter (state, c);
}

void juceConvolution (benchmark::State& state, Case c)
{
    const auto h = impulse (c.seconds, c.rate, 1);
    juce::dsp::Convolution conv (juce::dsp::Convolution::Latency { 0 });
    juce::AudioBuffer<float> ir (c.channels, static_cast<int> (h.size()));
    for (int ch = 0; ch < c.channels; ++ch)
        ir.copyFrom (ch, 0, h.data(), static_cast<int> (h.size()));
    conv.loadImpulseResponse (std::move (ir), c.rate,
                              c.channels == 2 ? juce::dsp::Convolution::Stereo::yes : juce::dsp::Convolution::Stereo::no,
                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    conv.prepare ({ c.rate, static_cast<juce::uint32> (c.block), static_cast<juce::uint32> (c.channels) });
    juce::AudioBuffer<float> buffer (c.channels, c.block);
    Feed feeds[] = { Feed (7), Feed (8) };
    for (auto _ : state)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom (ch, 0, feeds[ch].next (c.block), c.block);
        juce::dsp::AudioBlock<float> block (buffer);
        conv.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
    }
    realTimeCounter (state, c);
}

// Times every block of ten seconds of audio: the worst against the block's budget, and the
// blocks of a switch to a second impulse against the steady ones.
void oursBlockTimes (benchmark::State& state, Case c)
{
    const auto h = impulse (c.seconds, c.rate, 1), h2 = impulse (c.seconds, c.rate, 2);
    auto engine = ourEngine (c, h);
    Feed left (7), right (8);
    std::vector<float> outL (static_cast<std::size_t> (c.block)), outR (outL.size());
    float* out[] = { outL.data(), outR.data() };
    const float* paths[] = { h2.data() };
    double worst = 0.0, steadySum = 0.0, switchSum = 0.0, switchWorst = 0.0;
    long steadyBlocks = 0, switchBlocks = 0;
    for (auto _ : state)
    {
        const long blocks = static_cast<long> (10.0 * c.rate / c.block);
        for (long b = 0; b < blocks; ++b)
        {
            if (b == blocks / 2)
                engine->loadInactiveSlot (paths, 1, static_cast<std::int32_t> (h2.size()));
            const bool switching = engine->switchState.load() != 0;
            const float* in[] = { left.next (c.block), right.next (c.block) };
            const auto t0 = std::chrono::steady_clock::now();
            engine->process (in, out, c.block);
            const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count();
            if (b < 100)
                continue;   // caches warming
            (switching ? switchSum : steadySum) += ns;
            (switching ? switchBlocks : steadyBlocks) += 1;
            if (switching)
                switchWorst = std::max (switchWorst, ns);
            else
                worst = std::max (worst, ns);
        }
    }
    const double budget = 1e9 * c.block / c.rate;
    const double steadyMean = steadySum / std::max (1L, steadyBlocks);
    state.counters["worstOfBudget%"] = 100.0 * worst / budget;
    state.counters["switchMean/steadyMean"] = switchBlocks > 0 ? (switchSum / switchBlocks) / steadyMean : 0.0;
    state.counters["switchWorst/steadyWorst"] = worst > 0.0 ? switchWorst / worst : 0.0;
}

std::string key (const Case& c)
{
    char text[96];
    std::snprintf (text, sizeof (text), "%s/%gs/%gk/b%d", c.channels == 1 ? "mono" : "stereo", c.seconds, c.rate / 1000.0, c.block);
    return text;
}

const bool registered = []
{
    for (int channels : { 1, 2 })
        for (double seconds : { 0.1, 0.2, 0.5, 1.0, 5.0 })
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (int block = 16; block <= 1024; block *= 2)
                {
                    const Case c { channels, seconds, rate, block };
                    const std::string k = key (c);
                    benchmark::RegisterBenchmark (("ours/" + k).c_str(), ours, c)->MeasureProcessCPUTime();
                    benchmark::RegisterBenchmark (("zita/" + k).c_str(), zita, c)->MeasureProcessCPUTime();
                    benchmark::RegisterBenchmark (("juce/" + k).c_str(), juceConvolution, c)->MeasureProcessCPUTime();
                }
    for (int block : { 32, 64 })
        benchmark::RegisterBenchmark (("blocktimes/stereo/5s/48k/b" + std::to_string (block)).c_str(), oursBlockTimes,
                                      Case { 2, 5.0, 48000.0, block })
            ->Iterations (1)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace

int main (int argc, char** argv)
{
    // The chain runs every convolver with flush-to-zero and denormals-are-zero; so does this run,
    // from before any peer starts its helper threads (they inherit the setting).
    _mm_setcsr (_mm_getcsr() | 0x8040u);
    return quen::bench::runWithRatios (argc, argv);
}
