// Once prepared, a tuner tick allocates nothing and takes no lock: the needle (its measurement of
// the hum before the pluck and the hum taken out of its stretches included), the strobe and the
// string detector's push, hum measurement and note analysis.
#include "TunerSignals.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

TEST (TunerTick, APreparedTickNeitherAllocatesNorLocks)
{
    tuner_test::Rig rig (48000.0, 1);
    rig.in.detectorAlongside = true;
    // A string plucked after a second of 50 Hz hum.
    const auto pluck = tuner_test::bassString (55.0, 1.0e-4, tuner_test::Pickup::Magnetic, 3.0, 48000.0, 50, false, 1.0);
    rig.play (std::vector<float> (pluck.begin(), pluck.begin() + 4800));   // the first ticks set up
    std::int64_t allocations = 0, locks = 0;
    bool humMeasured = false;
    const std::vector<float> rest (pluck.begin() + 4800, pluck.end());
    for (std::size_t pos = 0; pos < rest.size(); pos += 1600)
    {
        rig.ring.append (rest.data() + pos, (int) std::min<std::size_t> (1600, rest.size() - pos));
        rig.in.nowMs += 33;
        const auto humCount = rig.tuner->detector.lastHumCount;
        quen::test::RealtimeGuard guard;
        rig.tuner->tick (rig.ring, rig.in);
        allocations += guard.allocations();
        locks += guard.locks();
        humMeasured |= rig.tuner->detector.lastHumCount != humCount;
    }
    EXPECT_TRUE (humMeasured);
    EXPECT_NEAR (rig.tuner->pitch.hum.mainsHz, 50.0, 0.05);
    EXPECT_GT (rig.tuner->detector.display.endSeconds, 0.0);   // a note analysis ran to its end
    EXPECT_EQ (rig.tuner->detector.display.records[1].state, veldra::ReadingState::InRange);
    EXPECT_TRUE (rig.tuner->strobe->running);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}
