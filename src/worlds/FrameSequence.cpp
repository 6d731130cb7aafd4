/*
 * Runs one scene's frames on the GL thread and passes results to the other side through the
 * atomics in `link`. contextStarted builds the scene first, and a failure there sets glFailed,
 * which turns later driveFrame calls into no-ops. Each driveFrame either repeats the last picture
 * or feeds the inputs, steps or poses, draws, and then publishes timings, sizes and any requested
 * still. firstFrame is separate: it touches none of that shared state and works only on the scene
 * it is given.
 */
#include "worlds/FrameSequence.h"

#include <algorithm>
#include <ctime>

namespace veldra::corlen
{
double FrameSequence::cpuNow() const { return threadCpu ? threadCpu() : threadCpuSeconds(); }

std::string FrameSequence::gpuLogMessage (const char* scene, const std::string& error)
{
    return std::string (scene != nullptr ? scene : "?") + ": " + (error.empty() ? std::string ("its GPU view would not start") : error);
}

// Both outcomes restart lastGlTime, so the first frame's time step does not include time from
// before the context existed.
std::string FrameSequence::contextStarted (bool canRun)
{
    std::string message;
    if (canRun && glLookup != nullptr)
        drive.loadGl (glLookup, glUser);
    if (canRun && drive.buildGl())
    {
        lastGlTime = clock();
        return message;
    }
    link.glFailed.store (true);
    message = gpuLogMessage (drive.name(), canRun ? drive.glError() : std::string ("this GL runs no shaders"));
    lastGlTime = clock();
    return message;
}

double FrameSequence::threadCpuSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
#endif
    return 0.0;
}

void FrameSequence::driveFrame (int x, int y, int width, int height, unsigned framebuffer)
{
    if (width < 1 || height < 1 || link.glFailed.load())
        return;
    // The frame's CPU on this thread, whichever way it leaves.
    struct Spent
    {
        FrameSequence& s;
        double start;
        ~Spent() { s.link.frameCpuUs.fetch_add ((std::int64_t) ((s.cpuNow() - start) * 1e6)); }
    } spent { *this, cpuNow() };
    // Between two paced frames the scene is shown as it was; the frame rate is the pacing's
    // whatever else repaints the context.
    if (! link.frameWanted.exchange (false) && ! link.stillRequested.load() && drive.redraw (width, height, framebuffer, x, y))
        return;
    // A repeated picture returns before this, so lastGlTime stays put and the next full frame's dt
    // spans the repeats too.
    const double now = clock();
    const double dt = now - lastGlTime;
    lastGlTime = now;

    const int gear = link.gear.load();
    drive.setGear (gear);
    drive.setParked (link.parked.load());
    drive.setSteer (link.steer());
    const bool p = playing ? playing() : false;
    drive.setLit (p);
    drive.setTempo (tempo ? tempo() : 0.0);
    if (p && heard)
        drive.hear (heard());

    // A requested still is posed rather than stepped; the flag is only taken after the read.
    const bool posed = link.stillRequested.load();
    if (posed)
        drive.pose (gear, false);
    else
        drive.step (std::clamp (dt, 0.0, 0.05));
    drive.showDashboard (! posed);
    drive.setLightStep (link.foot.load());
    drive.draw (width, height, framebuffer, x, y, link.renderScale.load());
    link.live.store (drive.showsDashboard());

    const float ms = drive.frameMs();
    link.lastGpuMs.store (ms);
    if (ms >= 0.0f)
    {
        // The ring has 256 slots, so head 256 writes slot 0 again. The sample is stored before the
        // release increment, so a reader that acquires the head also sees the value.
        const auto slot = link.ringHead.load (std::memory_order_relaxed) & 255;
        link.gpuMsRing[(std::size_t) slot].store (ms, std::memory_order_relaxed);
        link.ringHead.fetch_add (1, std::memory_order_release);
    }
    link.frameWidth.store (drive.sceneWidth());
    link.frameHeight.store (drive.sceneHeight());
    link.glFrames.fetch_add (1);

    // A request that arrives after `posed` was read stays set, because the exchange is skipped,
    // and the next frame poses for it.
    if (posed && link.stillRequested.exchange (false))
    {
        std::lock_guard<std::mutex> hold (stillLock);
        if (drive.readPixels (stillPixels, stillWidth, stillHeight))
            link.stillReady.store (true);
    }
}

bool FrameSequence::firstFrame (Drive& fresh, int gear, bool parked, int width, int height, unsigned framebuffer,
                                std::vector<std::uint8_t>& pixels, int& pixelWidth, int& pixelHeight,
                                Drive::GlLookup lookup, void* user)
{
    bool read = false;
    if (lookup != nullptr)
        fresh.loadGl (lookup, user);
    if (fresh.buildGl())
    {
        fresh.setGear (gear);
        fresh.setParked (parked);
        fresh.showDashboard (false);
        fresh.setSteer (0.0f);
        fresh.pose (gear, false);
        fresh.draw (width, height, framebuffer, 0, 0, 1.0f);
        read = fresh.readPixels (pixels, pixelWidth, pixelHeight);
    }
    fresh.releaseGl();
    return read;
}
} // namespace veldra::corlen
