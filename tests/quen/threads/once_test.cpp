// The world's once-only tables (loop table, Jupiter's radius, azimuth and frame, the moons) made
// from several threads at once: every thread sees the one table and the same values.
#include "quen/QuenWorld.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using veldra::quen::QuenWorld;

TEST (WorldTables, MadeOnceAcrossThreads)
{
    struct Seen
    {
        const double* table = nullptr;
        const QuenWorld::JupFrame* frame = nullptr;
        const QuenWorld::Moon* moons = nullptr;
        double rho = 0, az = 0;
    };
    std::vector<Seen> seen (6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] {
            // Half the threads come in through the sky, which builds the loop table on the way.
            if (i % 2 == 0)
                seen[i].frame = &QuenWorld::jupFrame();
            seen[i].table = QuenWorld::loopTable().data();
            seen[i].frame = &QuenWorld::jupFrame();
            seen[i].moons = QuenWorld::moons();
            seen[i].rho = QuenWorld::jupRho();
            seen[i].az = QuenWorld::jupAz();
        });
    for (auto& t : threads)
        t.join();
    for (const Seen& s : seen)
    {
        EXPECT_EQ (s.table, QuenWorld::loopTable().data());
        EXPECT_EQ (s.frame, &QuenWorld::jupFrame());
        EXPECT_EQ (s.moons, QuenWorld::moons());
        EXPECT_EQ (s.rho, 0.17035563140200236);
        EXPECT_EQ (s.az, 3.1843694578351127);
    }
}
