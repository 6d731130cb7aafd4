#pragma once
// The renderer the processor's cabinet jobs call. Until the physical cabinet model lands this is
// a stand-in: it returns a one-sample unit impulse at 48 kHz, which lets the request, supersede
// and adoption paths run end to end. A choice whose `room` is "slow-N" makes it take N ms,
// polling its stop callback, so a render can be caught in progress. Any thread.
#include <functional>
#include <vector>

#include "synth/CabinetState.h"

namespace cabir
{
struct Render
{
    std::vector<float> samples;   // empty when the render was abandoned
    double sampleRate = 48000.0;
};

// `shouldStop` is polled between work units; a true answer abandons the render.
Render renderImpulse (const State& state, const std::function<bool()>& shouldStop);
} // namespace cabir
