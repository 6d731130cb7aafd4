#pragma once
// A cabinet choice as a cabinet file holds it, and the renderer the processor's cabinet jobs
// call. The renderer here is a stand-in: it returns a one-sample unit impulse at 48 kHz, which
// lets the request, supersede and adoption paths run end to end; a `render_ms = N` line makes
// it take N ms, polling its stop callback, so a render can be caught in progress. Any thread.
#include <functional>
#include <string>
#include <vector>

namespace cabir
{
struct State
{
    std::string text;     // the description exactly as given
    std::string boxName;  // the cabinet's display name
};

struct Parsed
{
    bool valid = false;
    State state;
};

// Valid when the text carries a non-empty `name = "..."` line.
Parsed stateFromString (const std::string& text);

struct Render
{
    std::vector<float> samples;   // empty when the render was abandoned
    double sampleRate = 48000.0;
};

// `shouldStop` is polled between work units; a true answer abandons the render.
Render renderImpulse (const State& state, const std::function<bool()>& shouldStop);
} // namespace cabir
