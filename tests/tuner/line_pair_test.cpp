// Two lines fitted over a partial's newest periods: a lone line reads as itself, a weaker line
// beside it (a few hertz off, or the other of a beating pair) does not pull the stronger one,
// and the string's other partials do not pass the fit's low-pass. In a young note whose
// reading is refused, the fit shows the partial: the sound font's picked A2 to B2 (a first
// partial of two lines a hertz apart, the upper dying fast, beside a steady line at 9/8 of it
// 19 dB under it) and its acoustic C#2 over 60 Hz hum (decided 5 cents sharp while its pitch
// bends in the attack) were first read right only after 0.3 s.
#include "NoteFixtures.h"
#include "NoteTable.h"
#include "TunerSignals.h"
#include "tuner/TunerLinePair.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using veldra::TunerLinePair;

namespace
{
double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }

using Line = tuner_test::DampedLine;
using tuner_test::dampedLines;
} // namespace

TEST (TunerLinePair, ReadsTheStrongerLineUnpulledByALineBesideItOrTheStringsOtherPartialsAndAllocatesNothing)
{
    // besideHz, besideRatio, besideDecay (nepers a second): the weaker line the fit reports,
    // where checked.
    struct Case { const char* what; double rate, hz; std::vector<Line> beside; double withinCents, residualUnder, besideHz = 0.0, besideRatio = 0.0, besideDecay = 0.0; };
    const double f = 98.2;
    const std::vector<Case> cases {
        { "lone line", 12000.0, f, {}, 0.01, 1e-3 },
        { "lone low line", 11025.0, 41.3, {}, 0.01, 1e-3 },
        // A steady weak line 12 Hz above, 19 dB under: inside any short window's main lobe.
        { "weak line 12 Hz above", 12000.0, f, { { f + 12.1, 0.11, 0.0, 1.0 } }, 0.01, 1e-2, f + 12.1, 0.11 * std::exp (0.6 * 0.5), 0.0 },
        // The other line of a beating pair, 1.2 Hz above, dying 2 nepers a second faster and
        // half as strong at the newest sample.
        { "beating pair", 12000.0, f, { { f + 1.2, 0.5 * std::exp (2.0 * 0.5), 2.6, 2.0 } }, 0.1, 1e-3, f + 1.2, 0.5, 2.6 },
        // The string's second to fourth partials, as strong as the first: on the low-pass's zeros.
        { "other partials", 12000.0, f, { { 2.0 * f * 1.0003, 1.0, 0.8, 0.3 }, { 3.0 * f * 1.0007, 1.0, 1.0, 0.9 }, { 4.0 * f * 1.0012, 1.0, 1.2, 1.7 } }, 0.05, 1e-3 },
    };
    for (const auto& c : cases)
    {
        std::vector<Line> all { { c.hz, 1.0, 0.6, 0.4 } };
        all.insert (all.end(), c.beside.begin(), c.beside.end());
        const auto x = dampedLines (all, c.rate, 0.5);
        quen::test::RealtimeGuard guard;
        const auto fit = TunerLinePair::fit (x.data(), (int) x.size(), c.rate, c.hz * std::exp2 (8.0 / 1200.0));
        EXPECT_EQ (guard.allocations(), 0) << c.what;
        EXPECT_LE (std::abs (cents (fit.hz, c.hz)), c.withinCents) << c.what << ": " << fit.hz;
        EXPECT_LT (fit.residual, c.residualUnder) << c.what;
        if (c.besideHz > 0.0)
        {
            EXPECT_NEAR (fit.besideHz, c.besideHz, 0.02) << c.what;
            EXPECT_NEAR (fit.besideRatio, c.besideRatio, 0.01) << c.what;
            EXPECT_NEAR (fit.besideDecay * c.rate, c.besideDecay, 0.05) << c.what;
        }
    }
}

TEST (TunerLinePair, FitsNothingOnAStretchShorterThanItsPeriods)
{
    const auto x = dampedLines ({ { 98.0, 1.0, 0.5, 0.0 } }, 12000.0, 0.3);
    const int need = TunerLinePair::needed (98.0, 12000.0);
    EXPECT_GT (TunerLinePair::fit (x.data(), need, 12000.0, 98.0).hz, 0.0);
    EXPECT_EQ (TunerLinePair::fit (x.data(), need - 1, 12000.0, 98.0).hz, 0.0);
    EXPECT_EQ (TunerLinePair::fit (x.data(), (int) x.size(), 12000.0, 0.0).hz, 0.0);
}

TEST (TunerNeedle, AYoungNoteWhoseReadingIsRefusedShowsThePartialAsTwoLinesFittedOverItsNewestPeriodsRead)
{
    if (const auto missing = tuner_fixtures::soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    using namespace tuner_fixtures;
    struct Case { int program, note; double rate; Condition condition; };
    // First read right at 0.301, 0.333, 0.300 (past 0.30) and 0.301 s without the fit.
    const Case cases[] { { 34, 46, 48000.0, Condition::Clean }, { 34, 45, 96000.0, Condition::Clean },
                         { 34, 47, 44100.0, Condition::Clean }, { 32, 37, 48000.0, Condition::Hum60 } };
    for (const auto& c : cases)
    {
        const Verdict v = judgeSoundFontTake (c.program, c.note, c.note - 5, c.rate, c.condition);
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " at " << c.rate << " Hz, " << conditionName (c.condition) << ": " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, Rules::firstBy) << what;
    }
}
