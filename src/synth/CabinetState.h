#pragma once
// A cabinet choice exactly as a cabinet file holds it: the modelled box with its back and
// options, the horn, two microphones with their placement, how the two mix, and the output
// equaliser. A plain value type; the default-constructed choice is the one used wherever no
// valid cabinet text is available. Any thread.
#include <array>
#include <cstdint>
#include <string>

namespace cabir
{
struct State
{
    struct Mic
    {
        bool on = true;
        std::string model;      // microphone model id; empty: the box's own
        double x = -0.3;        // offset from the first driver's centre, in driver radii
        double y = 0.0;
        double distance = 0.05; // metres from the baffle
        double angle = 0.0;     // tilt towards the driver axis, degrees

        // Doubles compare as doubles: a NaN equals nothing, 0 equals -0.
        bool operator== (const Mic& other) const;
    };

    struct Bell
    {
        double hz = 1000.0;
        double db = 0.0;
        double q = 1.0;
    };

    struct Eq
    {
        bool on = false;
        double highPass = 0.0;     // Hz, 0 = off
        double lowPass = 0.0;      // Hz, 0 = off
        std::int32_t highPassSlope = 12;   // dB per octave: 6, 12, 24 or 48
        std::int32_t lowPassSlope = 12;
        std::array<Bell, 3> bells { Bell { 250.0, 0.0, 1.0 }, Bell { 800.0, 0.0, 1.0 }, Bell { 3500.0, 0.0, 1.0 } };

        bool operator== (const Eq& other) const;
    };

    std::string box;
    std::int32_t back = -1;   // -1 the box's own, 0 closed, 1 ported, 2 open, 3 half
    std::string speaker;
    bool wall = false;
    std::string cone;
    std::string room;
    bool horn = true;
    double hornDb = 0.0;      // whole dB, -12 .. 0
    Mic micA;
    Mic micB { false, "u87", 0.4, 0.0, 0.25, 0.0 };
    double blend = 0.5;       // share of microphone B
    bool align = true;
    bool invert = false;
    double shift = 0.0;       // extra delay of microphone B, ms
    Eq eq;
};

struct ReadResult
{
    State state;   // the default-constructed choice when `ok` is false
    bool ok = false;
};
} // namespace cabir
