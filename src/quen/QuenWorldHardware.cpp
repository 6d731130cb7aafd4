// The moon's hardware and loose rocks: six roadside sites of three machines, four named
// landmarks, a sparse scatter of single machines over 70 m cells and rocks on 4.5 m cells, the
// last two worked out per cell from hashes and remembered in bounded caches.
#include "quen/QuenWorld.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;

// A machine's kind is an index into this list, so the order has to match the Kind enum below.
const std::array<const char*, 10> QuenWorld::variants { "mast", "dish", "module", "lander", "station",
                                                         "rover", "base", "tubebase", "observatory", "plant" };

namespace
{
constexpr double pi = 3.141592653589793;
// The value is stored as an int in Structure and goes into worldHash, so reordering the names
// changes the digest as well as the lookup in variants.
enum Kind { mast, dish, module, lander, station, rover, base, tubebase, observatory, plant };

// along is a fraction of the loop's length and side, 1 or -1, picks the side of the road. kind is
// the machine set furthest back, and rover decides what stands nearest the road.
struct SiteRow { double along, side; int kind; bool rover; };
const SiteRow siteRows[] = {
    { 0.055, 1, mast, true }, { 0.205, -1, lander, false }, { 0.37, 1, dish, false },
    { 0.535, -1, module, true }, { 0.69, 1, lander, false }, { 0.845, -1, mast, false },
};

// dist is metres from the road's centre line, and width by length is the footprint. a and b place
// the rover in the footprint's own turned axes. A viewDistance of 0 means the default of 75.
struct LandmarkRow
{
    const char* name;
    int kind;
    bool atLake;
    double along, side, dist, width, length;
    bool rover;
    double a, b, viewDistance;
};
const LandmarkRow landmarkRows[] = {
    { "the buried base", base, false, 0.15, -1, 38, 60, 34, true, 22.5, 22, 90 },
    { "the lava-tube skylight base", tubebase, false, 0.47, 1, 38, 50, 44, false, 0, 0, 90 },
    { "the lava-lake observatory", observatory, true, 0, 0, 0, 0, 0, false, 0, 0, 0 },
    { "the SO2 plant", plant, false, 0.625, 1, 40, 66, 42, true, 10, 24, 100 },
};

// The size is compared before an insertion, so a cache can reach one entry over its limit before
// the next miss empties it.
constexpr std::size_t structureCacheLimit = 40000, rockCacheLimit = 30000;
} // namespace

// Needs the maps, road profile, calderas, plumes and skylightAlong in place, since the placement
// tests read them. Sites come first because the landmarks keep their distance from them.
void QuenWorld::buildHardware()
{
    const double L = loopLength();
    // Takes the lowest of the centre and eight points 45 degrees apart at radius r. On a slope the
    // machine is then sunk on the uphill side instead of hanging in the air on the downhill side.
    const auto lowestFloor = [this] (double x, double z, double r) {
        double lo = floorHeight (x, z);
        for (int k = 0; k < 8; ++k)
        {
            const double a = ((k * 0.125) * 2) * pi;
            lo = std::min (lo, floorHeight (x + r * Js::cos (a), z + r * Js::sin (a)));
        }
        return lo;
    };
    // Machines built here are lit, unlike the scattered ones from structureAt. Keys and seed are
    // filled in afterwards, once the machine's place in its list is known.
    const auto machine = [] (int kind, double x, double y, double z, double yaw, double scale, double tiltA, double tiltB) {
        Structure m;
        m.kind = kind, m.x = x, m.y = y, m.z = z, m.yaw = yaw, m.scale = scale, m.tiltA = tiltA, m.tiltB = tiltB;
        m.lit = true;
        return m;
    };

    sites.clear();
    for (int i = 0; i < int (std::size (siteRows)); ++i)
    {
        const SiteRow& row = siteRows[i];
        const double s0 = row.along * L;
        // Tries the wanted place first, then steps outwards on alternate sides: 0, +6, -6, +12,
        // -12 and so on, up to +180 m at k = 59. If no try passes, the row yields no site.
        for (int k = 0; k < 60; ++k)
        {
            const double s = modL (s0 + std::ceil (k / 2.0) * (k % 2 == 1 ? 1.0 : -1.0) * 6);
            // The group is staggered along the road: the first machine level with s, the station
            // 13 m further on and the third 16 m back, each set further from the road than the one
            // before.
            const Point2 p[3] = { roadPointAt (s, row.side * (row.rover ? 21 : 15)), roadPointAt (s + 13, row.side * 26),
                                  roadPointAt (s - 16, row.side * 36) };
            const double radius[3] = { row.rover ? 9 : 3.5, 3, 3.5 };
            bool ok = true;
            for (int n = 0; n < 3 && ok; ++n)
            {
                // slopeAt gives the height range round a circle, not a gradient, so the limit is
                // 1.1 m between the highest and lowest sample.
                ok = slopeAt (p[n].x, p[n].z, radius[n]) < 1.1;
                for (const Caldera& c : calderas)
                    ok = ok && Js::hypot (p[n].x - c.x, p[n].z - c.z) > c.floorRadius + c.wallWidth + 18;
                for (const Plume& pl : plumes)
                    ok = ok && Js::hypot (p[n].x - pl.x, p[n].z - pl.z) > 60;
                // The feature distance is negative inside a lava flow, so this keeps the machines
                // more than 3 m outside its edge.
                ok = ok && featTap (p[n].x, p[n].z).distance > 3;
            }
            if (! ok)
                continue;
            Site site;
            site.along = s;
            if (row.rover)
            {
                // The rover points along the line from the road 25 m earlier to its own place, as
                // if it had driven off there; the hash turns about half of them round. The guard
                // on len avoids dividing zero by zero.
                const Point2 q = roadPointAt (s - 25, 0);
                const double dx = p[0].x - q.x, dz = p[0].z - q.z;
                double len = Js::hypot (dx, dz);
                if (len == 0)
                    len = 1;
                const double yaw = Js::atan2 (dz / len, dx / len) + (hs (i, 621) < 0.5 ? pi : 0.0);
                site.structures.push_back (machine (rover, p[0].x, lowestFloor (p[0].x, p[0].z, 5) - 0.12, p[0].z, yaw, 1, 0.03,
                                                    (hs (i, 622) - 0.5) * 0.02));
            }
            else
                site.structures.push_back (machine (row.kind == lander ? module : lander, p[0].x, lowestFloor (p[0].x, p[0].z, 2.5) - 0.12,
                                                    p[0].z, (2 * hs (i, 626)) * pi, 1, 0.02, 0.01));
            site.structures.push_back (machine (station, p[1].x, lowestFloor (p[1].x, p[1].z, 2.5) - 0.1, p[1].z, (2 * hs (i, 623)) * pi, 1, 0, 0));
            site.structures.push_back (machine (row.kind, p[2].x, lowestFloor (p[2].x, p[2].z, 2.5) - 0.15, p[2].z, (2 * hs (i, 624)) * pi, 0.95,
                                                0.02, -0.02));
            // Scattered machines use their cell numbers as keys; these use -1000 and below. Seven
            // per site leaves room for n = 0 to 2, so no two site machines share a hash argument.
            for (int n = 0; n < 3; ++n)
            {
                Structure& m = site.structures[std::size_t (n)];
                m.keyA = -1000 - i, m.keyB = n, m.seed = hs (7 * i + n, 625);
            }
            // Named by table row, so a row that found no place leaves a gap in the numbers and the
            // other names stay put.
            site.name = "site " + std::to_string (i + 1);
            sites.push_back (std::move (site));
            break;
        }
    }

    landmarks.clear();
    // The first caldera with a skylight. The pointer stays good because calderas is not resized in
    // this method.
    const Caldera* pit = nullptr;
    for (const Caldera& c : calderas)
        if (c.skylight && pit == nullptr)
            pit = &c;
    for (const LandmarkRow& row : landmarkRows)
    {
        const double viewDistance = row.viewDistance > 0 ? row.viewDistance : 75;
        if (row.atLake)
        {
            // Picks the lake whose shore lies nearest the road, by distance to the centre less the
            // lake's radius. A tie keeps the earlier caldera, and with no lake at all the landmark
            // is left out.
            Caldera* best = nullptr;
            double bestValue = 0, bestS = 0;
            for (Caldera& c : calderas)
            {
                if (! (c.lakeFraction > 0))
                    continue;
                const auto [s, d] = nearestOnLoop (c.x, c.z);
                if (best == nullptr || d - c.lakeRadius < bestValue)
                    best = &c, bestValue = d - c.lakeRadius, bestS = s;
            }
            if (best == nullptr)
                continue;
            Caldera& c = *best;
            const Point2 q = roadPointAt (bestS, 0);
            // Starts from the bearing of the nearest road point, then swings 1.15 radians, about
            // 66 degrees, round the rim so that the building is not straight between road and
            // lake. The road's direction picks which way.
            double a = Js::atan2 (q.z - c.z, q.x - c.x);
            const Point2 t = tangentAt (thetaAt (bestS));
            if (Js::cos (a) * t.x + Js::sin (a) * t.z > 0)
                a -= 1.15;
            else
                a += 1.15;
            // Changes the caldera itself, so heights asked for later see the deeper floor. Ground
            // beyond the wall does not depend on depth, so the sites placed above still stand at
            // the right height.
            c.depth = std::max (c.depth, 8.0);
            // The wall is highest at floorRadius + wallWidth; 6.5 m more puts the building just
            // over the top, on the outer slope.
            const double reach = c.floorRadius + c.wallWidth + 6.5;
            const double px = c.x + reach * Js::cos (a), pz = c.z + reach * Js::sin (a);
            Landmark lm;
            lm.name = row.name;
            lm.along = nearestOnLoop (px, pz).first;
            lm.viewDistance = viewDistance;
            // This row has no footprint in the table, so a fixed radius stands in when later
            // landmarks measure their distance from it.
            lm.radius = 30;
            // The yaw equals a less a quarter turn, which sets the building's own x axis along the
            // rim.
            lm.structures.push_back (machine (observatory, px, floorHeight (px, pz) - 0.15, pz, Js::atan2 (-Js::cos (a), Js::sin (a)), 1, 0, 0));
            landmarks.push_back (std::move (lm));
            continue;
        }
        // The tube base goes to the skylight's centre wherever the search stands, so it skips the
        // clearance tests and is placed on the first pass.
        const bool isPit = row.kind == tubebase;
        if (isPit && pit == nullptr)
            continue;
        const double s0 = row.along * L;
        // Half the footprint's diagonal, the radius of a circle that holds it at any yaw: 60 by 34
        // m gives about 34.5 m.
        const double hd = Js::hypot (row.width, row.length) * 0.5;
        // Even k tries the wanted side and odd k the opposite one at the same place, then q moves
        // on by 8 m either way: 0, +8, -8, up to +640 m. A row with no fit is left out.
        for (int k = 0; k < 320; ++k)
        {
            const int q = k / 2;
            const double s = modL (s0 + std::ceil (q / 2.0) * (q % 2 == 1 ? 1.0 : -1.0) * 8);
            const double side = (k % 2 == 1 && ! isPit) ? -row.side : row.side;
            const Point2 p = isPit ? Point2 { pit->x, pit->z } : roadPointAt (s, row.dist * side);
            const Point2 t = tangentAt (thetaAt (s));
            // Points the building's x axis along the road, with or against the direction of travel
            // depending on the side, so width runs beside the road and length away from it.
            const double yaw0 = Js::atan2 (-side * t.z, -side * t.x);
            if (! isPit)
            {
                bool clear = true;
                for (const Site& site : sites)
                    for (const Structure& m : site.structures)
                        clear = clear && Js::hypot (p.x - m.x, p.z - m.z) > hd + 40;
                for (const Landmark& other : landmarks)
                    clear = clear && Js::hypot (p.x - other.structures[0].x, p.z - other.structures[0].z) > other.radius + hd + 40;
                // The skylight's caldera is exempt from this test; the others need 15 m between
                // their wall and the footprint's circle.
                for (const Caldera& c : calderas)
                    clear = clear && (c.skylight || Js::hypot (p.x - c.x, p.z - c.z) > c.floorRadius + c.wallWidth + hd + 15);
                for (const Plume& pl : plumes)
                    clear = clear && Js::hypot (p.x - pl.x, p.z - pl.z) > hd + 60;
                if (! clear)
                    continue;
            }
            // Samples the turned footprint at its corners, edge middles and centre, which gives
            // both the height spread and the lowest ground.
            double lo = 1e300, hi = -1e300;
            const double cy = Js::cos (yaw0), sy = Js::sin (yaw0);
            for (int u = -1; u <= 1; ++u)
                for (int v = -1; v <= 1; ++v)
                {
                    const double fx = p.x + u * (row.width / 2) * cy + v * (row.length / 2) * (-sy);
                    const double fz = p.z + u * (row.width / 2) * sy + v * (row.length / 2) * cy;
                    const double h = floorHeight (fx, fz);
                    lo = std::min (lo, h);
                    hi = std::max (hi, h);
                }
            // featTap's distance cannot exceed 24 m, so the limit of 22 has to stay below that or
            // no place would ever pass.
            if (! isPit && (hi - lo > 4 || featTap (p.x, p.z).distance < 22))
                continue;
            Landmark lm;
            lm.name = row.name;
            lm.along = isPit ? skylightAlong : s;
            lm.viewDistance = viewDistance;
            lm.radius = hd;
            // Over the skylight the ground height is the sunken floor, so the base is set from the
            // surrounding plain instead. Elsewhere it sits just above the lowest sample.
            lm.structures.push_back (machine (row.kind, p.x, isPit ? pit->plainHeight + 0.4 : lo + 0.2, p.z, yaw0, 1, 0, 0));
            if (row.rover)
            {
                // Turns the offset (a, b) by the building's yaw. For the buried base, b = 22
                // against a half length of 17 puts the rover 5 m outside the long wall.
                const double qx = p.x + row.a * cy - row.b * sy, qz = p.z + row.a * sy + row.b * cy;
                lm.structures.push_back (machine (rover, qx, floorHeight (qx, qz) - 0.12, qz, yaw0 + pi / 2 + 0.22, 1, 0.01, -0.02));
            }
            landmarks.push_back (std::move (lm));
            break;
        }
    }
    // Numbers the landmarks by their place in the finished list, not by table row, so one left out
    // shifts the keys and seeds of those after it.
    for (std::size_t k = 0; k < landmarks.size(); ++k)
        for (std::size_t j = 0; j < landmarks[k].structures.size(); ++j)
        {
            Structure& m = landmarks[k].structures[j];
            m.keyA = -2000 - double (k), m.keyB = double (j), m.seed = hs (5 * double (k) + double (j), 631);
        }
}

// The result depends on the cell and the built world alone, so a cell dropped from the cache comes
// back the same.
QuenWorld::StructureFound QuenWorld::structureAt (double cx, double cz) const
{
    if (const auto it = structureCache.find ({ cx, cz }); it != structureCache.end())
        return it->second;
    // The hash coordinates repeat after 48000 m of 70 m cells. The second fmod brings negative
    // cells into range: -1 becomes about 684.71.
    const double p = 685.71428571428567;
    const double wx = std::fmod (std::fmod (cx, p) + p, p), wz = std::fmod (std::fmod (cz, p) + p, p);
    StructureFound found;
    // The lambda lets a failed test leave early while the empty result is still cached below, so a
    // rejected cell is not tested again.
    [&] {
        if (hcell (wx, wz, 602) > 0.008)
            return;
        // With hashes from 0 to 1 the machine stays within the middle 60 per cent of its cell, at
        // least 14 m from the border and so 28 m from one in the next cell.
        const double x = ((cx + 0.2) + 0.6 * hcell (wx, wz, 603)) * 70, z = ((cz + 0.2) + 0.6 * hcell (wx, wz, 604)) * 70;
        if (std::fabs (roadTap (x, z).distance) < 17)
            return;
        bool near = false;
        for (const Caldera& c : calderas)
        {
            const double d = Js::hypot (x - c.x, z - c.z);
            if (d < c.floorRadius + c.wallWidth + 12)
                return;
            near = near || d - c.floorRadius - c.wallWidth < 140;
        }
        for (const Plume& pl : plumes)
            if (Js::hypot (x - pl.x, z - pl.z) < 40)
                return;
        // Within 140 m of a caldera's wall, values under 0.6 all become stations: 0.4 is a station
        // there and a dish elsewhere. From 0.6 up the two share the same bands, and 0.9 and over
        // keeps the default station.
        const double h = hcell (wx, wz, 605);
        int kind = station;
        double radius = 4;
        if (near && h < 0.6)
            kind = station;
        else if (h < 0.27)
            kind = mast, radius = 3;
        else if (h < 0.5)
            kind = dish;
        else if (h < 0.72)
            kind = module;
        else if (h < 0.9)
            kind = lander;
        if (slopeAt (x, z, radius) > 2.2)
            return;
        const FeatTap f = featTap (x, z);
        // More than 2 m inside a fresh flow the machine is sunk 1 to 2.6 m and tilts up to 0.11
        // radians; elsewhere it is 0.05 to 0.35 m and 0.02 radians.
        const bool buried = f.distance < -2 && f.fresh > 0.3;
        const double sink = buried ? 1 + 1.6 * hcell (wx, wz, 608) : 0.05 + 0.3 * hcell (wx, wz, 608);
        const double amplitude = buried ? 0.22 : 0.04;
        double lo = floorHeight (x, z);
        for (int k = 0; k < 6; ++k)
        {
            const double b = ((k / 6.0) * 2) * pi;
            lo = std::min (lo, floorHeight (x + 2.5 * Js::cos (b), z + 2.5 * Js::sin (b)));
        }
        Structure& m = found.structure;
        m.kind = kind, m.x = x, m.z = z, m.y = lo - sink;
        m.yaw = (2 * hcell (wx, wz, 606)) * pi;
        m.scale = 0.9 + 0.25 * hcell (wx, wz, 607);
        m.tiltA = (hcell (wx, wz, 609) - 0.5) * amplitude;
        m.tiltB = amplitude * (hcell (wx, wz, 610) - 0.5);
        m.buried = buried, m.lit = false;
        m.keyA = cx, m.keyB = cz, m.seed = hcell (wx, wz, 611);
        found.present = true;
    }();
    // Empties the whole cache rather than evicting single cells. Callers get copies, so nothing
    // they hold is lost.
    if (structureCache.size() > structureCacheLimit)
        structureCache.clear();
    structureCache.emplace (std::pair { cx, cz }, found);
    return found;
}

// n is the number of cells across. An odd n centres the block on the viewer's cell: 5 covers two
// cells either way.
std::vector<QuenWorld::Structure> QuenWorld::structuresNear (double x, double z, int n) const
{
    std::vector<Structure> out;
    const int half = n / 2;
    if (n > 0)
    {
        const double ci = std::floor (x / 70) - half, cj = std::floor (z / 70) - half;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if (const StructureFound r = structureAt (ci + i, cj + j); r.present)
                    out.push_back (r.structure);
    }
    // Sites and landmarks are not in the cells, so they are matched against a square of this half
    // width. Landmarks get 60 m more because they are large; with n = 1, R is 0 and just that
    // margin remains.
    const double R = half * 70;
    for (const Site& site : sites)
        for (const Structure& m : site.structures)
            if (std::fabs (m.x - x) < R && std::fabs (m.z - z) < R)
                out.push_back (m);
    for (const Landmark& lm : landmarks)
        for (const Structure& m : lm.structures)
            if (std::fabs (m.x - x) < R + 60 && std::fabs (m.z - z) < R + 60)
                out.push_back (m);
    return out;
}

QuenWorld::RockFound QuenWorld::rockAt (double i, double j) const
{
    if (const auto it = rockCache.find ({ i, j }); it != rockCache.end())
        return it->second;
    if (rockCache.size() > rockCacheLimit)
        rockCache.clear();
    RockFound found;
    [&] {
        if (hcell (i, j, 41) > 0.3)
            return;
        const double x = ((i + 0.15) + 0.7 * hcell (i, j, 42)) * 4.5, z = ((j + 0.15) + 0.7 * hcell (i, j, 43)) * 4.5;
        // About three rocks in a hundred are boulders of 1.2 to 2.8 m; the rest run from 0.18 to
        // 0.73 m.
        const double size = hcell (i, j, 44) > 0.97 ? 1.2 + 1.6 * hcell (i, j, 45) : 0.18 + 0.55 * hcell (i, j, 45);
        // The gap to the road grows with the rock's size, and a weight over 0.5 rules out the
        // caldera and the upper part of its outer slope.
        if (std::fabs (roadTap (x, z).distance) < 4.5 + size || calderaField (x, z).weight > 0.5)
            return;
        Rock& r = found.rock;
        r.x = x, r.z = z;
        r.sx = (1 + 0.4 * hcell (i, j, 47)) * size;
        r.sy = (0.75 + 0.45 * hcell (i, j, 48)) * size;
        r.sz = (1 + 0.35 * hcell (i, j, 49)) * size;
        r.yaw = (2 * hcell (i, j, 46)) * pi;
        r.y = floorHeight (x, z) - 0.12 * r.sy;
        const FeatTap f = featTap (x, z);
        // The added 2 marks a rock on a fresh flow and leaves the random fraction readable beneath
        // it.
        r.tint = hcell (i, j, 50) + (f.distance < 0 && f.fresh > 0.3 ? 2 : 0);
        found.present = true;
    }();
    rockCache.emplace (std::pair { i, j }, found);
    return found;
}

std::vector<QuenWorld::Rock> QuenWorld::rocksNear (double x, double z, double fx, double fz, double radius) const
{
    std::vector<Rock> out;
    // Rounds up so the square of cells covers the radius: 10 m gives 3 cells either way, 49 in
    // all.
    const double bd = std::ceil (radius / 4.5);
    if (! (bd >= 0)) // a negative or NaN radius looks at nothing
        return out;
    const int b = int (bd);
    const double i0 = std::floor (x / 4.5), j0 = std::floor (z / 4.5);
    for (int v = -b; v <= b; ++v)
        for (int u = -b; u <= b; ++u)
        {
            const double dx = (i0 + u + 0.5) * 4.5 - x, dz = (j0 + v + 0.5) * 4.5 - z;
            const double g = Js::hypot (dx, dz);
            // Tests the cell's centre before the rock is worked out, with 4 m to spare because the
            // rock may lie off centre. Beyond 14 m, cells behind or far to the side are dropped:
            // with a unit facing, one 40 m away must be at least 10 m ahead.
            if (g > radius + 4 || (g > 14 && 0.35 * g - 4 > dx * fx + dz * fz))
                continue;
            if (const RockFound r = rockAt (i0 + u, j0 + v); r.present)
                out.push_back (r.rock);
        }
    return out;
}
} // namespace veldra::quen
