/*
 * Turns the clock, the view's size and each frame's time into a seed, a frame size and a wrapped
 * map position; only advance changes state.
 */
#include "worlds/LandscapeStepper.h"

#include <algorithm>
#include <cmath>

namespace veldra::corlen
{
namespace
{
double wrap (double v) noexcept
{
    // fmod keeps the sign of v, so -10 stays -10 here and becomes 65526 below.
    const double w = std::fmod (v, 65536.0);
    return w < 0.0 ? w + 65536.0 : w;
}
} // namespace

std::uint16_t LandscapeStepper::seedFor (double systemClockSeconds) noexcept
{
    const double ofDay = std::fmod (systemClockSeconds, 86400.0);
    const double ticks = std::floor ((ofDay < 0.0 ? ofDay + 86400.0 : ofDay) * 1193180.0 / 65536.0);
    // A day runs past 1.5 million ticks, so seeds repeat about every 30 minutes.
    return (std::uint16_t) ((std::uint32_t) ticks & 0x7FFFu);
}

LandscapeStepper::View LandscapeStepper::viewFor (double width, double height, double pixelScale) noexcept
{
    View v;
    const double physical = height * pixelScale;
    const auto rounded = std::isfinite (physical) ? (std::int64_t) std::llround (std::clamp (physical, 0.0, 1.0e6)) : 0;
    // Clearing the low bit rounds odd counts down: 721 gives 720.
    v.rows = (std::int32_t) std::max<std::int64_t> (rounded & ~std::int64_t (1), 50);
    v.aspect = height > 0.0 && std::isfinite (width * pixelScale) ? width * pixelScale / (double) v.rows : 0.0;
    return v;
}

void LandscapeStepper::advance (double dt, int gear, bool boost, bool parked, double steer) noexcept
{
    dt = std::isfinite (dt) ? std::clamp (dt, 0.0, 0.1) : 0.0;
    static constexpr double gearSpeed[] = { 2.0, 5.0, 10.0, 16.0 };
    double target = parked ? 0.0 : gearSpeed[std::clamp (gear, 1, 4) - 1] * (boost ? 2.0 : 1.0);
    // The exponential makes the easing independent of how time is split into frames.
    cellsPerSecond += (1.0 - std::exp (-dt / 0.28)) * (target - cellsPerSecond);
    const double side = std::isfinite (steer) ? std::clamp (steer, -1.0, 1.0) : 0.0;
    posY = wrap (posY + cellsPerSecond * 16.0 * dt);
    posX = wrap (posX + side * 96.0 * dt);
}

// wrap can round a tiny negative up to 65536.0 itself; the mask turns that into 0.
std::uint16_t LandscapeStepper::x() const noexcept { return (std::uint16_t) ((std::uint32_t) posX & 0xFFFFu); }
std::uint16_t LandscapeStepper::y() const noexcept { return (std::uint16_t) ((std::uint32_t) posY & 0xFFFFu); }
} // namespace veldra::corlen
