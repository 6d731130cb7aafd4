#include <gtest/gtest.h>
#include "RealtimeGuard.h"
#include <cstdlib>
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

TEST (RealtimeGuard, CountsTheCAllocatorToo)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitiser runtimes own malloc";
#else
    quen::test::RealtimeGuard guard;
    void* volatile p = std::malloc (64);   // volatile: the pair must not be optimised away
    std::free (p);
    EXPECT_EQ (guard.allocations(), 1);
    EXPECT_EQ (guard.frees(), 1);
#endif
}
