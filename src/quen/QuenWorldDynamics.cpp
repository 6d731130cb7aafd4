// What moves the world each frame: the knob targets and the gear, the volcanoes' activity with
// its hits and bursts, the plume history ring, the dosimeter needle, and the rover's step with
// its parking, pull-off, eye height and pitch.
#include "quen/QuenWorld.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;
using world::smooth;

namespace
{
constexpr double pitchBias = 0.034906585039886591; // 2 degrees below the slope

// The smoothstep between two edges, the span taken from the edges as written.
double S (double e0, double e1, double x) { return smooth ((x - e0) / (e1 - e0)); }

// A finaliser hash as a number in [0, 1) rounded to single precision.
double unitOf (std::uint32_t v) { return double (float (double (QuenWorld::ih (v)) * 2.3283064365386963e-10)); }

// The multiplier is odd, so different counts give different values modulo 2^32. Callers XOR the
// result with separate constants to draw several numbers from one count, and the same count
// repeats the same draws.
std::uint32_t goldenStep (std::int32_t n) { return std::uint32_t (n) * 0x9e3779b1u; }
} // namespace

double QuenWorld::groundAt (double x, double z) const
{
    const RoadTap road = roadTap (x, z);
    const double a = std::fabs (road.distance);
    const double t = terrainH (x, z, a);
    // The road's own height holds out to 6.5 from the centre line and blends into the terrain by
    // 45, being halfway at 25.75. The second line cuts a shallow dip at the verge: it starts at 4,
    // is 0.1 deep from 5.2 to 6 and is gone by 9.
    return road.height + (t - road.height) * S (0, 1, (a - 6.5) / 38.5)
           - 0.1 * S (0, 1, (a - 4) / 1.2) * (1 - S (0, 1, (a - 6) / 3));
}

void QuenWorld::setKnob (Knob k, double v)
{
    if (k < 0 || k > 2)
        return;
    // Only the target changes; step eases smoothKnob toward it and settle copies it. NaN needs its
    // own test because min and max would let it through, and the easing would then keep it for
    // good.
    knobTarget[std::size_t (k)] = std::isnan (v) ? 0.0 : std::min (std::max (v, 0.0), 1.0);
}

void QuenWorld::setGear (int g) { gear = frameGear = g >= 2 ? 2 : 1; }

double QuenWorld::speedFor (int g) { return g < 2 ? 4.5 : 9.5; }

void QuenWorld::setPitRadius (double r)
{
    for (Caldera& c : calderas)
        if (c.skylight)
        {
            // r includes the wall, so 13 gives a floor of 11. A radius outside the open range, or
            // NaN, leaves the pit as it was.
            if (r > 2 && r < 60)
                c.floorRadius = r - c.wallWidth, c.outerRadius = r + 5;
            return;
        }
}

double QuenWorld::plumeAct (const Plume& p, double a)
{
    const double s = S (p.wake, p.wake + 0.3, a);
    // std::max would return the floor for a NaN and hide it, so NaN is passed on. For a wake of
    // 0.12, an act of 0.18 is a fifth of the way up the ramp and gives 0.104.
    return std::isnan (s) ? s : std::max (p.floor, s);
}

double QuenWorld::fountainAct (const Fountain& f, double a) { return S (f.wake, f.wake + 0.2, a); }

double QuenWorld::lakeAct (const Caldera& c, double a)
{
    if (c.lakeFraction <= 0)
        return 0;
    // A patera with a lake keeps at least 0.12 of glow however low the activity. With wake 0, an
    // act of 0.35 is mid-ramp and gives 0.56.
    return world::clamp01 (0.12 + 0.88 * S (c.wake - 0.1, c.wake + 0.8, a));
}

void QuenWorld::hit (double s) { hitNow (s); }

void QuenWorld::hitNow (double s)
{
    s = std::isnan (s) ? 0.0 : std::min (std::max (s, 0.0), 1.0);
    sinceHit = 0;
    hitStrength = s;
    hitCount += 1;
    hitGlow = std::min (3.0, hitGlow + s);
    // The cap lies above 1, where act already peaks, so a run of hits holds the peak for a while:
    // with a target of 0, 1.6 takes about 4.7 seconds to decay to 1.
    activity = std::min (1.6, activity + 0.065 * s);

    // The features ahead of the rover, nearest first; a fixed buffer keeps a hit free of
    // allocation.
    struct Candidate { double x, y, z, weight, radius, d; };
    std::array<Candidate, 64> ahead;
    std::size_t count = 0;
    const double sy = Js::sin (yaw), cy = Js::cos (yaw);
    const auto consider = [&] (double x, double y, double z, double weight, double radius) {
        const double d = Js::hypot (x - groundX, z - groundZ);
        // Ahead means within about 63 degrees of the heading, the angle whose cosine is 0.45. The
        // dot product is compared with 0.45 * d to avoid a division, which also rejects a feature
        // at distance 0.
        if (! (d < 2500 && (x - groundX) * sy - (z - groundZ) * cy > 0.45 * d) || count == ahead.size())
            return;
        // Insertion keeps earlier candidates ahead of later ones at equal distance.
        std::size_t at = count++;
        while (at > 0 && ahead[at - 1].d > d)
        {
            ahead[at] = ahead[at - 1];
            --at;
        }
        ahead[at] = { x, y, z, weight, radius, d };
    };
    for (const Plume& p : plumes)
        consider (p.x, p.plainHeight, p.z, 1, 12);
    for (const Caldera& c : calderas)
        if (c.lakeFraction > 0)
            consider (c.x, c.plainHeight - c.depth, c.z, 0.6, c.lakeRadius);
    for (std::size_t i = 0; i < std::min<std::size_t> (3, count); ++i)
    {
        const Candidate& c = ahead[i];
        // Negative ages delay the start, nearest first: -0.25, -0.37, -0.49. The last value varies
        // with the hit count, giving 7, 8 and 9 for the first hit.
        bursts.push_back ({ c.x, c.y, c.z, -0.25 - 0.12 * double (i), c.weight * s, c.radius,
                            std::uint32_t ((std::uint64_t (i) + 7ull * std::uint64_t (std::uint32_t (hitCount))) % 97) });
    }
    // New bursts go to the back, so dropping from the front discards the oldest. Six is room for
    // two full hits.
    while (bursts.size() > 6)
        bursts.pop_front();
}

void QuenWorld::quiet()
{
    sinceHit = 10000;
    hitStrength = 0;
    bursts.clear();
    hitGlow = 0;
}

void QuenWorld::setAuto (bool on)
{
    // Setting the due time to now makes the next stepAct fire at once. Switching on when already
    // on leaves the running schedule alone.
    if (on && ! autoOn)
        nextAuto = worldClock;
    autoOn = on;
}

void QuenWorld::setActivity (double level, bool hold)
{
    const double a = world::clamp01 (std::isnan (level) ? -0.18 / 0.82 : (level - 0.18) / 0.82);
    // Inverts the smoothstep 3c² - 2c³ = a, so that act comes out at the requested level. A level
    // of 0.59 gives a = 0.5 and c = 0.5.
    const double c = a <= 0 ? 0.0 : (a >= 1 ? 1.0 : 0.5 - Js::sin (std::asin (1 - 2 * a) / 3));
    activity = c;
    activityTarget = hold ? c : 0.0;
    act = 0.18 + 0.82 * S (0, 1, c);
    // Rewrites the whole ring, so the plumes look as if this level had lasted for its full span.
    writeHist (true);
}

void QuenWorld::stepAct (double dt)
{
    activity = activityTarget + (activity - activityTarget) * Js::exp (dt / -10);
    // Taken before a possible automatic hit, so that hit's extra activity reaches act on the next
    // step.
    act = 0.18 + 0.82 * S (0, 1, activity);
    if (autoOn && worldClock >= nextAuto)
    {
        autoCount += 1;
        const std::uint32_t h = goldenStep (autoCount);
        hitNow (0.7 + 0.3 * unitOf (h ^ 0x917b061u));
        // The next hit comes 0.25 to 0.6 seconds from now. Counting from the current clock, not
        // the old due time, means a long step causes one hit and no backlog.
        nextAuto = worldClock + 0.25 + 0.35 * unitOf (h ^ 0x5ceb6743u);
    }
}

int QuenWorld::currentColumn() const
{
    // Four columns a second, so the ring spans 64 seconds. At clock 70.3 the count is 281, which
    // lands in column 25.
    return int (world::u32 (std::floor (std::fmod (worldClock, 100000) * 4)) & 255u);
}

void QuenWorld::writeColumn (int col)
{
    const std::size_t c = std::size_t (col & 255);
    const auto write = [&] (int slot, double value) {
        if (slot >= 0 && slot < 32)
            history[std::size_t (slot) * 256 + c] = world::byteOf (Js::round (255 * value));
    };
    for (const Plume& p : plumes)
        write (p.slot, plumeAct (p, act));
    for (const Fountain& f : fountains)
        write (f.slot, fountainAct (f, act));
}

void QuenWorld::writeHist (bool full)
{
    const int col = currentColumn();
    if (! full && historyColumn >= 0)
    {
        // A step can pass over several columns, and the skipped ones take the current level so no
        // stale data from the last turn remains. From 254 to 1 it fills 255, 0 and 1.
        for (int c = historyColumn; c != col;)
        {
            c = (c + 1) & 255;
            writeColumn (c);
        }
        writeColumn (col);
    }
    else
    {
        for (int c = 0; c < 256; ++c)
            writeColumn (c);
        writeColumn (col);
    }
    historyColumn = col;
}

double QuenWorld::doseRest (double t) const
{
    // Three slow waves swing the needle by at most 0.017 about 0.13, and the noise adds 0.007 per
    // unit.
    return (((0.009 * Js::sin (1.9477874452256718 * t + 0) + 0) + 0.005 * Js::sin (5.2150438049590564 * t + 1.7))
            + 0.003 * Js::sin (12.377875055143784 * t + 0.6))
           + 0.13 + 0.007 * doseNoise;
}

void QuenWorld::stepDose (double dt)
{
    doseCount += 1;
    const std::uint32_t h = goldenStep (doseCount);
    const double r1 = unitOf (h ^ 0xaf3a499bu), r2 = unitOf (h ^ 0x4e6d9a92u), r3 = unitOf (h ^ 0x786a5552u);
    // Three uniform draws, centred and doubled, give a bell-like number from -3 to 3 with variance
    // 1.
    const double g = ((r2 + r1) + r3 - 1.5) * 2;
    // The square root makes the noise's strength independent of the frame rate, while the other
    // term pulls it back to 0 over about 0.12 seconds.
    doseNoise = (std::sqrt ((dt + dt) / 0.12) * g - dt * doseNoise / 0.12) + doseNoise;
    hitGlow *= Js::exp (-2 * dt);
    const double target = (1 - Js::exp (-2.5 * hitGlow)) * 0.8 + doseRest (worldClock);
    if (std::isnan (dt))
        return;
    // Substeps last at most 1/240 second to keep the stiff needle spring stable: a dt of 0.02
    // gives five of 0.004. The damping of 13 is half the critical 26, so the needle overshoots.
    const double k = std::max (1.0, std::ceil (240 * dt));
    const double sub = dt / k;
    for (double i = 0; i < k; ++i)
    {
        doseRate = doseRate + sub * ((-13 * doseRate) + 169 * (target - dose));
        dose = sub * doseRate + dose;
        if (dose > 1)
        {
            dose = 1;
            // The needle bounces off its stop with 30 percent of its speed, and only if it was
            // still moving into it.
            if (doseRate > 0)
                doseRate *= -0.3;
        }
        if (dose < 0)
        {
            dose = 0;
            if (doseRate < 0)
                doseRate *= -0.3;
        }
    }
}

void QuenWorld::step (double dt)
{
    worldClock += dt;
    lastDt = dt;
    sinceHit += dt;

    const bool isParked = frameParked;
    const int g = frameGear;
    const auto ease = [&] (double target, double tau) {
        speed += (1 - Js::exp (-dt / tau)) * (target - speed);
        // An exponential approach never arrives, so a parked rover's last creep is cut to a true
        // standstill.
        if (isParked && speed < 0.02)
            speed = 0;
    };
    const auto spring = [&] {
        // Both settings are critically damped (4² = 4 * 4 and 3² = 4 * 2.25), so the rover reaches
        // its line without weaving.
        const double h = isParked ? 5.4 : 1.9, k = isParked ? 2.25 : 4, c = isParked ? 3 : 4;
        // Below a speed of 1.5 the spring fades out and plain damping takes over, so a standing
        // rover does not slide sideways.
        const double m = S (0, 1, speed / 1.5);
        lateralRate = lateralRate + dt * (m * (k * (h - lateral) - c * lateralRate) - (1 - m) * lateralRate * 4);
        lateral = lateral + lateralRate * dt;
    };
    const auto plain = [&] {
        if (isParked)
            ease (0, 1.6);
        else
            ease (speedFor (g), 1);
        spring();
    };
    const auto pullOff = [&] {
        // A gear change during the pull-off makes its planned end speed wrong, so the manoeuvre is
        // dropped and ordinary easing takes over.
        if (shiftGear != g)
        {
            shifting = false;
            plain();
            return;
        }
        shiftTime += dt;
        const double u = world::clamp01 (shiftTime / shiftLength);
        // A quintic blend with no slope or curvature at either end; u = 0.5 gives 0.5.
        const double w = u * u * u * (u * (6 * u - 15) + 10);
        speed = shiftSpeed0 + (speedFor (g) - shiftSpeed0) * w;
        const double n = shiftLateral0 + (1.9 - shiftLateral0) * w;
        // The rate is worked back from the position, so place can turn the nose and the spring can
        // take over without a jump.
        lateralRate = dt > 0 ? (n - lateral) / dt : 0.0;
        lateral = n;
        if (u >= 1)
            shifting = false;
    };
    if (isParked != parkedSeen)
    {
        parkedSeen = isParked;
        if (isParked)
        {
            shifting = false;
            ease (0, 1.6);
            spring();
        }
        else
        {
            shiftTime = 0, shiftSpeed0 = speed, shiftLateral0 = lateral, shiftGear = g;
            // Pulling off takes 4 seconds in gear 1 and 5.5 in gear 2.
            shiftLength = 4 + 0.3 * std::max (0.0, speedFor (g) - 4.5);
            shifting = true;
            pullOff();
        }
    }
    else if (shifting)
    {
        if (isParked)
        {
            ease (0, 1.6);
            spring();
        }
        else
            pullOff();
    }
    else
        plain();

    parkedAmount += (1 - Js::exp (-dt / 1.2)) * ((isParked ? 1.0 : 0.0) - parkedAmount);
    smoothKnob[0] += (1 - Js::exp (-dt / 1.4)) * (knobTarget[0] - smoothKnob[0]);
    smoothKnob[1] += (1 - Js::exp (-dt / 1.6)) * (knobTarget[1] - smoothKnob[1]);
    smoothKnob[2] += (1 - Js::exp (-dt / 1.2)) * (knobTarget[2] - smoothKnob[2]);
    // The order counts: sky needs the eased knobs, writeHist records the act that stepAct has just
    // set, and stepDose sees the glow of a hit made in this step.
    sky();
    stepAct (dt);
    writeHist (false);
    stepDose (dt);

    loopPos += speed * dt;
    odometer += speed * dt;
    if (loopPos >= loopLength())
    {
        // A single subtraction suffices as long as one step covers less than a lap.
        loopPos -= loopLength();
        lapCount += 1;
    }
    place();

    // The bob follows distance, not time, and scales with speed, so it vanishes when the rover
    // stands.
    const double bob = (speed / 10) * 0.01 * (Js::sin (odometer * 1.7) + 0.6 * Js::sin (odometer * 4.3 + 1));
    const double e = (groundAt (groundX, groundZ) + 2.6) + bob;
    if (eyeHeight == 0)
        eyeHeight = e;
    eyeHeight += (1 - Js::exp (-dt / 0.12)) * (e - eyeHeight);

    const double sn = Js::sin (yaw), cs = Js::cos (yaw);
    const double gB = groundAt (groundX - 5 * sn, groundZ + 5 * cs), gF = groundAt (groundX + 5 * sn, groundZ - 5 * cs);
    // The slope between points 5 behind and 5 ahead: a rise of 1 gives about 0.0997 radians, less
    // the bias.
    const double target = Js::atan2 (gF - gB, 10) + (pitchOffset - pitchBias);
    pitch += (1 - Js::exp (-dt / 0.35)) * (target - pitch);

    for (Burst& b : bursts)
        b.age += dt;
    // The front burst is the oldest, so the loop can stop at the first one young enough to stay.
    while (! bursts.empty() && bursts.front().age > 8)
        bursts.pop_front();
}

void QuenWorld::settle()
{
    if (frameParked)
        lateral = 5.4, parkedAmount = 1, speed = 0;
    else
        speed = speedFor (frameGear);
    smoothKnob = knobTarget;
    sky();
    act = 0.18 + 0.82 * S (0, 1, activity);
    writeHist (true);
    place();
    // While a hit still glows, the needle is left to swing; otherwise it goes straight to its
    // resting value.
    if (hitGlow < 0.001)
    {
        dose = world::clamp01 (doseRest (worldClock));
        doseRate = 0;
    }
}

void QuenWorld::settleCamera()
{
    // Acts only on an unplaced camera, using the same eye and pitch targets as step but without
    // easing.
    if (! built || eyeHeight != 0)
        return;
    const double bob = (speed / 10) * 0.01 * (Js::sin (odometer * 1.7) + 0.6 * Js::sin (odometer * 4.3 + 1));
    eyeHeight = (groundAt (groundX, groundZ) + 2.6) + bob;
    const double sn = Js::sin (yaw), cs = Js::cos (yaw);
    const double gB = groundAt (groundX - 5 * sn, groundZ + 5 * cs), gF = groundAt (groundX + 5 * sn, groundZ - 5 * cs);
    pitch = Js::atan2 (gF - gB, 10) + (pitchOffset - pitchBias);
}

void QuenWorld::startAt (double s, int lap)
{
    loopPos = std::isnan (s) ? 0.0 : modL (s);
    if (std::isnan (loopPos))
        loopPos = 0;
    // A negative lap keeps the current count.
    if (lap >= 0)
        lapCount = lap;
    // Marks the camera as unplaced, so it does not glide from the old spot's height to the new
    // one.
    eyeHeight = 0;
    place();
}

void QuenWorld::setPitchOffset (double p) { pitchOffset = std::isnan (p) ? 0.0 : std::min (std::max (p, -0.5), 0.5); }
} // namespace veldra::quen
