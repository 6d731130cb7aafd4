#include <gtest/gtest.h>
#include "RealtimeGuard.h"
#include <mutex>
#include <vector>

// The guard itself: it must see the allocations and locks that audio-thread tests look for.
TEST (RealtimeGuard, CountsAllocationsAndLocksOnTheArmedThreadOnly)
{
    std::mutex m;
    quen::test::RealtimeGuard guard;
    {
        std::vector<float> v (16);
        std::lock_guard<std::mutex> lock (m);
    }
    EXPECT_EQ (guard.allocations(), 1);
    EXPECT_EQ (guard.frees(), 1);
    EXPECT_EQ (guard.locks(), 1);
    guard.resetCounts();
    EXPECT_EQ (guard.allocations(), 0);
}
