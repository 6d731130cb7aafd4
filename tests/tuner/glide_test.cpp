// Recorded notes whose first partial glides onto its series in the attack, judged as the table
// judges them: the second sound font's acoustic bass rises 20 to 45 cents onto half its steady
// second partial over its first 0.3 s, and its fingered bass up to a semitone within 0.15 s.
// A stretch back to the pluck lags such a glide and puts the first partial off its series; the
// needle reads the partial as it is then, and its first reading is right within 0.3 s.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

#include <initializer_list>

TEST (TunerNeedle, RecordedFirstPartialsRisingOntoTheirSeriesAreReadWithin300Ms)
{
    if (const auto missing = tuner_fixtures::soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    using namespace tuner_fixtures;
    struct Case { int program, note; double rate; Condition condition; };
    // Without reading the partial as it is now, the acoustic notes are first read right at
    // 0.33 to 0.40 s; without the waveform's period standing for it where the partial is too
    // young for the newest periods' windows, the fingered ones at 0.33 to 0.37 s.
    const Case cases[] { { 32, 40, 96000.0, Condition::Clean }, { 32, 42, 96000.0, Condition::Hum50 }, { 32, 41, 96000.0, Condition::Quiet },
                         { 33, 27, 44100.0, Condition::Clean }, { 33, 28, 48000.0, Condition::SecondString }, { 33, 24, 96000.0, Condition::Dc } };
    for (const auto& c : cases)
    {
        const Verdict v = judgeSoundFontTake (c.program, c.note, c.note - 5, c.rate, c.condition, SoundFont::TimGM6mb);
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " at " << c.rate << " Hz, " << conditionName (c.condition) << ": first " << v.firstCorrect << " s " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, Rules::firstBy) << what;
    }
}

namespace
{
// The string ringing beside the note (beside a second string) lies `apart` semitones from it.
struct LowCase { int note; double rate; tuner_fixtures::Condition condition; int apart = 5; };

// The second font's acoustic note of `c` judged as the table judges it: no wrong note, and its
// first correct reading by `firstBy` seconds.
void expectLowAcousticReadBy (const LowCase& c, double firstBy)
{
    using namespace tuner_fixtures;
    const Verdict v = judgeSoundFontTake (32, c.note, c.note + c.apart, c.rate, c.condition, SoundFont::TimGM6mb);
    const auto what = ::testing::Message() << "MIDI " << c.note << " at " << c.rate << " Hz, " << conditionName (c.condition) << ": first " << v.firstCorrect << " s " << v.firstFault;
    EXPECT_EQ (v.wrong, 0) << what;
    EXPECT_LE (v.firstCorrect, firstBy) << what;
}

// Each of `cases` so judged, with the sound font there.
void expectLowAcousticReadBy (std::initializer_list<LowCase> cases, double firstBy)
{
    if (const auto missing = tuner_fixtures::soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    for (const LowCase& c : cases)
        expectLowAcousticReadBy (c, firstBy);
}
} // namespace

// The same font's lowest acoustic notes (B0 to D1) rise 30 to 60 cents over their first 0.8 s,
// beside a line at 0.8 of the first partial up to 14 dB over it in the attack: every reading of
// the partial's own is refused until the rise eases, and their twelve periods for two fitted
// lines reach past the attack's 0.4 s. At −40 dBFS the note falls under the −60 dB level floor
// before the rise eases.
TEST (TunerNeedle, RecordedLowStringsStillRisingAfterTheAttackAreReadBeforeTheyFallUnderTheFloor)
{
    using tuner_fixtures::Condition;
    // Without the two lines standing for the partial until its own reading is taken after the
    // attack, the quiet B0, C1 and D1 are never read, and C#1 over hum first at 0.90 s.
    expectLowAcousticReadBy ({ LowCase { 23, 44100.0, Condition::Quiet }, LowCase { 24, 48000.0, Condition::Quiet },
                               LowCase { 25, 44100.0, Condition::Hum50 }, LowCase { 26, 96000.0, Condition::Quiet } },
                             0.75);
}

// Past the attack those notes' stretch peaks swing up to 30 cents either way while the line
// at 0.8 of the first partial dies beside them: the two lines fitted over the newest periods
// are shown only where a peak of the partial agrees with them, and the peak with that line
// fitted out, at its frequency and falling as the fit found it falling, does.
TEST (TunerNeedle, RecordedLowStringsBesideADyingLineAreReadWhereThePeakWithThatLineFittedOutAgrees)
{
    using tuner_fixtures::Condition;
    // Without the line fitted out of the peak these are first read right at 0.63 to 0.74 s.
    expectLowAcousticReadBy ({ LowCase { 26, 44100.0, Condition::Clean }, LowCase { 24, 48000.0, Condition::Dc },
                               LowCase { 26, 96000.0, Condition::Hum60 }, LowCase { 25, 48000.0, Condition::Hum50 } },
                             0.62);
}

// The same font's acoustic A#1 to F#2 hold their first partial 20 to 40 cents flat of half
// their second through the attack, beside a line at 0.52 of it: the series an octave under is
// no string, though its fourth partial's window, which allows a stiff string's partial four
// more stretch, holds the note's sharp second partial; and a first partial read as it is now
// over its newest few periods lies on its second partial's series only where that second
// partial lies no flatter than twice it (a reading past the series, pulled by the attack's
// lines, named G2 for the F#2 at 0.17 s and a sharp F2 lost until 0.33 to 0.47 s).
TEST (TunerNeedle, RecordedFirstPartialsFlatOfHalfTheirSecondAreNamedByTheirOwnSeriesWithin300Ms)
{
    using tuner_fixtures::Condition;
    // Without the lower series' partials at the note's left out of its own lines, A#1 and C2
    // are first read right at 0.33 and 0.37 s; with that alone, F2 at 0.33 s and F#2 wrong.
    expectLowAcousticReadBy ({ LowCase { 34, 96000.0, Condition::Clean }, LowCase { 36, 96000.0, Condition::Dc },
                               LowCase { 41, 96000.0, Condition::Hum50 }, LowCase { 42, 44100.0, Condition::Quiet } },
                             tuner_fixtures::Rules::firstBy);
}

// The same font's acoustic B1 over hum, which is measured and taken out, rises onto its series
// beside the line at 0.8 of its first partial: inside the main lobe of the newest six-period
// windows that line turns their phase away from the series in the attack, and with it fitted
// out of them they read the partial as it is.
TEST (TunerNeedle, RecordedFirstPartialsBesideALowerLineAreReadAsTheyAreNowWithThatLineFittedOut)
{
    using tuner_fixtures::Condition;
    // Reading the windows with the line left in, these are first read right at 0.40 s.
    expectLowAcousticReadBy ({ LowCase { 35, 44100.0, Condition::Hum50 }, LowCase { 35, 44100.0, Condition::Hum60 } }, tuner_fixtures::Rules::firstBy);
}

// The same font's acoustic A1 to C#2 rise onto their series beside a mains multiple: after a
// quiet that held no mains line at all, a line fitted there (60 Hz beside C2, 50 and 60 Hz
// beside A1) takes in whatever of the rising partial one steady line does not explain, and
// pulls the stretch's peak off half its second partial.
TEST (TunerNeedle, RecordedFirstPartialsBesideAMainsMultipleAfterAQuietWithoutHumAreProposedWithin300Ms)
{
    using tuner_fixtures::Condition;
    // Fitting mains lines after such a quiet, these are first read right at 0.30 to 0.40 s.
    expectLowAcousticReadBy ({ LowCase { 33, 96000.0, Condition::Clean }, LowCase { 35, 44100.0, Condition::Clean },
                               LowCase { 36, 48000.0, Condition::Quiet }, LowCase { 37, 44100.0, Condition::Dc } },
                             tuner_fixtures::Rules::firstBy);
}

// The same font's acoustic C2 and C#2 over 50 Hz hum rise onto their series while the hum of
// the quiet before the pluck is still being measured, and mains lines beside the partial are
// fitted jointly with it meanwhile: a line at 60 Hz, which that quiet does not hold, takes in
// whatever of the rising partial one steady line does not explain, and no first partial is
// found beside it until the measured hum is taken out.
TEST (TunerNeedle, RecordedFirstPartialsOverHumStillBeingMeasuredFitNoLineOfTheOtherMainsFrequency)
{
    using tuner_fixtures::Condition;
    // Fitting the other mains family's lines too, these are first read right at 0.30 to 0.37 s.
    expectLowAcousticReadBy ({ LowCase { 36, 44100.0, Condition::Hum50 }, LowCase { 37, 44100.0, Condition::Hum50 },
                               LowCase { 37, 48000.0, Condition::Hum50 } },
                             tuner_fixtures::Rules::firstBy);
}

// The same font's acoustic A1 to D2 plucked while the string a fourth under them still rings:
// the stretch before the pluck is no quiet, no hum is measured there, and mains lines beside the
// young partial were fitted jointly with it, where none is: they take in whatever of the
// rising partial one steady line does not explain. That stretch holds no line at a mains
// multiple that keeps its level and turns as hum does, and none is fitted.
TEST (TunerNeedle, RecordedFirstPartialsBesideAStringRingingBeforeThePluckFitNoMainsLineThatStretchDidNotHold)
{
    using tuner_fixtures::Condition;
    // Fitting mains lines there, these are first read right at 0.30 to 0.37 s.
    expectLowAcousticReadBy ({ LowCase { 33, 44100.0, Condition::SecondString, -5 }, LowCase { 33, 96000.0, Condition::SecondString, -5 },
                               LowCase { 34, 48000.0, Condition::SecondString, -5 }, LowCase { 36, 44100.0, Condition::SecondString, -5 },
                               LowCase { 37, 48000.0, Condition::SecondString, -5 } },
                             tuner_fixtures::Rules::firstBy);
}

// The same font's acoustic A1 to D2 over hum rise onto their series while the hum of the quiet
// before the pluck is still being measured and mains lines beside the partial are fitted
// jointly with it. A quiet of hum alone has all its power in its first few lines: measured
// through every multiple up to 1 kHz, four a tick, the hum was taken out of the note only some
// 0.28 s after the pluck.
TEST (TunerNeedle, RecordedFirstPartialsOverHumAreReadOnceTheHumOfTheirQuietAloneIsTakenOut)
{
    using tuner_fixtures::Condition;
    // Measuring every multiple, these are first read right at 0.30 to 0.37 s.
    expectLowAcousticReadBy ({ LowCase { 33, 44100.0, Condition::Hum50 }, LowCase { 34, 48000.0, Condition::Hum50 },
                               LowCase { 36, 44100.0, Condition::Hum60 }, LowCase { 37, 44100.0, Condition::Hum60 } },
                             tuner_fixtures::Rules::firstBy);
}

// The quiet before a note's first edge stays the note's. The same font's acoustic A#1 over
// 50 Hz hum shows two edges 25 ms apart: the stretch before the second, which holds the first
// and keeps its level within 1.5 dB, was measured afresh with part of the note in it, and the
// hum was taken out only 0.31 s after the pluck (first read right at 0.300 s). A silent quiet
// (after a step of DC the high-pass settles some 190 dB under the note) holds no hum and no
// mains line: looked for there, rounding dust a fraction of a bin from a mains multiple held
// the measurement up some twenty steps while mains lines were fitted beside the young partial,
// and the acoustic A1 and C#2 with DC at 48 kHz were first read right at 0.30 to 0.37 s.
TEST (TunerNeedle, RecordedFirstPartialsKeepTheQuietBeforeTheirFirstEdgeAndASilentOneHoldsNoHum)
{
    using tuner_fixtures::Condition;
    expectLowAcousticReadBy ({ LowCase { 34, 44100.0, Condition::Hum50 }, LowCase { 33, 48000.0, Condition::Dc },
                               LowCase { 37, 48000.0, Condition::Dc } },
                             tuner_fixtures::Rules::firstBy);
}
