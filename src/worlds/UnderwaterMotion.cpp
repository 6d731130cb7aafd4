// The underwater world's vehicle, camera, passing visitor and drifting light phases, stepped
// once a frame, and the reader of the visitor's sprite sheet description.
#include "UnderwaterWorld.h"

#include "SiblingMath.h"
#include "WalkerWorld.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstdio>
#include <string>

namespace veldra::underwater
{
namespace
{
using Js = marnock::WalkerWorld::Js;
using namespace worlds::sibling;
using Vec3 = UnderwaterWorld::Vec3;
constexpr double pi = 3.141592653589793;

// The inner fmod keeps the sign of v, so a period is added and reduced again: -10 becomes 30230.
double wrapPosition (double v) { return std::fmod (std::fmod (v, UnderwaterWorld::period) + UnderwaterWorld::period, UnderwaterWorld::period); }
// Different keys give one visit n separate draws, and the same n and key repeat the same draw.
double unitDraw (std::uint32_t n, std::uint32_t key) { return unitOf (UnderwaterWorld::ih (n * 0x9E3779B1u ^ key)); }

constexpr double gearSpeed[3] = { 1.6, 3.6, 7.2 };

struct Probes
{
    double here, ahead, pitchTarget;
};
// Samples the floor under the vehicle, 4 and 10 ahead and 4 behind; forward is (sin, -cos), so
// heading 0 looks along negative z. The slope is taken over the 14 between the outer samples and
// limited, so rough ground tilts the camera only slightly: a rise of 2 adds about 0.1 radian.
Probes probe (const UnderwaterWorld& w)
{
    const double s = Js::sin (w.heading), c = Js::cos (w.heading);
    const double here = w.floorHeight (w.posX, w.posZ), ahead = w.floorHeight (w.posX + 4 * s, w.posZ - 4 * c);
    const double behind = w.floorHeight (w.posX - 4 * s, w.posZ + 4 * c), far = w.floorHeight (w.posX + 10 * s, w.posZ - 10 * c);
    const double m = clampTo (0.7 * Js::atan2 (far - behind, 14), -0.15, 0.15);
    return { here, ahead, w.pitchOffset - 0.061086523819801536 + m };
}

// Expects s and c to be the sine and cosine of the current heading, with the vehicle already
// moved. A visitor launched here also takes its first move in the same call.
void moveVisitor (UnderwaterWorld& w, double dt, double s, double c)
{
    UnderwaterWorld::Visitor& v = w.visitor;
    // nextVisit starts at 0, so a fresh world launches its first visitor on the first step.
    if (! v.active && w.clock >= w.nextVisit)
    {
        const std::uint32_t n = (std::uint32_t) w.visits++;
        // The visitor appears on the side being steered towards; when hardly steering, the sign of
        // the idle sway's sine, read 6 ahead of the clock, decides.
        const double side = std::fabs (w.steer) > 0.05 ? (w.steer > 0 ? 1.0 : -1.0) : (Js::sin ((w.clock + 6) * 0.09) >= 0 ? 1.0 : -1.0);
        const double a = ((unitDraw (n, 0x19609709) * 6 + 58) * pi / 180) * side;
        const double d = unitDraw (n, 0x44f9598) * 6 + 26;
        v.altitude = unitDraw (n, 0xe230d8a9) * 3.5 + 2.5;
        v.cruise = v.speed = 2 + unitDraw (n, 0xb4eafa7) * 0.79999999999999982;
        const double sa = Js::sin (a), ca = Js::cos (a);
        const double sh = s * ca + c * sa, ch = c * ca - s * sa; // sin and cos of heading + a
        v.x = w.posX + d * sh;
        v.z = w.posZ - d * ch;
        v.y = w.floorHeight (v.x, v.z) + v.altitude;
        // Sums 1.4 times the vehicle's forward direction and the unit direction out to the
        // visitor, so it sets off ahead and away.
        const Vec3 dir = UnderwaterWorld::normalised ({ 1.4 * s + sh, 0, -ch - 1.4 * c });
        v.dx = dir[0];
        v.dz = dir[2];
        v.active = true;
        v.index = (std::int32_t) n;
        v.age = 0;
        v.lastDistance = 1e9;
        v.visibility = 0;
    }
    if (! v.active)
        return;
    double bx = v.x - w.posX, bz = v.z - w.posZ;
    // Takes the offset to the nearest copy of the repeating world: vehicle at 30235 and visitor at
    // 5 gives -30230, which becomes 10.
    bx -= Js::round (bx / UnderwaterWorld::period) * UnderwaterWorld::period;
    bz -= Js::round (bz / UnderwaterWorld::period) * UnderwaterWorld::period;
    // The lower bound keeps the divisions by dist below defined when both are at the same spot.
    const double dist = std::max (0.01, Js::hypot (bx, bz));
    // Runs from 0 at distance 22 to 1 at 12. As it rises, the pull along the vehicle's heading
    // fades until only swimming directly away is left.
    const double near = ease01 (clampTo ((dist - 22) / (-10), 0, 1));
    const Vec3 want = UnderwaterWorld::normalised ({ (1.4 * s) * (1 - near) + bx / dist, 0, bz / dist - (1.4 * c) * (1 - near) });
    const double t = Js::atan2 (v.dz, v.dx);
    const double limit = 0.43633231299858238 * dt;
    // Picks the shorter way round, then limits it to 25 degrees per unit of dt. From -170 to 170
    // degrees the raw difference is 340; adding 540, reducing by 360 and subtracting 180 gives
    // -20.
    const double diff = clampTo (std::fmod (Js::atan2 (want[2], want[0]) - t + 9.42477796076938, 6.283185307179586) - pi, -limit, limit);
    v.dx = Js::cos (t + diff);
    v.dz = Js::sin (t + diff);
    // The target stays at least 0.5 above the vehicle's speed, and up to 3 more when close, so the
    // vehicle does not catch up for long.
    ease (v.speed, 3 * near + std::max (v.cruise, w.speed + 0.5), dt, 1.5);
    v.age += dt;
    v.x = wrapPosition (v.x + v.dx * v.speed * dt);
    v.z = wrapPosition (v.z + v.dz * v.speed * dt);
    ease (v.y, w.floorHeight (v.x, v.z) + v.altitude, dt, 3);
    // Three ramps multiply: in over the first 6 of age, out when nearer than 14 down to 9, and out
    // again from 70 to 85.
    v.visibility = ease01 (clampTo (v.age / 6, 0, 1)) * ease01 (clampTo ((dist - 9) / 5, 0, 1)) * ease01 (clampTo ((dist - 85) / (-15), 0, 1));
    // Ends the visit only while the distance is growing and beyond 85, where the far ramp has
    // already reached 0.
    if (dist > 85 && v.age > 2 && dist > v.lastDistance)
    {
        v.active = false;
        w.nextVisit = w.clock + 60;
    }
    v.lastDistance = dist;
}
} // namespace

// Sets the camera yaw along with the heading so that the view does not swing round afterwards; a
// non-finite heading becomes 0.
std::pair<double, double> UnderwaterWorld::startAt (double x, double z, double h)
{
    posX = wrapInto (x, period);
    posZ = wrapInto (z, period);
    heading = camYaw = std::isfinite (h) ? h : 0.0;
    return { posX, posZ };
}

int UnderwaterWorld::setGear (int g) { return gear = std::clamp (g, 1, 3); }
double UnderwaterWorld::setSteer (double s) { return steer = clampTo (noNan (s), -1, 1); }
double UnderwaterWorld::setPitchOffset (double p) { return pitchOffset = clampTo (noNan (p), -0.5, 0.5); }

double UnderwaterWorld::hit (double strength)
{
    attackAge = 0;
    return attackStrength = clampTo (noNan (strength), 0, 1);
}

double UnderwaterWorld::speedFor (int g, bool b) const { return gearSpeed[std::clamp (g, 1, 3) - 1] * (b ? 2 : 1); }

// Jumps to the speed that step would otherwise approach gradually.
double UnderwaterWorld::settle() { return speed = halted ? 0 : speedFor (gear, boost); }

// Puts the camera straight at the height, pitch and yaw that step eases towards, so position and
// heading must be set first.
void UnderwaterWorld::settleCamera()
{
    const Probes p = probe (*this);
    camY = std::max (p.here + 1.1, std::max (p.here, p.ahead) + 1.7);
    camPitch = p.pitchTarget;
    camYaw = heading;
}

// The order matters: speed and turn rate give the new heading, the heading moves the vehicle, and
// only then are the floor probes and the visitor worked out from the new position.
void UnderwaterWorld::step (double dt)
{
    dt = finiteStep (dt);
    clock += dt;
    lastStep = dt;
    attackAge += dt;
    if (halted)
        ease (speed, 0, dt, 0.5);
    else
        ease (speed, speedFor (gear, boost), dt, 0.45);
    // Halting suppresses boost without clearing the flag, so boost resumes when the halt ends.
    const bool b = boost && ! halted;
    ease (boostGlow, b ? 1 : 0, dt, b ? 0.6 : 2.8);
    ease (boostPush, b ? 1 : 0, dt, b ? 0.35 : 3);
    ease (boostQuick, b ? 1 : 0, dt, b ? 0.3 : 0.4);
    ease (haltLevel, halted ? 1 : 0, dt, halted ? 5 : 2);

    double command;
    if (halted)
        command = (steer * 10) * pi / 180, lastSteerTime = clock;
    else if (std::fabs (steer) > 0.001)
        command = (steer * 28) * pi / 180, lastSteerTime = clock;
    else
    {
        // Idle sway waits 2 after the last steering and grows to full over the next 3: at 3.5, k
        // is 0.5 and the amplitude 1.75 of its 3.5 degrees.
        const double k = clampTo ((clock - lastSteerTime - 2) / 3, 0, 1);
        command = Js::sin (clock * 0.09) * ((3 - 2 * k) * k * k * 3.5 * pi / 180);
    }
    ease (turnRate, command, dt, 0.35);
    // The heading is left unwrapped, so camYaw can ease after it without spinning back at a full
    // turn.
    heading += turnRate * dt;
    const double s = Js::sin (heading), c = Js::cos (heading);
    ease (camYaw, heading, dt, 3.5);

    travelled += dt * speed;
    posX = wrapPosition (posX + speed * s * dt);
    posZ = wrapPosition (posZ - speed * c * dt);

    const Probes p = probe (*this);
    const double target = std::max (p.here, p.ahead) + 1.7;
    // A height of exactly 0 means not placed yet, so the first step snaps instead of rising from
    // 0.
    if (camY == 0)
        camY = target;
    ease (camY, target, dt, 0.6);
    // Easing lags over rising ground, so this hard clearance has to come after it.
    camY = std::max (camY, p.here + 1.1);
    ease (camPitch, p.pitchTarget, dt, 1);

    moveVisitor (*this, dt, s, c);

    drift[0] += (dt * 0.12) / 44;
    drift[1] -= (dt * 0.07) / 22;
    drift[2] += (0.04 * dt) / 44;
    // Runs backwards without boost and turns forwards once boostQuick passes about 0.3 (0.35 /
    // 1.15).
    drift[4] += ((boostQuick * 1.15) - 0.35) * dt / 1.6;
    drift[5] += ((speed * 0.9) + 0.3) * dt * (-0.0625);
    drift[7] += dt / 2.2;
    for (double& d : drift)
    {
        // Removing a whole 4096 bounds the value yet keeps its fraction, so a phase repeating
        // every 1 shows no jump.
        if (d > 4096)
            d -= 4096;
        else if (d < -4096)
            d += 4096;
    }
}

// Yaw 0 and pitch 0 give right (1, 0, 0), up (0, 1, 0) and forward (0, 0, -1), matching the
// vehicle's heading; positive pitch looks up.
std::array<Vec3, 3> UnderwaterWorld::cameraBasis (double yaw, double pitch)
{
    const double sy = Js::sin (yaw), cy = Js::cos (yaw), sp = Js::sin (pitch), cp = Js::cos (pitch);
    return { Vec3 { cy, 0, sy }, Vec3 { -sy * sp, cp, cy * sp }, Vec3 { sy * cp, sp, -cy * cp } };
}

namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A word read as a number from its start, the rest ignored; not a number gives NaN.
double numberOf (const std::string& word)
{
    const char* first = word.data();
    const char* last = first + word.size();
    // from_chars does not accept a leading plus, so "+2.5" would otherwise read as NaN.
    if (first != last && *first == '+')
        ++first;
    double v = std::numeric_limits<double>::quiet_NaN();
    const auto r = std::from_chars (first, last, v);
    return r.ec == std::errc() ? v : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

// Sizes come from '#' lines that mention "px per metre"; elsewhere "cell" opens a new cell and
// "lamp" adds to the latest one. Other lines are ignored, and sizes not found keep their defaults.
UnderwaterWorld::SpriteSheet UnderwaterWorld::parseSprites (std::string_view text)
{
    SpriteSheet sheet;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find ('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Each line gets its own NUL-terminated copy before any scanf-style reading.
        const std::string line (text.substr (start, end - start));
        start = end + 1;
        if (! line.empty() && line[0] == '#' && line.find ("px per metre") != std::string::npos)
        {
            if (const auto at = line.find ("cells "); at != std::string::npos)
            {
                int w = 0, h = 0;
                double px = 0;
                // The fields change only when all three numbers were read, so a partial match
                // leaves the earlier values whole.
                if (std::sscanf (line.c_str() + at, "cells %d x %d px, %lf px per metre", &w, &h, &px) == 3)
                    sheet.cellWidth = w, sheet.cellHeight = h, sheet.pxPerMetre = px;
            }
            if (const auto at = line.find ("atlas "); at != std::string::npos)
            {
                int cols = 0, rows = 0;
                if (std::sscanf (line.c_str() + at, "atlas %d x %d", &cols, &rows) == 2)
                    sheet.atlasCols = cols, sheet.atlasRows = rows;
            }
            continue;
        }
        std::vector<std::string> words;
        for (std::size_t i = 0; i < line.size();)
        {
            while (i < line.size() && isSpace (line[i]))
                ++i;
            const std::size_t w0 = i;
            while (i < line.size() && ! isSpace (line[i]))
                ++i;
            // Trailing blanks leave i at w0 and add no word; '\r' counts as blank, so CRLF text
            // splits the same way.
            if (i > w0)
                words.emplace_back (line, w0, i - w0);
        }
        if (words.empty())
            continue;
        // A lamp before the first cell, or with fewer than seven words, is dropped. Its second
        // word is skipped, and an unreadable number is stored as NaN.
        if (words[0] == "cell")
            sheet.cells.emplace_back();
        else if (words[0] == "lamp" && ! sheet.cells.empty() && words.size() >= 7)
            sheet.cells.back().push_back ({ numberOf (words[2]), numberOf (words[3]), numberOf (words[4]), numberOf (words[5]), numberOf (words[6]) });
    }
    return sheet;
}
} // namespace veldra::underwater
