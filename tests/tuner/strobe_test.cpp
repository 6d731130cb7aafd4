// The strobe tracker: note set-up and hysteresis, inactive harmonics, the drift it measures,
// and the oscillators' bookkeeping over samples that are not analysed.
#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <bit>

using namespace veldra;
using tuner_test::Rig;

namespace
{
// Solves the one-pole smoothing formula lpCoef = 1 − exp(−2π·fc / rate) for fc, so the tests can
// state the cutoff in hertz. At 48 kHz a coefficient of about 0.0015696 gives back 12 Hz.
double cutoffOf (const TunerStrobe& s) { return -std::log (1.0 - s.lpCoef) * s.rate / tuner_test::twoPi; }

std::unique_ptr<TunerStrobe> strobeAt (double rate)
{
    auto s = std::make_unique<TunerStrobe>();
    s->setupRate (rate);
    return s;
}
} // namespace

// The ring stays empty here: one run with a reading and no samples must already set up the note,
// its filter and its harmonics.
TEST (TunerStrobe, NoteSetUpSetsCutoffAndSettling)
{
    // The low E expects an eighth of its frequency as cutoff (41.2034 / 8 = 5.1504 Hz), the two
    // higher notes 12 Hz. Their settling equals twelve time constants of that filter, 12 / (2π·12)
    // = 0.15915 s, rounded up: 7640 samples at 48 kHz and 1274 at 8 kHz. The last case's fourth
    // harmonic, 4186 Hz, lies above half its 8 kHz rate, so it must be inactive while the second,
    // 2093 Hz, still runs.
    struct Case { double rate, hz; int note; double fc; int settle; bool fourthActive; };
    const Case cases[] { { 48000.0, 440.0, 69, 12.0, 7640, true }, { 48000.0, 41.2034, 28, 5.1504, -1, true },
                         { 8000.0, 1046.5, 84, 12.0, 1274, false } };
    for (const auto& c : cases)
    {
        veldra::dsp::TunerRing ring;
        auto s = strobeAt (c.rate);
        s->run (ring, c.hz, 440.0, -60);
        EXPECT_EQ (s->note, c.note);
        EXPECT_NEAR (cutoffOf (*s), c.fc, 1e-3);
        // A settle of −1 marks a case whose settling is not checked.
        if (c.settle > 0)
        {
            EXPECT_EQ (s->settleSamples, c.settle);
        }
        EXPECT_TRUE (s->harmonic[1].active);
        EXPECT_EQ (s->harmonic[2].active, c.fourthActive);
    }
}

TEST (TunerStrobe, AReadingWithin65CentsKeepsTheNote)
{
    // At 65 cents sharp the nearest note is already 46, only 35 cents away, yet 45 is kept; 66
    // cents moves on. The limit is the same on the flat side.
    struct Case { double cents; int note; };
    for (const auto& c : { Case { 0.0, 45 }, Case { 40.0, 45 }, Case { 65.0, 45 }, Case { -65.0, 45 }, Case { 66.0, 46 }, Case { -66.0, 44 } })
    {
        veldra::dsp::TunerRing ring;
        auto s = strobeAt (48000.0);
        s->run (ring, 110.0, 440.0, -60);
        // The second run tests hysteresis only if the first has settled on 45, so the case stops
        // here otherwise.
        ASSERT_EQ (s->note, 45);
        s->run (ring, 110.0 * std::pow (2.0, c.cents / 1200.0), 440.0, -60);
        EXPECT_EQ (s->note, c.note) << c.cents;
    }
}

TEST (TunerStrobe, DriftReadsHowFastASharpToneTurnsAgainstItsNote)
{
    // A2 played 5 cents sharp turns by f − target cycles a second, shown in A4 cycles.
    Rig rig (48000.0, 1);
    // 5 cents over 110 Hz is 110.318 Hz, a difference of 0.318 Hz, and times 440 / 110 that is a
    // drift of about 1.27.
    const double target = 110.0, hz = target * std::pow (2.0, 5.0 / 1200.0);
    auto tone = tuner_test::sine (hz, 3.0, rig.rate, 0.3);
    // The second and fourth harmonics slip two and four times as fast in hertz, but against
    // targets of 220 and 440 Hz. Scaled to A4 cycles all three give the same drift, which is why
    // one expected value serves the loop below.
    const auto second = tuner_test::sine (2.0 * hz, 3.0, rig.rate, 0.1);
    const auto fourth = tuner_test::sine (4.0 * hz, 3.0, rig.rate, 0.05);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] += second[i] + fourth[i];
    rig.play (tone);
    const auto& s = *rig.tuner->strobe;
    EXPECT_EQ (s.note, 45);
    EXPECT_TRUE (s.running);
    const double expected = (hz - target) * 440.0 / target;
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE (s.harmonic[(std::size_t) k].valid) << k;
        EXPECT_NEAR (s.harmonic[(std::size_t) k].drift, expected, 0.05 * expected) << k;
    }
    // Amplitudes are relative to the strongest harmonic: 0.3 reads as 1, 0.1 as a third and 0.05
    // as a sixth.
    EXPECT_FLOAT_EQ (s.harmonic[0].amplitude, 1.0f);
    EXPECT_NEAR (s.harmonic[1].amplitude, 1.0f / 3.0f, 0.01f);
    EXPECT_NEAR (s.harmonic[2].amplitude, 1.0f / 6.0f, 0.01f);
}

TEST (TunerStrobe, AdvancingInStepsEqualsAdvancingAtOnce)
{
    // The third pair passes 2^31 but its sum, 3001234567, still fits 32 bits, so n + m does not
    // wrap. The last pair checks that a step of zero changes nothing.
    for (auto [n, m] : { std::pair<std::uint32_t, std::uint32_t> { 100, 37 }, { 48000, 1 }, { 3000000000u, 1234567u }, { 0, 5 } })
    {
        veldra::dsp::TunerRing ring;
        auto a = strobeAt (48000.0);
        a->run (ring, 1318.5, 440.0, -60);   // E6: increments up to 0.11 cycles a sample
        // Copied after the run, so both start with the same note, increments and phases.
        auto b = std::make_unique<TunerStrobe> (*a);
        a->advance (n);
        a->advance (m);
        b->advance (n + m);
        for (std::size_t k = 0; k < 3; ++k)
        {
            // Phases live on a circle of one cycle: 0.9999999999999 and 0 are neighbours although
            // they differ by almost 1, so the shorter way round is compared.
            const double d = std::abs (a->harmonic[k].phase - b->harmonic[k].phase);
            EXPECT_LT (std::min (d, 1.0 - d), 1e-12) << n << " harmonic " << k;
            EXPECT_GE (a->harmonic[k].phase, 0.0);
            EXPECT_LT (a->harmonic[k].phase, 1.0);
        }
    }
}

TEST (TunerStrobe, CountersRunPastTwoToThe31Samples)
{
    // 12.4 h of samples at 48 kHz: the total keeps counting, the group counter wraps cleanly.
    veldra::dsp::TunerRing ring;
    auto s = strobeAt (48000.0);
    s->run (ring, 110.0, 440.0, -60);
    // The total of 6000000000 is too large for one 32-bit step, hence two. The 64-bit total keeps
    // it whole, while the 32-bit counter is left at 1705032704.
    s->advance (3000000000u);
    s->advance (3000000000u);
    EXPECT_EQ (s->strobeSamples, 6000000000ull);
    EXPECT_EQ (s->sampleCounter, (std::uint32_t) (6000000000ull % 4294967296ull));

    // Analysis carries on across the wrap of the group counter.
    s->sampleCounter = 0xffffffffu - 100;
    // These 9600 samples carry the counter over its wrap after 101 of them, leaving it at 9499.
    const auto tone = tuner_test::sine (110.0, 0.2, 48000.0, 0.3);
    ring.append (tone.data(), (int) tone.size());
    s->run (ring, 110.0, 440.0, -60);
    EXPECT_TRUE (s->running);
    EXPECT_EQ (s->sampleCounter, (std::uint32_t) (0xffffffffu - 100 + tone.size()));
}

TEST (TunerStrobe, AStoppedToneClearsAndANewOneWaitsForTheGate)
{
    Rig rig (48000.0, 1);
    rig.play (tuner_test::sine (110.0, 1.5, rig.rate, 0.3));
    ASSERT_TRUE (rig.tuner->strobe->harmonic[0].valid);
    bool clearedWhileQuiet = false;
    // Each callback overwrites the flag, so the state at the last one decides, and it stays false
    // if none comes.
    rig.play (std::vector<float> (4800, 0.0f), [&] (const TunerAnalysis& a, double) {
        clearedWhileQuiet = ! a.strobe->harmonic[0].valid && a.strobe->waiting;
    });
    EXPECT_TRUE (clearedWhileQuiet);
}

TEST (TunerStrobe, EveryPathGivesThePortableBitsRunForRunWhateverTheSplit)
{
    // Every path the machine has, the portable one as the reference.
    std::vector<veldra::dsp::SimdPath> paths { veldra::dsp::SimdPath::portable };
    if (veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable)
        paths.push_back (veldra::dsp::SimdPath::avx2);
    if (veldra::dsp::simdPath() == veldra::dsp::SimdPath::avx512)
        paths.push_back (veldra::dsp::SimdPath::avx512);
    if (paths.size() < 2)
        GTEST_SKIP() << "only the portable path runs here";

    // Everything a run leaves behind, as bits.
    const auto bits = [] (const TunerStrobe& s) {
        std::vector<std::uint64_t> v;
        // Comparing bits tells 0.0 from −0.0 and lets identical NaNs match, neither of which == on
        // doubles would do.
        const auto put = [&v] (double d) { v.push_back (std::bit_cast<std::uint64_t> (d)); };
        for (const auto& h : s.harmonic)
        {
            for (double d : { h.phase, h.rotorCos, h.rotorNegSin, h.prevI, h.prevQ, h.magnitude, h.cycles, h.displayPhase, h.drift })
                put (d);
            for (std::size_t k = 0; k < 4; ++k)
            {
                put (h.stageI[k]);
                put (h.stageQ[k]);
            }
            put (h.amplitude);
            v.push_back ((std::uint64_t) h.settleCount << 1 | (h.valid ? 1u : 0u));
        }
        for (double d : { s.peak, s.fastEnv, s.heldEnv, s.slowEnv, s.groupPower, s.waitLevel })
            put (d);
        // The two low bits hold the flags and the count sits above them: a count of 5 with both
        // flags set packs to 23.
        v.push_back ((std::uint64_t) s.waitCount << 2 | (s.gateOpen ? 2u : 0u) | (s.waiting ? 1u : 0u));
        v.push_back (s.sampleCounter);
        return v;
    };

    // A note, a rest long enough for the note-off, another note: the gate, the settling and the
    // re-attack run on every path. At 8 kHz the fourth harmonic of E6 is above the analysis.
    struct Case { double rate, firstHz, secondHz, seconds; };
    // Runs of one tick, runs off the 16-sample groups and the 256-sample resynchronisation, and
    // runs longer than a take, whose excess is skipped.
    const std::vector<std::vector<int>> splits { { 1600 }, { 1, 255, 256, 4099 }, { 15, 17, 16 }, { 30000, 700 } };
    for (const auto& c : { Case { 48000.0, 55.0, 73.42, 1.2 }, Case { 8000.0, 1318.5, 1046.5, 4.0 } })
    {
        auto x = tuner_test::pluck (c.firstHz, c.seconds, c.rate);
        // Where the second note starts: the first note's length plus a 0.4 s rest, which the
        // resize fills with zeros.
        const std::size_t second = x.size() + (std::size_t) (0.4 * c.rate);
        x.resize (second, 0.0f);
        const auto next = tuner_test::pluck (c.secondHz, c.seconds, c.rate, 2);
        x.insert (x.end(), next.begin(), next.end());
        bool noteOff = false;
        for (const auto& split : splits)
        {
            veldra::dsp::TunerRing ring;
            std::vector<std::unique_ptr<TunerStrobe>> strobes;
            for (auto path : paths)
            {
                strobes.push_back (strobeAt (c.rate));
                // The path is forced before the first run, so no sample is processed on another
                // one.
                strobes.back()->path = path;
            }
            bool valid = false;
            std::size_t runs = 0;
            for (std::size_t pos = 0; pos < x.size(); ++runs)
            {
                const auto n = std::min ((std::size_t) split[runs % split.size()], x.size() - pos);
                ring.append (x.data() + pos, (int) n);
                // Chosen from the run's start, before pos moves on: the rest, and a run that
                // reaches into the second note from before it, still get the first note's
                // frequency.
                const double hz = pos < second ? c.firstHz : c.secondHz;
                pos += n;
                for (auto& s : strobes)
                    s->run (ring, hz, 440.0, -60);
                // Compared after every run rather than at the end, so a failure names the first
                // run where a path diverges.
                const auto reference = bits (*strobes[0]);
                for (std::size_t p = 1; p < strobes.size(); ++p)
                    ASSERT_EQ (bits (*strobes[p]), reference) << c.rate << " Hz rate, path " << (int) paths[p] << ", run " << runs
                                                              << " of the split opening " << split[0];
                valid = valid || strobes[0]->harmonic[0].valid;
                // Gathered over all the splits of a case, unlike valid: a 30000-sample run is
                // longer than the rest and may pass over it without ending inside.
                noteOff = noteOff || strobes[0]->waiting;
            }
            EXPECT_TRUE (valid) << c.rate << " Hz rate, the split opening " << split[0];
        }
        EXPECT_TRUE (noteOff) << c.rate << " Hz rate";
    }
}
