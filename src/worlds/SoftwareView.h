#pragma once
// The windscreen's software-drawn landscape (message thread): the maps made once from the wall
// clock's seed, the frame sized from the view and the render scale, the rover moved by the time
// since the last frame, then one frame of palette indices. The caller expands the frame through
// the palette into its picture, row by row (Mars1993::expand with the picture's row stride).
#include "worlds/LandscapeStepper.h"
#include "worlds/Mars1993.h"

namespace veldra::corlen
{
class SoftwareView
{
public:
    struct Inputs
    {
        double width = 0, height = 0;   // the view in pixels
        float renderScale = 1.0f;
        int gear = 1;
        bool parked = false;
        float steer = 0.0f;
        int look = Mars1993::mars;
    };

    // now: monotonic seconds; daySeconds: the system clock in seconds (for the seed). With
    // advance false the rover stays where it is (a redraw for a new size or a still).
    void frame (const Inputs& in, double now, double daySeconds, bool advance);

    Mars1993 landscape;
    LandscapeStepper rover;
    bool mapsMade = false;
    double lastCpuTime = 0;
};
} // namespace veldra::corlen
