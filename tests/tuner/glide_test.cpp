// Recorded notes whose first partial glides onto its series in the attack, judged as the table
// judges them: the second sound font's acoustic bass rises 20 to 45 cents onto half its steady
// second partial over its first 0.3 s, and its fingered bass up to a semitone within 0.15 s.
// A stretch back to the pluck lags such a glide and puts the first partial off its series; the
// needle reads the partial as it is then, and its first reading is right within 0.3 s.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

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
        const Take note = soundFontNote (c.program, c.note, c.rate, 4.0, 100, SoundFont::TimGM6mb);
        const Take other = soundFontNote (c.program, c.note - 5, c.rate, 4.0, 100, SoundFont::TimGM6mb);
        const NoteReferences references = referencesOf (note, c.note, other, c.note - 5);
        const Verdict v = judgeTake (played (note, c.condition, tableLead, tableLength, &other), references.expected (c.condition, 4.0));
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " at " << c.rate << " Hz, " << conditionName (c.condition) << ": first " << v.firstCorrect << " s " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, Rules::firstBy) << what;
    }
}
