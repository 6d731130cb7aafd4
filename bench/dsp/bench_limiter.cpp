// The output limiter per host sample, stereo, against the same run through JUCE's
// juce::dsp::Limiter (a plain, not oversampled, limiter) as the peer. Target: at most 60 ns per
// host sample in stereo while limiting.
#include "BenchRatios.h"

#include "dsp/effects/Limiter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Case
{
    double rate;
    int block;
    float level;   // input peak: below (0.5) or far above (4) the −1 dB ceiling
};

// The sine and noise weights add to 1, so the peak stays within level: 0.5 keeps under the ceiling
// of about 0.891 (−1 dB), while 4 can reach roughly 4.5 times it. Fixed seeds give both limiters
// identical input.
std::vector<float> signal (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = level * (0.7f * std::sin (0.05f * static_cast<float> (i)) + 0.3f * d (rng));
    return x;
}

void ours (benchmark::State& state, Case c)
{
    veldra::dsp::Limiter limiter;
    limiter.prepare (c.rate, c.block, 2);
    limiter.setup ({ -1.0, 60.0 });
    // The channels share the sine and differ only in their noise. Holding 64 whole blocks lets the
    // offset wrap without a copy running past the end: with block 32 it goes 0, 32 … 2016, then
    // back to 0.
    const auto srcL = signal (c.block * 64, c.level, 1), srcR = signal (c.block * 64, c.level, 2);
    std::vector<float> l (static_cast<std::size_t> (c.block)), r (static_cast<std::size_t> (c.block));
    float* ch[] = { l.data(), r.data() };
    std::size_t offset = 0;
    for (auto _ : state)
    {
        // Processing overwrites l and r, so fresh input is copied in on each pass; otherwise the
        // limiter would be fed its own output. The copy counts as timed work here and in the JUCE
        // run alike.
        std::copy_n (srcL.begin() + static_cast<long> (offset), c.block, l.begin());
        std::copy_n (srcR.begin() + static_cast<long> (offset), c.block, r.begin());
        offset = (offset + static_cast<std::size_t> (c.block)) % srcL.size();
        limiter.process (ch, 2, c.block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * c.block);   // items/s: host samples (stereo) per second
}

void juceLimiter (benchmark::State& state, Case c)
{
    juce::dsp::Limiter<float> limiter;
    limiter.prepare ({ c.rate, static_cast<juce::uint32> (c.block), 2 });
    // The same −1 and 60 as in ours, so both limiters work to matching settings.
    limiter.setThreshold (-1.0f);
    limiter.setRelease (60.0f);
    const auto srcL = signal (c.block * 64, c.level, 1), srcR = signal (c.block * 64, c.level, 2);
    juce::AudioBuffer<float> buffer (2, c.block);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, srcL.data() + offset, c.block);
        buffer.copyFrom (1, 0, srcR.data() + offset, c.block);
        offset = (offset + static_cast<std::size_t> (c.block)) % srcL.size();
        juce::dsp::AudioBlock<float> block (buffer);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::ClobberMemory();
    }
}

// Initialising this constant registers the benchmarks before main starts: 3 rates, 3 block sizes
// and 2 levels give 18 cases, each run by both limiters.
const bool registered = []
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 32, 128, 512 })
            for (float level : { 0.5f, 4.0f })
            {
                const Case c { rate, block, level };
                // The two names of a case differ only in their prefix, as in
                // ours/48000/b128/limiting and juce/48000/b128/limiting.
                const std::string k = std::to_string (static_cast<int> (rate)) + "/b" + std::to_string (block)
                                      + (level > 1.0f ? "/limiting" : "/below");
                benchmark::RegisterBenchmark (("ours/" + k).c_str(), ours, c);
                benchmark::RegisterBenchmark (("juce/" + k).c_str(), juceLimiter, c);
            }
    return true;
}();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
