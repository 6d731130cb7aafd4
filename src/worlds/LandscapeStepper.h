#pragma once
// Drives the software landscape as the windscreen does when the GPU view cannot run: the seed
// from the wall clock, the frame size from the view, and the rover's speed and 12.4 fixed-point
// map position advanced by each frame's time. Plain arithmetic, no allocation.
#include <cstdint>

namespace veldra::corlen
{
class LandscapeStepper
{
public:
    // ⌊(seconds of the day) × 1193180 / 65536⌋, its low 15 bits.
    static std::uint16_t seedFor (double systemClockSeconds) noexcept;

    struct View
    {
        std::int32_t rows = 50;
        double aspect = 0.0;
    };
    // rows: the view's height times its pixel scale, rounded, made even, at least 50; aspect:
    // the view's width over those rows in the same (physical-pixel) units, 0 for a zero height.
    static View viewFor (double width, double height, double pixelScale) noexcept;

    // One frame of dt seconds (capped at 0.1): the speed eases with 0.28 s toward 2, 5, 10 or 16
    // cells a second by gear 1 … 4 (doubled with boost, 0 parked); the position moves
    // speed × 16 × dt forward and steer × 96 × dt sideways, wrapping at 65536.
    void advance (double dt, int gear, bool boost, bool parked, double steer) noexcept;

    std::uint16_t x() const noexcept;
    std::uint16_t y() const noexcept;
    double speed() const noexcept { return cellsPerSecond; }

private:
    double cellsPerSecond = 0.0;
    double posX = 0.0, posY = 0.0;   // 12.4 fixed point as doubles, 0 … 65536
};
} // namespace veldra::corlen
