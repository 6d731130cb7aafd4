// The tuner's message-thread work per 33 ms timer tick. Needle: one tick on a full ring of a
// 41.2 Hz tone (target at most 0.3 ms), ours (lag products by FFT) beside the direct-sum
// normalised difference; and the tick as it runs while a player tunes: 1600 new samples a tick
// (30 Hz at 48 kHz) of an A string plucked every 2 s beside 50 Hz hum 30 dB under it, the
// needle deciding each note and then following it (ours beside direct sums; its worst tick as
// measured and the worst tick position's median over rounds of the same plucks, beside the
// 0.3 ms limit, as counters; run it pinned to one core and note the machine's load), and the
// same on recorded plucks: the sound fonts' bass notes whose young ticks cost the most (the
// pencil's fits, hum taken out of long stretches), clean, over 50 Hz hum and at -40 dBFS, the
// costliest tick's median over rounds of the same take beside the limit, ours beside direct
// sums. Strobe: one tick taking 24,576 new samples of a held note (target at most 0.2 ms),
// ours (oscillators turned by complex rotation, re-derived every 256 samples) beside a plain demodulator that evaluates cos and sin for every sample. String detector
// front end: one 1600-sample push (a 30 Hz tick at 48 kHz) of a sounding string with the hum
// measurement held off (target at most 20 us), and one hum measurement on its own. Poly
// detector: plucks of every string of a five-string bass (low B included, 3 cents sharp) in
// 1600-sample pushes; counters give the worst push (target at most 3 ms), the time from the
// pluck to the first published reading (target at most 1.35 s; the window gate is 1.25 s),
// the largest cents error and spread, and the false readings of 4 s of 50 Hz hum alone. The
// timer's tick is 33.3 ms: every figure here is a share of it (0.3 ms is 0.9 %).
#include "../dsp/BenchRatios.h"

#include "tuner/TunerDetector.h"
#include "tuner/TunerPitch.h"
#include "tuner/TunerStrobe.h"
#include "tuner/TunerTake.h"

#include "../../tests/tuner/TunerSignals.h"
#include "NoteFixtures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

std::unique_ptr<veldra::dsp::TunerRing> ringOf (double hz, std::size_t samples)
{
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    std::vector<float> x (samples);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.3 * std::sin (twoPi * hz * (double) i / 48000.0) + 0.1 * std::sin (twoPi * 2.0 * hz * (double) i / 48000.0));
    ring->append (x.data(), (int) x.size());
    return ring;
}

void needle (benchmark::State& state, bool direct)
{
    const auto ring = ringOf (41.2034, veldra::dsp::TunerRing::size);
    auto pitch = std::make_unique<veldra::TunerPitch>();
    pitch->setupRate (48000.0);
    pitch->directSums = direct;
    std::uint32_t now = 1000;
    for (auto _ : state)
    {
        pitch->analyse (*ring, now += 33);
        benchmark::DoNotOptimize (pitch->frequencyHz);
    }
    state.counters["hz"] = pitch->frequencyHz;
}

// The thread's processor time in ms: a tick's own cost, whatever else the machine runs.
double threadMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * (double) t.tv_sec + 1e-6 * (double) t.tv_nsec;
}

// Plucks of A1 every 2 s with hum beside, fed to the needle 1600 samples a tick. The samples
// come round again every 239 ticks (four plucks); the needle's 5 ms level blocks, by which it
// finds a pluck, fall on them a third of a block later every time (1593 1/3 blocks a round), so
// the same work comes round every 717 ticks: a tick at a given position of those does the same
// work every round after the first. Two worst ticks are counted: the worst of all ticks as
// measured (the first ticks after setup included, and whatever the machine did to any one of
// them), and the worst over the positions of each position's median over the rounds. Another
// process on the core, an interrupt or the host's steal counted into the thread's time
// lengthens one tick of a round, not most rounds of one position, so the second figure is the
// costliest tick's own work: a tick made costlier by what it computes raises both.
void needlePlucks (benchmark::State& state, bool direct)
{
    const auto one = tuner_test::pluck (55.0, 2.0, 48000.0);
    std::vector<float> x;
    for (int k = 0; k < 4; ++k)
        x.insert (x.end(), one.begin(), one.end());
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    auto pitch = std::make_unique<veldra::TunerPitch>();
    pitch->setupRate (48000.0);
    pitch->directSums = direct;
    const std::size_t cycle = 3 * (x.size() - 1600) / 1600;   // ticks until the work comes round
    std::vector<std::vector<double>> byPosition (cycle);
    std::uint32_t now = 1000;
    std::size_t at = 0, position = 0;
    double worstMs = 0.0;
    int shown = 0, ticks = 0;
    for (auto _ : state)
    {
        ring->append (x.data() + at, 1600);
        at = (at + 1600) % (x.size() - 1600);
        const double t0 = threadMs();
        pitch->analyse (*ring, now += 33);
        const double ms = threadMs() - t0;
        worstMs = std::max (worstMs, ms);
        byPosition[position].push_back (ms);
        position = (position + 1) % cycle;
        benchmark::DoNotOptimize (pitch->frequencyHz);
        shown += pitch->frequencyHz > 0.0f;
        ++ticks;
    }
    double worstMedianMs = 0.0;
    std::size_t worstPosition = 0;
    for (std::size_t p = 0; p < cycle; ++p)
    {
        auto& v = byPosition[p];
        if (v.empty())
            continue;
        std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
        if (const double median = v[v.size() / 2]; median > worstMedianMs)
        {
            worstMedianMs = median;
            worstPosition = p;
        }
    }
    state.counters["worst_tick_cpu_ms"] = worstMs;
    state.counters["worst_position_median_ms"] = worstMedianMs;
    state.counters["worst_position_after_pluck_s"] = (double) (worstPosition * 1600 % (x.size() - 1600) % one.size()) / 48000.0;
    state.counters["worst_tick_limit_ms"] = 0.3;
    state.counters["rounds"] = (double) ticks / (double) cycle;
    state.counters["worst_of_tick_pct"] = 100.0 * worstMs / 33.333;
    state.counters["ticks_shown_pct"] = 100.0 * shown / std::max (ticks, 1);
}

// Recorded plucks: the sound fonts' bass notes (rendered by the tests' fixtures) 0.5 s after
// what leads them (silence, 50 Hz hum, or the whole at -40 dBFS), fed to the needle 1600
// samples a tick at 48 kHz, each take `rounds` times from a fresh needle. A take's tick at one
// position does the same work every round, so the median over the rounds is that tick's own
// work; the counters give the costliest such tick over all takes (its font, program, note,
// condition and time after the onset) beside the raw worst and the limit.
void needleRecorded (benchmark::State& state, bool direct)
{
    using namespace tuner_fixtures;
    if (const auto missing = soundFontMissing(); ! missing.empty())
    {
        state.SkipWithError (("missing " + missing).c_str());
        return;
    }
    struct Note { SoundFont font; int program, midi; };
    // The notes whose costliest ticks were dearest: the first font's acoustic bass's lowest
    // (its pencil fits up to seven a tick), its fingered D1, and the second font's alike.
    const Note notes[] { { SoundFont::TimGM6mb, 32, 23 }, { SoundFont::TimGM6mb, 32, 24 }, { SoundFont::TimGM6mb, 32, 26 },
                         { SoundFont::TimGM6mb, 33, 26 }, { SoundFont::FluidR3, 32, 24 }, { SoundFont::FluidR3, 33, 26 } };
    const Condition conditions[] { Condition::Clean, Condition::Hum50, Condition::Quiet };
    constexpr int rounds = 5;
    std::vector<std::vector<float>> takes;
    for (const auto& n : notes)
    {
        const auto note = soundFontNote (n.program, n.midi, 48000.0, 2.0, 100, n.font);
        for (auto c : conditions)
        {
            const auto take = played (note, c, 0.5, 1.5);
            takes.emplace_back (take.x.begin(), take.x.end());
        }
    }
    double worstMs = 0.0, worstMedianMs = 0.0, worstAfterS = 0.0;
    std::size_t worstTake = 0;
    for (auto _ : state)
        for (std::size_t t = 0; t < takes.size(); ++t)
        {
            const auto& x = takes[t];
            const int ticks = (int) (x.size() / 1600);
            std::vector<std::vector<double>> byTick ((std::size_t) ticks);
            for (int r = 0; r < rounds; ++r)
            {
                auto ring = std::make_unique<veldra::dsp::TunerRing>();
                auto pitch = std::make_unique<veldra::TunerPitch>();
                pitch->setupRate (48000.0);
                pitch->directSums = direct;
                std::uint32_t now = 1000;
                for (int k = 0; k < ticks; ++k)
                {
                    ring->append (x.data() + (std::size_t) k * 1600, 1600);
                    const double t0 = threadMs();
                    pitch->analyse (*ring, now += 33);
                    const double ms = threadMs() - t0;
                    worstMs = std::max (worstMs, ms);
                    byTick[(std::size_t) k].push_back (ms);
                    benchmark::DoNotOptimize (pitch->frequencyHz);
                }
            }
            for (int k = 0; k < ticks; ++k)
            {
                auto& v = byTick[(std::size_t) k];
                std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
                if (const double median = v[v.size() / 2]; median > worstMedianMs)
                {
                    worstMedianMs = median;
                    worstTake = t;
                    worstAfterS = (k + 1) * 1600 / 48000.0 - 0.5;
                }
            }
        }
    const auto& n = notes[worstTake / std::size (conditions)];
    state.counters["worst_tick_cpu_ms"] = worstMs;
    state.counters["worst_position_median_ms"] = worstMedianMs;
    state.counters["worst_tick_limit_ms"] = 0.3;
    state.counters["worst_font"] = n.font == SoundFont::TimGM6mb ? 1 : 2;   // 1 TimGM6mb, 2 FluidR3
    state.counters["worst_program"] = n.program;
    state.counters["worst_midi"] = n.midi;
    state.counters["worst_condition"] = (double) (int) conditions[worstTake % std::size (conditions)];   // 0 clean, 1 hum 50, 4 -40 dBFS
    state.counters["worst_after_onset_s"] = worstAfterS;
    state.counters["takes"] = (double) takes.size();
}

// Sets up a strobe on A1 with `fresh` samples waiting in the ring.
struct StrobeCase
{
    std::unique_ptr<veldra::dsp::TunerRing> ring = ringOf (55.0, 24576);
    std::unique_ptr<veldra::TunerStrobe> strobe = std::make_unique<veldra::TunerStrobe>();
    StrobeCase()
    {
        strobe->setupRate (48000.0);
        strobe->run (*ring, 55.0, 440.0, -60);
    }
};

void strobeOurs (benchmark::State& state)
{
    StrobeCase c;
    for (auto _ : state)
    {
        c.strobe->consumed = c.ring->total.load() - 24576;   // the same 24,576 samples again
        c.strobe->run (*c.ring, 55.0, 440.0, -60);
        benchmark::DoNotOptimize (c.strobe->harmonic[0].cycles);
    }
}

// The plain form: cos and sin of the phase for every sample and harmonic, the same four
// one-pole stages and a phase difference every 16 samples.
void strobePlain (benchmark::State& state)
{
    StrobeCase c;
    std::vector<float> x (24576);
    struct H { double phase = 0, inc = 0, cycles = 0, pi = 0, pq = 0; std::array<double, 4> si {}, sq {}; };
    std::array<H, 3> hs;
    for (int k = 0; k < 3; ++k)
        hs[(std::size_t) k].inc = (1 << k) * 55.0 / 48000.0;
    const double lp = c.strobe->lpCoef;
    for (auto _ : state)
    {
        std::uint32_t consumed = c.ring->total.load() - 24576;
        const auto t = veldra::takeFromRing (*c.ring, consumed, x.data(), 24576);
        for (std::uint32_t i = 0; i < t.taken; ++i)
            for (auto& h : hs)
            {
                double a = x[i] * std::cos (twoPi * h.phase), b = -x[i] * std::sin (twoPi * h.phase);
                for (int s = 0; s < 4; ++s)
                {
                    h.si[(std::size_t) s] += (a - h.si[(std::size_t) s]) * lp;
                    h.sq[(std::size_t) s] += (b - h.sq[(std::size_t) s]) * lp;
                    a = h.si[(std::size_t) s];
                    b = h.sq[(std::size_t) s];
                }
                h.phase += h.inc;
                if (h.phase >= 1.0)
                    h.phase -= 1.0;
                if ((i & 15) == 15)
                {
                    h.cycles += std::atan2 (b * h.pi - a * h.pq, a * h.pi + b * h.pq);
                    h.pi = a;
                    h.pq = b;
                }
            }
        benchmark::DoNotOptimize (hs[0].cycles);
    }
}

void detectorPush (benchmark::State& state)
{
    auto ring = ringOf (55.0, 32768);
    auto d = std::make_unique<veldra::TunerDetector>();
    d->prepare (48000.0);
    std::vector<float> block (1600);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = (float) (0.3 * std::sin (twoPi * 55.0 * (double) i / 48000.0));
    d->push (*ring);
    for (auto _ : state)
    {
        ring->append (block.data(), (int) block.size());
        d->lastHumCount = d->count;   // the hum measurement is timed on its own
        d->running = false;           // and so is the note analysis
        d->ranOnsetNumber = d->onsetNumber;
        d->lastRunCount = d->count;
        d->push (*ring);
        benchmark::DoNotOptimize (d->count);
    }
}

void detectorHum (benchmark::State& state)
{
    auto ring = ringOf (50.0, 32768);
    auto d = std::make_unique<veldra::TunerDetector>();
    d->prepare (48000.0);
    d->push (*ring);
    for (auto _ : state)
    {
        d->measureHum();
        benchmark::DoNotOptimize (d->humHz);
    }
}

void detectorPoly (benchmark::State& state)
{
    double worstPushMs = 0.0, worstPublish = 0.0, worstCents = 0.0, worstSpread = 0.0, falseReadings = 0.0, pushes = 0.0;
    auto run = [&] (const std::vector<float>& x, int string, double pluckAt) {
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        auto d = std::make_unique<veldra::TunerDetector>();
        d->prepare (48000.0);
        d->applyTuning (veldra::tunerTunings[5], 440);
        double published = -1.0;
        for (std::size_t pos = 0; pos + 1600 <= x.size(); pos += 1600)
        {
            ring->append (x.data() + pos, 1600);
            const auto t0 = std::chrono::steady_clock::now();
            d->push (*ring);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            worstPushMs = std::max (worstPushMs, ms);
            ++pushes;
            const auto& shown = d->display;
            if (shown.onsetNumber == 0)
                continue;
            const double t = (double) (pos + 1600) / 48000.0;
            if (published < 0.0 && string >= 0)
                worstPublish = std::max (worstPublish, (published = t) - pluckAt);
            for (int s = 0; s < shown.count; ++s)
            {
                const auto& r = shown.records[(std::size_t) s];
                const bool reading = r.state == veldra::ReadingState::InRange || r.state == veldra::ReadingState::FarOff;
                if (reading && s == string)
                {
                    worstCents = std::max (worstCents, std::abs (r.cents - 3.0));
                    worstSpread = std::max (worstSpread, (double) r.spreadCents);
                }
                else if (reading)
                    ++falseReadings;
            }
        }
    };
    std::vector<std::vector<float>> plucks;
    for (int note : { 23, 28, 33, 38, 43 })
        plucks.push_back (tuner_test::stringPluck (tuner_test::midiHz (note) * std::pow (2.0, 3.0 / 1200.0), 2.5, 48000.0, 0.5, 5e-5));
    std::vector<float> hum ((std::size_t) (4.0 * 48000.0));
    for (std::size_t i = 0; i < hum.size(); ++i)
        for (int h = 1; h <= 5; ++h)
            hum[i] += (float) (0.02 / h * std::sin (twoPi * 50.0 * h * (double) i / 48000.0 + h));
    for (auto _ : state)
    {
        for (int s = 0; s < 5; ++s)
            run (plucks[(std::size_t) s], s, 0.5);
        run (hum, -1, 0.0);
    }
    state.counters["worst_push_ms"] = worstPushMs;
    state.counters["worst_push_of_tick_pct"] = 100.0 * worstPushMs / 33.333;
    state.counters["publish_after_pluck_s"] = worstPublish;
    state.counters["cents_error"] = worstCents;
    state.counters["spread_cents"] = worstSpread;
    state.counters["false_readings"] = falseReadings;
    state.counters["pushes"] = pushes;
}

const bool registered = [] {
    benchmark::RegisterBenchmark ("ours/detector-poly-plucks-and-hum", detectorPoly)->Unit (benchmark::kMillisecond)->Iterations (1);
    benchmark::RegisterBenchmark ("ours/detector-front-end-1600", detectorPush)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("ours/detector-hum-measurement", detectorHum)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("ours/needle-41Hz-full-ring", needle, false)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("direct-sum/needle-41Hz-full-ring", needle, true)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("ours/needle-plucks-1600-a-tick", needlePlucks, false)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("direct-sum/needle-plucks-1600-a-tick", needlePlucks, true)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("ours/needle-recorded-plucks", needleRecorded, false)->Unit (benchmark::kMillisecond)->Iterations (1);
    benchmark::RegisterBenchmark ("direct-sum/needle-recorded-plucks", needleRecorded, true)->Unit (benchmark::kMillisecond)->Iterations (1);
    benchmark::RegisterBenchmark ("ours/strobe-24576-samples", strobeOurs)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("plain/strobe-24576-samples", strobePlain)->Unit (benchmark::kMicrosecond);
    return true;
}();
} // namespace

int main (int argc, char** argv) { return quen::bench::runWithRatios (argc, argv); }
