// The walker world object: its inputs, the gait and legs, hits, and the per-frame step.
#include "WalkerWorld.h"

#include "SiblingMath.h"

#include <algorithm>
#include <cmath>

namespace veldra::marnock
{
namespace
{
using Js = WalkerWorld::Js;
using namespace worlds::sibling;
constexpr double pi = 3.141592653589793, twoPi = 6.283185307179586;
constexpr double degree = 0.017453292519943295;
// Radians per second, equal to 40 degrees per second.
constexpr double maxYawRate = 0.6981317007977318;

// Each table has one entry per gear, matching the range 1 to 3 that setGear enforces.
constexpr std::array<double, 3> stridesPerBeat { 0.5, 1, 2 }, stridesPerSecond { 0.62, 1.0, 1.5 }, strideLength { 2.9, 3.9, 5.2 },
    sporesNormal { 0.24, 0.32, 0.42 }, sporesTurbo { 0.72, 0.86, 1.0 }, stormTurbo { 0.55, 0.78, 1.0 };

// Using floor keeps the result non-negative for negative input too: -0.25 gives 0.75.
double frac (double v) { return v - std::floor (v); }
// Removes the nearest whole number of turns, so differences of headings take the short way round:
// 3.5 becomes about -2.78.
double wrapAngle (double a) { return a - twoPi * Js::round (a / twoPi); }
} // namespace

WalkerWorld::WalkerWorld()
    : discs (3 * maxDiscs), capPart (maxDiscs), flag (maxDiscs), offX (maxDiscs), offZ (maxDiscs), dist2 (maxDiscs), clearR (maxDiscs),
      freeR (maxDiscs), nearList (maxDiscs), insideList (maxDiscs)
{
    // The second leg mirrors to the other side. Its offset of 1 is halved in legCycle, which puts
    // it half a leg cycle away from an offset of 0.
    legs[1].side = 1;
    legs[1].offset = 1;
}

void WalkerWorld::startAt (double px, double pz, double h)
{
    // The period of 8192 is eight ground tiles of 1024, so wrapping the start leaves the same
    // ground underfoot.
    x = eyeX = wrapInto (px, 8192);
    z = eyeZ = wrapInto (pz, 8192);
    heading = std::isfinite (h) ? h : 0.0;
}

void WalkerWorld::build()
{
    if (built)
        return;
    mips = mipChain (buildHeight(), mapSide);
    detail = buildDetail();
    // This must be set before step (0), because the ground queries return 0 until then and the
    // body and feet would be placed on flat ground.
    built = true;
    settle();
    step (0);
}

// Jumps the eased values straight to their targets, so the walker starts at full pace for its gear
// instead of ramping up from rest.
void WalkerWorld::settle()
{
    rate = rateFor();
    stride = stepFor();
    speed = rate * stride;
    spores = sporesFor();
    storm = stormFor();
    breath = bass;
}

void WalkerWorld::setGear (int g) { gear = std::clamp (g, 1, 3); }
// NaN is handled before the clamp, since comparisons with NaN are false and a clamp cannot be
// relied on to stop it.
void WalkerWorld::setSteer (double s) { steer = clampTo (noNan (s), -1, 1); }
void WalkerWorld::setBass (double b) { bass = clampTo (noNan (b), 0, 1); }
void WalkerWorld::setLevel (double l) { level = clampTo (noNan (l), 0, 1); }
// Zero means no tempo: rateFor then uses the gear's own pace and step skips the beat lock.
void WalkerWorld::setBpm (double b) { bpm = clampTo (noNan (b), 0, 300); }

double WalkerWorld::stepFor() const { return (turbo ? 1.5 : 1.0) * strideLength[(std::size_t) g1()]; }

double WalkerWorld::rateFor() const
{
    // With a tempo the beat alone sets the rate and turbo only lengthens the stride. At 120 bpm
    // the three gears give 1, 2 and 4 strides per second.
    if (bpm > 0)
        return bpm / 60 * stridesPerBeat[(std::size_t) g1()];
    return (turbo ? 1.35 : 1.0) * stridesPerSecond[(std::size_t) g1()];
}

double WalkerWorld::sporesFor() const { return (turbo ? sporesTurbo : sporesNormal)[(std::size_t) g1()]; }
double WalkerWorld::stormFor() const { return turbo ? stormTurbo[(std::size_t) g1()] : 0.0; }

void WalkerWorld::pushBurst (double px, double py, double pz, double kind, double strength, double hue, double radius)
{
    // The burst carries the clock at which it began. Once the array is full, the oldest entry is
    // overwritten.
    bursts[(std::size_t) nextBurst] = { (float) px, (float) py, (float) pz, (float) clock, (float) kind, (float) strength, (float) hue, (float) radius };
    nextBurst = (nextBurst + 1) % (int) bursts.size();
}

void WalkerWorld::hit (double s)
{
    s = clampTo (noNan (s), 0, 1);
    // Taking the maximum means a weak hit never dims a stronger one that is still fading.
    hitFlash = std::max (hitFlash, s);
    hitGlow = std::max (hitGlow, s);
    std::vector<Mushroom> caps;
    nearestCaps (10, caps);
    for (const Mushroom& m : caps)
        pushBurst (m.x, groundH (m.x, m.z) + m.capH, m.z, 1, (0.55 + 0.45 * std::min (1.0, m.size / 5)) * s, m.hue, m.capR);
}

// Expects t in [0, 1], where the sine is not negative; a negative base with this exponent would
// give NaN. The curve is 0 at both ends and 1 in the middle.
double WalkerWorld::stepRise (double t) { return std::pow (Js::sin (pi * t), 1.3); }

// Peaks at exactly 1 when t = 0.1 and then dies away, to about 0.001 at t = 1, so hardly any jump
// is left when the next stride starts.
double WalkerWorld::stepThud (double t) { return (t / 0.1) * Js::exp (1 - t / 0.1); }

void WalkerWorld::restSpot (const Leg& leg, double ahead, Vec3& out) const
{
    // Heading 0 faces -z. With ahead = 5 and side = 1 the spot is then x + 2.7, z - 5, and its
    // height comes from the ground map.
    const double s = Js::sin (heading), c = Js::cos (heading);
    out[0] = c * leg.side * 2.7 + (ahead * s + x);
    out[2] = s * leg.side * 2.7 + (z - ahead * c);
    out[1] = built ? tap (0, out[0], out[2]) : 0.0;
}

WalkerWorld::Vec3 WalkerWorld::kneeOf (const Vec3& hip, const Vec3& foot, double a, double b, const Vec3& bend)
{
    const Vec3 d { foot[0] - hip[0], foot[1] - hip[1], foot[2] - hip[2] };
    const double len = Js::hypot (d[0], d[1], d[2]);
    // Reach stops at 99.5% of the leg's length so that the knee keeps a slight bend; bones of 3.8
    // and 5.2 reach 8.955.
    const double r = std::min (0.995 * (a + b), len);
    // With the foot on the hip there is no direction to divide by, so the knee goes straight above
    // the hip.
    if (r < 1e-4)
        return { hip[0], hip[1] + a, hip[2] };
    const Vec3 u { d[0] / len, d[1] / len, d[2] / len };
    // The law of cosines gives how far along the hip-foot line the knee lies, and Pythagoras how
    // far off it. Bones of 3.8 and 5.2 at distance 8 give about 3.21 and 2.03.
    const double along = clampTo ((r * r + (a * a - b * b)) / (2 * r), -a, a);
    const double height = std::sqrt (std::max (0.0, a * a - along * along));
    const double bu = bend[0] * u[0] + bend[1] * u[1] + bend[2] * u[2];
    // Removing the part of `bend` that runs along the leg leaves a perpendicular direction, so the
    // thigh keeps its length a. If nothing remains, the knee stays on the line.
    Vec3 side { bend[0] - bu * u[0], bend[1] - bu * u[1], bend[2] - bu * u[2] };
    double n = Js::hypot (side[0], side[1], side[2]);
    if (n == 0)
        n = 1;
    Vec3 knee;
    for (std::size_t i = 0; i < 3; ++i)
        knee[i] = hip[i] + u[i] * along + side[i] / n * height;
    return knee;
}

void WalkerWorld::footfall (Leg& leg)
{
    footprints[(std::size_t) nextFootprint] = { (float) leg.foot[0], (float) leg.foot[2], (float) clock, 1.52f };
    nextFootprint = (nextFootprint + 1) % (int) footprints.size();
    // The hue depends only on where the foot lands, so the same spot gives the same colour. A foot
    // at (1, 1) gives 0.9 and hue 1.
    const double f = frac (0.37 * leg.foot[0] + 0.53 * leg.foot[2]);
    const double hue = f < 0.5 ? 0 : (f < 0.8 ? 2 : 1);
    pushBurst (leg.foot[0], leg.foot[1], leg.foot[2], 0, (0.55 + 0.12 * stride) * (1 + 0.9 * storm), hue, 0.95);
    lastFootfall = clock;
}

namespace
{
// One leg's lift, swing and landing over this frame's stride phase, then its hip and knee.
void legCycle (WalkerWorld& w, WalkerWorld::Leg& leg)
{
    // The phase gains 1 per stride and a leg's cycle takes two. Below 0.62 the foot stands; from
    // there to 1 it swings.
    const double q = frac (0.5 * (leg.offset + w.phase)), q0 = frac (0.5 * (leg.offset + w.phaseBefore));
    const double sn = Js::sin (w.heading), cs = Js::cos (w.heading);
    if (! w.settled)
    {
        // On the first frame the foot is put where a walk already under way would have it, from
        // 0.62 strides ahead to 0.62 behind the 5.2 base, with no footfall.
        w.restSpot (leg, q < 0.62 ? (0.5 - q / 0.62) * 2 * 0.62 * w.stride + 5.2 : 5.2, leg.foot);
        leg.swinging = false;
    }
    else
    {
        if (! leg.swinging && q0 < 0.62 && 0.62 <= q)
        {
            leg.swinging = true;
            leg.from = leg.foot;
            // Aims for where the body will be at landing: the swing lasts 0.76 of a stride, so it
            // travels speed * 0.76 / rate meanwhile. Stride 3.9 at rate 1 gives 10.582 ahead.
            w.restSpot (leg, 0.62 * w.stride + w.speed * 0.76 / std::max (w.rate, 0.05) + 5.2 - 0.3 * std::max (0.0, w.stride - 3.9), leg.to);
            leg.lift = 0.1 * w.stride + 1;
        }
        if (leg.swinging)
        {
            // The cycle wrapping past 1 ends the swing. The foot is set to its target before
            // footfall, which reads leg.foot for the print and the burst.
            if (q < 0.62 || q < q0)
            {
                leg.swinging = false;
                leg.foot = leg.from = leg.to;
                w.footfall (leg);
            }
            else
            {
                // Smoothstep starts and ends the horizontal move at zero speed, while the sine
                // lifts the foot highest in mid-swing.
                const double p = clampTo ((q - 0.62) / 0.38, 0, 1), s = p * p * (3 - 2 * p);
                leg.foot[0] = leg.from[0] + s * (leg.to[0] - leg.from[0]);
                leg.foot[2] = leg.from[2] + s * (leg.to[2] - leg.from[2]);
                leg.foot[1] = leg.from[1] + (leg.to[1] - leg.from[1]) * s + Js::sin (pi * p) * leg.lift;
            }
        }
    }
    // Forward (sn, 0, -cs), right (cs, 0, sn); hip and ankle relative to the eye position.
    const double hx = w.x + 2.1 * leg.side * cs + 0.6 * sn, hz = w.z + 2.1 * leg.side * sn - 0.6 * cs;
    leg.hip = { hx - w.eyeX, w.bodyHeight + w.bob + 3.0, hz - w.eyeZ };
    const WalkerWorld::Vec3 ankle { leg.foot[0] - w.eyeX, leg.foot[1] + 0.5, leg.foot[2] - w.eyeZ };
    const WalkerWorld::Vec3 bend { sn + 0.15 * leg.side * cs, 0.55, -cs + 0.15 * leg.side * sn };
    leg.knee = WalkerWorld::kneeOf (leg.hip, ankle, 3.8, 5.2, bend);
}
} // namespace

void WalkerWorld::step (double dt)
{
    dt = finiteStep (dt);
    clock += dt;
    // Rates, levels and breath.
    ease (rate, rateFor(), dt, 0.45);
    ease (stride, stepFor() * speedFactor, dt, 0.45);
    speed = stride * rate;
    ease (spores, sporesFor(), dt, 0.7);
    ease (storm, stormFor(), dt, 0.6);
    // The louder of the two inputs drives the breath, which uses a shorter time when rising (0.4)
    // than when falling (1.1).
    bassUsed = std::max (bass, level);
    ease (breath, bassUsed, dt, bassUsed > breath ? 0.4 : 1.1);

    // Attacks.
    if (dt > 0)
    {
        // An attack is a level well above its own slow follower, at least 0.14 s after the last
        // one. The test runs before the follower moves, which would shrink the jump. Level 0.8
        // over 0.3 gives strength 0.8.
        if (level - levelFollower > 0.28 && clock - lastHit > 0.14)
        {
            lastHit = clock;
            hit (std::min (1.0, std::max (0.3, 1.6 * (level - levelFollower))));
        }
        ease (levelFollower, level, dt, 0.06);
        hitFlash *= Js::exp (-4 * dt);
        hitGlow *= Js::exp (-dt / 1.5);
    }

    // Stride phase, locked onto the beat when there is a tempo.
    double advance = dt * rate;
    if (bpm > 0)
    {
        beatClock = bpm * clock / 60;
        // The error is in strides, and dropping whole strides pulls the phase to the nearest beat
        // position. The correction is at most half the advance, so the phase never runs backwards.
        double err = phase - beatClock * stridesPerBeat[(std::size_t) g1()];
        err -= Js::round (err);
        advance -= clampTo (3 * dt * err, -0.5 * advance, 0.5 * advance);
    }
    // legCycle compares this with the new phase to detect lift-off and landing, so it must be
    // saved before the advance.
    phaseBefore = phase;
    phase += advance;

    // Body motion.
    {
        // Above about 1.43 strides per second the motion shrinks with the square of the rate; at 2
        // the factor `a` is about 0.51.
        const double f = frac (phase), q = 1 / std::max (rate, 0.05) / 0.7, a = std::min (1.0, q * q);
        const double m = std::min (0.7, 0.13 * stride) * a;
        bob = m * stepRise (f) - 0.42 * m * stepThud (f);
        // Half a sine per stride makes the sway alternate sides from step to step, while the bob
        // repeats on every stride.
        sway = -0.062 * rate * a * Js::sin ((phase - 0.25) * pi);
        roll = Js::sin ((phase - 0.42) * pi) * 0.031415926535897934 * (stride / 3.9) * a;
        nod = std::min (1.4, stride / 3.9) * (1.2 * stepRise (f) - 1.6 * stepThud (f)) * (pi / 180) * a;
    }

    // Steering or the autopilot, through the route.
    double turn;
    if (std::fabs (steer) > 0.001)
    {
        lastSteer = clock;
        turn = wayAhead (steer * 14 * degree * 1.5, 1.5).turn;
    }
    else
    {
        // The autopilot waits 1.5 s after the last steering and then fades in over 3 s; three
        // seconds after release it has half its strength.
        double t = clampTo ((clock - lastSteer - 1.5) / 3, 0, 1);
        t = t * t * (3 - 2 * t);
        const double wish = (clampTo (-0.6 * wrapAngle (heading - course), -0.25, 0.25) + 3 * degree * Js::sin (0.11 * clock)) * t * 1.5;
        turn = wayAhead (wish, 0.5).turn;
        // When the route departs more than 75 degrees from the wish, a point 8.4 ahead is marked,
        // at most once every 4 s.
        if (std::fabs (wrapAngle (turn - wish)) > 1.3089969389957472 && clock - lastMark > 4)
        {
            marks[(std::size_t) nextMark] = { x + 8.4 * Js::sin (heading), z - 8.4 * Js::cos (heading), clock };
            nextMark = (nextMark + 1) % (int) marks.size();
            lastMark = clock;
        }
    }

    // Yaw: a stuck walker keeps turning the way it already turns.
    if (pace < 0.3 * speed && std::fabs (turn) > 2.0943951023931953 && turn * yawRate < 0 && std::fabs (yawRate) > 3 * degree)
        turn -= std::copysign (twoPi, turn);
    ease (yawRate, clampTo (turn / 1.5, -maxYawRate, maxYawRate), dt, 0.8);
    heading += yawRate * dt;

    // Move, then push out of any gathered disc the walker has walked into.
    const double startX = x, startZ = z;
    x += dt * speed * Js::sin (heading);
    z -= dt * speed * Js::cos (heading);
    odometer += dt * speed;

    // `pace` still holds the progress measured in earlier frames. The gap between 0.3 and 0.6 of
    // the speed keeps `squeezing` from flickering, and the flag changes only after a second on
    // either side.
    stuckTime = pace < 0.3 * speed ? stuckTime + dt : 0;
    freeTime = pace > 0.6 * speed ? freeTime + dt : 0;
    if (stuckTime > 1)
        squeezing = true;
    if (freeTime >= 1)
        squeezing = false;
    // Squeeze takes 4 s to reach 2 and 8 s to fade. It shrinks only the discs whose flag is set,
    // which opens gaps for a stuck walker.
    squeeze = squeezing ? std::min (2.0, squeeze + 0.5 * dt) : std::max (0.0, squeeze - 0.25 * dt);

    // Leaving one disc can push the walker into another, so up to three passes run, ending early
    // once nothing moves.
    for (int pass = 0; pass < 3; ++pass)
    {
        bool moved = false;
        for (int k = 0; k < nearCount; ++k)
        {
            const std::size_t i = nearList[(std::size_t) k];
            if ((int) i >= gathered)
                continue;
            const double g = discs[3 * i + 2] - flag[i] * squeeze;
            const double dx = x - discs[3 * i], dz = z - discs[3 * i + 1], l = Js::hypot (dx, dz);
            // At the very centre there is no direction to push in. The 1e-9 slack stops a walker
            // already set on the edge from counting as moved again.
            if (l > 1e-6 && l < g - 1e-9)
            {
                x = discs[3 * i] + dx / l * g;
                z = discs[3 * i + 1] + dz / l * g;
                moved = true;
            }
        }
        if (! moved)
            break;
    }
    if (dt > 0)
    {
        // Measures the forward progress left after the pushes, so a blocked walker shows a low
        // pace at full speed. It must come before the wrap below, whose 8192 jump would count as
        // movement.
        const double made = ((x - startX) * Js::sin (heading) - (z - startZ) * Js::cos (heading)) / dt;
        ease (pace, std::max (0.0, made), dt, 0.4);
    }

    // Keep coordinates within one period of the field.
    if (x >= 8192)
        x -= 8192, shiftWorld (-8192, 0);
    else if (x < 0)
        x += 8192, shiftWorld (8192, 0);
    if (z >= 8192)
        z -= 8192, shiftWorld (0, -8192);
    else if (z < 0)
        z += 8192, shiftWorld (0, 8192);

    // Ground under the body, and the pitch of the slope.
    {
        const double s = Js::sin (heading), c = Js::cos (heading);
        auto ahead = [&] (double d) { return groundH (x + d * s, z - d * c); };
        // A weighted mean of the ground here, 4 ahead and 3 behind smooths out small bumps:
        // heights of 10, 12 and 8 give 10.
        const double hC = ahead (0), k = (2 * hC + ahead (4) + ahead (-3)) / 4;
        const bool follow = settled && dt != 0;
        if (follow)
            ease (bodyHeight, k, dt, 0.6);
        else
            bodyHeight = k;
        // Easing lags on steep climbs, so the body is held no more than 1.5 below the ground at
        // its centre.
        bodyHeight = std::max (bodyHeight, hC - 1.5);
        // Takes 0.6 of the slope angle over 15 units, limited to 0.1 radians; a rise of 1.5 gives
        // about 0.06.
        const double target = clampTo (0.6 * Js::atan2 ((ahead (10) - ahead (-5)) / 15, 1), -0.1, 0.1);
        if (follow)
            ease (pitch, target, dt, 1.2);
        else
            pitch = target;
    }

    eyeHeight = bodyHeight + 6.6 + bob;
    // The eye must be final before the legs run, because legCycle stores hips and knees relative
    // to it.
    eyeX = x + sway * Js::cos (heading);
    eyeZ = z + sway * Js::sin (heading);
    legCycle (*this, legs[0]);
    legCycle (*this, legs[1]);
    // Set last, since both legs and the ground code above use it to recognise the first frame and
    // jump into place.
    settled = true;
}
} // namespace veldra::marnock
