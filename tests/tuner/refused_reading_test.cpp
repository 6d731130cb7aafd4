// After a settled note's reading is refused, the next is measured from where the partial was
// last read. The series' strongest partial k, which keeps the search on the series, puts the
// first partial k times under it; on a stiff string that lies sharp of the first partial
// (partial k rings up to 0.45 k² cents sharp of k times it), and readings measured as jumps from
// there waited to agree three in a row, which a partial refused every few ticks never does. The
// sound font's slapped D2 beside a second string (its first partial 7 cents flat of the place
// its series puts it) showed nothing on most of its ticks from half a second.
#include "NoteFixtures.h"
#include "NoteTable.h"

#include <gtest/gtest.h>

using namespace tuner_fixtures;

TEST (TunerNeedle, ASettledReadingAfterARefusedOneIsMeasuredFromTheLastReading)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    struct Case { int program, note; double rate; };
    for (const auto& c : { Case { 36, 38, 44100.0 }, Case { 36, 38, 96000.0 } })
    {
        const Verdict v = judgeSoundFontTake (c.program, c.note, c.note - 5, c.rate, Condition::SecondString);
        const auto what = ::testing::Message() << "program " << c.program << " MIDI " << c.note << " at " << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_GE (v.withinOne, 0.99 * v.judged) << what;
        // Of the some 105 ticks from half a second to the release, a reading on 38 and 47 (on 22
        // and 20 measured from the series' place).
        EXPECT_GE (v.judged + v.unsteadyJudged, 30) << what;
    }
}
