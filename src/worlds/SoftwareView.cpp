/*
 * Draws one frame per call: the first call makes the maps, a changed view resizes the frame, and
 * the rover moves before its position is rendered.
 */
#include "worlds/SoftwareView.h"

#include <algorithm>
#include <cmath>

namespace veldra::corlen
{
void SoftwareView::frame (const Inputs& in, double now, double daySeconds, bool advance)
{
    if (! mapsMade)
    {
        landscape.makeMaps (LandscapeStepper::seedFor (daySeconds), in.look);
        mapsMade = true;
        lastCpuTime = now;
    }
    const auto view = LandscapeStepper::viewFor (in.width, in.height, in.renderScale);
    if (view.rows != landscape.rows || std::abs (view.aspect - landscape.aspect) > 1e-9 || landscape.frame.empty())
        landscape.setRows (view.rows, view.aspect);

    // A long pause counts as 0.1 s at most, and a clock that steps back counts as zero.
    const double dt = advance ? std::clamp (now - lastCpuTime, 0.0, 0.1) : 0.0;
    lastCpuTime = now;
    rover.advance (dt, in.gear, false, in.parked, in.steer);
    landscape.render (rover.x(), rover.y());
}
} // namespace veldra::corlen
