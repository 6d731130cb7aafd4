#pragma once
// One windscreen frame on the GL render thread: the inputs handed to the scene, a time step or a
// posed still, the draw, and the timings and pixels handed back through the shared words. Also
// the context start (building the scene's GL side) and the off-screen first frame of a fresh
// scene. Free of any UI toolkit; the windscreen component wraps it.
#include "worlds/Drive.h"
#include "worlds/WindscreenLink.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace veldra::corlen
{
class FrameSequence
{
public:
    using Clock = std::function<double()>; // seconds, monotonic

    FrameSequence (Drive& d, WindscreenLink& l, Clock c) : drive (d), link (l), clock (std::move (c)) {}

    // The calling thread's CPU seconds, read at both ends of every frame into frameCpuUs; by
    // default the platform's thread CPU clock (0 where there is none).
    Clock threadCpu;
    static double threadCpuSeconds();

    // Feeds read on the render thread; unset ones count as not playing, tempo 0, nothing heard.
    std::function<worlds::Ear::Heard()> heard;
    std::function<bool()> playing;
    std::function<double()> tempo;

    // The loader handed to the scene before it builds (Drive::loadGl); set by the owner before a
    // context starts and not changed while one runs. Null hands nothing.
    Drive::GlLookup glLookup = nullptr;
    void* glUser = nullptr;

    // Context start. canRun: a current context with shaders and the program and vertex-array
    // entry points. Builds the scene when it can run; otherwise, or when the build fails, sets
    // glFailed and returns the GPU log message; an empty string when the scene started.
    std::string contextStarted (bool canRun);

    // One frame into (x, y, width, height) of the framebuffer, GL coordinates; nothing for an
    // empty area or a failed GL.
    void driveFrame (int x, int y, int width, int height, unsigned framebuffer);

    // The last posed frame's pixels (RGBA, bottom row first), taken under the still lock.
    template <typename Use> void withStill (Use&& use)
    {
        std::lock_guard<std::mutex> hold (stillLock);
        use (stillPixels, stillWidth, stillHeight);
    }

    // One posed frame of a fresh scene drawn off screen and read back: false when the build or
    // the read fails. The scene is handed the loader first; its GL side is released in every case.
    static bool firstFrame (Drive& fresh, int gear, bool parked, int width, int height, unsigned framebuffer,
                            std::vector<std::uint8_t>& pixels, int& pixelWidth, int& pixelHeight,
                            Drive::GlLookup lookup = nullptr, void* user = nullptr);

    // "<scene>: <error>", or "<scene>: its GPU view would not start" for an empty error.
    static std::string gpuLogMessage (const char* scene, const std::string& error);

private:
    double cpuNow() const;

    Drive& drive;
    WindscreenLink& link;
    Clock clock;
    double lastGlTime = 0;
    std::mutex stillLock;
    std::vector<std::uint8_t> stillPixels;
    int stillWidth = 0, stillHeight = 0;
};
} // namespace veldra::corlen
