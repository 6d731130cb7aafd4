// The needle tuner: rates, pitch and cents, the reading's hold, the steady-tone and hum
// detector, and plucked bass strings read to a cent.
#include "TunerSignals.h"

#include "tuner/TunerPitch.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veldra;
using tuner_test::Rig;

TEST (TunerNeedle, RateSetupPicksDecimationAndLags)
{
    struct Case { double rate; int decimation, minLag, maxLag; };
    const Case cases[] { { 48000.0, 4, 7, 480 }, { 44100.0, 4, 6, 441 }, { 96000.0, 8, 7, 480 }, { 8000.0, 1, 5, 320 } };
    for (const auto& c : cases)
    {
        TunerPitch p;
        p.setupRate (c.rate);
        EXPECT_EQ (p.decimation, c.decimation) << c.rate;
        const double fs = p.analysisRate / p.decimation;
        const int n = std::min ((int) veldra::dsp::TunerRing::size / p.decimation, TunerPitch::maxDecimated);
        const auto lags = TunerPitch::lagRange (fs, n, 25.0);
        EXPECT_EQ (lags.min, c.minLag) << c.rate;
        EXPECT_EQ (lags.max, c.maxLag) << c.rate;
    }
}

TEST (TunerNeedle, SineReadsItsPitchAndCentsAgainstTheReference)
{
    struct Case { double hz; int reference; double cents; };
    const Case cases[] { { 110.0, 440, 0.0 }, { 110.0, 432, 31.77 }, { 41.2034, 440, 0.0 }, { 220.0 * std::pow (2.0, 12.0 / 1200.0), 440, 12.0 } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.in.referenceHz = c.reference;
        rig.play (tuner_test::sine (c.hz, 1.0, rig.rate));
        const auto& p = rig.tuner->pitch;
        EXPECT_NEAR (p.frequencyHz, c.hz, c.hz * 1e-4) << c.hz;
        EXPECT_NEAR (p.cents, c.cents, 0.1) << c.hz << " at " << c.reference;
    }
}

TEST (TunerNeedle, CentsNearAQuarterToneStayOnTheScaleOfTheNoteShown)
{
    // A string a quarter tone sharp of A2, wandering 3 cents either way: the note shown flips
    // between A2 and A#2, and on the tick it flips the cents must be the new note's (near -50
    // or +50), never an easing of +49 into -49 that would show the string in tune.
    Rig rig;
    const double centre = 110.0 * std::pow (2.0, 50.0 / 1200.0);
    std::vector<float> x ((std::size_t) (4.0 * rig.rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rig.rate;
        phase += tuner_test::twoPi * centre * std::pow (2.0, 3.0 * std::sin (tuner_test::twoPi * 0.5 * t) / 1200.0) / rig.rate;
        x[i] = (float) (0.5 * std::sin (phase));
    }
    int flips = 0, lastNote = -1;
    rig.play (x, [&] (const TunerAnalysis& a, double t) {
        const auto& p = a.pitch;
        if (t < 0.5 || p.frequencyHz <= 0.0f)
            return;
        const double n = 12.0 * std::log2 ((double) p.frequencyHz / 440.0) + 69.0;
        const int note = (int) std::lround (n);
        flips += lastNote >= 0 && note != lastNote;
        lastNote = note;
        EXPECT_NEAR (p.cents, (n - note) * 100.0, 5.0) << "at " << t << " s, " << p.frequencyHz << " Hz";
    });
    EXPECT_GE (flips, 2);
}

TEST (TunerNeedle, AStoppedToneHoldsItsReadingFor700Ms)
{
    Rig rig;
    rig.play (tuner_test::sine (110.0, 1.0, rig.rate));
    std::uint32_t lastPitchMs = 0, droppedMs = 0;
    rig.play (std::vector<float> ((std::size_t) rig.rate * 2, 0.0f), [&] (const TunerAnalysis& a, double) {
        if (a.pitch.frequencyHz > 0.0f)
            lastPitchMs = a.pitch.lastPitchMs;
        else if (droppedMs == 0)
            droppedMs = rig.in.nowMs;
    });
    ASSERT_GT (lastPitchMs, 1000u + 1000u);   // the stretch still held the tone after it stopped
    EXPECT_GT (droppedMs - lastPitchMs, 700u);
    // Within one tick of the hold's end; a tick lands on the end of a 256-sample block, up
    // to 5.3 ms after its 1/30 s.
    EXPECT_LE (droppedMs - lastPitchMs, 739u);
}

TEST (TunerNeedle, ConstantMainsHumBecomesSteadyAndAFallingStringNever)
{
    Rig hum;
    double steadyAt = -1.0;
    int humHz = 0;
    hum.play (tuner_test::sine (50.0, 3.0, hum.rate, 0.1), [&] (const TunerAnalysis& a, double s) {
        if (steadyAt < 0 && a.pitch.toneState == 2)
            steadyAt = s;
        humHz = a.pitch.humHz;
    });
    EXPECT_GT (steadyAt, 0.8);
    EXPECT_LT (steadyAt, 1.2);
    EXPECT_EQ (humHz, 50);

    Rig falling;
    auto x = tuner_test::sine (50.0, 8.0, falling.rate, 0.1);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] *= (float) std::pow (10.0, -0.2 * ((double) i / falling.rate) / 20.0);
    int humTicks = 0;
    falling.play (x, [&] (const TunerAnalysis& a, double) { humTicks += a.pitch.humHz != 0; });
    EXPECT_EQ (humTicks, 0);
}

TEST (TunerNeedle, PluckedBassStringsReadWithinACentOnceSettled)
{
    for (int note : { 23, 28, 33, 38, 43, 48 })
    {
        Rig rig;
        rig.in.tuningRow = 6;
        const double f0 = tuner_test::midiHz (note);
        double worst = 0.0;
        rig.play (tuner_test::pluck (f0, 1.2, rig.rate, (unsigned) note), [&] (const TunerAnalysis& a, double s) {
            if (s > 0.6 && s < 1.2)
                worst = std::max (worst, std::abs (1200.0 * std::log2 (a.pitch.frequencyHz / f0)));
        });
        EXPECT_LT (worst, 1.0) << "MIDI " << note;
    }
}

// A stiff string's upper partials run sharp of its harmonic series; the needle reads the first
// partial, the pitch the string is tuned by (and the strobe's fundamental), for every pickup.
TEST (TunerNeedle, StiffStringsReadTheirFirstPartialWithinACent)
{
    using tuner_test::Pickup;
    struct Case { int note; double B; Pickup pickup; double rate; bool steady; };
    const Case cases[] {
        { 23, 4e-4, Pickup::Magnetic, 48000.0, false }, { 23, 1e-4, Pickup::Magnetic, 48000.0, true },
        { 23, 4e-4, Pickup::Bridge, 96000.0, false },   { 28, 2e-4, Pickup::Bridge, 44100.0, false },
        { 33, 4e-4, Pickup::Soft, 48000.0, false },     { 38, 4e-4, Pickup::Bridge, 48000.0, false },
        { 43, 2e-4, Pickup::Magnetic, 96000.0, false }, { 48, 4e-4, Pickup::Magnetic, 44100.0, false },
    };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        rig.in.tuningRow = 6;
        const double f0 = tuner_test::midiHz (c.note);
        const double first = f0 * std::sqrt (1.0 + c.B);
        double worst = 0.0, firstReading = -1.0;
        rig.play (tuner_test::bassString (f0, c.B, c.pickup, 3.5, c.rate, 0, c.steady), [&] (const TunerAnalysis& a, double s) {
            if (s > 0.5 && firstReading < 0.0 && a.pitch.frequencyHz > 0.0f)
                firstReading = s - 0.5;
            if (s > 1.0)
                worst = std::max (worst, std::abs (1200.0 * std::log2 (a.pitch.frequencyHz / first)));
        });
        const auto what = ::testing::Message() << "MIDI " << c.note << ", B " << c.B << ", pickup " << (int) c.pickup << ", " << c.rate << " Hz";
        EXPECT_LT (worst, 1.0) << what;
        EXPECT_GE (firstReading, 0.0) << what;
        EXPECT_LT (firstReading, 0.3) << what;
    }
}

// A string left to fade under mains hum 40 dB below its pluck: the needle keeps the string's
// note or shows nothing, or shows the hum as hum, never the hum's note.
TEST (TunerNeedle, HumNeverTakesTheNeedleFromAFadingString)
{
    using tuner_test::Pickup;
    struct Case { int note; int hum; Pickup pickup; double rate; };
    const Case cases[] { { 43, 50, Pickup::Magnetic, 48000.0 }, { 43, 50, Pickup::Bridge, 44100.0 },
                         { 48, 60, Pickup::Magnetic, 48000.0 }, { 48, 50, Pickup::Magnetic, 96000.0 },
                         { 33, 50, Pickup::Magnetic, 48000.0 }, { 33, 60, Pickup::Bridge, 96000.0 } };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        rig.in.tuningRow = 6;
        int wrong = 0, read = 0;
        rig.play (tuner_test::bassString (tuner_test::midiHz (c.note), 1e-4, c.pickup, 8.0, c.rate, c.hum), [&] (const TunerAnalysis& a, double s) {
            const auto& p = a.pitch;
            if (s < 0.8 || p.frequencyHz <= 0.0f || p.humHz != 0)
                return;
            ++read;
            wrong += std::lround (12.0 * std::log2 (p.frequencyHz / 440.0) + 69.0) != c.note;
        });
        EXPECT_GT (read, 100) << "MIDI " << c.note << " over " << c.hum << " Hz hum at " << c.rate;
        EXPECT_EQ (wrong, 0) << "MIDI " << c.note << " over " << c.hum << " Hz hum at " << c.rate;
    }
}

// A1 plucked again every 2 s while the last pluck still rings, 50 Hz hum 30 dB under the
// pluck: the stretch before each pluck holds the string and the hum far under it, which is no
// hum measured to take out, yet a line there. Fitted beside the settled partial 5 Hz away it
// leaves it readable; left in, it pulls the partial's phase and the reading is refused.
TEST (TunerNeedle, HumUnderAStringRingingBeforeThePluckIsStillFittedBesideTheSettledPartial)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto one = tuner_test::pluck (55.0, 2.0, rate);
        std::vector<float> x;
        for (int k = 0; k < 4; ++k)
            x.insert (x.end(), one.begin(), one.end());
        Rig rig (rate);
        int ticks = 0, shown = 0;
        rig.play (x, [&] (const TunerAnalysis& a, double s) {
            if (s < 2.0)
                return;
            ++ticks;
            shown += a.pitch.frequencyHz > 0.0f && std::abs (1200.0 * std::log2 (a.pitch.frequencyHz / 55.0)) < 3.0;
        });
        // Each pluck seen is decided afresh, naming nothing for a few ticks (without the hum
        // fitted: a fifth of the ticks).
        EXPECT_GE (shown, 0.8 * ticks) << rate;
    }
}

TEST (TunerNeedle, NothingIsAnalysedWithoutAnOpenEditorOrWithTheTunerOff)
{
    for (auto [editor, on] : { std::pair { false, true }, std::pair { true, false } })
    {
        Rig rig (48000.0, 1);
        rig.in.editorOpen = editor;
        rig.in.tunerOn = on;
        rig.play (tuner_test::sine (110.0, 0.5, rig.rate));
        EXPECT_EQ (rig.tuner->pitch.frequencyHz, 0.0f);
        EXPECT_TRUE (rig.tuner->strobe->resetRequested);
        EXPECT_TRUE (rig.tuner->strobe->active);   // strobe display: marked active all the same
        EXPECT_EQ (rig.tuner->detector.appliedId, "bass-4");   // the tuning is kept on every tick
    }
}

TEST (TunerNeedle, FastLagProductsMatchDirectSums)
{
    for (double hz : { 30.87, 98.0, 440.0 })
    {
        std::array<std::unique_ptr<Rig>, 2> rigs { std::make_unique<Rig>(), std::make_unique<Rig>() };
        rigs[1]->tuner->pitch.directSums = true;
        for (auto& rig : rigs)
            rig->play (tuner_test::pluck (hz, 0.8, 48000.0));
        const auto& fast = rigs[0]->tuner->pitch;
        const auto& direct = rigs[1]->tuner->pitch;
        ASSERT_EQ (fast.nsdf.size(), direct.nsdf.size());
        for (std::size_t t = 0; t < fast.nsdf.size(); ++t)
            ASSERT_NEAR (fast.nsdf[t], direct.nsdf[t], 2e-5f) << hz << " Hz, lag " << t;
        EXPECT_NEAR (fast.frequencyHz, direct.frequencyHz, 1e-4f * hz);
    }
}

namespace
{
// A string plucked after `lead` seconds whose first partial runs at firstHz(u) (u: seconds since
// the pluck) while its upper partials k·f0, up to the tenth, stay on the series; partial k's
// amplitude at u is level(k, u). A 3 ms attack, noise 70 dB under 0.5.
std::vector<float> glidingString (double f0, double rate, double seconds, double lead, unsigned seed, const std::function<double (double)>& firstHz,
                                  const std::function<double (int, double)>& level)
{
    std::vector<float> x ((std::size_t) std::lround (seconds * rate), 0.0f);
    std::mt19937 gen (seed);
    std::normal_distribution<double> noise (0.0, 0.5 * std::pow (10.0, -70.0 / 20.0));
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double u = (double) i / rate - lead;
        double s = 0.0;
        if (u >= 0.0)
        {
            s += level (1, u) * std::sin (phase + 0.4);
            phase += tuner_test::twoPi * firstHz (u) / rate;
            for (int k = 2; k <= 10 && k * f0 < 0.45 * rate; ++k)
                s += level (k, u) * std::sin (tuner_test::twoPi * k * f0 * u + 0.9 * k);
            s *= 0.2 * std::min (1.0, u / 0.003);
        }
        x[i] = (float) (s + noise (gen));
    }
    return x;
}

// A gliding string (its first partial at firstHz(u), partial k at level(k, u)) plucked after
// half a second: when the needle first reads its note within 3 cents of where the first
// partial was over the last `lag` seconds (−1: never), and how many ticks from 0.12 s name
// another note.
struct GlideVerdict { double first = -1.0; int wrong = 0; };
GlideVerdict readGlide (int note, double rate, unsigned seed, double lag, const std::function<double (double)>& firstHz,
                        const std::function<double (int, double)>& level)
{
    Rig rig (rate);
    rig.in.tuningRow = 6;
    const double lead = 0.5;
    const auto x = glidingString (tuner_test::midiHz (note), rate, 1.0, lead, seed, firstHz, level);
    GlideVerdict v;
    rig.play (x, [&] (const TunerAnalysis& a, double s) {
        const double since = s - lead;
        const double hz = a.pitch.frequencyHz;
        if (hz <= 0.0 || since < 0.12)
            return;
        v.wrong += std::lround (12.0 * std::log2 (hz / 440.0) + 69.0) != note;
        const double now = firstHz (since), older = firstHz (since - lag);
        const double lo = std::min (now, older) * std::pow (2.0, -3.0 / 1200.0), hi = std::max (now, older) * std::pow (2.0, 3.0 / 1200.0);
        if (v.first < 0.0 && hz >= lo && hz <= hi)
            v.first = since;
    });
    return v;
}
} // namespace

// A slapped string's first partial may start sharp of half its second partial, the series'
// strongest line, and glide down to it over the first half second (the other partials stay on
// the series). The note is decided with its first partial that far off the series, so until it
// settles the needle keeps following it: from its first reading to half a second every tick
// shows the note, none drops it for lying off the series.
TEST (TunerNeedle, AYoungFirstPartialGlidingSharpOfItsSeriesIsNotDropped)
{
    struct Case { int note; double sharp, tau, rate; };
    const Case cases[] { { 43, 20.0, 0.6, 48000.0 }, { 45, 20.0, 0.6, 44100.0 }, { 38, 20.0, 0.6, 96000.0 } };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        rig.in.tuningRow = 6;
        const double f0 = tuner_test::midiHz (c.note), lead = 0.5;
        const auto x = glidingString (
            f0, c.rate, 1.5, lead, 5, [&] (double u) { return f0 * std::pow (2.0, c.sharp * std::exp (-u / c.tau) / 1200.0); },
            [] (int k, double u) { return k == 1 ? 0.5 * std::exp (-0.6 * u) : std::exp (-(0.3 + 0.2 * k) * u) / (k - 1); });
        double first = -1.0;
        int dropped = 0, wrong = 0;
        rig.play (x, [&] (const TunerAnalysis& a, double s) {
            const double since = s - lead;
            const bool shown = a.pitch.frequencyHz > 0.0f;
            if (shown && first < 0.0)
                first = since;
            if (first >= 0.0 && since <= 0.5)
            {
                dropped += ! shown;
                wrong += shown && std::lround (12.0 * std::log2 (a.pitch.frequencyHz / 440.0) + 69.0) != c.note;
            }
        });
        const auto what = ::testing::Message() << "MIDI " << c.note << " starting " << c.sharp << " c sharp at " << c.rate << " Hz";
        EXPECT_GE (first, 0.0) << what;
        EXPECT_LT (first, 0.4) << what;
        EXPECT_EQ (dropped, 0) << what;
        EXPECT_EQ (wrong, 0) << what;
    }
}

// A slap raises a string's tension: its first partial starts far sharp of half its stronger
// second partial and falls onto that series within a tenth of a second, while a stretch back
// to the pluck still weighs the sharp attack. The needle reads the partial as it is then: its
// first reading (the string's note, within 3 cents of where the partial was over the last
// 0.1 s) comes by a quarter of a second, and no tick names another note.
TEST (TunerNeedle, AFirstPartialFallingOntoItsSeriesReadsAsItIsNow)
{
    struct Case { int note; double sharp, settled, tau, rate; };
    const Case cases[] { { 45, 60.0, 8.0, 0.05, 48000.0 }, { 43, 50.0, 10.0, 0.06, 44100.0 }, { 44, 70.0, 4.0, 0.06, 96000.0 } };
    for (const auto& c : cases)
    {
        const double f0 = tuner_test::midiHz (c.note);
        auto firstHz = [&] (double u) { return f0 * std::pow (2.0, (c.settled + c.sharp * std::exp (-u / c.tau)) / 1200.0); };
        const auto v = readGlide (c.note, c.rate, 7, 0.1, firstHz, [] (int k, double u) {
            return k == 1 ? 0.4 * std::exp (-2.0 * u) : (k == 2 ? 1.0 : 0.6 / k) * std::exp (-(1.0 + 0.3 * k) * u);
        });
        const auto what = ::testing::Message() << "MIDI " << c.note << " falling from " << c.sharp + c.settled << " c sharp at " << c.rate << " Hz";
        EXPECT_GE (v.first, 0.0) << what;
        EXPECT_LE (v.first, 0.25) << what;
        EXPECT_EQ (v.wrong, 0) << what;
    }
}

// A string whose first partial, its strongest line, starts flat of half its second partial and
// rises onto it over a few tenths of a second: a stretch back to the pluck weighs the flat
// attack and puts it off the second partial's series while the partial itself has come near it.
// The needle reads it as it is then: its first reading (the string's note, within 3 cents of
// where the partial was over the last 0.2 s) comes by 0.3 s, and no tick names another note.
TEST (TunerNeedle, AFirstPartialRisingOntoItsSeriesReadsAsItIsNow)
{
    struct Case { int note; double flat, at, rate; };
    const Case cases[] { { 40, 35.0, 0.21, 44100.0 }, { 42, 35.0, 0.21, 48000.0 }, { 40, 35.0, 0.21, 96000.0 } };
    for (const auto& c : cases)
    {
        const double f0 = tuner_test::midiHz (c.note);
        // Flat by c.flat cents, rising through half of it at c.at seconds over some 0.1 s.
        auto firstHz = [&] (double u) { return f0 * std::pow (2.0, -c.flat / (1.0 + std::exp ((u - c.at) / 0.03)) / 1200.0); };
        const auto v = readGlide (c.note, c.rate, 9, 0.2, firstHz, [] (int k, double u) { return (k == 1 ? 1.0 : 0.7 / k) * std::exp (-(0.8 + 0.3 * k) * u); });
        const auto what = ::testing::Message() << "MIDI " << c.note << " rising from " << c.flat << " c flat at " << c.rate << " Hz";
        EXPECT_GE (v.first, 0.0) << what;
        EXPECT_LE (v.first, 0.3) << what;
        EXPECT_EQ (v.wrong, 0) << what;
    }
}

// A slap beside the string followed before it, a fourth under the note: the slap's thump lies
// 38 cents under half the note and that string's second partial where the series an octave
// under the note has its third. That series holds nothing else of its own, so the note is read
// as soon as it is decided, not once its odd partials outgrow the thump, and never an octave
// under it.
TEST (TunerNeedle, ASlapBesideTheStringFollowedBeforeReadsItsNoteNotTheOctaveUnder)
{
    struct Case { int note; double rate; };
    const Case cases[] { { 44, 48000.0 }, { 43, 44100.0 }, { 45, 96000.0 }, { 44, 96000.0 } };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        const double f0 = tuner_test::midiHz (c.note), other = tuner_test::midiHz (c.note - 5), thump = 0.5 * f0 * std::pow (2.0, -38.0 / 1200.0);
        const double lead = 0.5, slap = 2.0;
        std::vector<float> x ((std::size_t) std::lround (3.0 * c.rate));
        std::mt19937 gen (11);
        std::normal_distribution<double> noise (0.0, 0.5 * std::pow (10.0, -70.0 / 20.0));
        struct Line { double k, level, decay; };
        const Line otherLines[] { { 1.0, 0.10, 0.3 }, { 2.0, 0.44, 0.3 }, { 3.0, 0.20, 0.4 }, { 6.0, 0.03, 0.6 } };
        const Line noteLines[] { { 1.0, 0.32, 1.0 }, { 2.0, 1.0, 1.0 }, { 3.0, 0.56, 1.2 }, { 4.0, 0.21, 1.4 }, { 5.0, 0.04, 1.6 }, { 6.0, 0.025, 1.8 } };
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double) i / c.rate;
            double s = 0.0;
            if (const double u = t - lead; u >= 0.0)
                for (const auto& l : otherLines)
                    s += std::min (1.0, u / 0.003) * l.level * std::exp (-l.decay * u) * std::sin (tuner_test::twoPi * l.k * other * u + 0.9 * l.k);
            if (const double u = t - slap; u >= 0.0)
            {
                for (const auto& l : noteLines)
                    s += std::min (1.0, u / 0.003) * l.level * std::exp (-l.decay * u) * std::sin (tuner_test::twoPi * l.k * f0 * u + 0.7 * l.k);
                s += std::min (1.0, u / 0.003) * std::exp (-4.5 * u) * std::sin (tuner_test::twoPi * thump * u);
            }
            x[i] = (float) (0.2 * s + noise (gen));
        }
        double first = -1.0;
        int wrong = 0;
        rig.play (x, [&] (const TunerAnalysis& a, double s) {
            const double since = s - slap, hz = a.pitch.frequencyHz;
            if (since < 0.12 || hz <= 0.0)
                return;
            wrong += std::lround (12.0 * std::log2 (hz / 440.0) + 69.0) != c.note;
            if (first < 0.0 && std::abs (1200.0 * std::log2 (hz / f0)) <= 3.0)
                first = since;
        });
        const auto what = ::testing::Message() << "MIDI " << c.note << " beside MIDI " << c.note - 5 << " at " << c.rate << " Hz";
        EXPECT_GE (first, 0.0) << what;
        EXPECT_LE (first, 0.3) << what;
        EXPECT_EQ (wrong, 0) << what;
    }
}

namespace
{
// A string plucked after `lead` seconds whose partials k·f(u) rise at `centsPerSecond` from
// f(0) = f0 (u: seconds since the pluck), the first partial joined by a weak steady line
// `apart` hertz beside it, `lineDb` under its start. Partial k decays at 0.3 + 0.2 k a second;
// a 3 ms attack, noise 70 dB under 0.5.
std::vector<float> risingString (double f0, double centsPerSecond, double apart, double lineDb, double rate, double seconds, double lead)
{
    std::vector<float> x ((std::size_t) std::lround (seconds * rate), 0.0f);
    std::mt19937 gen (5);
    std::normal_distribution<double> noise (0.0, 0.5 * std::pow (10.0, -70.0 / 20.0));
    const double line = std::pow (10.0, lineDb / 20.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double u = (double) i / rate - lead;
        double s = 0.0;
        if (u >= 0.0)
        {
            for (int k = 1; k <= 8 && k * f0 < 0.45 * rate; ++k)
                s += std::exp (-(0.3 + 0.2 * k) * u) / k * std::sin (k * phase + 0.9 * k);
            s += line * std::exp (-0.5 * u) * std::sin (tuner_test::twoPi * (f0 + apart) * u);
            phase += tuner_test::twoPi * f0 * std::pow (2.0, centsPerSecond * u / 1200.0) / rate;
            s *= 0.2 * std::min (1.0, u / 0.003);
        }
        x[i] = (float) (s + noise (gen));
    }
    return x;
}
} // namespace

// A settled first partial that rises steadily (a string whose tension still settles) beside a
// weak line a hertz or two away, too near for the 0.3 s stretch to part: the line pulls the
// peak a cent or so back and forth and some ticks' peaks fail their phase check. Every reading
// shown from half a second on, those ticks' too, lies within a cent of where the partial was
// over the last 0.2 s.
TEST (TunerNeedle, ARisingPartialBesideALineItCannotPartReadsWithinACentOnRefusedTicksToo)
{
    struct Case { double centsPerSecond, apart, lineDb, rate; };
    const Case cases[] { { 12.0, 1.5, -30.0, 44100.0 }, { 12.0, 1.5, -30.0, 96000.0 }, { 15.0, 2.0, -33.0, 44100.0 } };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        rig.in.tuningRow = 6;
        const double f0 = tuner_test::midiHz (39), lead = 0.5;
        auto hzAt = [&] (double u) { return f0 * std::pow (2.0, c.centsPerSecond * u / 1200.0); };
        int judged = 0;
        double worst = 0.0;
        rig.play (risingString (f0, c.centsPerSecond, c.apart, c.lineDb, c.rate, 4.0, lead), [&] (const TunerAnalysis& a, double s) {
            const double u = s - lead, hz = a.pitch.frequencyHz;
            if (hz <= 0.0 || u < 0.5)
                return;
            ++judged;
            const double lo = hzAt (u - 0.2), hi = hzAt (u);
            worst = std::max (worst, 1200.0 * std::log2 (std::max (lo / hz, hz / hi)));
        });
        const auto what = ::testing::Message() << c.centsPerSecond << " c/s beside a line " << c.apart << " Hz away at " << c.lineDb << " dB, " << c.rate << " Hz";
        EXPECT_GT (judged, 10) << what;
        EXPECT_LE (worst, 1.0) << what;
    }
}

// A line with no series of its own (a body's, a string ringing along) may be the only tone
// when a note is decided, and then fade while a string goes on at a pitch in no whole ratio to
// it: the line was never the string's first partial. The needle decides the note again and
// reads the string, rather than naming nothing for the rest of the note, and never names the
// line's note once it has faded.
TEST (TunerNeedle, ANoteWhoseLineFadesUnderAStringInNoWholeRatioIsDecidedAgain)
{
    struct Case { double lineHz, stringHz, rate; };
    const Case cases[] { { 62.22, 77.78, 48000.0 }, { 44.0, 55.0, 44100.0 }, { 82.41, 110.0, 96000.0 } };
    for (const auto& c : cases)
    {
        Rig rig (c.rate);
        const double lead = 0.5, fadeAt = 1.0, fade = 0.2;
        std::vector<float> x ((std::size_t) std::lround (3.0 * c.rate), 0.0f);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double u = (double) i / c.rate - lead;
            if (u < 0.0)
                continue;
            // The line from the pluck, handing over to the string within fade seconds.
            const double w = std::clamp ((u - fadeAt) / fade, 0.0, 1.0);
            double s = (1.0 - w) * std::sin (tuner_test::twoPi * c.lineHz * u);
            for (int k = 1; k <= 6; ++k)
                s += w * std::exp (-0.3 * u) / k * std::sin (tuner_test::twoPi * k * c.stringHz * u + 0.7 * k);
            x[i] = (float) (0.2 * std::min (1.0, u / 0.003) * s);
        }
        int lineShown = 0, stringShown = 0, ticks = 0;
        rig.play (x, [&] (const TunerAnalysis& a, double s) {
            const double since = s - lead - fadeAt - fade;
            if (since < 0.5)
                return;
            ++ticks;
            const double hz = a.pitch.frequencyHz;
            lineShown += hz > 0.0 && std::abs (1200.0 * std::log2 (hz / c.lineHz)) < 50.0;
            stringShown += hz > 0.0 && std::abs (1200.0 * std::log2 (hz / c.stringHz)) < 3.0;
        });
        const auto what = ::testing::Message() << c.lineHz << " Hz handing over to " << c.stringHz << " Hz at " << c.rate << " Hz";
        EXPECT_EQ (lineShown, 0) << what;
        EXPECT_GE (stringShown, ticks * 9 / 10) << what;
    }
}
