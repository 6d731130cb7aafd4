// The tuning table, the stored settings' snapping and the string targets a tuning gives.
#include "tuner/TunerDetector.h"

#include <gtest/gtest.h>

#include <utility>

using namespace veldra;

TEST (TunerSettings, StoredValuesSnapToWhatTheTunerOffers)
{
    // The nearest offered reference wins and a tie goes down: 434 lies midway between 432 and 436
    // and reads 432, while 435 reads 436. Values beyond the ends stop at 432 and 445.
    const std::pair<int, int> references[] { { 434, 432 }, { 435, 436 }, { 400, 432 }, { 500, 445 }, { 440, 440 }, { 441, 441 } };
    for (auto [stored, read] : references)
        EXPECT_EQ (tuning::snapReference (stored), read) << stored;
    // Floors sit ten apart from -80 to -50, and a value midway takes the lower one: -75 reads -80,
    // -55 reads -60.
    const std::pair<int, int> floors[] { { -75, -80 }, { -100, -80 }, { 0, -50 }, { -65, -70 }, { -55, -60 }, { -60, -60 } };
    for (auto [stored, read] : floors)
        EXPECT_EQ (tuning::snapFloor (stored), read) << stored;
    // Only a stored 1 survives as 1; the other values tried, negative ones included, read 0.
    const std::pair<int, int> displays[] { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 0 }, { -1, 0 } };
    for (auto [stored, read] : displays)
        EXPECT_EQ (tuning::storedDisplay (stored), read) << stored;
}

TEST (TunerSettings, ATuningIdPicksARowOfTheProductsSetOrItsFirst)
{
    // The flag chooses the set, whose first row is 4 for bass and 0 otherwise. An id from the
    // other set counts as unknown, so guitar-drop-d gives 4 with the flag and 1 without it. Case
    // matters: Bass-4 is not matched by folding, it falls back to 4.
    const std::tuple<const char*, bool, int> cases[] {
        { "bass-drop-d", true, 7 }, { "guitar-drop-d", true, 4 }, { "Bass-4", true, 4 }, { "", true, 4 },
        { "no-such-tuning", true, 4 }, { "bass-6", true, 6 }, { "guitar-drop-d", false, 1 }, { "bass-5", false, 0 },
    };
    for (auto [id, bass, row] : cases)
        EXPECT_EQ (tuning::rowFor (id, bass), row) << id;
}

TEST (TunerDetectorTuning, TargetsOrderAndBandFollowTheRowAndReference)
{
    TunerDetector d;
    ASSERT_TRUE (d.applyTuning (tunerTunings[4], 440));
    // Equal-tempered pitches from 440: the second is 440 / 8 = 55. The others are rounded to four
    // decimals, hence the 1e-4 tolerance.
    const double targets[] { 41.2034, 55.0, 73.4162, 97.9989 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (d.targetHz[(std::size_t) i], targets[i], 1e-4);
        EXPECT_EQ (d.order[(std::size_t) i], i);
        EXPECT_FLOAT_EQ (d.display.records[(std::size_t) i].targetHz, (float) d.targetHz[(std::size_t) i]);
    }
    EXPECT_NEAR (d.topHz, 222.556, 1e-3);
    EXPECT_NEAR (d.upperHz, 275.94, 1e-2);
    EXPECT_EQ (d.display.count, 4);
    EXPECT_FALSE (d.applyTuning (tunerTunings[4], 440));   // nothing changed: nothing reapplied

    // A new reference alone recomputes every target and clears the display records.
    d.display.records[1].state = ReadingState::InRange;
    // Dirty values are planted in the record and in running, so the checks below can tell a reset
    // from a field that was left alone.
    d.display.records[1].levelDb = -20.0f;
    d.running = true;
    ASSERT_TRUE (d.applyTuning (tunerTunings[4], 432));
    // Three octaves below the new reference: 432 / 8 = 54.
    EXPECT_NEAR (d.targetHz[1], 54.0, 1e-9);
    EXPECT_EQ (d.display.records[1].state, ReadingState::None);
    EXPECT_EQ (d.display.records[1].levelDb, -200.0f);
    EXPECT_FALSE (d.running);

    // A reference of 0 plays as 440; rows with fewer strings leave the rest of the display empty.
    ASSERT_TRUE (d.applyTuning (tunerTunings[0], 0));
    EXPECT_EQ (d.referenceHz, 440.0);
    EXPECT_EQ (d.stringCount, 6);
    ASSERT_TRUE (d.applyTuning (tunerTunings[5], 440));
    EXPECT_EQ (d.display.count, 5);
    // The six-string row applied just before had filled this record, so the zero shows that going
    // down to five strings clears what the longer row left.
    EXPECT_EQ (d.display.records[5].targetHz, 0.0f);
}
