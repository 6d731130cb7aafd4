// The frame sequence on a render thread against mode changes, detaches and still requests on
// the message thread: every shared word is atomic, the pixels are behind their lock.
#include "../FakeDrive.h"
#include "worlds/FramePacing.h"
#include "worlds/FrameSequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace veldra::corlen;

TEST (WindscreenThreads, FramesAgainstModeChangesAndStills)
{
    fakes::FakeDrive drive;
    drive.recording = false;
    drive.ms = 2.0f;
    WindscreenLink link;
    FrameSequence frames { drive, link, [] { return 0.0; } };
    FramePacing pacing { link, 0 };
    std::atomic<bool> stop { false };
    link.attached = true;

    std::thread render ([&] {
        while (! stop.load())
            if (link.attached.load())
                frames.driveFrame (0, 0, 16, 16, 0);
    });
    double now = 0;
    for (int i = 0; i < 2000; ++i)
    {
        pacing.restart (now);
        link.attached = (i % 3) != 0;
        link.gear = 1 + i % 2;
        link.stillRequested = (i % 5) == 0;
        if (link.stillReady.exchange (false))
            frames.withStill ([] (const std::vector<std::uint8_t>& px, int w, int h) { EXPECT_EQ ((int) px.size(), w * h * 4); });
        pacing.countSecond (now += 1.0, 0);
    }
    stop = true;
    render.join();
    SUCCEED();
}
