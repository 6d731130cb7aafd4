// The lava flows: seeds at the lakes, beside the road and far out on the plain, each traced as a
// wandering polyline that steers off the road, stops at other paterae and turns at the mesas;
// then everything the ground shader knows about flows and deposit rings baked into the
// 1024 x 1024 feature map.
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
constexpr double pi = 3.141592653589793;
constexpr double centreX = 24520, centreZ = 24680;
constexpr int grid = 1024;
// The map spans 1024 cells of 4.6875, which is 4800 a side, and its corner lies 2400 below the
// centre on both axes (24520 - 2400 = 22120). Change one of these values and the others must
// follow.
constexpr double cellSize = 4.6875, cornerX = 22120, cornerZ = 22280;

// The along value is a fraction of the loop's length, and the sign of offset picks the side of the
// road.
struct RoadsideSeed { double along, offset, length; };
const RoadsideSeed roadsideSeeds[] = {
    { 0.045, -22, 380 }, { 0.215, 24, 300 }, { 0.635, -26, 460 }, { 0.835, 22, 340 }, { 0.395, 30, 260 },
};

double roadSigned (double x, double z) { return QuenWorld::roadDist (x, z).d; }

double clampTo (double v, double lo, double hi) { return std::min (std::max (v, lo), hi); }

// The inclusive cell range [lo, hi] covering [a - pad, b + pad] along one axis of the grid.
std::pair<int, int> cellRange (double lo, double hi, double corner)
{
    // Cell i has its centre at (i + 0.5) * cellSize + corner, so the half is taken off before
    // rounding outwards. An edge 46.875 past the corner gives 10 - 0.5 = 9.5, hence cell 9 as a
    // lower bound.
    const double first = std::max (0.0, std::floor ((lo - corner) / cellSize - 0.5));
    const double last = std::min (1023.0, std::ceil ((hi - corner) / cellSize - 0.5));
    // A shape wholly off the map leaves last below first. The range { 1, 0 } then makes the
    // callers' inclusive loops run zero times, and the casts below only see values from 0 to 1023.
    if (! (first <= last))
        return { 1, 0 };
    return { int (first), int (last) };
}

// Stamps a soft ring of radius c and width d, with a fill of strength e fading from the middle out
// to the ring, all scaled by f. At r = c the fill is gone and the value is f; with c six times d,
// the middle gets about e * f. Both c and d are divisors and must be above zero.
void stampRing (std::vector<float>& layer, double x, double z, double c, double d, double e, double f)
{
    // Three widths past the ring the bell has dropped to exp(-9), about 0.0001, which is less than
    // half a step of the final byte, so the cut does not show.
    const double g = c + 3 * d;
    const auto [i0, i1] = cellRange (x - g, x + g, cornerX);
    const auto [j0, j1] = cellRange (z - g, z + g, cornerZ);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
        {
            const double cx = (i + 0.5) * cellSize + cornerX, cz = (j + 0.5) * cellSize + cornerZ;
            const double r = Js::hypot (cx - x, cz - z);
            const double s = clampTo (r / c, 0, 1);
            const double q = (r - c) / d;
            const double v = ((1 - (3 - 2 * s) * (s * s)) * e + Js::exp (-(q * q))) * f;
            float& cell = layer[std::size_t (j) * grid + std::size_t (i)];
            // Keeping the larger value lets rings overlap without adding up, and makes the result
            // independent of the order of stamping.
            cell = std::max (cell, float (v));
        }
}
} // namespace

// Reads the calderas, the plumes, the road loop and the noise behind tap, so all of them must be
// in place first. Flows are traced before the map is baked, because the distance layer is drawn
// from their points.
void QuenWorld::buildFlows()
{
    const double L = loopLength();
    // The same periods, 2400 and 300, and the same shift of 0.37 and 0.61 appear in the detail
    // offsets that frame() hands out; the 0.672 test in the trace depends on this mix.
    const auto mesa = [this] (double x, double z) {
        return 0.86 * tap (1, x / 2400, z / 2400) + 0.14 * tap (1, x / 300 + 0.37, z / 300 + 0.61);
    };

    std::vector<FlowSeed> seeds;
    for (const Caldera& c : calderas)
    {
        if (! (c.lakeFraction > 0))
            continue;
        const int n = c.main ? 4 : (c.floorRadius > 60 ? 2 : 1);
        const Point2 q = roadPointAt (nearestOnLoop (c.x, c.z).first, 0);
        const double a0 = Js::atan2 (c.z - q.z, c.x - q.x);
        for (int j = 0; j < n; ++j)
        {
            FlowSeed s;
            // Fans the flows 0.9 rad apart about the direction leading from the road to the
            // caldera. Four flows sit at -1.35, -0.45, 0.45 and 1.35 before the jitter.
            s.angle = (a0 + (j - (n - 1) * 0.5) * 0.9) + (hs (c.index * 10 + j, 501) - 0.5) * 0.5;
            // The start lies halfway across the caldera's own wall, which is why the trace has to
            // exempt that caldera from its stopping test.
            const double reach = c.floorRadius + c.wallWidth * 0.5;
            s.x = c.x + reach * Js::cos (s.angle);
            s.z = c.z + reach * Js::sin (s.angle);
            s.width = c.main ? 34 : 22;
            // Length and freshness are keyed by the caldera alone, so its flows share them, while
            // the angle and the seed also use j and differ from flow to flow.
            s.length = c.main ? 900 : 420 + 300 * hs (c.index, 502);
            s.freshness = c.wake < 0.3 ? 0.85 + 0.15 * hs (c.index, 503) : 0.35;
            s.seed = c.index * 10 + j;
            s.roadside = false;
            s.caldera = c.index;
            seeds.push_back (s);
        }
    }
    for (const RoadsideSeed& row : roadsideSeeds)
    {
        FlowSeed s;
        const Point2 p = roadPointAt (row.along * L, row.offset);
        const double sigma = row.offset > 0 ? 1.0 : (row.offset < 0 ? -1.0 : 0.0);
        const Point2 t = tangentAt (thetaAt (row.along * L));
        s.x = p.x, s.z = p.z;
        // Turns the road tangent by a right angle, to the side given by sigma. For a tangent of
        // (1, 0) a positive offset heads towards +z and a negative one towards -z.
        s.angle = Js::atan2 (sigma * t.x, -sigma * t.z);
        s.width = 16, s.length = row.length, s.freshness = 1;
        // Gives 945 for the row at 0.045 and 1735 for the one at 0.835. None of the five meets the
        // plain seeds 1500 to 1506, so no two of these flows share their random draws.
        s.seed = Js::round (row.along * 1000) + 900;
        s.roadside = true, s.caldera = -1;
        seeds.push_back (s);
    }
    for (int i = 0; i < 7; ++i)
    {
        FlowSeed s;
        // Seven bearings 51 degrees apart, from 20 to 326, go nearly evenly round the centre.
        const double b = (20 + 51 * i) * 0.017453292519943295;
        const double dist = 1300 + 500 * hs (i, 504);
        s.x = centreX + dist * Js::cos (b);
        s.z = centreZ + dist * Js::sin (b);
        s.angle = (2 * hs (i, 505)) * pi;
        s.width = 30, s.length = 700, s.freshness = 0.12, s.seed = i + 1500;
        s.roadside = false, s.caldera = -1;
        seeds.push_back (s);
    }

    flows.clear();
    for (const FlowSeed& seed : seeds)
    {
        Flow flow;
        flow.freshness = seed.freshness;
        flow.roadside = seed.roadside;
        flow.points.push_back ({ seed.x, seed.z, seed.width * 0.55 });
        double px = seed.x, pz = seed.z, a = seed.angle, along = 0;
        int step = 0;
        // Each pass tries one stride of 22 from the last accepted point. A length of 380 allows 18
        // passes, and the cap of 200 bounds longer ones.
        if (seed.length > 0)
            do
            {
                a += (hcell (seed.seed, step, 506) - 0.5) * 0.55;
                const double nx = px + 22 * Js::cos (a), nz = pz + 22 * Js::sin (a);
                const double d = roadSigned (nx, nz);
                bool ended = false;
                // A rejected stride adds no point and does not move px and pz; only the heading
                // changes, and the next pass tries again from the same place.
                if (std::fabs (d) < 30)
                {
                    // Too near the road: turn to run straight away from it.
                    const double gx = (roadSigned (nx + 1.5, nz) - roadSigned (nx - 1.5, nz)) / 3;
                    // Central differences over 3 units give the slope of the signed distance.
                    // Multiplied by the sign of d, it points away from the road on either side.
                    const double gz = (roadSigned (nx, nz + 1.5) - roadSigned (nx, nz - 1.5)) / 3;
                    const double sigma = d < 0 ? -1.0 : 1.0;
                    a = Js::atan2 (sigma * gz, sigma * gx);
                }
                else
                {
                    for (const Caldera& c : calderas)
                        if (c.index != seed.caldera && Js::hypot (nx - c.x, nz - c.z) < c.floorRadius + c.wallWidth + 8)
                            ended = true;
                    if (ended)
                        break;
                    if (mesa (nx, nz) > 0.672)
                        a += hcell (seed.seed, step, 508) < 0.5 ? 0.9 : -0.9;
                    else
                    {
                        const double t = along / seed.length;
                        // The body swells towards mid-length while the last factor tapers it. At t
                        // = 0 this gives 0.55 of the seed width, matching the first point; at t =
                        // 1 it is about 0.30.
                        const double w = seed.width * ((Js::sin (t * pi) * 0.5) * (0.8 + 0.4 * hcell (seed.seed, step, 507)) + 0.55) * (1 - 0.45 * t);
                        flow.points.push_back ({ nx, nz, w });
                        px = nx, pz = nz;
                    }
                }
                // Refused strides use up length too, so a flow boxed in by road or mesas still
                // ends.
                along += 22;
                step += 1;
            } while (seed.length > along && step < 200);
        if (flow.points.size() >= 3)
            flows.push_back (std::move (flow));
    }

    // Working layers: distance to the nearest flow edge, its freshness, the two deposits.
    const std::size_t cells = std::size_t (grid) * grid;
    std::vector<float> D (cells, 24.0f), F (cells, 0.0f), red (cells, 0.0f), white (cells, 0.0f);
    for (const Flow& flow : flows)
        for (std::size_t k = 0; k + 1 < flow.points.size(); ++k)
        {
            const FlowPoint A = flow.points[k], B = flow.points[k + 1];
            // The 26 exceeds the layer's starting distance of 24, so each cell that this segment
            // could bring below 24 lies inside the box.
            const double pad = std::max (A.w, B.w) * 0.5 + 26;
            const auto [i0, i1] = cellRange (std::min (A.x, B.x) - pad, std::max (A.x, B.x) + pad, cornerX);
            const auto [j0, j1] = cellRange (std::min (A.z, B.z) - pad, std::max (A.z, B.z) + pad, cornerZ);
            const double ex = B.x - A.x, ez = B.z - A.z;
            const double e2 = ex * ex + ez * ez;
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i)
                {
                    const double cx = (i + 0.5) * cellSize + cornerX, cz = (j + 0.5) * cellSize + cornerZ;
                    // Two coinciding points have no direction; t = 0 then treats the segment as a
                    // disc round A.
                    const double t = e2 > 0 ? clampTo (((cx - A.x) * ex + (cz - A.z) * ez) / e2, 0, 1) : 0.0;
                    const double dist = Js::hypot ((cx - A.x) - t * ex, (cz - A.z) - t * ez) - (A.w + t * (B.w - A.w)) * 0.5;
                    const std::size_t at = std::size_t (j) * grid + std::size_t (i);
                    if (dist < D[at])
                    {
                        // The 6 is wider than one cell, so freshness reaches past the flow's edge.
                        // As D only shrinks, a cell inside this band holds the freshness of its
                        // nearest flow.
                        if (dist < 6)
                            F[at] = float (flow.freshness);
                        D[at] = float (dist);
                    }
                }
        }

    for (const Plume& p : plumes)
    {
        if (p.redRing)
            stampRing (red, p.x, p.z, p.ringRadius, 0.16 * p.ringRadius, 0.22, 0.85);
        else
            stampRing (white, p.x, p.z, p.ringRadius, 0.1 * p.ringRadius, 0.35, 0.75);
    }
    for (const Caldera& c : calderas)
    {
        if (c.skylight)
            continue;
        if (c.lakeFraction > 0)
            stampRing (red, c.x, c.z, c.wallWidth + c.floorRadius + 20, c.floorRadius * 0.2 + 26, 0, c.main ? 0.75 : 0.55);
        else
            stampRing (white, c.x, c.z, c.wallWidth + c.floorRadius + 24, 30, 0, 0.7);
    }

    featureMap.assign (cells * 4, 0);
    const auto toByte = [] (double v) { return world::byteOf (Js::round (world::clamp01 (v) * 255)); };
    for (std::size_t at = 0; at < cells; ++at)
    {
        std::uint8_t* t = &featureMap[at * 4];
        // Packs -24 to 24 into the byte: 24 inside a flow gives 0, the edge lies at mid-range, and
        // 24 or more outside gives 255.
        t[0] = toByte (double (D[at]) / 48 + 0.5);
        t[1] = toByte (F[at]);
        t[2] = toByte (red[at]);
        t[3] = toByte (white[at]);
    }
    // Resets the outermost cells to far from any flow and free of deposits, so a flow or ring
    // running off the map leaves nothing on its border.
    for (int k = 0; k < grid; ++k)
        for (const std::size_t at : { std::size_t (k), std::size_t (grid - 1) * grid + std::size_t (k),
                                      std::size_t (k) * grid, std::size_t (k) * grid + std::size_t (grid - 1) })
        {
            featureMap[at * 4] = 255;
            featureMap[at * 4 + 1] = featureMap[at * 4 + 2] = featureMap[at * 4 + 3] = 0;
        }
}
} // namespace veldra::quen
