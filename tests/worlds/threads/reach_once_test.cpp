// The flora extents behind the underwater field's reach are measured once, on first use, even
// when several threads ask at the same time: every thread sees the same reaches.
#include "worlds/UnderwaterWorld.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using veldra::underwater::UnderwaterWorld;

TEST (FieldReach, MeasuredOnceAcrossThreads)
{
    std::vector<std::vector<UnderwaterWorld::Vec3>> seen (6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] {
            for (int k = 7; k >= 0; --k)
                seen[i].push_back (UnderwaterWorld::fieldReach (k));
        });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ (s, seen[0]);
    EXPECT_GT (seen[0][0][0], 0.1); // the polyp's side reach comes from its mesh
}
