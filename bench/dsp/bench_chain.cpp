// The whole bass chain per block, every stage on, with a dummy network on both capture sides
// and a 5 s cabinet impulse, at 48 kHz in blocks of 32, 64 and 512 — beside zita-convolver
// running the same impulse alone (the cabinet convolution is the chain's largest single cost).
// And the amplifier stage with everything active (two sides crossfading, rig filters, 2 × 24
// correction bands, three curve convolutions, device mix, blend) in ns per sample beyond the
// captures' own cost, beside the same number of biquad sections run by JUCE's IIR filter.
//
// Each chain run reports: times real time, worst block over mean block, and the allocations and
// locks counted on the audio thread (expected 0). A table at the end prints every figure beside
// its peer as a ratio.
#include <benchmark/benchmark.h>

#include "RealtimeGuard.h"
#include "dsp/chain/ChainRack.h"
#include "dsp/amp/RigPlayer.h"
#include "dsp/chain/SignalChain.h"

#include <zita-convolver.h>

#if __has_include(<juce_dsp/juce_dsp.h>)
#include <juce_dsp/juce_dsp.h>
// Defined only when the JUCE header is on the include path. Without it the JUCE peer is compiled
// out, its results are never written, and the last rows of the closing table print 0.00 for peer
// and ratio.
#define BENCH_HAS_JUCE 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using Clock = std::chrono::steady_clock;

// Shared between the benchmarks, which write figures, and main, which reads them after the run.
// The key text is the only link between the two: operator[] turns a key that was never written
// into 0.0, so a changed spelling on one side shows up as a zero, not an error.
std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

// Exponentially decaying noise: 5 s of a cabinet-like tail (or 100 ms of a curve).
std::vector<float> decayingNoise (double seconds, unsigned seed)
{
    // A fixed seed makes the noise repeatable. ChainRig and zitaFor both ask for 5 s with seed 3,
    // so the two convolvers get the same 240,000 samples.
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> ir ((size_t) (seconds * rate));
    // The exponent runs from 0 to nearly -6.9, and e^-6.9 is about 0.001, so the tail ends about
    // 60 dB below its start whatever the length.
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = u (gen) * std::exp (-6.9f * (float) i / (float) ir.size());
    return ir;
}

// The dummy network: a fixed gain, so the chain is timed without a network's own cost.
class DummyNetwork final : public kestrune::rigplayer::CaptureSide
{
public:
    explicit DummyNetwork (float g) : gain (g) {}
    void prepare (double, int, int) override {}
    bool process (float* const* ch, int nch, int n, bool) noexcept override
    {
        for (int c = 0; c < nch; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= gain;
        return true;
    }
    int latencySamples() const noexcept override { return 0; }
    float gain;
};

// Everything of the amplifier stage switched on.
void activateAmp (kestrune::rigplayer::RigPlayer& amp, int block, int channels)
{
    amp.stageA = std::make_unique<DummyNetwork> (0.9f);
    amp.stageB = std::make_unique<DummyNetwork> (1.1f);
    // The unique_ptr members keep ownership and exchangeSide is handed bare pointers, so the
    // networks must stay in stageA and stageB for as long as the stage runs.
    amp.exchangeSide (0, amp.stageA.get());
    amp.exchangeSide (1, amp.stageB.get());
    amp.blend.dryAmount.store (0.3f);
    amp.blend.crossoverHz.store (150.0f);
    amp.dryMixOn.store (true);
    amp.dryMixGain.store (0.2f);
    amp.wetMixGain.store (0.8f);
    amp.inputGainTarget.store (0.9f);
    amp.outputGainTarget.store (1.1f);
    amp.trimGainTarget.store (0.95f);
    amp.prepare (rate, block, channels);
    // The temporary vector lives only until the end of this statement, so its pointer is good for
    // the call alone. The count repeats the length decayingNoise works out, 0.1 * 48000 = 4800;
    // change both together.
    for (auto* h : { &amp.preCurveHolder, &amp.postCurveHolder, &amp.dryCurveHolder })
        h->convolver.setImpulse (decayingNoise (0.1, 7).data(), (std::int32_t) (0.1 * rate), rate);
    amp.preCurveOff.store (false);
    amp.postCurveOff.store (false);
    amp.dryCurveOff.store (false);
    kestrune::rigplayer::RigFilterSettings f { 40.0, 8, 1, 6000.0, 8, 2 };
    amp.publishFilters (f);
    kestrune::rigplayer::BandSet bands;
    bands.count = 24;
    // Band centres climb by a factor of 1.25 from 60 Hz to about 10.2 kHz at s = 23, all below the
    // 24 kHz Nyquist limit. The last two values of a section describe poles at radius 0.98, inside
    // the unit circle and so stable. The middle two put zeros close by at about 0.97, which leaves
    // a mild filter but not a plain pass-through.
    for (int s = 0; s < 24; ++s)
    {
        const double w = 2.0 * 3.14159265358979 * (60.0 * std::pow (1.25, s)) / rate;
        const double r = 0.98;
        bands.sections[(size_t) s] = { 1.0, -2.0 * r * std::cos (w) * 0.99, r * r * 0.98, -2.0 * r * std::cos (w), r * r };
    }
    amp.postBands (0, bands);
    amp.postBands (1, bands);
    amp.setWanted (1, 2, 0.5f);
    amp.postInstall (0, 1, 0, 3);
    std::vector<float> warm ((size_t) block, 0.0f);
    float* ch[2] = { warm.data(), warm.data() };
    amp.process (ch, 1, block);
    amp.postInstall (1, 2, 0, 5);
    // Runs 0.2 s plus 8 blocks before any timing: at block 64 that is 9600 / 64 + 8 = 158 calls.
    // Both entries of ch name the same buffer, while the channel count passed is 1.
    for (int k = 0; k < (int) (0.2 * rate) / block + 8; ++k)
        amp.process (ch, 1, block);
}

// Holds a complete chain together with what it points at. The context keeps the address of the amp
// member, and the lookup lambda captures this, so a rig has to stay where it was built. params is
// declared first and therefore destroyed last, after the chain that was given pointers to its
// cells.
struct ChainRig
{
    std::map<std::string, std::unique_ptr<std::atomic<float>>> params;
    std::unique_ptr<veldra::dsp::SignalChain> chain = std::make_unique<veldra::dsp::SignalChain>();
    std::unique_ptr<veldra::dsp::ChainRack> rack = std::make_unique<veldra::dsp::ChainRack>();
    kestrune::rigplayer::RigPlayer amp;
    int block;

    explicit ChainRig (int blockSize) : block (blockSize)
    {
        const std::pair<const char*, float> on[] = {
            { "in_trim", 0 }, { "out_trim", 0 }, { "tuner_on", 1 }, { "preamp_on", 1 }, { "gate_on", 1 },
            { "gate_threshold", -70 }, { "comp_on", 1 }, { "comp_present", 1 }, { "comp", 0.6f }, { "comp_threshold", -30 },
            { "comp_ratio", 4 }, { "octave_on", 1 }, { "octave_present", 1 }, { "octave", 0.5f }, { "filter_on", 1 },
            { "filter_present", 1 }, { "filter", 0.5f }, { "chorus_on", 1 }, { "chorus_present", 1 }, { "chorus", 0.4f },
            { "delay_on", 1 }, { "delay_present", 1 }, { "delay_mix", 30 }, { "reverb_on", 1 }, { "reverb_present", 1 },
            { "reverb_mix", 30 }, { "cab_on", 1 }, { "cab_mix", 80 }, { "bass_hpf_on", 1 }, { "bass_lpf_on", 1 },
            { "limiter_on", 1 }, { "limiter_ceiling", -3 }, { "pack_level_comp", 1 },
        };
        // Atomics can be neither copied nor moved, so the map holds them through unique_ptr, which
        // also keeps each cell's address fixed once handed out.
        for (const auto& [id, v] : on)
            params[id] = std::make_unique<std::atomic<float>> (v);
        auto& ctx = chain->context;
        ctx.cells.bind ([this] (const char* id) -> std::atomic<float>* {
            // An id that is not in the list above yields a null pointer, not a default value.
            auto it = params.find (id);
            return it == params.end() ? nullptr : it->second.get();
        });
        for (auto& [id, cell] : params)
            ctx.guard.add (id.c_str(), cell.get(), cell->load());
        const veldra::dsp::ChainSetup setup { rate, block, 2, 2, 2 };
        activateAmp (amp, block, 1);   // the bass chain feeds the amplifier one front channel
        // readStageParams takes its values through ctx.cells, so the cells must be filled and
        // bound before this call.
        rack->prepare (setup, veldra::dsp::readStageParams (ctx.cells, ctx.product, 0.0));
        rack->attach (ctx.modules);
        ctx.modules.amp = &amp;
        chain->prepare (setup);
        chain->resizeBypassWire();
        const auto ir = decayingNoise (5.0, 3);
        rack->cab.convolver.setImpulse (ir.data(), (std::int32_t) ir.size(), rate);
        // Past the impulse switch's crossfade before anything is timed.
        std::vector<float> l ((size_t) block), r ((size_t) block);
        // Feeds 0.3 s and 4 more blocks: 14400 / 64 + 4 = 229 calls at block 64, 32 calls at block
        // 512.
        for (int k = 0; k < (int) (0.3 * rate) / block + 4; ++k)
            run (l, r, k);
    }

    void run (std::vector<float>& l, std::vector<float>& r, int k) noexcept
    {
        // The phase comes from the running sample index, so the sine, about 99 Hz, continues
        // across block edges. The chain receives these same arrays, so refilling them for each
        // block keeps earlier output from becoming input.
        for (int i = 0; i < block; ++i)
        {
            l[(size_t) i] = 0.3f * std::sin (0.013f * (float) (k * block + i));
            r[(size_t) i] = l[(size_t) i];
        }
        float* ch[2] = { l.data(), r.data() };
        veldra::dsp::ChainBuffer b { ch, 2, block, false, 120.0 };
        chain->runChain (b);
    }
};

// Google Benchmark may call this function several times while it settles on an iteration count.
// Each call builds and warms a new rig, and the figures in results() are those of the last call
// for that block size.
void BM_BassChain (benchmark::State& state)
{
    const int block = (int) state.range (0);
    ChainRig rig (block);
    std::vector<float> l ((size_t) block), r ((size_t) block);
    std::vector<double> times;
    // Room for 1,048,576 timings is taken up front, and the loop stops storing when it is full, so
    // the vector never reallocates between blocks.
    times.reserve (1 << 20);
    int k = 0;
    std::int64_t allocations = 0, locks = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        {
            // The guard's scope covers the chain call only, so storing the timing below is not
            // counted as the chain's allocation. Its counts have to be read before the scope
            // closes. The sine fill inside run is timed too, as it is in the zita benchmark.
            quen::test::RealtimeGuard guard;
            rig.run (l, r, k++);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
        if (times.size() < times.capacity())
            times.push_back (ns);
        benchmark::DoNotOptimize (l.data());
    }
    double sum = 0.0, worst = 0.0;
    for (double t : times)
    {
        sum += t;
        worst = std::max (worst, t);
    }
    const double mean = sum / std::max<size_t> (1, times.size());
    std::vector<double> sorted = times;
    std::sort (sorted.begin(), sorted.end());
    // The index is truncated: 10,001 timings give index 9990, leaving ten slower blocks above it,
    // while 100 timings give index 98, the second slowest.
    const double p999 = sorted.empty() ? 0.0 : sorted[(size_t) ((double) (sorted.size() - 1) * 0.999)];
    // Periodic work shows as one position in the 2048-sample period (the convolvers' longest
    // transform block) being heavy on average; scheduler pre-emption is spread over all positions.
    // The heaviest position's mean over the overall mean separates the two; every block counts.
    const size_t period = (size_t) std::max (1, 2048 / block);
    // One slot per block position in the period: 64 slots at block 32, 4 at block 512. With
    // position means of 10, 10, 10 and 30 µs the overall mean is 15 and the reported peak is 30 /
    // 15 = 2.
    std::vector<double> phaseSum (period, 0.0);
    std::vector<std::int64_t> phaseCount (period, 0);
    for (size_t i = 0; i < times.size(); ++i)
    {
        // This relies on times holding consecutive blocks, which holds because timings are dropped
        // only at the end, once the vector is full. Where the period starts does not matter, since
        // only the largest position mean is used.
        phaseSum[i % period] += times[i];
        ++phaseCount[i % period];
    }
    double phasePeak = 0.0;
    // Positions stay empty when fewer blocks ran than the period has, and are skipped to avoid
    // dividing by zero.
    for (size_t q = 0; q < period; ++q)
        if (phaseCount[q] > 0)
            phasePeak = std::max (phasePeak, phaseSum[q] / (double) phaseCount[q]);
    // The time one block lasts in nanoseconds: 64 / 48000 s is 1,333,333 ns, so a mean of 10,000
    // ns reports about 133 times real time.
    const double budget = block / rate * 1.0e9;
    state.counters["phase_peak_over_mean"] = mean > 0.0 ? phasePeak / mean : 0.0;
    state.counters["x_realtime"] = budget / mean;
    state.counters["worst_over_mean"] = worst / mean;
    state.counters["p999_over_mean"] = p999 / mean;
    state.counters["allocs"] = (double) allocations;
    state.counters["locks"] = (double) locks;
    results()["chain ns/sample " + std::to_string (block)] = mean / block;
    // Static, because the function is called more than once: the load report is printed for the
    // first call at block 64 and not again.
    static bool reported = false;
    if (block == 64 && ! reported)
    {
        reported = true;
        std::printf ("%s", veldra::formatLoadReport (rig.chain->context.load, true).c_str());
    }
    results()["chain x realtime " + std::to_string (block)] = budget / mean;
}
BENCHMARK (BM_BassChain)->Arg (32)->Arg (64)->Arg (512)->MinTime (1.0);

// Peer: zita-convolver running the same 5 s impulse, mono, one block per call.
// One running convolver per block size, kept for the life of the run: its worker threads only
// stop while it keeps being processed, so it is never torn down between repetitions.
Convproc& zitaFor (int block)
{
    static std::map<int, std::unique_ptr<Convproc>> running;
    // operator[] creates an empty slot on the first visit, and the null check then builds the
    // convolver once per block size.
    auto& slot = running[block];
    if (slot == nullptr)
    {
        static const auto ir = decayingNoise (5.0, 3);
        static std::vector<float> data = ir;
        slot = std::make_unique<Convproc>();
        // The smallest partition is never below 64 samples: block 32 gets 64, block 512 gets 512.
        // The order matters: configure sizes the convolver, the impulse is loaded into it, and
        // only then are the worker threads started.
        slot->configure (1, 1, (unsigned) data.size(), (unsigned) block, (unsigned) std::max (64, block), Convproc::MAXPART, 0.0f);
        slot->impdata_create (0, 0, 1, data.data(), 0, (int) data.size());
        slot->start_process (0, 0);
    }
    return *slot;
}

void BM_ZitaCabinetTimed (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Convproc& conv = zitaFor (block);
    int k = 0;
    double sum = 0.0;
    std::int64_t count = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        // The input position moves on with every process call, so the pointer is fetched again for
        // each block.
        float* in = conv.inpdata (0);
        for (int i = 0; i < block; ++i)
            in[i] = 0.3f * std::sin (0.013f * (float) (k * block + i));
        // Passing true makes the call wait for worker results that are due, so a late thread adds
        // to the measured time and its partition is not skipped.
        conv.process (true);
        sum += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
        ++count;
        benchmark::DoNotOptimize (conv.outdata (0)[0]);
        ++k;
    }
    const double mean = sum / (double) std::max<std::int64_t> (1, count);
    state.counters["x_realtime"] = block / rate * 1.0e9 / mean;
    results()["zita ns/sample " + std::to_string (block)] = mean / block;
}
BENCHMARK (BM_ZitaCabinetTimed)->Arg (32)->Arg (64)->Arg (512)->MinTime (1.0);

// Times the stage and then two bare network calls in the same iteration, and reports the
// difference. The first argument is the block size, the second says whether the three curve
// convolutions run.
void BM_AmpStage (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool curves = state.range (1) != 0;
    kestrune::rigplayer::RigPlayer amp;
    activateAmp (amp, block, 1);
    // These flags mean off, hence the negation. They override the false values activateAmp has
    // just stored, so they must come after it.
    amp.preCurveOff.store (! curves);
    amp.postCurveOff.store (! curves);
    amp.dryCurveOff.store (! curves);
    std::vector<float> x ((size_t) block);
    float* ch[1] = { x.data() };
    DummyNetwork alone (0.9f);
    double ampNs = 0.0, captureNs = 0.0;
    std::int64_t count = 0;
    int k = 0;
    std::int64_t allocations = 0, locks = 0;
    for (auto _ : state)
    {
        // The input is filled before the first clock reading, so the sine's cost stays out of the
        // figure.
        for (int i = 0; i < block; ++i)
            x[(size_t) i] = 0.3f * std::sin (0.013f * (float) (k * block + i));
        auto t0 = Clock::now();
        {
            quen::test::RealtimeGuard guard;
            amp.process (ch, 1, block);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        auto t1 = Clock::now();
        alone.process (ch, 1, block, true);   // the two captures' own cost
        alone.process (ch, 1, block, true);
        auto t2 = Clock::now();
        ampNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count();
        captureNs += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (t2 - t1).count();
        ++count;
        ++k;
        benchmark::DoNotOptimize (x.data());
    }
    // With 2,000 ns for the stage and 100 ns for the two captures per block of 64, this gives
    // 1,900 / 64, about 29.7 ns per sample.
    const double perSample = (ampNs - captureNs) / (double) std::max<std::int64_t> (1, count) / block;
    state.counters["ns_per_sample_beyond_captures"] = perSample;
    state.counters["allocs"] = (double) allocations;
    state.counters["locks"] = (double) locks;
    results()[std::string (curves ? "amp" : "amp without curves") + " ns/sample beyond captures " + std::to_string (block)] = perSample;
}
BENCHMARK (BM_AmpStage)->Args ({ 64, 1 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 512, 0 })->MinTime (1.0);

#if BENCH_HAS_JUCE
// Peer: the stage's 48 correction sections and 8 rig-filter sections as JUCE IIR filters.
void BM_JuceSections (benchmark::State& state)
{
    const int block = (int) state.range (0);
    // The filters run in series, each a 1.5 times peak at 400 Hz, so the cascade's gain there is
    // about 7e9, well within float range. Refilling x for every block keeps that output from being
    // fed back in.
    std::vector<juce::dsp::IIR::Filter<float>> filters (56);
    for (auto& f : filters)
        f.coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 400.0f, 1.0f, 1.5f);
    std::vector<float> x ((size_t) block);
    double sum = 0.0;
    std::int64_t count = 0;
    int k = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            x[(size_t) i] = 0.3f * std::sin (0.013f * (float) (k * block + i));
        const auto t0 = Clock::now();
        for (auto& f : filters)
            for (int i = 0; i < block; ++i)
                x[(size_t) i] = f.processSample (x[(size_t) i]);
        sum += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
        ++count;
        ++k;
        benchmark::DoNotOptimize (x.data());
    }
    results()["juce 56 sections ns/sample " + std::to_string (block)] = sum / (double) std::max<std::int64_t> (1, count) / block;
}
BENCHMARK (BM_JuceSections)->Arg (64)->Arg (512)->MinTime (1.0);
#endif
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& r = results();
    std::printf ("\n%-44s %12s %12s %8s\n", "figure", "ours", "peer", "ratio");
    // These block sizes must match the Arg lists of the chain and zita benchmarks. The ratio is
    // ours over peer, so 120 against 40 ns prints 3.00, and a peer that did not run, for instance
    // because of a filter option, prints 0.00.
    for (const int block : { 32, 64, 512 })
    {
        const auto b = std::to_string (block);
        const double ours = r["chain ns/sample " + b], peer = r["zita ns/sample " + b];
        std::printf ("%-44s %12.2f %12.2f %8.2f\n", ("whole chain vs zita cabinet alone, ns/sample @" + b).c_str(), ours, peer,
                     peer > 0.0 ? ours / peer : 0.0);
        // The peer column holds fixed text here, not a measurement, and the ratio is left blank.
        std::printf ("%-44s %12.1f %12s %8s\n", ("whole chain, x real time @" + b).c_str(), r["chain x realtime " + b], "150", "");
    }
    for (const int block : { 64, 512 })
    {
        const auto b = std::to_string (block);
        const double peer = r["juce 56 sections ns/sample " + b];
        // These strings must equal the prefixes BM_AmpStage puts in its keys. Both variants are
        // set against the same JUCE figure.
        for (const char* kind : { "amp", "amp without curves" })
        {
            const double ours = r[std::string (kind) + " ns/sample beyond captures " + b];
            std::printf ("%-44s %12.2f %12.2f %8.2f\n", (std::string (kind) + " vs 56 JUCE IIR sections @" + b).c_str(), ours,
                         peer, peer > 0.0 ? ours / peer : 0.0);
        }
    }
    return 0;
}
