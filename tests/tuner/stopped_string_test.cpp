// A settled note beside a second string that stops while the note rings: the second string's
// partials beside the note's first, fitted out of its reading as steady lines, end inside the
// stretches the reading and its phase check are measured on. Judged as the table judges its
// takes (the model's string a fourth under, rung a second before the note and stopped dead
// 3.5 s into it; beside the F2 the C2's line lies 6.6 bins from the partial), the steady
// readings must lie within a cent on 99 % of the ticks.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

using namespace tuner_fixtures;

TEST (TunerNeedle, AStringStoppedBesideTheNoteNeverPullsTheReading)
{
    struct Case { int variant, note; double rate; };
    // The G2's quiet before the pluck held the D2, 10 dB under the note, and no mains line:
    // too near the note to say it hid no hum, so its settled stretch still fits the mains
    // lines (fitting none there, the stopped D2 pulled two readings 2.8 cents flat).
    for (const auto& c : { Case { 0, 35, 48000.0 }, Case { 0, 37, 44100.0 }, Case { 1, 41, 44100.0 }, Case { 0, 43, 44100.0 } })
    {
        const Take note = stringVoice (modelVoice (c.variant, c.note), c.rate, 4.5);
        const Take other = stringVoice (modelVoice (c.variant, c.note - 5), c.rate, 4.5);
        const NoteReferences references = referencesOf (note, c.note, other, c.note - 5);
        const Verdict v = judgeTake (played (note, Condition::SecondString, tableLead, tableLength, &other),
                                     references.expected (Condition::SecondString));
        const auto what = ::testing::Message() << "model " << c.variant << " MIDI " << c.note << " at " << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_GT (v.judged, 80) << what;
        EXPECT_GE (v.withinOne, 0.99 * v.judged) << what << " (" << v.withinOne << " of " << v.judged << ")";
        EXPECT_LE (v.worst, 1.5) << what;
    }
}

// A second string let go while the note rings: the second font's strings are released 3 s
// into the note, and the other string's line beside the note's first partial dies within a
// few ticks, falling out of the lines found beside the partial (20 dB under it) while what it
// rang before its release still fills the older part of the stretch. Fitted no longer, that
// part pulled the settled reading up to 1.2 cents for a tick or two.
TEST (TunerNeedle, AStringLetGoBesideTheNoteIsFittedUntilItHasLeftTheStretch)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    struct Case { int program, note; double rate; };
    for (const auto& c : { Case { 34, 23, 44100.0 }, Case { 34, 23, 96000.0 }, Case { 33, 23, 48000.0 }, Case { 36, 30, 44100.0 }, Case { 34, 30, 48000.0 } })
    {
        const int earlier = c.note >= 28 ? c.note - 5 : c.note + 5;
        const Take note = soundFontNote (c.program, c.note, c.rate, 4.0, 100, SoundFont::TimGM6mb);
        const Take other = soundFontNote (c.program, earlier, c.rate, 4.0, 100, SoundFont::TimGM6mb);
        const NoteReferences references = referencesOf (note, c.note, other, earlier);
        const Verdict v = judgeTake (played (note, Condition::SecondString, tableLead, tableLength, &other),
                                     references.expected (Condition::SecondString, 4.0));
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " at " << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_GT (v.judged, 80) << what;
        EXPECT_EQ (v.withinOne, v.judged) << what << " (worst " << v.worst << " c)";
    }
}
