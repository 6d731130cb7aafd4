// Cost of every effect in ns per stereo sample at 48 kHz, 512-sample blocks, each printed beside
// the JUCE module doing the same job where one exists (juce::Reverb, juce::dsp::Chorus,
// juce::dsp::Compressor, juce::dsp::NoiseGate, juce::dsp::Phaser, and a feedback echo on
// juce::dsp::DelayLine for the delay), measured in the same run. Targets: reverb ≤ 25, delay ≤ 15, chorus and
// envelope filter ≤ 30, compressor ≤ 40 (Opto) and ≤ 80 (FET, Squash), gate and octave ≤ 10.
#include "dsp/effects/Chorus.h"
#include "dsp/effects/Compressor.h"
#include "dsp/effects/Delay.h"
#include "dsp/effects/Drive.h"
#include "dsp/effects/EnvelopeFilter.h"
#include "dsp/effects/NoiseGate.h"
#include "dsp/effects/Octave.h"
#include "dsp/effects/Phaser.h"
#include "dsp/effects/Reverb.h"

#include <benchmark/benchmark.h>

#if __has_include(<juce_dsp/juce_dsp.h>)
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
// Both the peer functions and their registrations depend on this switch. With 0, the peer names
// never reach the result map, so the final table prints "-" in the peer and ratio columns.
#define QUEN_BENCH_JUCE 1
#else
#define QUEN_BENCH_JUCE 0
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace veldra::dsp;

namespace
{
constexpr double fs = 48000.0;
// Samples per channel in one iteration. RatioReporter divides by the same constant, so block size
// and ns per sample stay in step when it changes.
constexpr int block = 512;

// A bass-like test signal: 55 Hz and 220 Hz partials with a slow level swell, so detectors and
// sweeps move the way they do when played.
struct Signal
{
    std::vector<float> source[2], work[2];
    // Point into the work vectors and are set once, in the constructor. The vectors must not be
    // resized afterwards, and a Signal is passed by reference because a copy's pointers would
    // still lead to the first object's buffers.
    float* ptr[2];
    std::vector<float> longSource[2];
    // Start of the next block within longSource, shared by both channels. It moves in steps of
    // `block`, and position + block never exceeds the source length when next() copies.
    int position = 0;
    Signal()
    {
        // One second at 48 kHz. The 0.5 Hz swell completes half a cycle in that time, so the level
        // rises from 0.3 to 0.55 and falls back to 0.3 before the signal repeats.
        const int length = 48000;
        for (int c = 0; c < 2; ++c)
        {
            longSource[c].resize (length);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / fs;
                const double swell = 0.3 + 0.25 * std::sin (2.0 * M_PI * 0.5 * t);
                // The channel index shifts the 55 Hz partial by one radian on the second channel,
                // so the two channels differ and a stereo effect does not get plain mono. The sum
                // stays within 0.55 * 1.4 = 0.77.
                longSource[c][static_cast<size_t> (i)] = static_cast<float> (
                    swell * (std::sin (2.0 * M_PI * 55.0 * t + c) + 0.4 * std::sin (2.0 * M_PI * 220.0 * t)));
            }
            work[c].resize (block);
            ptr[c] = work[c].data();
        }
    }
    // Copies the next block of the source into the work buffers.
    void next()
    {
        // The effects overwrite the work buffers, so these are refilled before every call.
        // Otherwise an effect would be fed its own output from the previous iteration.
        for (int c = 0; c < 2; ++c)
            std::memcpy (work[c].data(), longSource[c].data() + position, block * sizeof (float));
        position += block;
        // Wraps before a block would read past the end. 93 blocks fit in 48000 samples: after the
        // last one, position is 47616, and 47616 + 512 = 48128 is too far, so it returns to 0 and
        // the final 384 samples are not played.
        if (position + block > static_cast<int> (longSource[0].size()))
            position = 0;
    }
};

// Times `process (ptr)` on fresh blocks of the test signal; items are stereo samples.
template <typename Process>
void timeBlocks (benchmark::State& state, Signal& s, Process&& process)
{
    for (auto _ : state)
    {
        // This copy lies inside the timed loop, so its small cost is part of every figure, ours
        // and the peers' alike.
        s.next();
        process (s.ptr);
        // Makes the output count as used, so the compiler cannot drop the processing whose result
        // nothing else reads.
        benchmark::DoNotOptimize (s.ptr[0][0]);
    }
    // A left and right pair counts as one item, which gives 512 items per iteration and not 1024.
    state.SetItemsProcessed (state.iterations() * block);
}

// The gate yields a gain curve instead of changing the audio, so the multiplication is timed with
// it. That matches the work of the JUCE gate, which writes the gated signal itself.
void ours_gate (benchmark::State& state)
{
    Signal s;
    NoiseGate gate;
    gate.prepare (fs, 2, block);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        const float* in[2] = { ptr[0], ptr[1] };
        // Must come before gains() is read below. One curve serves both channels, so they are
        // turned down together.
        gate.process (in, 2, block, true, -40.0f);
        // The chain multiplies the curve into the signal.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ptr[c][i] *= gate.gains()[i];
    });
}

// The character is a template argument so that each instantiation is a plain function of
// benchmark::State that main() can register under its own name.
template <int character>
void ours_compressor (benchmark::State& state)
{
    Signal s;
    Compressor comp[2];
    // The comma joins both calls into the single statement of the loop, so each of the two
    // compressors is prepared and primed.
    for (auto& c : comp)
        c.prepare (fs, block), c.primeMix (1.0f);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        // One compressor object per channel, run one after the other. The figure per stereo sample
        // therefore covers two complete mono passes.
        for (int c = 0; c < 2; ++c)
            comp[c].process (ptr[c], block, {}, 1, Compressor::releaseAuto, 1.0f, -30.0f, 4.0f, character);
    });
}

void ours_octave (benchmark::State& state)
{
    Signal s;
    Octave o;
    o.prepare (block, 2, fs);
    o.applySettings (Octave::settingsFor (true, 1.0f, 120.0f, false, -50.0f));
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        o.process (ptr, 2, block);
    });
}

void ours_envelope (benchmark::State& state)
{
    Signal s;
    EnvelopeFilter f;
    f.applySettings (EnvelopeFilter::settingsFor (true, 0.6f, 0, 0, 4.0f, 1, true, 150.0f, 120.0f));
    f.prepare (fs, block, 2);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        f.process (ptr, 2, block, nullptr);
    });
}

void ours_delay (benchmark::State& state)
{
    Signal s;
    Delay d;
    Delay::Params p;
    p.delayMix = 40.0f;
    p.delayOffset = 10.0f;
    d.update (p);
    d.prepare (block, 2, fs);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        d.process (ptr, 2, block, true);
    });
}

void ours_reverb (benchmark::State& state)
{
    Signal s;
    Reverb r;
    r.update (Reverb::Params { 2, 30.0f, 1.0f, 20.0f, 120.0f });
    r.prepare (block, 2, fs);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        r.process (ptr, 2, block, true);
    });
}

void ours_chorus (benchmark::State& state)
{
    Signal s;
    Chorus ch;
    ch.update (Chorus::fromAmount (0.7f, 0.7f, 200.0f));
    ch.prepare (fs, block, 2);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        ch.process (ptr, 2, block);
    });
}

void ours_phaser (benchmark::State& state)
{
    Signal s;
    Phaser p;
    // The same settings go to prepare() and to every process() call, so the run measures steady
    // settings and no parameter changes.
    const Phaser::Settings settings { 0.5f, 0.5f, 1.0f, 0.3f, 6 };
    p.prepare (fs, settings);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        p.process (ptr, 2, block, settings);
    });
}

void ours_drive (benchmark::State& state)
{
    Signal s;
    DriveChannel d[2];
    // Knobs are set once per channel ahead of the timed loop, so the cost of setKnobs() is not in
    // the figure.
    for (auto& c : d)
        c.prepare (fs), c.setKnobs (6.0f, 5.0f, 6.0f);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        for (int c = 0; c < 2; ++c)
            d[c].process (ptr[c], block);
    });
}

#if QUEN_BENCH_JUCE
// Prepares a juce::dsp processor for stereo 512-sample blocks at 48 kHz.
template <typename Processor>
void prepareJuce (Processor& p)
{
    // The fields are sample rate, largest block and channel count. They must cover what timeJuce()
    // passes: two channels of `block` samples.
    p.prepare ({ fs, static_cast<juce::uint32> (block), 2 });
}

// Times a juce::dsp processor in place on fresh blocks of the test signal.
template <typename Processor>
void timeJuce (benchmark::State& state, Signal& s, Processor& p)
{
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        // The AudioBlock only refers to the channel pointers and copies no audio, so the replacing
        // context writes its result straight into the signal's work buffers.
        juce::dsp::AudioBlock<float> b (ptr, 2, static_cast<size_t> (block));
        p.process (juce::dsp::ProcessContextReplacing<float> (b));
    });
}

// juce::Reverb is not a juce::dsp processor: it takes a sample rate instead of a process spec and
// two channel pointers instead of a context. It therefore goes through timeBlocks() directly.
void peer_reverb (benchmark::State& state)
{
    Signal s;
    juce::Reverb r;
    r.setSampleRate (fs);
    juce::Reverb::Parameters p;
    p.roomSize = 0.85f;
    p.damping = 0.3f;
    p.wetLevel = 0.3f;
    p.dryLevel = 1.0f;
    r.setParameters (p);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        r.processStereo (ptr[0], ptr[1], block);
    });
}

void peer_chorus (benchmark::State& state)
{
    Signal s;
    juce::dsp::Chorus<float> ch;
    prepareJuce (ch);
    ch.setRate (0.7f);
    ch.setDepth (0.3f);
    ch.setCentreDelay (8.0f);
    ch.setMix (0.5f);
    timeJuce (state, s, ch);
}

void peer_gate (benchmark::State& state)
{
    Signal s;
    juce::dsp::NoiseGate<float> gate;
    prepareJuce (gate);
    gate.setThreshold (-40.0f);
    gate.setRatio (10.0f);
    gate.setAttack (1.0f);
    gate.setRelease (100.0f);
    timeJuce (state, s, gate);
}

// The delay's job with JUCE parts: a 350 ms linear-interpolated line per channel with 35 %
// feedback, mixed in at 40 %.
void peer_delay (benchmark::State& state)
{
    Signal s;
    // The line holds up to 48000 samples, one second, so the delay of 0.35 * 48000 = 16800 samples
    // fits.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (static_cast<int> (fs));
    prepareJuce (line);
    const float delaySamples = static_cast<float> (0.35 * fs);
    timeBlocks (state, s, [&] (float* const* ptr)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float x = ptr[c][i];
                // The echo is read before the new sample is pushed, because that sample includes
                // the echo as feedback. An input impulse of 1 returns as 0.4 after 350 ms, then as
                // 0.4 * 0.35 = 0.14, then as 0.049.
                const float d = line.popSample (c, delaySamples);
                line.pushSample (c, x + 0.35f * d);
                ptr[c][i] = x + 0.4f * d;
            }
    });
}

void peer_phaser (benchmark::State& state)
{
    Signal s;
    juce::dsp::Phaser<float> ph;
    prepareJuce (ph);
    ph.setRate (0.5f);
    ph.setDepth (0.5f);
    ph.setFeedback (0.3f);
    ph.setMix (0.5f);
    timeJuce (state, s, ph);
}

// One JUCE compressor is the peer of all four of our characters, so its single result appears in
// four table rows.
void peer_compressor (benchmark::State& state)
{
    Signal s;
    juce::dsp::Compressor<float> comp;
    prepareJuce (comp);
    comp.setThreshold (-30.0f);
    comp.setRatio (4.0f);
    comp.setAttack (10.0f);
    comp.setRelease (200.0f);
    timeJuce (state, s, comp);
}
#endif

// Collects ns per stereo sample of every run and keeps each benchmark's best repetition (the
// build machine is shared, so the fastest of several runs is the steadiest figure); the table
// at the end prints ours beside the peer.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerSample;
    void ReportRuns (const std::vector<Run>& runs) override
    {
        // Keeps the library's usual console output; the code below only adds the collecting.
        ConsoleReporter::ReportRuns (runs);
        for (const Run& r : runs)
        {
            // Repeated benchmarks also report aggregates such as mean and standard deviation,
            // which must not be taken for a best time. Failed or empty runs have no usable time.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            // An iteration of 10240 ns gives 10240 / 512 = 20 ns per stereo sample. This relies on
            // the registrations in main() keeping the default time unit, since the adjusted time
            // follows Unit().
            const double ns = r.GetAdjustedCPUTime() / block;   // time unit: ns per iteration
            // The bare name without suffixes such as the repetition count, so all repetitions
            // share one key and the key equals the name registered in main().
            const std::string name = r.run_name.function_name;
            const auto it = nsPerSample.find (name);
            if (it == nsPerSample.end() || ns < it->second)
                nsPerSample[name] = ns;
        }
    }
};

// One line of the final table. `ours` and `peer` must match the registered names exactly, `peer`
// is null where there is no JUCE counterpart, and a target of 0 means none is set.
struct Row
{
    const char* label;
    const char* ours;
    const char* peer;
    double target;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::RegisterBenchmark ("ours/gate", ours_gate)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/compressor_opto", ours_compressor<Compressor::opto>)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/compressor_fet", ours_compressor<Compressor::fet>)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/compressor_squash", ours_compressor<Compressor::squash>)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/compressor_smooth", ours_compressor<Compressor::smooth>)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/octave", ours_octave)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/envelope_filter", ours_envelope)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/delay", ours_delay)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/reverb", ours_reverb)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/chorus", ours_chorus)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/phaser", ours_phaser)->Repetitions (3);
    benchmark::RegisterBenchmark ("ours/drive", ours_drive)->Repetitions (3);
#if QUEN_BENCH_JUCE
    benchmark::RegisterBenchmark ("peer/juce_reverb", peer_reverb)->Repetitions (3);
    benchmark::RegisterBenchmark ("peer/juce_chorus", peer_chorus)->Repetitions (3);
    benchmark::RegisterBenchmark ("peer/juce_compressor", peer_compressor)->Repetitions (3);
    benchmark::RegisterBenchmark ("peer/juce_gate", peer_gate)->Repetitions (3);
    benchmark::RegisterBenchmark ("peer/juce_delay", peer_delay)->Repetitions (3);
    benchmark::RegisterBenchmark ("peer/juce_phaser", peer_phaser)->Repetitions (3);
#endif
    // Takes the library's own flags out of argv, including the name filter. Benchmarks filtered
    // out leave no entry in the map, and the table below copes with that.
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const Row rows[] = {
        { "gate", "ours/gate", "peer/juce_gate", 10 },
        { "compressor Opto", "ours/compressor_opto", "peer/juce_compressor", 40 },
        { "compressor FET", "ours/compressor_fet", "peer/juce_compressor", 80 },
        { "compressor Squash", "ours/compressor_squash", "peer/juce_compressor", 80 },
        { "compressor Smooth", "ours/compressor_smooth", "peer/juce_compressor", 40 },
        { "octave", "ours/octave", nullptr, 10 },
        { "envelope filter", "ours/envelope_filter", nullptr, 30 },
        { "delay (single tap)", "ours/delay", "peer/juce_delay", 15 },
        { "reverb", "ours/reverb", "peer/juce_reverb", 25 },
        { "chorus", "ours/chorus", "peer/juce_chorus", 30 },
        { "phaser", "ours/phaser", "peer/juce_phaser", 0 },
        { "drive", "ours/drive", nullptr, 0 },
    };
    std::printf ("\n%-20s %12s %8s %12s %8s\n", "effect", "ns/sample", "target", "peer", "ratio");
    for (const Row& r : rows)
    {
        const auto ours = reporter.nsPerSample.find (r.ours);
        // A row without a result of ours is left out, while a row lacking only its peer is still
        // printed.
        if (ours == reporter.nsPerSample.end())
            continue;
        // The null check comes first because the map's key is a std::string, which cannot be built
        // from a null pointer. After it, end() stands for every case without a peer figure.
        const auto peer = r.peer != nullptr ? reporter.nsPerSample.find (r.peer) : reporter.nsPerSample.end();
        char target[16] = "-";
        if (r.target > 0)
            std::snprintf (target, sizeof target, "%.0f", r.target);
        // The ratio is our time over the peer's, so below 1 means ours is faster: 12 ns against 24
        // ns prints 0.50.
        if (peer != reporter.nsPerSample.end())
            std::printf ("%-20s %12.2f %8s %12.2f %8.2f\n", r.label, ours->second, target, peer->second, ours->second / peer->second);
        else
            std::printf ("%-20s %12.2f %8s %12s %8s\n", r.label, ours->second, target, "-", "-");
    }
    benchmark::Shutdown();
    return 0;
}
