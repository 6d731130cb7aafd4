// processBlock overhead and the main job's speed, each beside a peer in the same run.
//
//   overhead: a 48 kHz processor prepared for 128 samples, a mono host giving 1000-sample
//             blocks: work-buffer copy into two channels, 8 sub-blocks, and a pass-through chain
//             that only guards every parameter. Also shown: the same through the whole chain
//             as built (the factory capture on the amplifier stage, the cabinet convolver).
//             Peer: a bare framework processor that only copies the block through.
//   main job: the first demo loop rendered through the offline host at 48 kHz / 128 (prepare,
//             host blocks, timer ticks). Peer: the framework's dsp chain of gain, a 4th-order
//             IIR and a 200 ms convolution over the same number of samples. By the clock: the
//             whole render call (a new processor, its cabinet synthesis, preparation, the wait
//             for the amplifier, processing, teardown) beside its own processing time, the
//             figure `quenmar render` prints as wall / real-time factor, without the process
//             start and the file write.
// The table at the end prints ns per 128-sample block and real-time factors, and ours / peer.
#include <benchmark/benchmark.h>

#include "processor/OfflineHost.h"

#include <juce_dsp/juce_dsp.h>
#include "processor/BareProcessor.h"

#include <chrono>
#include <cstdio>

namespace
{
constexpr int hostBlock = 1000, prepared = 128;

struct CopyThrough final : veldra::BareProcessor
{
    CopyThrough()
        : veldra::BareProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    juce::AudioBuffer<float> work;
    const juce::String getName() const override { return "copy"; }
    void prepareToPlay (double, int n) override { work.setSize (2, n); }
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        for (int p = 0; p < b.getNumSamples(); p += work.getNumSamples())
        {
            const int n = std::min (work.getNumSamples(), b.getNumSamples() - p);
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, b, 0, p, n);
            b.copyFrom (0, p, work, 0, 0, n);
        }
    }
};

double nsPerPreparedBlock (juce::AudioProcessor& p, benchmark::State& state)
{
    p.prepareToPlay (48000.0, prepared);
    juce::AudioBuffer<float> mono (1, hostBlock);
    for (int i = 0; i < hostBlock; ++i)
        mono.setSample (0, i, 0.1f * std::sin (0.01f * static_cast<float> (i)));
    juce::MidiBuffer midi;
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        p.processBlock (mono, midi);
        benchmark::DoNotOptimize (mono.getReadPointer (0));
        ++blocks;
    }
    const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - t0).count();
    return ns / static_cast<double> (blocks) * prepared / hostBlock;
}

double oursOverhead = 0, chainOverhead = 0, peerOverhead = 0, oursRtf = 0, peerRtf = 0, oursClockRtf = 0, oursClock = 0,
       oursBusy = 0;

struct PassThrough final : veldra::AmpProcessor
{
    PassThrough() : veldra::AmpProcessor (veldra::quen::product()) {}
    void runChain (juce::AudioBuffer<float>&) override { guardParameters(); }
};

void Overhead_OursPassThrough (benchmark::State& state)
{
    PassThrough p;
    oursOverhead = nsPerPreparedBlock (p, state);
    state.counters["ns_per_128"] = oursOverhead;
}

void Overhead_OursWholeChain (benchmark::State& state)
{
    veldra::AmpProcessor p (veldra::quen::product());
    chainOverhead = nsPerPreparedBlock (p, state);
    state.counters["ns_per_128"] = chainOverhead;
}

void Overhead_PeerCopyThrough (benchmark::State& state)
{
    CopyThrough p;
    peerOverhead = nsPerPreparedBlock (p, state);
    state.counters["ns_per_128"] = peerOverhead;
}

void MainJob_Ours (benchmark::State& state)
{
    veldra::RenderRequest request;
    request.demo = 0;
    request.block = prepared;
    double audio = 0, wall = 0, clock = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = veldra::renderOffline (request);
        clock += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        audio += static_cast<double> (r.output[0].size()) / r.rate;
        wall += r.wallSeconds;
    }
    oursRtf = audio / wall;
    oursClockRtf = audio / clock;
    oursClock = clock;
    oursBusy = wall;
    state.counters["realtime_x"] = oursRtf;
    state.counters["clock_realtime_x"] = oursClockRtf;
}

void MainJob_PeerJuceDspChain (benchmark::State& state)
{
    constexpr double rate = 48000;
    const int seconds = 20;
    juce::dsp::ProcessorChain<juce::dsp::Gain<float>,
                              juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>,
                              juce::dsp::Convolution>
        peer;
    peer.prepare ({ rate, static_cast<juce::uint32> (prepared), 2 });
    peer.get<1>().state = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 5000.0);
    juce::AudioBuffer<float> ir (1, static_cast<int> (0.2 * rate));
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, std::exp (-i / 800.0f) * std::sin (0.3f * static_cast<float> (i)));
    peer.get<2>().loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::no,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
    peer.prepare ({ rate, static_cast<juce::uint32> (prepared), 2 });
    juce::AudioBuffer<float> block (2, prepared);
    double audio = 0, wall = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < seconds * static_cast<int> (rate) / prepared; ++b)
        {
            for (int i = 0; i < prepared; ++i)
                block.setSample (0, i, 0.1f), block.setSample (1, i, 0.1f);
            juce::dsp::AudioBlock<float> view (block);
            peer.process (juce::dsp::ProcessContextReplacing<float> (view));
        }
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        audio += seconds;
    }
    peerRtf = audio / wall;
    state.counters["realtime_x"] = peerRtf;
}

BENCHMARK (Overhead_OursPassThrough);
BENCHMARK (Overhead_OursWholeChain);
BENCHMARK (Overhead_PeerCopyThrough);
BENCHMARK (MainJob_Ours)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (MainJob_PeerJuceDspChain)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf ("\n%-44s %12s %12s %8s\n", "figure", "ours", "peer", "ratio");
    std::printf ("%-56s %10.1f %10.1f %8.2f\n", "processBlock ns per 128-sample block (target <= 1000)", oursOverhead,
                 peerOverhead, oursOverhead / std::max (peerOverhead, 1e-9));
    std::printf ("%-56s %10.1f %10.1f %8.2f\n", "  the same through the whole chain (capture, cabinet)", chainOverhead, peerOverhead,
                 chainOverhead / std::max (peerOverhead, 1e-9));
    std::printf ("%-56s %10.1f %10.1f %8.2f\n", "demo render, x real time at 48 kHz/128 (target >= 20)", oursRtf, peerRtf,
                 oursRtf / std::max (peerRtf, 1e-9));
    std::printf ("%-56s %10.1f %10.1f %8.2f\n", "  by the clock, x real time (target >= 20)", oursClockRtf, peerRtf,
                 oursClockRtf / std::max (peerRtf, 1e-9));
    std::printf ("%-56s %10.3f %10.3f %8.2f\n", "  seconds by the clock / processing (target <= 1.15)", oursClock, oursBusy,
                 oursClock / std::max (oursBusy, 1e-9));
    return 0;
}
