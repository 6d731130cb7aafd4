// The world's build: the paterae, plumes and fountains from their tables, the road's height
// profile and map, the skylight's site, the dynamic defaults, and the two small updaters that
// derive the sky and the rover's ground pose.
#include "quen/QuenWorld.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;

namespace
{
// The loop's centre. Far plumes take their bearing from it, and the road map is centred on it: the
// map's corner at 22920, 23080 plus half its 3200 side gives 24520, 24680.
constexpr double pi = 3.141592653589793;
constexpr double centreX = 24520, centreZ = 24680;

// along is a fraction of the loop's length and offset a sideways distance from the road;
// lakeFraction scales floorRadius. Row order matters, because a row's position becomes the
// caldera's index, which the fountain table and the road map refer to.
struct PateraRow
{
    const char* name;
    double along, offset, floorRadius, wallWidth, depth, rimHeight, lakeFraction, wake;
    bool main;
};

const PateraRow pateraRows[] = {
    { "the great patera", 0.3, 345, 240, 16, 7, 2, 0.94, 0, true },
    { "the lava lake by the road", 0.09, -62, 46, 7, 2.6, 1.2, 0.9, 0, false },
    { "the twin lakes", 0.56, 70, 38, 8, 3.5, 1.4, 0.86, 0.05, false },
    { "the twin lakes (west)", 0.575, 152, 34, 8, 4, 1.4, 0.8, 0.15, false },
    { "a crusted patera", 0.76, -120, 80, 12, 9, 2, 0.55, 0.35, false },
    { "the deep patera", 0.88, 210, 120, 18, 22, 3, 0.7, 0.2, false },
    { "a dark patera", 0.18, -300, 95, 14, 12, 2, 0, 1.1, false },
    { "a small patera", 0.43, -95, 30, 6, 3, 1, 0.7, 0.25, false },
};

// a and b change meaning with far. A far plume has a bearing in degrees and a distance from the
// loop's centre; a near one has a fraction of the loop and an offset from the road.
struct PlumeRow
{
    const char* name;
    bool far;
    double a, b, height, wake;
    bool redRing;
    double floor, viewAt; // viewAt below 0: none
};

const PlumeRow plumeRows[] = {
    { "the great plume (Pele-type)", true, 32, 2300, 470, 0.12, true, 0, 4525 },
    { "the plume beside Jupiter", true, 99, 2555, 380, 0.08, false, 0, -1 },
    { "a plume over the ridge", true, 200, 2150, 380, 0.05, true, 0.06, 1950 },
    { "a plume to the south", true, 262, 2400, 300, 0.42, false, 0, -1 },
    { "a plume by the crusted patera", true, -25, 1850, 260, 0.55, false, 0, -1 },
    { "a near plume", false, 0.66, -330, 240, 0.48, false, 0, 2905 },
    { "a plume inside the loop", true, 150, 330, 290, 0.62, false, 0, -1 },
    { "a plume out west", true, -80, 2600, 420, 0.2, true, 0.05, -1 },
    { "a plume on the plain", false, 0.96, -520, 270, 0.7, false, 0, -1 },
};

// caldera is an index into the patera rows. radial is a signed share of the lake's radius:
// positive lies toward the road, negative away from it.
struct FountainRow { int caldera; double radial, height, wake; };

const FountainRow fountainRows[] = {
    { 1, 0.35, 46, 0.55 }, { 1, -0.25, 30, 0.75 }, { 2, 0.3, 38, 0.62 },
    { 0, 0.82, 60, 0.58 }, { 0, 0.55, 44, 0.8 },   { 7, 0.2, 26, 0.85 },
};

double single (double v) { return double (float (v)); }
} // namespace

void QuenWorld::build()
{
    // A second call must not reset the drive, since the code below puts the dynamic state back to
    // its defaults.
    if (built)
        return;

    baseMap = makeBase();
    detailMap = makeDetail();
    noiseMap = makeNoise();
    cellMap = makeCells();

    const double L = loopLength();

    // Road profile: the plain's swell round the loop, smoothed over about 200 m of road.
    {
        // The samples are evenly spaced in angle, not in road length. They stay in their own array
        // so that the averaging below reads raw heights, never ones already smoothed.
        std::vector<double> v (2048);
        for (int k = 0; k < 2048; ++k)
        {
            const double theta = ((k * 0.00048828125) * 2) * pi;
            const Point2 p = loopPoint (theta);
            v[std::size_t (k)] = ((tap (0, p.x / 2400, p.z / 2400) - 0.5) * 0.6) * 26;
        }
        // n is the window's reach to either side, in samples, so the mean divides by 2n + 1. With
        // a loop of 4096, n would be 100 and the window 201 samples.
        const int n = int (Js::round ((200 / L) * 2048));
        roadProfile.assign (2048, 0.0);
        for (int k = 0; k < 2048; ++k)
        {
            double sum = 0;
            // The double modulo wraps negative indices, so the profile joins up where the loop
            // closes: k = 0 with j = -3 gives -3, then 2045.
            for (int j = -n; j <= n; ++j)
                sum += v[std::size_t (((k + j) % 2048 + 2048) % 2048)];
            roadProfile[std::size_t (k)] = sum / (2 * n + 1);
        }
    }

    calderas.clear();
    for (int i = 0; i < int (std::size (pateraRows)); ++i)
    {
        const PateraRow& row = pateraRows[i];
        Caldera c;
        c.name = row.name;
        c.along = row.along, c.offset = row.offset, c.floorRadius = row.floorRadius, c.wallWidth = row.wallWidth;
        c.depth = row.depth, c.rimHeight = row.rimHeight, c.lakeFraction = row.lakeFraction, c.wake = row.wake;
        c.main = row.main;
        c.index = i;
        const Point2 p = roadPointAt (row.along * L, row.offset);
        c.x = p.x, c.z = p.z;
        c.plainHeight = single (plainH (p.x, p.z));
        // The apron beyond the wall is 0.45 of the floor radius but at least 30. The great patera
        // gets 16 + 240 + 108 = 364, the lava lake 7 + 46 + 30 = 83.
        c.outerRadius = (row.wallWidth + row.floorRadius) + std::max (30.0, 0.45 * row.floorRadius);
        c.lakeRadius = row.floorRadius * row.lakeFraction;
        calderas.push_back (std::move (c));
    }

    // The skylight: the first roadside spot near 0.47 L that is far from the paterae, off the
    // mesas and on flat plain.
    {
        const double s0 = 0.47 * L;
        // The starting spot doubles as the fallback: if none of the 80 candidates passes, the
        // skylight stays here.
        double s = s0;
        Point2 p = roadPointAt (s0, 38);
        for (int i = 0; i < 80; ++i)
        {
            // Candidates alternate about the start in steps of 8: 0, 8, -8, 16, -16 and so on, up
            // to 320. The first that passes is therefore among the closest to the wanted place.
            const double d = std::ceil (i / 2.0) * (i % 2 == 1 ? 1.0 : -1.0) * 8;
            const double cs = modL (s0 + d);
            const Point2 q = roadPointAt (cs, 38);
            bool clear = true;
            // Only the table's paterae are in the list yet. The gap is measured from the outside
            // of the wall, so the great patera needs 240 + 16 + 420 = 676 from its centre.
            for (const Caldera& c : calderas)
                if (! (Js::hypot (q.x - c.x, q.z - c.z) > c.floorRadius + c.wallWidth + 420))
                    clear = false;
            if (! clear)
                continue;
            const double mesa = 0.86 * tap (1, q.x / 2400, q.z / 2400) + 0.14 * tap (1, q.x / 300 + 0.37, q.z / 300 + 0.61);
            if (! (mesa < 0.62))
                continue;
            // Flatness is judged on eight points of a circle of radius 30, one every 45 degrees;
            // the highest and lowest must differ by less than 2.5.
            double lo = 1e300, hi = -1e300;
            for (int k = 0; k < 8; ++k)
            {
                const double a = (k * pi) * 0.25;
                const double h = plainH (q.x + 30 * Js::cos (a), q.z + 30 * Js::sin (a));
                lo = std::min (lo, h);
                hi = std::max (hi, h);
            }
            if (! (hi - lo < 2.5))
                continue;
            s = cs;
            p = q;
            break;
        }
        skylightAlong = s;
        Caldera c;
        c.name = "the skylight";
        // An outer radius of 18 is floor 11 plus wall 2 plus 5, the same relation setPitRadius
        // keeps when it resizes the pit.
        c.along = s / L, c.offset = 0, c.floorRadius = 11, c.wallWidth = 2, c.depth = 15, c.rimHeight = 0.4;
        // The index must equal the position in calderas, which is 8 only while the table has eight
        // rows. Adding a patera means changing this number too.
        c.lakeFraction = 0, c.wake = 9, c.main = false, c.skylight = true, c.index = 8;
        c.x = p.x, c.z = p.z;
        c.plainHeight = single (plainH (p.x, p.z));
        c.outerRadius = 18, c.lakeRadius = 0;
        calderas.push_back (std::move (c));
    }

    // Road map: signed distance from the centre line, the road's height, the patera in reach.
    roadMap.assign (262144, 0.0f);
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
        {
            // Sample points are cell centres, 12.5 apart: column 0 lies at 22926.25 and column 255
            // at 26113.75.
            const double x = ((i + 0.5) * 3200) * 0.00390625 + 22920, z = ((j + 0.5) * 3200) * 0.00390625 + 23080;
            const double dx = x - centreX, dz = z - centreZ;
            const double rho = Js::hypot (dx, dz), phi = Js::atan2 (dz, dx);
            const auto [r, dr] = loopR (phi);
            float* t = &roadMap[(std::size_t (j) * 256 + std::size_t (i)) * 4];
            // The radial gap is scaled by the slant of the curve to approximate the perpendicular
            // distance. It is positive inside the loop: with r 1000, dr 0 and rho 990 it gives 10,
            // while dr equal to r would shrink it to about 7.
            t[0] = float (toHalf (((r - rho) * r) / std::sqrt (dr * dr + r * r)));
            t[1] = float (toHalf (roadHeight (phi)));
            int best = -1;
            // Starting at 9 rather than infinity sets the reach: a caldera counts only within
            // floor + wall + 184 of its centre, 440 for the great patera. Where several reach, the
            // one with the smallest value wins.
            double bestValue = 9;
            for (const Caldera& c : calderas)
            {
                const double value = Js::hypot (x - c.x, z - c.z) - (c.floorRadius + c.wallWidth + 175);
                if (value < bestValue)
                    bestValue = value, best = c.index;
            }
            // Stored one higher than the index, so that 0 means no caldera in reach. The fourth
            // channel stays 0.
            t[2] = float (best + 1);
        }

    plumes.clear();
    for (int i = 0; i < int (std::size (plumeRows)); ++i)
    {
        const PlumeRow& row = plumeRows[i];
        Plume p;
        p.name = row.name;
        p.far = row.far;
        Point2 at;
        if (row.far)
        {
            p.bearing = row.a, p.distance = row.b;
            // The angle runs from +x toward +z. Bearing 32 at distance 2300 lands about 1950 along
            // x and 1219 along z from the centre.
            const double b = row.a * 0.017453292519943295;
            at = { centreX + row.b * Js::cos (b), centreZ + row.b * Js::sin (b) };
        }
        else
        {
            p.along = row.a, p.offset = row.b;
            at = roadPointAt (row.a * L, row.b);
        }
        p.height = row.height, p.wake = row.wake, p.redRing = row.redRing, p.floor = row.floor;
        if (row.viewAt >= 0)
            p.viewAt = row.viewAt;
        // slot is the row this plume owns in the history. Plumes take the first rows and fountains
        // continue after them.
        p.index = p.slot = i;
        p.x = at.x, p.z = at.z;
        p.plainHeight = single (plainH (at.x, at.z));
        p.ringRadius = row.height * (row.redRing ? 2 : 1.5);
        const auto [s, d] = nearestOnLoop (at.x, at.z);
        p.nearestAlong = s, p.roadDistance = d;
        plumes.push_back (std::move (p));
    }

    fountains.clear();
    for (int k = 0; k < int (std::size (fountainRows)); ++k)
    {
        const FountainRow& row = fountainRows[k];
        // Looks up by position, so the calderas have to be in place, in table order, before the
        // fountains are made.
        const Caldera& c = calderas[std::size_t (row.caldera)];
        const double s = nearestOnLoop (c.x, c.z).first;
        const Point2 q = roadPointAt (s, 0);
        const double vx = q.x - c.x, vz = q.z - c.z;
        double len = Js::hypot (vx, vz);
        // A lake centred exactly on the road has no direction toward it. Dividing by 1 leaves a
        // zero vector, which puts the fountain at the lake's centre.
        if (len == 0)
            len = 1;
        const double ux = vx / len, uz = vz / len;
        // a runs toward the road and b across it, with b switching sides from row to row to break
        // up the line. Row 0 sits in a lake of radius 41.4: a is about 12.3 and b -8.28.
        const double a = c.lakeRadius * row.radial * 0.85;
        const double b = (k % 2 == 1 ? 0.2 : -0.2) * c.lakeRadius;
        Fountain f;
        f.caldera = row.caldera, f.radial = row.radial, f.height = row.height, f.wake = row.wake, f.index = k;
        f.x = c.x + a * ux - b * uz;
        f.z = c.z + a * uz + b * ux;
        f.baseHeight = c.plainHeight - c.depth + 0.3;
        // With nine plumes the six fountains get slots 9 to 14. writeColumn drops slots from 32
        // up.
        f.slot = int (plumes.size()) + k;
        fountains.push_back (f);
    }

    buildFlows();
    buildHardware();

    // 32 rows of 256 columns, one byte each; writeColumn indexes it as slot * 256 + column.
    history.assign (8192, 0);

    // Dynamic defaults; the knob targets, the requested gear and parked flag, the pull-off and
    // the last history column keep what they hold.
    loopPos = 0, lapCount = 0, lateral = 1.9, lateralRate = 0, groundX = 0, groundZ = 0, yaw = 0;
    // An eyeHeight of 0 means not yet placed: step and settleCamera then take the ground's height
    // at once instead of easing toward it.
    pitch = -0.034906585039886591, eyeHeight = 0, odometer = 0, worldClock = 0, speed = 4.5;
    parkedAmount = 0, pitchOffset = 0, lastDt = 0;
    frameGear = 1, frameParked = false;
    smoothKnob = { 0, 1, 0.2 };
    // act is always derived from activity as 0.18 plus 0.82 times a smoothstep, so 0.18 is the
    // value that matches an activity of 0.
    act = 0.18, activity = 0, activityTarget = 0, autoOn = false, nextAuto = 0, autoCount = 0;
    sinceHit = 10000, hitStrength = 0, hitCount = 0;
    bursts.clear();
    dose = 0.13, doseRate = 0, hitGlow = 0, doseNoise = 0, doseCount = 0;

    // sky reads smoothKnob, and place reads loopPos, lateral and speed, so both have to follow the
    // defaults above.
    sky();
    place();
    // Set last: a build cut short leaves a world that every query treats as unbuilt.
    built = true;
}

void QuenWorld::sky()
{
    sun = sunSolve (smoothKnob[0], smoothKnob[1]);
    sunK = sun.shown * sun.day;
    dark = sun.dark;
    // Runs from 0 at no separation through 0.5 at a quarter turn to 1 at a half turn.
    jupPhase = (1 - Js::cos (sun.sep)) * 0.5;
    sunlit = sun.sunlit;
}

void QuenWorld::place()
{
    const double theta = thetaAt (loopPos);
    const Point2 p = roadPointAt (loopPos, lateral);
    const auto [r, dr] = loopR (theta);
    const double c = Js::cos (theta), s = Js::sin (theta);
    // The derivative of (r cos, r sin) with respect to the angle, which gives the road's direction
    // of travel.
    const double tx = dr * c - r * s, tz = r * c + dr * s;
    const double h = Js::hypot (tx, tz);
    groundX = p.x, groundZ = p.z;
    // Yaw 0 faces -z, so forward is (sin yaw, -cos yaw), as hitNow and step assume. The second
    // term turns the nose into a sideways drift: a rate of 1 at speed 4.5 adds about 0.175
    // radians. The floor of 2 keeps a slow rover from swinging round.
    yaw = Js::atan2 (tx / h, -tz / h) + 0.8 * Js::atan2 (lateralRate, std::max (speed, 2.0));
}
} // namespace veldra::quen
