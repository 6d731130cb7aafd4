#pragma once
// The windscreen's once-a-second judge (message thread): counts the frames of each second, takes
// the median GPU time of the frames drawn in it (or the software frame time), and steps the
// render scale down after five slow seconds (over 4 ms) and back up after thirty calm ones
// (the step's predicted time under 3 ms). Detail step-downs ("feet") follow once the scale is
// at 0.5, for scenes that offer them, and then the frame rate halves, twice at most, so that a
// machine whose frames stay expensive (software GL) spends a quarter of the frames on the view.
// Calm seconds take the rate back up first. Free of any UI toolkit; the clock is the caller's.
#include "worlds/WindscreenLink.h"

#include <string>
#include <vector>

namespace veldra::corlen
{
class FramePacing
{
public:
    FramePacing (WindscreenLink& l, int footCount);

    // A fresh start (a mode change): full scale, no step-down, counters and timings cleared.
    void restart (double now);

    enum class Second { running, counted, fallToSoftware };
    // Pulse step: when a counting second is over, counts its frames (software frames in modes 1
    // and 2, GL frames in mode 0) and judges them. fallToSoftware: the GL failed in mode 0; the
    // caller switches to mode 1 (status already says why).
    Second countSecond (double now, int mode);

    // Whether a paced frame is due at fpsCap frames a second, divided by the rate step; takes the
    // tick when it is.
    bool frameDue (double now, int fpsCap);

    // The software frame's own timing: one frame of `ms` drawn.
    void softwareFrame (float ms);

    // Message-thread state, read by the editor's menu and the tests.
    float targetScale = 1.0f;
    int footLimit = 0, targetFoot = 0;
    int rateDivisor = 1;   // 1, 2 or 4: the share of the capped frame rate drawn
    int slowSeconds = 0, calmSeconds = 0;
    float msBeforeFoot = -1.0f, footGain = -1.0f;
    int cpuFrames = 0;
    float cpuMs = -1.0f;
    float fps = 0.0f;
    double lastTick = 0, lastSecond = 0;
    std::string status;

    // Judges one counted second's frame time f (ms, negative when unknown).
    void judge (float f, int mode);

private:
    float ringMedian();
    void apply (bool slow, float f);

    WindscreenLink& link;
    int appliedRate = 1;
    std::int32_t ringRead = 0;
    std::vector<float> scratch;
};
} // namespace veldra::corlen
