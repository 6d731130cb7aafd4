// A note plucked while the string followed before it still rings, at the note's level or under
// it: the needle names the new note (or nothing) from 0.12 s after its pluck. The earlier
// string's series may explain every line of the new note (an octave or a twelfth under it,
// the note's first partial weak) or be the richer one (a string a fourth or a fifth away at
// the same level); the note's own lines are those that rose at the pluck.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

using namespace tuner_fixtures;

TEST (TunerNeedle, ANotePluckedWhileTheStringBeforeRingsIsReadAsTheNewNote)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    // program: a General MIDI program, or -1 for the model's column 0 with its pickup at a
    // fifth of the string; the earlier string's peak `db` from the note's.
    struct Case { int program, note, earlier; double rate, db; };
    const Case cases[] {
        { -1, 32, 27, 44100.0, 0.0 },   // a fourth under
        { -1, 47, 28, 44100.0, 0.0 },   // a twelfth under
        { -1, 43, 48, 44100.0, 0.0 },   // a fourth over
        { 36, 44, 32, 44100.0, -10.0 }, // slapped, an octave under
        { 36, 43, 24, 96000.0, -10.0 }, // slapped, a twelfth under
    };
    for (const auto& c : cases)
    {
        auto noteOf = [&] (int midi) {
            if (c.program >= 0)
                return soundFontNote (c.program, midi, c.rate, 4.0);
            auto v = modelVoice (0, midi);
            v.pickupAt = 0.2;
            return stringVoice (v, c.rate, tableLength);
        };
        const Take note = noteOf (c.note), other = noteOf (c.earlier);
        const NoteReferences references = referencesOf (note, c.note, other, c.earlier);
        const Verdict v = judgeTake (played (note, Condition::SecondString, tableLead, tableLength, &other, c.db),
                                     references.expected (Condition::SecondString, c.program >= 0 ? 4.0 : tableLength));
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " after MIDI " << c.earlier << " at " << c.db << " dB, "
                                               << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, 0.5) << what;
    }
}
