// The scene driver: builds the world once, hands it the editor's knobs, turns jumps in the input
// level into hits, steps it by the frame's time or poses it for a still.
#include "quen/QuenDrive.h"

#include <bit>
#include <cmath>

namespace veldra::quen
{
QuenDrive::QuenDrive (SceneArt art)
{
    if (art.dashboard)
    {
        const SceneArt::Picture p = art.dashboard();
        if (p.width > 0 && p.height > 0 && p.rgba.size() == std::size_t (p.width) * std::size_t (p.height) * 4)
            glass = underwater::UnderwaterWorld::Glass::of (p.rgba.data(), p.width, p.height, 4);
    }
    gl.art = std::move (art);
}

std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art) { return std::make_unique<QuenDrive> (std::move (art)); }

// A knob reaches the world only when its bit pattern changed, so an unchanged value costs nothing
// and the -1 start values make the first push happen.
void QuenDrive::pushKnobs()
{
    for (int k = 0; k < 3; ++k)
    {
        const double v = knob[std::size_t (k)].load();
        if (std::bit_cast<std::uint64_t> (v) != std::bit_cast<std::uint64_t> (pushed[std::size_t (k)]))
        {
            pushed[std::size_t (k)] = v;
            world.setKnob (QuenWorld::Knob (k), v);
        }
    }
}

void QuenDrive::ensureBuilt()
{
    if (world.built)
        return;
    const int gear = world.gear;
    const bool parked = world.parked;
    world.build();
    world.setGear (gear);
    world.parked = world.frameParked = parked;
    pushKnobs();
    world.settle();
    world.setPitchOffset (-0.052359877559829883);
    storeGlow();
}

// A non-finite level is ignored: one NaN would otherwise stick in peak and smoothed and stop
// every later hit until the feed is switched off.
void QuenDrive::hear (worlds::Ear::Heard heard)
{
    if (lit && std::isfinite (heard.level))
        peak = std::max (std::fabs (heard.level), peak);
}

void QuenDrive::setLit (bool on)
{
    if (! on && lit)
        world.quiet();
    lit = on;
    if (! on)
        peak = 0, smoothed = 0;
}

void QuenDrive::step (double dt)
{
    ensureBuilt();
    pushKnobs();
    if (dt > 0 && lit)
    {
        // -50 dB gives 0 and -12 dB gives 1.
        const float level = std::clamp ((20.0f * std::log10 (std::max (peak, 0.000001f)) + 50.0f) / 38.0f, 0.0f, 1.0f);
        const double m = double (level) - smoothed;
        if (m > 0.28 && clock - lastHit > 0.14)
        {
            lastHit = clock;
            world.hit (std::min (1.6 * m, 1.0));
        }
        smoothed += (1 - std::exp (-dt / 0.06)) * m;
    }
    peak = 0;
    clock += dt;
    if (dt > 0)
        world.step (dt);
    storeGlow();
}

void QuenDrive::pose (int gear, bool)
{
    const int g = gear < 2 ? 1 : 2;
    const int before = world.gear;
    world.setGear (g);
    if (! world.built)
        ensureBuilt();
    else if (g != before)
        world.settle();
    if (world.worldClock <= 0)
        world.settleCamera();
    storeGlow();
}

void QuenDrive::jumpTo (double x, double z)
{
    ensureBuilt();
    const auto [s, d] = QuenWorld::nearestOnLoop (x, z);
    (void) d;
    world.startAt (s, -1);
}

bool QuenDrive::buildGl()
{
    ensureBuilt();
    pushKnobs();
    return gl.build();
}

// The GPU side is not part of this build: a draw renders nothing and there is never a frame to
// read back.
void QuenDrive::draw (int, int, unsigned, int, int, float) {}

bool QuenDrive::readPixels (std::vector<std::uint8_t>&, int&, int&) { return false; }
} // namespace veldra::quen
