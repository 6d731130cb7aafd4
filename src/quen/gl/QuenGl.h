#pragma once
// The moon world's GL renderer as the scene driver holds it: every GPU object (QuenGlObjects),
// the entry-point table of the context it draws in, the scene art, its error text and the output
// state the driver answers from.
#include "quen/QuenWorld.h"
#include "quen/SceneArt.h"
#include "quen/gl/GlApi.h"
#include "quen/gl/PassMaths.h"
#include "quen/gl/QuenGlObjects.h"

#include <optional>

#include <string>

namespace veldra::quen
{
struct QuenGl
{
    explicit QuenGl (QuenWorld& w) : world (&w) {}

    // GL thread, with the context whose entry points are in api current. False, with the reason
    // in error; everything made is released again then.
    bool build()
    {
        const bool ok = objects.build (api, *world, art);
        error = objects.error;
        dashW = objects.dashW;
        dashH = objects.dashH;
        return ok;
    }
    void release();
    // Renders one frame into the output target (outW × outH) from the scene target, which holds
    // the box (boxX, boxY, boxW, boxH) of a sceneW × sceneH view. GL thread; the driver sized both
    // targets.
    void draw (int sceneW, int sceneH, int outW, int outH);
    // Built when the last program has a GL name.
    bool built() const { return objects.programs[QuenGlObjects::post].name != 0; }

    QuenWorld* world;
    const GlApi* api = nullptr; // null: no context to build in
    QuenGlObjects objects;
    SceneArt art;
    std::string error;
    double tanHalf = 1.125, shear = 0;
    bool dashShown = true, floatAllowed = true;
    bool shadowsDropped = false; // the detail step-down: no shadow passes, none sampled
    bool coarseGround = false;   // the ground grids at half the cells a side (the lowest render scales)
    int repeats = 1;
    double lastMix = -1;
    float gpuMs = -1;
    double lastDrawMs = -1;
    int sceneW = 0, sceneH = 0, outW = 0, outH = 0;
    int dashW = 0, dashH = 0; // the day dashboard picture's size, 0 until the build loads it

    // The driver's offscreen work: crop box, output target, particle thinning, frame timer.
    int boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    GLuint outFramebuffer = 0, outColour = 0;
    bool lastMixValid = false;
    double thinning = 0;
    bool timed = false;
    std::int32_t nextQuery = 0, pendingQueries = 0, frameCount = 0;
    double cpuStart = 0;
    std::optional<QuenWorld::Frame> pending;

    // draw's own: the half-size target of the plume bodies and the shadow reuse.
    GLuint halfFramebuffer = 0, halfColour = 0, halfDepth = 0;
    int halfW = -1, halfH = -1;
    ShadowReuse shadows;
};
} // namespace veldra::quen
