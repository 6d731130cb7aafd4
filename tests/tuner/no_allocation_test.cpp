// Once prepared, a tuner tick allocates nothing and takes no lock: the needle, the strobe and the
// string detector's push, hum measurement and note analysis included.
#include "TunerSignals.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

TEST (TunerTick, APreparedTickNeitherAllocatesNorLocks)
{
    tuner_test::Rig rig (48000.0, 1);
    rig.in.detectorAlongside = true;
    const auto pluck = tuner_test::stringPluck (55.0, 2.5, 48000.0);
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
    EXPECT_GT (rig.tuner->detector.display.endSeconds, 0.0);   // a note analysis ran to its end
    EXPECT_EQ (rig.tuner->detector.display.records[1].state, veldra::ReadingState::InRange);
    EXPECT_TRUE (rig.tuner->strobe->running);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}
