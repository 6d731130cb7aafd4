#pragma once
// This product's scene driver: the moon world, its renderer and the glass mask of the dashboard,
// driven through the windscreen's Drive interface. Made on the message thread; every operation
// but name, gearCount, landscapeLook, lightSteps and glassAt runs on the GL thread.
#include "quen/gl/MakeQuenDrive.h"
#include "quen/gl/QuenGl.h"
#include "quen/QuenWorld.h"
#include "quen/SceneArt.h"
#include "worlds/Drive.h"
#include "worlds/UnderwaterWorld.h"

#include <memory>

namespace veldra::quen
{
class QuenDrive final : public corlen::Drive
{
public:
    explicit QuenDrive (SceneArt art);
    QuenDrive (SceneArt art, underwater::UnderwaterWorld::Glass glass);

    const char* name() const override { return "Quen"; }
    int gearCount() const override { return 2; }
    void setGear (int gear) override { world.setGear (gear < 2 ? 1 : 2); }
    void setBoost (bool) override {}
    void setSteer (float) override {}
    bool steers() const override { return false; }   // the road is the scene's own
    void setParked (bool parked) override { world.parked = world.frameParked = parked; }
    void setOption (int) override {}
    void setFlags (bool, bool) override {}
    void hear (worlds::Ear::Heard heard) override;
    void setTempo (double) override {}
    void setLit (bool on) override;
    void step (double dt) override;
    void pose (int gear, bool boost) override;
    void jumpTo (double x, double z) override;
    void reserved16() override {}
    float speed() const override { return float (world.speed); }
    float speedFor (int gear) const override { return gear < 2 ? 4.5f : 9.5f; }
    double reserved19() const override { return 1.0; }
    int landscapeLook() const override { return 0; }
    std::vector<std::uint8_t> reserved21() const override { return {}; }
    bool buildGl() override;
    // The entry points of the context buildGl and draw run in (the plug-in fills them from its
    // framework's loader, the tool and the tests from EGL). Null until set: buildGl then fails
    // saying no context was current, without a GL call.
    void useGl (const GlApi* api) { gl.api = api; }
    // Fills the driver's own table through lookup and uses it (GL thread, context current).
    void loadGl (GlLookup lookup, void* user) override;
    GlApi ownTable; // the table loadGl fills
    std::string glError() const override { return gl.error; }
    void releaseGl() override
    {
        gl.release();
        framed = false;
    }
    void draw (int w, int h, unsigned fbo, int x, int y, float scale) override;
    bool redraw (int w, int h, unsigned fbo, int x, int y) override;
    // One detail step-down, for a renderer whose frames stay too costly at the lowest scale: the
    // frame without its shadow cascades (on a software rasteriser their passes over the ground
    // grids are a quarter of a frame whatever the scale). Shadows come back refitted.
    int lightSteps() const override { return 1; }
    void setLightStep (int step) override { gl.shadowsDropped = step > 0; }
    float frameMs() const override { return gl.gpuMs; }
    bool readPixels (std::vector<std::uint8_t>& out, int& w, int& h) override;
    int sceneWidth() const override { return gl.sceneW; }
    int sceneHeight() const override { return gl.sceneH; }
    void setRepeats (int n) override { gl.repeats = std::clamp (n, 1, 16); }
    bool showsDashboard() const override { return gl.dashShown && gl.dashW != 0 && gl.dashH != 0; }
    void showDashboard (bool on) override { gl.dashShown = on; }
    bool glassAt (float u, float v) const override { return glass.open (u, v); }

    // The steady clock in milliseconds; tests put their own in its place.
    static double steadyMs();
    double (*nowMs)() = &steadyMs;

    underwater::UnderwaterWorld::Glass glass;
    QuenWorld world;
    QuenGl gl { world };

private:
    void ensureBuilt();
    void pushKnobs();
    bool sizeSceneTarget (int width, int height);
    bool sizeOutput (int w, int h);
    void showOutput (int w, int h, unsigned fbo, int x, int y);
    void storeGlow() { glow.store (float (1 - world.sunlit)); }
    bool framed = false;   // the output holds a finished frame (GL thread)
};

} // namespace veldra::quen
