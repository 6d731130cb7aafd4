#pragma once
// The windscreen's once-a-second judge (message thread): counts the frames of each second, takes
// the median GPU time of the frames drawn in it (or the software frame time), and steps the
// render scale down after five slow seconds (over 4 ms) and back up after thirty calm ones
// (the step's predicted time under 3 ms). Detail step-downs ("feet") follow once the scale is
// at 0.5, for scenes that offer them, and then the frame rate halves, twice at most, so that a
// machine whose frames stay expensive spends a quarter of the frames on the view. Calm seconds
// take the rate back up first.
//
// GPU times say little where the GPU is the CPU (a software rasteriser): its threads make a frame
// short in wall time while it costs several cores. So the judge also takes the CPU the view's
// renderer spent in the second (`viewCpu`, where the caller can tell) and holds it under a budget
// of half a core at 60 frames a second (a quarter at 30): two seconds over it step down at once as
// far as the cost predicts (the scale down to 0.25, detail steps, then the rate down to 1/16),
// and a step back up waits for thirty seconds whose predicted cost stays well under it. A view
// whose frames cost little CPU (a real GPU) is never stepped by it. Free of any UI toolkit; the
// clocks are the caller's.
#include "worlds/WindscreenLink.h"

#include <functional>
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
    Second countSecond (double now, int mode, int fpsCap = 60);

    // Whether a paced frame is due at fpsCap frames a second, divided by the rate step; takes the
    // tick when it is.
    bool frameDue (double now, int fpsCap);

    // The software frame's own timing: one frame of `ms` drawn.
    void softwareFrame (float ms);

    // CPU seconds the view's renderer has spent so far (any origin; negative when the platform
    // cannot tell). Read once a counted second in mode 0; unset: frames are judged by time alone.
    std::function<double()> viewCpu;
    // The share of a core the renderer may take at fpsCap frames a second.
    static float coreBudget (int fpsCap) noexcept { return fpsCap < 60 ? 0.25f : 0.5f; }

    // Message-thread state, read by the editor's menu and the tests.
    float targetScale = 1.0f;
    int footLimit = 0, targetFoot = 0;
    int rateDivisor = 1;   // 1 to 16 (slow GPU times: 1, 2 or 4): the share of the capped frame rate drawn
    int slowSeconds = 0, calmSeconds = 0, busySeconds = 0;
    float cores = -1.0f;   // the renderer's CPU in the last counted second, in cores (-1 unknown)
    float msBeforeFoot = -1.0f, footGain = -1.0f;
    int cpuFrames = 0;
    float cpuMs = -1.0f;
    float fps = 0.0f;
    double lastTick = 0, lastSecond = 0;
    std::string status;

    // Judges one counted second's frame time f (ms, negative when unknown) and the renderer's
    // CPU in it (cores, negative when unknown) against the budget.
    void judge (float f, int mode, float cpuCores = -1.0f, float budget = 0.5f);

private:
    float ringMedian();
    bool stepDownForCpu (float cpuCores, float budget, float f);
    bool fitsBudget (float factor) const;
    void apply (bool slow, float f, float cpuCores = -1.0f);

    float judgedBudget = 0.5f;
    double cpuAtSecond = -1.0;

    WindscreenLink& link;
    int appliedRate = 1;
    std::int32_t ringRead = 0;
    std::vector<float> scratch;
};
} // namespace veldra::corlen
