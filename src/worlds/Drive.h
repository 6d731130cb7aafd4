#pragma once
// The interface between the windscreen view and a scene. The windscreen calls it once a frame on
// the GL thread: inputs, then a time step or a posed still, then the draw and the timings. name,
// gearCount, landscapeLook, lightSteps and glassAt are answered from any thread. The operations
// keep this order: their slots are shared with the sibling products' scenes.
#include "worlds/Ear.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace veldra::corlen
{
class Drive
{
public:
    virtual ~Drive() = default;

    virtual const char* name() const = 0;
    virtual int gearCount() const = 0;
    virtual void setGear (int gear) = 0;
    virtual void setBoost (bool on) = 0;
    virtual void setSteer (float steer) = 0;
    virtual void setParked (bool parked) = 0;
    virtual void setOption (int option) = 0;
    virtual void setFlags (bool a, bool b) = 0;
    virtual void hear (worlds::Ear::Heard heard) = 0;
    virtual void setTempo (double bpm) = 0;
    virtual void setLit (bool on) = 0;
    virtual void step (double dt) = 0;
    virtual void pose (int gear, bool boost) = 0;
    virtual void jumpTo (double x, double z) = 0;
    virtual void reserved16() = 0;
    virtual float speed() const = 0;
    virtual float speedFor (int gear) const = 0;
    virtual double reserved19() const = 0;
    virtual int landscapeLook() const = 0;
    virtual std::vector<std::uint8_t> reserved21() const = 0;
    virtual bool buildGl() = 0;
    virtual std::string glError() const = 0;
    virtual void releaseGl() = 0;
    virtual void draw (int w, int h, unsigned fbo, int x, int y, float scale) = 0;
    virtual int lightSteps() const = 0;
    virtual void setLightStep (int step) = 0;
    virtual float frameMs() const = 0;
    virtual bool readPixels (std::vector<std::uint8_t>& out, int& w, int& h) = 0;
    virtual int sceneWidth() const = 0;
    virtual int sceneHeight() const = 0;
    virtual void setRepeats (int n) = 0;
    virtual bool showsDashboard() const = 0;
    virtual void showDashboard (bool on) = 0;
    virtual bool glassAt (float u, float v) const = 0;

    // GL thread, with a context current, before buildGl: the context's entry points by name (the
    // windscreen passes its framework's loader; the tool and the tests pass EGL's). A scene that
    // calls GL through a table of its own fills it here, so a scene made anywhere, the fresh one
    // of a first frame included, can build on whichever context runs it. By default nothing.
    using GlLookup = void* (*) (const char* name, void* user);
    virtual void loadGl (GlLookup lookup, void* user) { (void) lookup; (void) user; }
    // Whether setSteer moves the scene (any thread): a view over a scene that ignores it offers no
    // drag. By default it does.
    virtual bool steers() const { return true; }
    // GL thread: shows the last frame drawn again into the target, unstepped, when it was drawn
    // at this size; false when there is none, and the caller draws anew. By default there is none.
    virtual bool redraw (int w, int h, unsigned fbo, int x, int y)
    {
        (void) w, (void) h, (void) fbo, (void) x, (void) y;
        return false;
    }

    // GL thread: the level feed and the level-to-hit detector's state.
    bool lit = false;
    float peak = 0;
    double smoothed = 0;
    double clock = 0;
    double lastHit = -10;
    // Written by the editor on the message thread, read by the GL thread at the knob push.
    std::array<std::atomic<double>, 3> knob { 0.0, 1.0, 0.2 };
    std::array<double, 3> pushed { -1, -1, -1 };
    // Written by the GL thread after every step, pose and build; read by the editor.
    std::atomic<float> glow { 0 };
};
} // namespace veldra::corlen
