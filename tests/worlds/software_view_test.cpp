/*
 * Runs a SoftwareView through frames on a made-up clock and checks the picture size, rover motion
 * and maps they leave. Each test makes its own view, so no state passes between them. The last
 * argument of frame separates moving frames (true) from redraws (false).
 */
#include "worlds/SoftwareView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veldra::corlen;

TEST (SoftwareView, RowsFollowTheViewAndTheScale)
{
    struct Case { double height; float scale; int rows; };
    // Height times scale, 60 × 0.75 = 45, falls short and is raised to 50, as is 0; 141 comes down
    // to 140 and 470.5 to 470.
    for (const Case c : { Case { 60, 0.75f, 50 }, Case { 141, 1.0f, 140 }, Case { 941, 0.5f, 470 }, Case { 0, 1.0f, 50 } })
    {
        SoftwareView v;
        v.frame ({ 200, c.height, c.scale }, 0, 0, false);
        EXPECT_EQ (v.landscape.rows, c.rows) << c.height;
        EXPECT_EQ (v.landscape.frame.size(), (std::size_t) (v.landscape.width * c.rows));
    }
}

TEST (SoftwareView, RoverSettlesAndGlidesToAStop)
{
    SoftwareView v;
    SoftwareView::Inputs in { 200, 100, 1.0f, 2 };
    double now = 0;
    for (int i = 0; i < 600; ++i)
        v.frame (in, now += 1.0 / 60.0, 0, true);
    EXPECT_NEAR (v.rover.speed() * 16.0, 80.0, 1e-6);   // 5 cells a second in 16ths
    const double before = v.rover.speed();
    in.parked = true;
    v.frame (in, now += 0.05, 0, true);
    // Parking decays the speed exponentially: over 0.05 s it keeps a factor of about 0.836, so 5
    // becomes about 4.18.
    EXPECT_NEAR (v.rover.speed(), before * std::exp (-0.05 / 0.28), 1e-9);
    const auto y = v.rover.y();
    v.frame (in, now += 0.05, 0, false); // a redraw does not move the rover
    EXPECT_EQ (v.rover.y(), y);
}

TEST (SoftwareView, MapsAreMadeOnceFromTheFirstFrame)
{
    SoftwareView v;
    v.frame ({ 200, 100 }, 0, 3600, false);
    const auto palette = v.landscape.palette;
    const auto height = v.landscape.height;
    v.frame ({ 200, 100 }, 1, 7200, true);
    EXPECT_EQ (v.landscape.height, height);
    EXPECT_EQ (v.landscape.palette, palette);
    std::vector<std::uint32_t> argb ((std::size_t) (v.landscape.width + 3) * (std::size_t) v.landscape.rows, 7u);
    v.landscape.expand (argb.data(), v.landscape.width + 3);
    EXPECT_EQ (argb[(std::size_t) v.landscape.width], 7u); // the stride's gap is left alone
    EXPECT_EQ (argb[0], v.landscape.palette[v.landscape.frame[0]]);
}
