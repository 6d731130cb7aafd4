#pragma once
// The words the windscreen's message thread and its GL render thread share. Each one is a single
// atomic; the still pixels, the only larger record, sit behind their own lock in FrameSequence.
// Message thread writes: gear, parked, the two steers, renderScale, foot, attached, stillRequested
// (set), frameWanted (set). Render thread writes: glFailed, live, lastGpuMs, the ring and
// ringHead, the frame size, glFrames, frameCpuUs, stillRequested (cleared), stillReady,
// frameWanted (taken).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::corlen
{
struct WindscreenLink
{
    std::atomic<bool> attached { false };   // frames may be drawn (a context is attached or drawing us)
    std::atomic<bool> glFailed { false };   // set once on the render thread, never cleared
    std::atomic<float> lastGpuMs { -1.0f };
    std::atomic<std::int32_t> glFrames { 0 };
    // CPU time the render thread spent in frames so far, in microseconds (a software rasteriser
    // shades vertices and bins triangles there; its other threads are counted by the caller).
    std::atomic<std::int64_t> frameCpuUs { 0 };
    std::array<std::atomic<float>, 256> gpuMsRing {};
    std::atomic<std::int32_t> ringHead { 0 }; // values ever written; the slot is its low 8 bits
    std::atomic<std::int32_t> frameWidth { 0 }, frameHeight { 0 };
    std::atomic<bool> stillRequested { false }, stillReady { false };
    std::atomic<std::int32_t> gear { 1 };
    std::atomic<bool> parked { false };
    std::atomic<bool> live { false };
    std::atomic<float> dragSteer { 0.0f }, keySteer { 0.0f };
    std::atomic<float> renderScale { 1.0f };
    std::atomic<std::int32_t> foot { 0 };
    // A paced frame is due: the next render steps and draws the scene. A render without it (the
    // face around the view repainted) shows the last frame again where the scene can.
    std::atomic<bool> frameWanted { true };

    float steer() const noexcept { return std::clamp (dragSteer.load() + keySteer.load(), -1.0f, 1.0f); }

    // Steering from the arrow keys: both held cancel out.
    static float keysSteer (bool left, bool right) noexcept { return (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f); }
    // Steering from a drag: a quarter of the width (at least 40 pixels) is full steer.
    static float dragSteerFor (float dx, float width) noexcept { return std::clamp (dx / std::max (0.25f * width, 40.0f), -1.0f, 1.0f); }
};
} // namespace veldra::corlen
