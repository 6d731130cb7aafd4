// Late in a note. The second font's acoustic F#1 falls some 9 dB a second onto a sustained
// level 30 dB under its pluck, its first partial 1.1 bins of the needle's stretch under 50 Hz:
// after a quiet that held no hum, a line fitted there took in the change of the partial's fall
// and put the needle 1.2 cents sharp for two ticks. So it did after a quiet that was not
// measured as one without hum: over DC, the high-pass's settling far under the level floor
// (its level not steady), and beside a string rung before it (the quiet holds that string
// ringing down), where the line fitted at 50 Hz turns as the partial does, not as hum at
// 50 Hz would. Over hum the same sample, let go, dies
// within 0.2 s, and the string detector's window reaching back over its end read the hum line
// beside the partial as a decaying string's.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

using namespace tuner_fixtures;

namespace
{
Verdict judgeTim (int midi, double rate, Condition c) { return judgeSoundFontTake (32, midi, secondNoteOf (midi), rate, c, SoundFont::TimGM6mb); }
} // namespace

TEST (TunerTakes, ASustainedPartialAfterAQuietWithoutHumReadsWithinACent)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    for (const auto c : { Condition::Clean, Condition::Dc, Condition::SecondString })
        for (double rate : { 44100.0, 96000.0 })
        {
            const Verdict v = judgeTim (30, rate, c);
            EXPECT_EQ (v.withinOne, v.judged) << conditionName (c) << " " << rate << " Hz: worst " << v.worst << " c";
            EXPECT_GE (v.judged, c == Condition::SecondString ? 45 : 60) << conditionName (c) << " " << rate;
        }
}

TEST (TunerTakes, NoStringReadsAHumLineOnceTheNoteIsGone)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    struct Case { int midi; double rate; Condition hum; };
    for (const auto& c : { Case { 30, 44100.0, Condition::Hum50 }, Case { 36, 44100.0, Condition::Hum60 }, Case { 24, 48000.0, Condition::Hum60 } })
    {
        const Verdict v = judgeTim (c.midi, c.rate, c.hum);
        const auto what = ::testing::Message() << "MIDI " << c.midi << " at " << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.stringsWrong, 0) << what;
        EXPECT_GT (v.stringsShown, 0) << what;
    }
}

// DC 0.05 (−26 dBFS) before and through the note is no quiet the note falls back to: the string
// reads as long as it does without it.
TEST (TunerTakes, ANoteOverDcIsNotGoneWhileItRings)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    const Verdict clean = judgeTim (30, 44100.0, Condition::Clean), dc = judgeTim (30, 44100.0, Condition::Dc);
    EXPECT_GE (dc.stringsShown, 0.9 * clean.stringsShown) << dc.stringsShown << " against " << clean.stringsShown;
    EXPECT_EQ (dc.stringsWrong, 0) << dc.firstFault;
}
