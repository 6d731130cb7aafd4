// A few damped lines fitted over a young note's stretch: a low string's first partial beside a
// stronger line a few hertz under it (a body's, dying in a few tenths of a second), and gliding
// onto its pitch in the attack, reads as itself, and so do a lone line and one beside the
// string's other partials. In a young note the needle reads such a partial so: the sound font's
// acoustic E1 to F#1, whose first partial lies beside a line at 0.8 of it 7 dB stronger in the
// attack, were first read right only from 0.367 to 0.434 s.
#include "NoteFixtures.h"
#include "NoteTable.h"
#include "TunerSignals.h"
#include "tuner/TunerHannTurnDown.h"
#include "tuner/TunerLinePencil.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

using veldra::TunerLinePencil;

namespace
{
double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }

using Line = tuner_test::DampedLine;
using tuner_test::dampedLines;

struct AcousticCase { int note; double rate; tuner_fixtures::Condition condition; };

// Each of `cases`, the second sound font's acoustic note judged as the table judges it: no
// wrong note, and its first correct reading within the table's 0.3 s.
void expectAcousticReadOnTime (std::initializer_list<AcousticCase> cases)
{
    if (const auto missing = tuner_fixtures::soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    using namespace tuner_fixtures;
    for (const auto& c : cases)
    {
        const Verdict v = judgeSoundFontTake (32, c.note, secondNoteOf (c.note), c.rate, c.condition, SoundFont::TimGM6mb);
        const auto what = ::testing::Message() << "MIDI " << c.note << " at " << c.rate << " Hz, " << conditionName (c.condition) << ": " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, Rules::firstBy) << what;
    }
}
} // namespace

TEST (TunerLinePencil, ReadsAPartialBesideAStrongerLineOrGlidingInTheAttackAsItselfAndAllocatesNothing)
{
    // The partial: steady, or (in a young note's attack) gliding down onto its pitch from 40
    // cents sharp.
    struct Case { const char* what; double rate, hz; bool glides; std::vector<Line> beside; double withinCents; };
    const double f = 41.2;
    auto partials = [] (double hz) { return std::vector<Line> { { 2.0 * hz, 0.8, 1.0, 0.3 }, { 3.0 * hz, 0.3, 1.5, 1.1 }, { 4.0 * hz, 0.5, 2.0, 2.3 } }; };
    auto with = [&] (double hz, std::vector<Line> ls) { const auto p = partials (hz); ls.insert (ls.end(), p.begin(), p.end()); return ls; };
    const std::vector<Case> cases {
        { "lone line", 11025.0, f, false, {}, 0.05 },
        { "the string's other partials", 12000.0, f, false, partials (f), 0.2 },
        // A line at 0.8 of the partial 7 dB over it and dying 12 nepers a second, and a
        // weaker one under it; the partial glides in the attack.
        { "stronger line 8 Hz under", 11025.0, f, true, with (f, { { 0.795 * f, 2.2, 12.0, 0.7 }, { 0.52 * f, 0.6, 5.0, 2.0 } }), 3.0 },
        { "stronger line 9 Hz under at 12 kHz", 12000.0, 1.06 * f, true, with (1.06 * f, { { 0.795 * 1.06 * f, 2.2, 12.0, 2.9 } }), 3.0 },
    };
    for (const auto& c : cases)
    {
        std::vector<Line> all { { c.hz, 1.0, 0.6, 0.4, c.glides ? 40.0 : 0.0, c.glides ? 0.05 : 0.0 } };
        all.insert (all.end(), c.beside.begin(), c.beside.end());
        const auto x = dampedLines (all, c.rate, 0.27);
        const int from = (int) std::lround (0.1 * c.rate), n = (int) x.size();
        // A first guess 20 cents sharp, as a pulled stretch reads it.
        const double guess = c.hz * std::exp2 (20.0 / 1200.0);
        quen::test::RealtimeGuard guard;
        const auto fit = TunerLinePencil::fit (x.data(), from, n, c.rate, guess, 100.0);
        // Given a line more than the signal holds, the fit keeps the lines where they are.
        const auto richer = TunerLinePencil::fit (x.data(), from, n, c.rate, guess, 100.0, TunerLinePencil::lines + 1);
        EXPECT_EQ (guard.allocations(), 0) << c.what;
        EXPECT_LE (std::abs (cents (fit.hz, c.hz)), c.withinCents) << c.what << ": " << fit.hz;
        EXPECT_LE (std::abs (cents (richer.hz, c.hz)), c.withinCents) << c.what << " with a line more: " << richer.hz;
    }
}

TEST (TunerLinePencil, FitsNothingOnTooFewPeriodsOrWithoutAGuess)
{
    const auto x = dampedLines ({ { 41.2, 1.0, 0.5, 0.0 } }, 12000.0, 0.3);
    EXPECT_GT (TunerLinePencil::fit (x.data(), 0, (int) x.size(), 12000.0, 41.2, 100.0).hz, 0.0);
    EXPECT_EQ (TunerLinePencil::fit (x.data(), (int) x.size() - 1000, (int) x.size(), 12000.0, 41.2, 100.0).hz, 0.0);
    EXPECT_EQ (TunerLinePencil::fit (x.data(), 0, (int) x.size(), 12000.0, 0.0, 100.0).hz, 0.0);
    for (int upTo : { 0, TunerLinePencil::mostLines + 1 })
        EXPECT_EQ (TunerLinePencil::fit (x.data(), 0, (int) x.size(), 12000.0, 41.2, 100.0, upTo).hz, 0.0) << upTo << " lines";
    // A lone line is fitted exactly where the stretch holds the samples for it, sampled four or
    // five times a period, from the shortest stretch on.
    for (int perPeriod : { TunerLinePencil::samplesPerPeriod, TunerLinePencil::samplesPerPeriod + 1 })
    {
        int held = 0, tried = 0;
        for (int from = (int) x.size() - 2000; from <= (int) x.size() - 600; from += 7, ++tried)
        {
            const bool holds = TunerLinePencil::holds (from, (int) x.size(), 12000.0, 41.2, TunerLinePencil::lines, perPeriod);
            const auto fit = TunerLinePencil::fit (x.data(), from, (int) x.size(), 12000.0, 41.2, 100.0, TunerLinePencil::lines, perPeriod);
            EXPECT_EQ (holds, fit.hz > 0.0) << perPeriod << " a period from " << from;
            held += holds;
        }
        // The stretches run from ones that hold the fit to ones too short for it.
        EXPECT_GT (held, 0) << perPeriod << " a period";
        EXPECT_LT (held, tried) << perPeriod << " a period";
    }
}

TEST (TunerHannTurnDown, SamplesTakenFourAtATimeGiveTheBitsOfEachTakenAlone)
{
    // Runs of one to nine samples (whole fours and every remainder), a period or so apart,
    // their turn counted from a sample after the newest as the fits count it, on every path
    // this CPU runs, with kernels of whole fours of samples and of every remainder.
    const double rate = 12000.0, hz = 41.2;
    const auto x = dampedLines ({ { hz, 1.0, 0.6, 0.4 }, { 0.795 * hz, 2.2, 12.0, 0.7 } }, rate, 0.3);
    std::vector<veldra::dsp::SimdPath> paths { veldra::dsp::SimdPath::portable };
    if (veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable)
        paths.push_back (veldra::dsp::SimdPath::avx2);
    if (veldra::dsp::simdPath() == veldra::dsp::SimdPath::avx512)
        paths.push_back (veldra::dsp::SimdPath::avx512);
    const int newest = (int) x.size() - 7;
    for (const int length : { 291, 292, 293, 294 })
        for (const auto path : paths)
        {
            veldra::TunerHannTurnDown lowPass;
            ASSERT_TRUE (lowPass.prepare (rate, hz, length, newest + 3));
            for (int step : { 1, 73 })
                for (int count = 1; count <= 9; ++count)
                {
                    std::complex<double> out[9];
                    lowPass.at (x.data(), newest, step, count, out, path);
                    for (int i = 0; i < count; ++i)
                    {
                        const auto alone = lowPass.at (x.data(), newest - i * step);
                        const auto where = "path " + std::to_string ((int) path) + ", length " + std::to_string (length) + ", step "
                                           + std::to_string (step) + ", " + std::to_string (count) + " samples, sample " + std::to_string (i);
                        EXPECT_EQ (out[i].real(), alone.real()) << where;
                        EXPECT_EQ (out[i].imag(), alone.imag()) << where;
                    }
                }
        }
}

TEST (TunerLinePencil, FitsSharingTheirSamplesGiveTheBitsOfFitsOfTheirOwn)
{
    // One tick's fits in the order the needle makes them and then some: a stretch and its
    // check half a period shorter, the same stretch with a line more and over all of it (more
    // samples of a set already read), another buffer ending at the same sample, a partial an
    // octave up (a new kernel) and back, and more stretches than are kept (the oldest given
    // way and read anew), and the same stretches sampled five times a period (samples of
    // their own, never those of four a period ending at the same sample).
    const double rate = 12000.0, hz = 41.2;
    const auto a = dampedLines ({ { hz, 1.0, 0.6, 0.4, 40.0, 0.05 }, { 0.795 * hz, 2.2, 12.0, 0.7 }, { 2.0 * hz, 0.8, 1.0, 0.3 } }, rate, 0.3);
    const auto b = dampedLines ({ { 1.01 * hz, 1.0, 0.5, 1.9 }, { 0.52 * hz, 0.6, 5.0, 2.0 } }, rate, 0.3);
    const int n = (int) a.size(), start = (int) std::lround (0.1 * rate), back = (int) std::lround (0.5 * rate / hz);
    struct Call { const std::vector<float>* x; int from, n; double hz; int upTo; int perPeriod = TunerLinePencil::samplesPerPeriod; };
    const int five = TunerLinePencil::samplesPerPeriod + 1;
    const std::vector<Call> calls {
        { &a, start, n, hz, TunerLinePencil::lines },
        { &a, start, n - back, hz, TunerLinePencil::lines },
        { &a, start, n, hz, TunerLinePencil::lines + 1 },
        { &a, 0, n, hz, TunerLinePencil::lines },
        { &a, 0, n - back, hz, TunerLinePencil::lines },
        { &b, start, n, hz, TunerLinePencil::lines },
        { &b, start, n - back, hz, TunerLinePencil::lines },
        { &a, 0, n, 2.0 * hz, TunerLinePencil::lines },
        { &a, start, n, hz, 2 },
        { &a, start, n - 1, hz, TunerLinePencil::lines },
        { &a, start, n - 2, hz, TunerLinePencil::lines },
        { &b, 0, n - 3, hz, TunerLinePencil::lines },
        { &a, 0, n, hz, TunerLinePencil::lines },
        { &a, start, n - back, hz, TunerLinePencil::lines + 1 },
        { &a, 0, n, hz, TunerLinePencil::lines, five },
        { &a, start, n, hz, TunerLinePencil::lines, five },
        { &a, 0, n, hz, TunerLinePencil::lines },
        { &b, 0, n, hz, TunerLinePencil::lines, five },
    };
    TunerLinePencil::Samples shared;
    int fitted = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        const auto& c = calls[i];
        const auto own = TunerLinePencil::fit (c.x->data(), c.from, c.n, rate, c.hz, 100.0, c.upTo, c.perPeriod);
        const auto kept = TunerLinePencil::fit (shared, c.x->data(), c.from, c.n, rate, c.hz, 100.0, c.upTo, c.perPeriod);
        EXPECT_EQ (kept.hz, own.hz) << "fit " << i;
        EXPECT_EQ (kept.decay, own.decay) << "fit " << i;
        fitted += own.hz > 0.0;
    }
    // The fits found lines: bits compared on fits that read nothing would show nothing.
    EXPECT_EQ (fitted, (int) calls.size());
}

TEST (TunerNeedle, AYoungFirstPartialBesideAStrongerLineReadsAsTheLinesFittedOverItsStretchPartThem)
{
    using tuner_fixtures::Condition;
    // The sound font's acoustic bass: first read right at 0.367, 0.433, 0.368 and 0.367 s
    // without the fit.
    expectAcousticReadOnTime ({ { 28, 96000.0, Condition::Hum50 }, { 29, 96000.0, Condition::Hum50 }, { 30, 48000.0, Condition::Hum60 },
                                { 30, 44100.0, Condition::Quiet } });
}

TEST (TunerNeedle, APencilReadingThatTwoFitsAgreeOnDecidesAloneAndThePencilFollowsTheYoungNote)
{
    // The pencil's fit over the stretch and over it half a period shorter agree where the lines
    // have parted: the note is decided on that one proposal (the tick before may have proposed
    // nothing), and while young it is read by the pencil, not by the peak the stronger line
    // pulls, which would take ticks to close in on it. The sound font's acoustic bass: first
    // read right at 0.333, 0.300, 0.301 and 0.367 s with neither.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 26, 96000.0, Condition::Quiet }, { 28, 44100.0, Condition::Quiet }, { 29, 48000.0, Condition::Hum50 },
                                { 37, 96000.0, Condition::Hum60 } });
}

TEST (TunerNeedle, AStrongerLineUnderTwoBinsFromAYoungFirstPartialHasThePencilPartThem)
{
    // The line at 0.8 of the first partial lies inside the partial's main lobe (1.5 to 2 bins
    // off) for a tick or two before the stretch grows long enough to put it two bins off,
    // where the lines beside are looked for; the pencil parts them from the first of those
    // ticks. The sound font's acoustic bass: first read right at 0.300, 0.335, 0.367, 0.333
    // and 0.367 s while the pencil waited for the line two bins off.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 27, 44100.0, Condition::Hum50 }, { 36, 44100.0, Condition::SecondString }, { 37, 44100.0, Condition::Hum60 },
                                { 34, 48000.0, Condition::Hum50 }, { 33, 96000.0, Condition::SecondString } });
}

TEST (TunerNeedle, APencilReadingDecidesWhereTheFitHalfAPeriodShorterAgrees)
{
    // The second fit leaves out the newest half period, two of the fit's samples: it can be
    // made from the tick the first is, where one a whole period shorter lacked the samples
    // for a tick more. The sound font's acoustic bass, whose pencil readings there already lay
    // right, was first read right at 0.300 to 0.333 s with a whole period left out.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 25, 96000.0, Condition::Clean }, { 25, 96000.0, Condition::Hum50 }, { 25, 96000.0, Condition::Hum60 },
                                { 26, 44100.0, Condition::Clean }, { 27, 44100.0, Condition::Clean }, { 27, 48000.0, Condition::Clean },
                                { 27, 48000.0, Condition::Dc }, { 28, 44100.0, Condition::SecondString } });
}

TEST (TunerNeedle, AYoungFirstPartialOnTheFlankOfAStrongerLineWithNoPeakOfItsOwnIsReadByThePencil)
{
    // While the stretch is too short to part their main lobes, a line stronger than the first
    // partial under two bins from it leaves no peak where the series puts the partial, only
    // its own flank, and nothing was proposed until the stretch showed one: the sound font's
    // acoustic bass was first read right at 0.367, 0.333, 0.367 and 0.301 s so.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 33, 44100.0, Condition::Hum50 }, { 34, 48000.0, Condition::Hum50 }, { 37, 44100.0, Condition::Hum60 },
                                { 33, 48000.0, Condition::Hum50 } });
}

TEST (TunerNeedle, ARicherSeriesWhoseFirstPartialHidesOnAStrongerLinesFlankIsReadByThePencil)
{
    // Beside a second string, a young stretch's lower series holds more than the series from
    // the second partial but shows no peak at its own first partial: the line at 0.8 of it,
    // stronger and under two bins off, hides it on its flank. That series is the note, and
    // the pencil parts its first partial from the line; nothing was proposed until the stretch
    // showed the partial's peak: the sound font's acoustic C#1 and C1 were first read right
    // at 0.367 and 0.333 s so.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 25, 96000.0, Condition::SecondString }, { 24, 96000.0, Condition::SecondString } });
}

TEST (TunerNeedle, APencilReadingWhoseTwoFitsDisagreeIsReadOverTheWholeStretchWhereItsTwoFitsAgree)
{
    // While the first partial glides and the line at 0.8 of it dies, the few samples from
    // three periods after the pluck scatter the partial's line by tens of cents from one fit
    // to the other; the fit over the whole stretch, eight samples more, reads where the glide
    // has taken the partial on average and its check agrees. The sound font's acoustic B0 to
    // D#1 were first read right at 0.300 to 0.333 s without it.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 23, 96000.0, Condition::Clean }, { 24, 96000.0, Condition::Hum50 }, { 25, 44100.0, Condition::Clean },
                                { 26, 48000.0, Condition::Clean }, { 27, 96000.0, Condition::SecondString } });
}

TEST (TunerNeedle, AYoungPencilReadingIsTheWholeStretchSampledTwoWaysWhereTheyAgree)
{
    // On the tick before a low string's stretch from three periods holds the samples for its
    // fit (or for the check half a period shorter), the whole stretch back to the pluck holds
    // eight more; sampled four and five times a period it reads the partial through two sample
    // sets with noise of their own, whose mean stands where the two agree. The sound font's
    // acoustic C1 and C#1 were first read right at 0.301 s with no reading or with the whole
    // stretch sampled four times a period alone.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 24, 48000.0, Condition::Clean }, { 24, 48000.0, Condition::SecondString }, { 25, 48000.0, Condition::Clean },
                                { 25, 48000.0, Condition::Quiet } });
}

TEST (TunerNeedle, AYoungPencilReadingWhoseTwoSamplingsScatterApartIsTheMedianOfFourWhereItStaysByTheirMean)
{
    // At 44.1 kHz the sound font's acoustic C1 sampled four and five times a period on its
    // 0.268 s tick reads 16 cents apart (30 beside a second string), the four-sampled one under
    // the partial's range; sampled three and six times a period too, the four readings' median lies
    // by the two's mean and in the partial's range. It was first read right at 0.300 s.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 24, 44100.0, Condition::Clean }, { 24, 44100.0, Condition::SecondString } });
}

TEST (TunerNeedle, APencilReadingDecidesWhereTheSameStretchFittedWithALineMoreAgrees)
{
    // In the attack the fit half a period shorter may not part the partial from the line at 0.8
    // of it yet and read it tens of cents off; the same stretch fitted with a line more, which
    // keeps the signal's lines where they are, stands in for it. The sound font's acoustic C1
    // and D#1 were first read right at 0.333 s with the shorter fit alone.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 24, 96000.0, Condition::Clean }, { 24, 96000.0, Condition::Hum50 }, { 24, 96000.0, Condition::Dc },
                                { 27, 48000.0, Condition::SecondString }, { 27, 96000.0, Condition::SecondString } });
}

TEST (TunerNeedle, AStringRingingOnBesideAYoungNoteIsTakenOutOfThePencilsStretch)
{
    // Plucked while the string followed before rings on a fourth away, the note's first
    // partial has that string's first partial 12 to 14 Hz beside it, inside the pencil's
    // low-pass and one line more than its fit has poles for: the fit read the partial 5 to 8
    // cents sharp where, alone, it reads it right. Measured before the pluck and taken out of
    // the stretch, that line pulls nothing: the sound font's acoustic D1 beside G1 and D#1
    // beside G#1 were first read right at 0.333 to 0.367 s with it left in.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 26, 44100.0, Condition::SecondString }, { 26, 96000.0, Condition::SecondString }, { 27, 44100.0, Condition::SecondString },
                                { 27, 48000.0, Condition::SecondString }, { 27, 96000.0, Condition::SecondString } });
}

TEST (TunerNeedle, AStringRingingOnIsTakenOutWithFewerLinesAndOutToAWholePartialOff)
{
    // The sound font's acoustic F#1 beside a C#1 left ringing: the C#1's first partial, alone
    // before the pluck, holds fewer lines than the pencil's fit has poles, and that fit found
    // none, so it stayed in the stretch; its second partial lies 23.3 Hz from a partial read
    // at 46.1 Hz, just over half of it off, where the one-period low-pass still passes it at
    // 0.85 of the partial's strength. Left in, the two read the young F#1 4 cents sharp of the
    // partial's range at 0.267 s (it alone reads 45.896 Hz, beside them 45.940 Hz); fitted
    // with fewer lines and taken out, they read 45.898 Hz. B0 beside its second string read
    // right 0.033 s later than alone.
    using tuner_fixtures::Condition;
    expectAcousticReadOnTime ({ { 30, 48000.0, Condition::SecondString }, { 30, 96000.0, Condition::SecondString }, { 23, 96000.0, Condition::SecondString } });
}
