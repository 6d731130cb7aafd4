// The string detector's note analysis: the windowed partial spectrum, the judgement's limits,
// the three-pass agreement, and whole plucks read through the detector's front end.
#include "TunerSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veldra;

namespace
{
// A detector holding one judged string by hand: string 0 (E1 of bass-4) seeded from its
// strongest peak, one fitted fundamental `centsOff` from the target with the given spread, and
// its second partial showing in the spectrum (its frequency not measured, so it leaves the
// reading to the fundamental).
std::unique_ptr<TunerDetector> oneFundamental (int pass, double centsOff, double spreadCents, bool modelFitted)
{
    auto d = std::make_unique<TunerDetector>();
    d->prepare (48000.0);
    d->applyTuning (tunerTunings[4], 440);
    d->pass = pass;
    d->windowLength = 2400;
    d->resolutionRadians = tuner_test::twoPi / 2400.0;
    d->resolutionCos = std::cos (d->resolutionRadians);
    d->resolutionSin = std::sin (d->resolutionRadians);
    d->runSeconds = 1.0;
    d->noisePerBin = 1e-12;
    auto& seed = d->seeds[0];
    seed.how = SeedKind::Strongest;
    seed.lowHz = d->targetHz[0] * 0.8806658735961485;
    seed.highHz = std::sqrt (d->targetHz[0] * d->targetHz[1]);
    auto& t = d->tracks[0];
    t.string = 0;
    t.harmonic = 1;
    t.live = true;
    t.omega = tuner_test::twoPi * d->targetHz[0] * std::pow (2.0, centsOff / 1200.0) / d->rate;
    t.decay = 0.5 / d->rate;
    t.re = 0.05;
    t.omegaVariance = std::pow (spreadCents / 1731.2340490667561 * t.omega, 2.0);
    auto& second = d->tracks[1];
    second = t;
    second.harmonic = 2;
    second.omega = 2.0 * t.omega;
    second.omegaVariance = std::numeric_limits<double>::infinity();
    d->trackCount = 2;
    d->peakCount = 1;
    d->peaks[0] = TunerPeak { second.omega * d->rate / tuner_test::twoPi, 1.0, true };
    d->peakThreshold = 0.01;
    d->stringAmplitude[0] = d->loudestString = 0.1;
    d->harmonicPower[0][1] = 1.0;   // as pass 0 leaves it for the half passes
    d->modelFitted[0] = modelFitted;
    return d;
}

// Every string the published display reads (InRange or FarOff): each (string, record).
template <typename Each>
void eachReading (const TunerDetector& d, Each each)
{
    for (int s = 0; s < d.display.count; ++s)
    {
        const auto& r = d.display.records[(std::size_t) s];
        if (r.state == ReadingState::InRange || r.state == ReadingState::FarOff)
            each (s, r);
    }
}
} // namespace

TEST (TunerPolyScoring, HannSumsMatchTheDirectSumsAlsoOnABin)
{
    auto d = std::make_unique<TunerDetector>();
    d->windowLength = 2400;
    d->resolutionRadians = tuner_test::twoPi / 2400.0;
    d->resolutionCos = std::cos (d->resolutionRadians);
    d->resolutionSin = std::sin (d->resolutionRadians);
    const int L = d->windowLength;
    struct Case { double decay, offset; };   // z = e^(−decay + i·offset)
    for (const auto& c : { Case { 0.0, 0.0 }, Case { 0.0, 1e-11 }, Case { 1e-12, 0.0 }, Case { 0.0, 1e-6 }, Case { 2e-4, 3e-3 },
                           Case { 0.0, tuner_test::twoPi / 2400.0 }, Case { 1e-3, -0.4 }, Case { 0.0, 3.0 } })
    {
        const std::complex<double> z = std::exp (std::complex<double> { -c.decay, c.offset });
        const std::complex<double> zL = std::exp (std::complex<double> { -c.decay * L, c.offset * L });
        std::complex<long double> s0 {}, s1 {};
        for (int n = 0; n < L; ++n)
        {
            const long double w = 0.5L - 0.5L * std::cos (2.0L * 3.14159265358979323846264L * n / L);
            const auto zn = std::exp (std::complex<long double> { -(long double) c.decay * n, (long double) c.offset * n });
            s0 += w * zn;
            s1 += w * (long double) n * zn;
        }
        const auto [h0, h1] = d->hannSums (z, zL);
        const double scale0 = 0.5 * L, scale1 = 0.25 * L * L;   // the sums' sizes on a bin
        EXPECT_NEAR (h0.real(), (double) s0.real(), 1e-9 * scale0) << c.decay << " " << c.offset;
        EXPECT_NEAR (h0.imag(), (double) s0.imag(), 1e-9 * scale0) << c.decay << " " << c.offset;
        EXPECT_NEAR (h1.real(), (double) s1.real(), 1e-7 * scale1) << c.decay << " " << c.offset;
        EXPECT_NEAR (h1.imag(), (double) s1.imag(), 1e-7 * scale1) << c.decay << " " << c.offset;
    }
    const auto [onBin, unused] = d->hannSums (1.0, 1.0);
    EXPECT_DOUBLE_EQ (onBin.real(), 0.5 * L);
}

TEST (TunerPolyJudgement, SpreadLimitsDependOnThePassAndTheModel)
{
    struct Case { int pass; double spread; bool fitted; ReadingState expected; };
    for (const auto& c : { Case { 0, 1.4, false, ReadingState::None }, Case { 1, 1.4, false, ReadingState::InRange },
                           Case { 2, 1.4, false, ReadingState::InRange }, Case { 0, 0.45, false, ReadingState::InRange },
                           Case { 0, 0.9, true, ReadingState::InRange }, Case { 0, 1.1, true, ReadingState::None },
                           Case { 2, 2.8, true, ReadingState::InRange }, Case { 2, 2.9, true, ReadingState::None } })
    {
        auto d = oneFundamental (c.pass, 4.0, c.spread, c.fitted);
        d->judgeString (0);
        const auto& r = d->banks[(std::size_t) c.pass].records[0];
        EXPECT_EQ (r.state, c.expected) << c.pass << " " << c.spread << " " << c.fitted;
        if (r.state == ReadingState::InRange)
        {
            EXPECT_NEAR (r.cents, 4.0, 1e-3);
            EXPECT_NEAR (r.spreadCents, c.spread, 1e-3);
            EXPECT_NEAR (d->decayPerSecond[0], 0.5, 1e-9);
        }
    }
}

// A string's motion is never a lone sinusoid: its series must show in the spectrum beside the
// first partial, above the level at which the detector takes peaks at all.
TEST (TunerPolyJudgement, AFirstPartialWithoutItsSeriesInTheSpectrumIsNoString)
{
    struct Case { double secondPeak; ReadingState expected; };
    for (const auto& c : { Case { 1.0, ReadingState::InRange }, Case { 0.005, ReadingState::None }, Case { 0.0, ReadingState::None } })
    {
        auto d = oneFundamental (0, 4.0, 0.3, false);
        d->peaks[0].amplitude = c.secondPeak;
        d->peakCount = c.secondPeak > 0.0 ? 1 : 0;
        d->judgeString (0);
        EXPECT_EQ (d->banks[0].records[0].state, c.expected) << c.secondPeak;
    }
}

TEST (TunerPolyJudgement, AFundamental150CentsOffInsideItsBandIsFarOff)
{
    auto d = oneFundamental (0, 150.0, 0.3, false);
    d->judgeString (0);
    const auto& r = d->banks[0].records[0];
    EXPECT_EQ (r.state, ReadingState::FarOff);
    EXPECT_NEAR (r.cents, 150.0, 1e-3);
    EXPECT_NEAR (r.hz, d->targetHz[0] * std::pow (2.0, 150.0 / 1200.0), 1e-4);
    EXPECT_NEAR (r.levelDb, -20.0, 1e-4);
}

TEST (TunerPolyAgreement, HalvesConfirmTheWholeWindowOrRejectIt)
{
    // Banks: string 0 reads +2 c in all three passes with small spreads; first-half decay 0.5/s.
    struct Case { double secondDecay; bool quietHalf; double halfCents; ReadingState expected; };
    for (const auto& c : { Case { 0.5, false, 2.0, ReadingState::InRange }, Case { 0.7, false, 2.0, ReadingState::None },
                           Case { 0.3, false, 2.0, ReadingState::InRange }, Case { 0.5, true, 2.0, ReadingState::None },
                           Case { 0.5, false, 3.2, ReadingState::None } })
    {
        auto d = std::make_unique<TunerDetector>();
        d->prepare (48000.0);
        d->applyTuning (tunerTunings[4], 440);
        d->runLength = 2400;
        d->runStart = 1000;
        d->runOnsetNumber = 3;
        for (int b = 0; b < 3; ++b)
        {
            auto& r = d->banks[(std::size_t) b].records;
            const float cents = b == 0 ? 2.0f : (float) c.halfCents;
            r[0] = { ReadingState::InRange, cents, 41.25f, 41.2f, 0.2f, -20.0f };
            r[1] = { ReadingState::Doubtful, 0.0f, 0.0f, 55.0f, 0.0f, -40.0f };
        }
        d->passLoud = { true, true, ! c.quietHalf };
        d->passDecay[0][0] = 0.5;
        d->passDecay[1][0] = c.secondDecay;
        d->endRun();
        const auto& shown = d->display;
        EXPECT_EQ (shown.records[0].state, c.expected) << c.secondDecay << " " << c.quietHalf << " " << c.halfCents;
        EXPECT_EQ (shown.records[1].state, ReadingState::Doubtful);   // a doubtful string passes through
        EXPECT_EQ (shown.records[0].levelDb, -20.0f);
        EXPECT_EQ (shown.singleString, c.expected == ReadingState::InRange);
        EXPECT_EQ (shown.onsetNumber, 3);
        EXPECT_NEAR (shown.windowMs, 1000.0f, 1e-3);
        EXPECT_NEAR (shown.endSeconds, 3400.0 / 2400.0, 1e-12);
        if (c.expected == ReadingState::InRange)
            EXPECT_NEAR (shown.records[0].spreadCents, 0.2f, 1e-6);   // √(0² + 0.2² + 0²)
        else
            EXPECT_EQ (shown.records[0].cents, 0.0f);
    }
}

TEST (TunerPolyRun, AQuietWholeWindowEndsTheRunAndLeavesTheDisplay)
{
    auto d = std::make_unique<TunerDetector>();
    d->prepare (48000.0);
    d->floorAmplitude = 0.001;
    std::mt19937 gen (2);
    std::normal_distribution<double> noise (0.0, 0.0005);   // −66 dB: under the −60 dB floor
    for (auto& v : d->ring)
        v = (float) noise (gen);
    d->display.records[0].state = ReadingState::InRange;
    d->display.records[0].cents = 1.5f;
    const auto before = d->display;
    d->running = true;
    d->runStart = 100;
    d->runLength = 2400;
    d->runSeconds = 1.0;
    EXPECT_EQ (d->analyse(), -1);
    EXPECT_FALSE (d->running);
    EXPECT_EQ (d->display.records[0].state, before.records[0].state);
    EXPECT_EQ (d->display.records[0].cents, before.records[0].cents);
}

TEST (TunerPolyPluck, EveryBassStringReadsWithinACentAndAloneSoonAfterThePluck)
{
    // Without hum, and with 50 Hz hum (and its second harmonic) 30 dB under the pluck that the
    // detector measures in the second of quiet before it.
    struct Case { double lead; bool hum; };
    for (const auto& c : { Case { 0.5, false }, Case { 1.0, true } })
        for (int note : { 23, 28, 33, 38, 43, 48 })   // low B to high C of the six-string bass
        {
            auto d = std::make_unique<TunerDetector>();
            auto ring = std::make_unique<veldra::dsp::TunerRing>();
            d->prepare (48000.0);
            d->applyTuning (tunerTunings[6], 440);
            const int string = (note - 23) / 5;
            const double f0 = tuner_test::midiHz (note) * std::pow (2.0, 3.0 / 1200.0);   // 3 cents sharp
            auto x = tuner_test::stringPluck (f0, c.lead + 2.0, 48000.0, c.lead, 5e-5);
            for (std::size_t i = 0; c.hum && i < x.size(); ++i)
            {
                const double t = (double) i / 48000.0;
                x[i] += (float) (0.0095 * std::sin (tuner_test::twoPi * 50.0 * t) + 0.003 * std::sin (tuner_test::twoPi * 100.0 * t + 1.0));
            }
            double publishedAt = -1.0;
            int readings = 0;
            tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
                const auto& shown = d->display;
                if (shown.onsetNumber == 0)
                    return;
                if (publishedAt < 0.0)
                    publishedAt = t;
                for (int s = 0; s < shown.count; ++s)
                {
                    const auto& r = shown.records[(std::size_t) s];
                    const bool reading = r.state == ReadingState::InRange || r.state == ReadingState::FarOff;
                    EXPECT_EQ (reading, s == string) << note << " hum " << c.hum << " string " << s << " at " << t;
                    if (s == string && reading)
                    {
                        EXPECT_NEAR (r.cents, 3.0, 1.0) << note << " hum " << c.hum << " at " << t;
                        ++readings;
                    }
                }
                EXPECT_TRUE (shown.singleString) << note << " hum " << c.hum;
            });
            EXPECT_GT (readings, 0) << note << " hum " << c.hum;
            EXPECT_LE (publishedAt - c.lead, 1.35) << note << " hum " << c.hum;
            if (c.hum)
            {
                EXPECT_NEAR (d->runHumHz, 50.0, 0.05) << note;
            }
        }
}

TEST (TunerPolyPluck, AChordReadsEachStringOnItsOwnCents)
{
    struct Case { std::vector<int> strings; };
    const double offsets[] { 3.0, -4.0, 6.0, -2.0 };
    for (const auto& c : { Case { { 0, 1, 2, 3 } }, Case { { 0, 2 } }, Case { { 1, 3 } } })
    {
        auto d = std::make_unique<TunerDetector>();
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        d->prepare (48000.0);
        d->applyTuning (tunerTunings[4], 440);
        std::vector<float> x ((std::size_t) (2.5 * 48000.0));
        for (int s : c.strings)
        {
            const auto p = tuner_test::stringPluck (d->targetHz[(std::size_t) s] * std::pow (2.0, offsets[s] / 1200.0), 2.5, 48000.0, 0.5, 5e-5, 3u + (unsigned) s);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] += p[i];
        }
        int published = 0;
        tuner_test::pushTicks (*d, *ring, x, [&] (double) {
            if (d->display.onsetNumber == 0)
                return;
            ++published;
            for (int s = 0; s < 4; ++s)
            {
                const auto& r = d->display.records[(std::size_t) s];
                const bool sounding = std::find (c.strings.begin(), c.strings.end(), s) != c.strings.end();
                EXPECT_EQ (r.state, sounding ? ReadingState::InRange : ReadingState::None) << c.strings.size() << " string " << s;
                if (sounding)
                {
                    EXPECT_NEAR (r.cents, offsets[s], 1.0) << c.strings.size() << " string " << s;
                }
            }
            EXPECT_FALSE (d->display.singleString);
        });
        EXPECT_GT (published, 0) << c.strings.size();
    }
}

// All strings in tune: their partials fall on each other's (A1's fourth on D2's third, D2's
// fourth on G2's third …), so each string's pitch leans on its inharmonicity model, and each
// still reads, on its first partial.
TEST (TunerPolyPluck, AnInTuneStrumReadsEveryStringOnItsFirstPartial)
{
    using tuner_test::Pickup;
    struct Case { int row; double B; Pickup pickup; double rate; };
    for (const auto& c : { Case { 4, 1e-4, Pickup::Bridge, 48000.0 }, Case { 5, 4e-4, Pickup::Bridge, 44100.0 },
                           Case { 6, 2e-4, Pickup::Magnetic, 48000.0 }, Case { 4, 4e-4, Pickup::Magnetic, 96000.0 } })
    {
        auto d = std::make_unique<TunerDetector>();
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        d->prepare (c.rate);
        d->applyTuning (tunerTunings[(std::size_t) c.row], 440);
        std::vector<float> x ((std::size_t) (3.5 * c.rate));
        for (int s = 0; s < d->stringCount; ++s)
        {
            const auto p = tuner_test::bassString (d->targetHz[(std::size_t) s], c.B, c.pickup, 3.5, c.rate);
            for (std::size_t i = 0; i < x.size(); ++i)
                x[i] += p[i];
        }
        const double firstCents = 600.0 * std::log2 (1.0 + c.B);   // the first partial above the target
        int published = 0;
        std::array<int, 6> reads {};
        const auto tick = (std::size_t) (c.rate / 30.0);
        for (std::size_t pos = 0; pos < x.size(); pos += tick)
        {
            ring->append (x.data() + pos, (int) std::min (tick, x.size() - pos));
            d->push (*ring);
            if (d->display.onsetNumber == 0)
                continue;
            ++published;
            for (int s = 0; s < d->stringCount; ++s)
            {
                const auto& r = d->display.records[(std::size_t) s];
                if (r.state != ReadingState::InRange)
                    continue;
                ++reads[(std::size_t) s];
                EXPECT_NEAR (r.cents, firstCents, 0.5) << "row " << c.row << " string " << s;
            }
        }
        ASSERT_GT (published, 20) << "row " << c.row;
        for (int s = 0; s < d->stringCount; ++s)
            EXPECT_GE (reads[(std::size_t) s], published * 9 / 10) << "row " << c.row << " string " << s << " of " << published;
    }
}

TEST (TunerPolyPluck, FiftyHertzHumAloneGivesNoReading)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    d->prepare (48000.0);
    d->applyTuning (tunerTunings[4], 440);
    std::vector<float> x ((std::size_t) (4.0 * 48000.0));
    std::mt19937 gen (4);
    std::normal_distribution<double> noise (0.0, 1e-4);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double s = noise (gen);
        for (int h = 1; h <= 5; ++h)
            s += 0.02 / h * std::sin (tuner_test::twoPi * 50.0 * h * (double) i / 48000.0 + h);
        x[i] = (float) s;
    }
    int runs = 0;
    std::uint64_t lastRun = 0;
    tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
        runs += d->lastRunCount != lastRun ? 1 : 0;
        lastRun = d->lastRunCount;
        for (const auto& r : d->display.records)
            EXPECT_TRUE (r.state == ReadingState::None || r.state == ReadingState::Doubtful) << t;
    });
    EXPECT_GE (runs, 10);
    EXPECT_NEAR (d->humHz, 50.0, 0.05);
}

// A partial beside 50 Hz hum, judged on the A1 string of bass-4 (its band reaches down to 48.4 Hz):
// hum is the lines the front end measured, at a level that holds; a partial that decays is the
// string's wherever it lies; one that holds its level is hum on a measured hum line, and on a
// mains multiple only while no hum has been measured.
TEST (TunerPolyJudgement, APartialBesideMainsIsHumOnlyOnAMeasuredSteadyLine)
{
    struct Case { double hz, decayPerSecond, humHz; ReadingState expected; };
    for (const auto& c : { Case { 49.5, 0.5, 0.0, ReadingState::FarOff }, Case { 49.5, 0.5, 49.5, ReadingState::FarOff },
                           Case { 50.0, 0.5, 50.0, ReadingState::FarOff }, Case { 49.5, 0.0, 49.5, ReadingState::None },
                           Case { 50.0, 0.0, 50.0, ReadingState::None }, Case { 49.5, 0.0, 0.0, ReadingState::None },
                           Case { 49.5, 0.0, 60.0, ReadingState::FarOff } })
    {
        auto d = oneFundamental (0, 0.0, 0.3, false);
        d->seeds[0] = StringSeed {};
        auto& seed = d->seeds[1];
        seed.how = SeedKind::Strongest;
        seed.lowHz = std::max (d->targetHz[1] * 0.8806658735961485, std::sqrt (d->targetHz[0] * d->targetHz[1]));
        seed.highHz = std::sqrt (d->targetHz[1] * d->targetHz[2]);
        auto& t = d->tracks[0];
        t.string = 1;
        t.omega = tuner_test::twoPi * c.hz / d->rate;
        t.omegaVariance = std::pow (0.3 / 1731.2340490667561 * t.omega, 2.0);
        t.decay = c.decayPerSecond / d->rate;
        d->tracks[1].string = 1;
        d->tracks[1].omega = 2.0 * t.omega;
        d->peaks[0].hz = 2.0 * c.hz;
        d->stringAmplitude = {};
        d->stringAmplitude[1] = 0.1;
        d->harmonicPower[1][1] = 1.0;
        d->runHumHz = c.humHz;
        d->runHumMask = c.humHz > 0.0 ? 0x3eu : 0u;   // harmonics 1 to 5
        d->judgeString (1);
        const auto& r = d->banks[0].records[1];
        EXPECT_EQ (r.state, c.expected) << c.hz << " Hz, " << c.decayPerSecond << "/s, hum " << c.humHz;
        if (r.state == ReadingState::FarOff)
        {
            EXPECT_NEAR (r.hz, c.hz, 1e-3);
        }
    }
}

// A reading at 98.08 Hz on the second partial of a note at 49.04 Hz sounding beside measured
// 50 Hz hum: the partial a hertz from the hum line is a string's, and with the note's third it
// marks the reading as the lower note's; the hum's own lines never do. The D string's track on
// the third claims it only when the D string showed its own first partial, not when it was
// seeded from that very line as its second, and not when the line is the D string's first
// partial (a series on the lower note's own, which explains nothing the lower note does not).
TEST (TunerPolyJudgement, ALowerNoteBesideMeasuredHumStillExplainsAnOctaveReading)
{
    enum Claim { none, octaveSeeded, ownSeeded, firstOnSeries };
    struct Case { double first, third; Claim claim; bool lower; };
    for (const auto& c : { Case { 49.04, 147.12, none, true }, Case { 50.0, 150.0, none, false }, Case { 49.04, 150.0, none, false },
                           Case { 49.04, 147.12, octaveSeeded, true }, Case { 49.04, 147.12, ownSeeded, false },
                           Case { 49.04, 147.12, firstOnSeries, true } })
    {
        auto d = oneFundamental (0, 0.0, 0.3, false);
        d->runHumHz = 50.0;
        d->runHumMask = 0x3eu;
        d->trackCount = 0;
        d->peakCount = 2;
        d->peaks[0] = TunerPeak { c.first, 1.0, true };
        d->peaks[1] = TunerPeak { c.third, 0.5, true };
        d->peakThreshold = 0.01;
        if (c.claim != none)
        {
            d->seeds[2].how = SeedKind::Strongest;
            d->seeds[2].fromOctave = c.claim == octaveSeeded;
            auto& t = d->tracks[(std::size_t) d->trackCount++];
            t.string = 2;
            t.harmonic = c.claim == firstOnSeries ? 1 : 2;
            t.live = true;
            t.omega = tuner_test::twoPi * c.third / d->rate;
        }
        EXPECT_EQ (d->subharmonicSupport (3, 98.08, 1.0), c.lower) << c.first << " " << c.third << " " << c.claim;
    }
}

// Hum that began with the note, with no quiet before it to measure: the needle's string reads,
// and the hum line in another string's band never does.
TEST (TunerPolyPluck, HumThatBeganWithTheNoteNeverReadsOnAnotherString)
{
    for (int hz : { 50, 60 })
        for (int note : { 28, 38 })
        {
            auto d = std::make_unique<TunerDetector>();
            auto ring = std::make_unique<veldra::dsp::TunerRing>();
            d->prepare (48000.0);
            d->applyTuning (tunerTunings[4], 440);
            const auto x = tuner_test::bassString (tuner_test::midiHz (note), 1e-4, tuner_test::Pickup::Magnetic, 5.0, 48000.0, hz, false, 0.0);
            int own = 0, other = 0;
            tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
                eachReading (*d, [&] (int s, const StringReading& r) {
                    const bool onNote = std::abs (1200.0 * std::log2 (r.hz / tuner_test::midiHz (note))) < 50.0;
                    (onNote ? own : other)++;
                    EXPECT_TRUE (onNote) << hz << " Hz hum, note " << note << ", string " << s << " at " << t << " s: " << r.hz << " Hz";
                });
            });
            EXPECT_GT (own, 50) << hz << " Hz hum, note " << note;
        }
}

// A D string plucked with a lone line beside it in the E string's band, rung by the same pluck
// and decaying on its own, faster than the string (the thump of a slap): it starts stronger
// than the D's first partial, yet only the D string reads.
TEST (TunerPolyPluck, ALoneDecayingLineInAnotherStringsBandNeverReads)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    d->prepare (48000.0);
    d->applyTuning (tunerTunings[6], 440);
    const double f0 = tuner_test::midiHz (38), lineHz = 40.2, lead = 0.5;
    auto x = tuner_test::stringPluck (f0, lead + 4.0, 48000.0, lead, 2e-4);
    for (std::size_t i = (std::size_t) (lead * 48000.0); i < x.size(); ++i)
    {
        const double t = (double) i / 48000.0 - lead;
        x[i] += (float) (0.6 * std::exp (-1.7 * t) * std::sin (tuner_test::twoPi * lineHz * t + 0.4));
    }
    int own = 0;
    tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
        eachReading (*d, [&] (int s, const StringReading& r) {
            const bool onNote = std::abs (1200.0 * std::log2 (r.hz / f0)) < 50.0;
            own += onNote;
            EXPECT_TRUE (onNote) << "string " << s << " at " << t << " s: " << r.hz << " Hz";
        });
    });
    EXPECT_GT (own, 0);
}

// A note a whole tone over the D string, E2, lies where the E string's second partial would:
// with no line under it at half its frequency it is the E2's own first partial, and the D
// string, whose band holds it, reads it 200 cents sharp; the E string claims nothing.
TEST (TunerPolyPluck, ANoteOnALowerStringsOctaveReadsOnItsOwnBand)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    d->prepare (48000.0);
    d->applyTuning (tunerTunings[4], 440);
    const auto x = tuner_test::stringPluck (tuner_test::midiHz (40), 3.0, 48000.0);
    int own = 0;
    tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
        eachReading (*d, [&] (int s, const StringReading& r) {
            EXPECT_EQ (s, 2) << "at " << t << " s: " << r.hz << " Hz";
            EXPECT_EQ (r.state, ReadingState::FarOff) << "at " << t;
            EXPECT_NEAR (r.cents, 200.0, 2.0) << "at " << t;
            ++own;
        });
    });
    EXPECT_GT (own, 20);
}

// A line about two and a half times a low string's first partial, 40 dB under the pluck and
// dying with it, held or wandering a few cents: its second partial would lie on the string's
// fifth, so the line seems to have a series of its own, yet it is no partial of any string.
TEST (TunerPolyPluck, ALineBetweenALowStringsPartialsNeverReads)
{
    for (const auto& [midi, wander] : std::initializer_list<std::pair<int, double>> { { 23, 0.0 }, { 23, 0.0005 }, { 28, 0.0 }, { 28, 0.0005 } })
    {
        auto d = std::make_unique<TunerDetector>();
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        d->prepare (48000.0);
        d->applyTuning (tunerTunings[6], 440);
        const double f0 = tuner_test::midiHz (midi), lead = 0.5;
        auto x = tuner_test::stringPluck (f0, lead + 5.0, 48000.0, lead, 2e-4);
        double phase = 0.0;
        for (std::size_t i = (std::size_t) (lead * 48000.0); i < x.size(); ++i)
        {
            const double t = (double) i / 48000.0 - lead;
            phase += tuner_test::twoPi * 2.5 * f0 * (1.0 + wander * std::sin (tuner_test::twoPi * 0.1 * t)) / 48000.0;
            x[i] += (float) (0.003 * std::exp (-0.5 * t) * std::sin (phase));
        }
        int own = 0;
        tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
            eachReading (*d, [&] (int s, const StringReading& r) {
                const bool onNote = std::abs (1200.0 * std::log2 (r.hz / f0)) < 50.0;
                own += onNote;
                EXPECT_TRUE (onNote) << "MIDI " << midi << " wander " << wander << ", string " << s << " at " << t << " s: " << r.hz << " Hz";
            });
        });
        EXPECT_GT (own, 0) << "MIDI " << midi << " wander " << wander;
    }
}

// A string whose first partial has faded under the spectrum's peaks while its series rings on,
// and a weak line rung with it at one and a half times that first partial: the line's octave
// falls on the string's third partial, yet that peak is the string's, whose series holds
// nothing at the line. No string reads the line. On D2 the C string reads the octave, so
// the third partial's neighbours both lie on that string's lines; on G2 the fourth lies past
// the band the detector searches for peaks.
TEST (TunerPolyPluck, ALineOnAStringWhoseFirstPartialFadedNeverReads)
{
    for (const int midi : { 38, 40, 41, 43 })
    {
        auto d = std::make_unique<TunerDetector>();
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        d->prepare (48000.0);
        d->applyTuning (tunerTunings[6], 440);
        const double f0 = tuner_test::midiHz (midi), B = 2e-4, f1 = f0 * std::sqrt (1.0 + B), lineHz = 1.5 * f1, lead = 0.5;
        auto x = tuner_test::stringPluck (f0, lead + 4.0, 48000.0, lead, B);
        for (std::size_t i = (std::size_t) (lead * 48000.0); i < x.size(); ++i)
        {
            const double t = (double) i / 48000.0 - lead;
            x[i] -= (float) (0.3 * std::exp (-0.5 * t) * std::sin (tuner_test::twoPi * f1 * t + 0.7));
            x[i] += (float) (0.006 * std::exp (-0.5 * t) * std::sin (tuner_test::twoPi * lineHz * t + 0.3));
        }
        int runs = 0;
        tuner_test::pushTicks (*d, *ring, x, [&] (double t) {
            runs += d->display.windowMs > 0.0f;
            eachReading (*d, [&] (int s, const StringReading& r) {
                EXPECT_GT (std::abs (1200.0 * std::log2 (r.hz / lineHz)), 50.0) << "MIDI " << midi << ", string " << s << " at " << t << " s: " << r.hz << " Hz";
            });
        });
        EXPECT_GT (runs, 0) << "MIDI " << midi;
    }
}
