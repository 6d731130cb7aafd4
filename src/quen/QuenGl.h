#pragma once
// The moon world's GL renderer as the scene driver holds it: the scene art it keeps, its error
// text and the output state the driver answers from. The renderer itself (programs, textures,
// targets, passes) is not part of this build: build answers false with the reason.
#include "quen/QuenWorld.h"
#include "quen/SceneArt.h"

#include <string>

namespace veldra::quen
{
struct QuenGl
{
    explicit QuenGl (const QuenWorld& w) : world (&w) {}

    // GL thread. False, with the reason in error.
    bool build()
    {
        error = "quen: the GPU scene renderer is not part of this build";
        return false;
    }
    void release() { sceneW = sceneH = outW = outH = 0; }
    bool built() const { return false; }

    const QuenWorld* world;
    SceneArt art;
    std::string error;
    double tanHalf = 1.125, shear = 0;
    bool dashShown = true, floatAllowed = true;
    int repeats = 1;
    double lastMix = -1;
    float gpuMs = -1;
    double lastDrawMs = -1;
    int sceneW = 0, sceneH = 0, outW = 0, outH = 0;
    int dashW = 0, dashH = 0; // the day dashboard picture's size, 0 until the build loads it
};
} // namespace veldra::quen
