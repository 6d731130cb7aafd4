// The strobe tracker: note set-up and hysteresis, inactive harmonics, the drift it measures,
// and the oscillators' bookkeeping over samples that are not analysed.
#include "TunerSignals.h"

#include <gtest/gtest.h>

using namespace veldra;
using tuner_test::Rig;

namespace
{
double cutoffOf (const TunerStrobe& s) { return -std::log (1.0 - s.lpCoef) * s.rate / tuner_test::twoPi; }

std::unique_ptr<TunerStrobe> strobeAt (double rate)
{
    auto s = std::make_unique<TunerStrobe>();
    s->setupRate (rate);
    return s;
}
} // namespace

TEST (TunerStrobe, NoteSetUpSetsCutoffAndSettling)
{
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
    struct Case { double cents; int note; };
    for (const auto& c : { Case { 0.0, 45 }, Case { 40.0, 45 }, Case { 65.0, 45 }, Case { -65.0, 45 }, Case { 66.0, 46 }, Case { -66.0, 44 } })
    {
        veldra::dsp::TunerRing ring;
        auto s = strobeAt (48000.0);
        s->run (ring, 110.0, 440.0, -60);
        ASSERT_EQ (s->note, 45);
        s->run (ring, 110.0 * std::pow (2.0, c.cents / 1200.0), 440.0, -60);
        EXPECT_EQ (s->note, c.note) << c.cents;
    }
}

TEST (TunerStrobe, DriftReadsHowFastASharpToneTurnsAgainstItsNote)
{
    // A2 played 5 cents sharp turns by f − target cycles a second, shown in A4 cycles.
    Rig rig (48000.0, 1);
    const double target = 110.0, hz = target * std::pow (2.0, 5.0 / 1200.0);
    auto tone = tuner_test::sine (hz, 3.0, rig.rate, 0.3);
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
    EXPECT_FLOAT_EQ (s.harmonic[0].amplitude, 1.0f);
    EXPECT_NEAR (s.harmonic[1].amplitude, 1.0f / 3.0f, 0.01f);
    EXPECT_NEAR (s.harmonic[2].amplitude, 1.0f / 6.0f, 0.01f);
}

TEST (TunerStrobe, AdvancingInStepsEqualsAdvancingAtOnce)
{
    for (auto [n, m] : { std::pair<std::uint32_t, std::uint32_t> { 100, 37 }, { 48000, 1 }, { 3000000000u, 1234567u }, { 0, 5 } })
    {
        veldra::dsp::TunerRing ring;
        auto a = strobeAt (48000.0);
        a->run (ring, 1318.5, 440.0, -60);   // E6: increments up to 0.11 cycles a sample
        auto b = std::make_unique<TunerStrobe> (*a);
        a->advance (n);
        a->advance (m);
        b->advance (n + m);
        for (std::size_t k = 0; k < 3; ++k)
        {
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
    s->advance (3000000000u);
    s->advance (3000000000u);
    EXPECT_EQ (s->strobeSamples, 6000000000ull);
    EXPECT_EQ (s->sampleCounter, (std::uint32_t) (6000000000ull % 4294967296ull));

    // Analysis carries on across the wrap of the group counter.
    s->sampleCounter = 0xffffffffu - 100;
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
    rig.play (std::vector<float> (4800, 0.0f), [&] (const TunerAnalysis& a, double) {
        clearedWhileQuiet = ! a.strobe->harmonic[0].valid && a.strobe->waiting;
    });
    EXPECT_TRUE (clearedWhileQuiet);
}

TEST (TunerStrobe, WideAndPortablePathsAgreeToTheBit)
{
    if (! TunerStrobe::widePathAvailable())
        GTEST_SKIP() << "no AVX2 here: only the portable path runs";
    std::array<std::unique_ptr<Rig>, 2> rigs { std::make_unique<Rig> (48000.0, 1), std::make_unique<Rig> (48000.0, 1) };
    rigs[1]->tuner->strobe->portablePath = true;
    for (auto& rig : rigs)
        rig->play (tuner_test::pluck (tuner_test::midiHz (33), 1.5, 48000.0));
    for (std::size_t k = 0; k < 3; ++k)
    {
        const auto& a = rigs[0]->tuner->strobe->harmonic[k];
        const auto& b = rigs[1]->tuner->strobe->harmonic[k];
        EXPECT_EQ (a.cycles, b.cycles) << k;
        EXPECT_EQ (a.phase, b.phase) << k;
        EXPECT_EQ (a.rotorCos, b.rotorCos) << k;
        EXPECT_EQ (a.stageQ, b.stageQ) << k;
        EXPECT_EQ (a.drift, b.drift) << k;
    }
    EXPECT_TRUE (rigs[0]->tuner->strobe->harmonic[0].valid);
}
