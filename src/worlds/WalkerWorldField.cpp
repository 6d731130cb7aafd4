// The mushroom field (every mushroom a pure function of its layer and cell), the obstacle discs
// gathered from it, the caps that flare on a hit, and the route that turns a wish into a safe
// turn through those discs.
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
constexpr double fiveDegrees = 0.08726646259971647;
constexpr double maxYawRate = 0.6981317007977318; // 40 degrees a second
constexpr std::array<double, 3> stalkBase { 0.075, 0.07, 0.085 };
constexpr std::array<double, 3> strideLength { 2.9, 3.9, 5.2 };

// Folds an angle into [-pi, pi) by taking off whole turns. Js::round sends halves up, so +pi comes
// back as -pi.
double wrapAngle (double a) { return a - twoPi * Js::round (a / twoPi); }

} // namespace

// Cell times period is 8192 m in each row (2 * 4096, 8 * 1024, 8192 / 205 * 205), so the layers
// repeat together; changing a cell or a period alone breaks that.
const std::array<WalkerWorld::Layer, 3> WalkerWorld::layers { {
    { 2, 48, 0.5, 0.25, 1.05, 4096 },
    { 8, 28, 0.52, 2.0, 7.6, 1024 },
    { 8192.0 / 205, 14, 0.5, 9, 24, 205 },
} };

// Rebuilds the mushroom from hashes of its cell and the density map, so nothing is stored and the
// methods that scan cells agree. An empty cell returns false and leaves out untouched.
bool WalkerWorld::mushroomAt (int layer, int cx, int cz, Mushroom& out) const
{
    const Layer& l = layers[(std::size_t) layer];
    // The double modulo wraps negative cells upwards: with period 1024, cell -1 becomes 1023. Only
    // the hashes use the wrapped cell; the position keeps the real one.
    const int wx = ((cx % l.period) + l.period) % l.period, wz = ((cz % l.period) + l.period) % l.period;
    // The keys run from 100 to 109, within the 16 salts set aside per layer, so no two layers
    // share a salt.
    auto h = [&] (int k) { return hcell (wx, wz, 16 * layer + k); };
    // Keeps the stalk between 12% and 88% of the cell, so stalks in adjoining cells stand at least
    // 0.24 of a cell apart.
    const double px = l.cell * (0.76 * h (101) + (cx + 0.12)), pz = l.cell * (0.76 * h (102) + (cz + 0.12));
    if (h (100) > l.probability * density (px, pz))
        return false;
    Mushroom m;
    m.x = px;
    m.z = pz;
    // Squaring the hash favours small sizes: in layer 1 a hash of 0.5 gives 2 + 5.6 * 0.25 = 3.4,
    // not the midpoint 4.8.
    m.size = (l.sizeMax - l.sizeMin) * h (103) * h (103) + l.sizeMin;
    // The hash can be exactly 1, which would give kind 3, hence the min.
    m.kind = std::min (2, (int) std::floor (3 * h (104)));
    const double hh = h (105);
    m.hue = hh < 0.42 ? 0 : (hh < 0.7 ? 1 : (hh < 0.94 ? 2 : 3));
    m.phase = 2 * h (106) * pi;
    m.rotation = 2 * h (107) * pi;
    m.lean = 0.28 * (h (108) - 0.5);
    m.glow = (0.6 + 0.4 * std::min (1.0, m.size / 3)) * (0.5 * h (109) + 0.72);
    m.stalkR = stalkBase[(std::size_t) m.kind] * 1.3087 * 0.946 * m.size;
    m.keepOut = m.stalkR + (l.cell > 16 ? 9.0 : 3.2);
    const Profile& p = profileOf (m.kind);
    m.capR = p.capRadius * m.size;
    m.capH = p.stalkHeight * m.size;
    out = m;
    return true;
}

void WalkerWorld::instancesOf (int layer, int x0, int z0, std::array<std::vector<float>, 3>& out) const
{
    for (auto& list : out)
        list.clear();
    const int w = layers[(std::size_t) layer].window;
    Mushroom m;
    for (int cz = z0; cz < z0 + w; ++cz)
        for (int cx = x0; cx < x0 + w; ++cx)
            if (mushroomAt (layer, cx, cz, m))
                for (double v : { m.x, m.z, m.size, m.rotation, (double) m.hue, m.phase, m.glow, m.lean })
                    out[(std::size_t) m.kind].push_back ((float) v);
}

// Rescans only when the walker enters another 8 m square. The cache tests position alone, so a
// changed density map needs cacheValid cleared. Layer 0 is left out and makes no obstacles.
void WalkerWorld::gatherDiscs()
{
    const int kx = (int) std::floor (x / 8), kz = (int) std::floor (z / 8);
    if (cacheValid && kx == cacheX && kz == cacheZ)
        return;
    cacheValid = true;
    cacheX = kx;
    cacheZ = kz;
    gathered = 0;
    Mushroom m;
    for (int layer = 1; layer <= 2; ++layer)
    {
        const double cell = layers[(std::size_t) layer].cell;
        // Gives 11 cells each way for layer 1 and 3 for layer 2, so at most 23 * 23 + 7 * 7 = 578
        // discs, which leaves room under maxDiscs for the marks.
        const int d = (int) std::ceil (84 / cell);
        const int cx0 = (int) std::floor (x / cell), cz0 = (int) std::floor (z / cell);
        for (int cz = cz0 - d; cz <= cz0 + d; ++cz)
            for (int cx = cx0 - d; cx <= cx0 + d; ++cx)
            {
                if (gathered >= maxDiscs || ! mushroomAt (layer, cx, cz, m))
                    continue;
                const Profile& p = profileOf (m.kind);
                double cap = 0;
                // A cap widens the disc only if it overlaps the heights from 5.1 to 8.1: rim below
                // the upper limit, centre above the lower. The radius then allows for the sideways
                // lean.
                if ((p.top[0][1] + p.stalkHeight) * m.size < 8.1 && (p.top[5][1] + p.stalkHeight) * m.size > 5.1)
                    cap = m.size * std::fabs (m.lean) * (p.stalkHeight * p.stalkHeight) + 1.05 * m.capR + 0.5;
                const std::size_t i = (std::size_t) gathered++;
                discs[3 * i] = m.x;
                discs[3 * i + 1] = m.z;
                discs[3 * i + 2] = std::max (m.keepOut, cap);
                capPart[i] = cap;
                flag[i] = layer == 1 ? 1 : 0;
            }
    }
    discCount = gathered;
}

void WalkerWorld::nearDiscs (double margin)
{
    gatherDiscs();
    // Dropping back to gathered overwrites the marks of the previous call. Marks sit after the
    // mushroom discs, and prepFrom and turnsRound tell them apart by an index of gathered or more.
    discCount = gathered;
    for (const Mark& mark : marks)
    {
        // A mark shrinks with age: radius 12 when new, 6 at age 90, none from 180. Unused marks
        // have time -1e9, so their radius is negative and they are skipped.
        const double radius = (1 - (clock - mark.time) / 180) * 12;
        if (radius > 0 && discCount < maxDiscs)
        {
            const std::size_t i = (std::size_t) discCount++;
            discs[3 * i] = mark.x;
            discs[3 * i + 1] = mark.z;
            discs[3 * i + 2] = radius;
            capPart[i] = 0;
            flag[i] = 0;
        }
    }
    nearCount = 0;
    for (int i = 0; i < discCount; ++i)
    {
        const double dx = x - discs[3 * (std::size_t) i], dz = z - discs[3 * (std::size_t) i + 1];
        // The 0.8 matches the widening prepFrom adds for free runs, so a disc that matters only
        // through it is still listed.
        const double r = discs[3 * (std::size_t) i + 2] + margin + 0.8;
        if (r * r > dx * dx + dz * dz)
            nearList[(std::size_t) nearCount++] = (unsigned) i;
    }
}

void WalkerWorld::nearestCaps (int count, std::vector<Mushroom>& out) const
{
    const double s = Js::sin (heading), c = Js::cos (heading);
    struct Scored
    {
        double score;
        Mushroom m;
    };
    std::vector<Scored> found;
    constexpr std::array<double, 3> radius { 14, 46, 80 }, weight { 2.0, 1.0, 1.0 };
    Mushroom m;
    for (int layer = 0; layer < 3; ++layer)
    {
        const double cell = layers[(std::size_t) layer].cell;
        const int d = (int) std::ceil (radius[(std::size_t) layer] / cell);
        const int cx0 = (int) std::floor (x / cell), cz0 = (int) std::floor (z / cell);
        for (int cz = cz0 - d; cz <= cz0 + d; ++cz)
            for (int cx = cx0 - d; cx <= cx0 + d; ++cx)
            {
                if (! mushroomAt (layer, cx, cz, m))
                    continue;
                const double dx = m.x - x, dz = m.z - z, dist = Js::hypot (dx, dz);
                // The lower limit also keeps the division by dist below away from zero.
                if (dist > radius[(std::size_t) layer] || dist < 1.5)
                    continue;
                // Lower is better. The direction factor runs from 0.6 straight ahead to 2.0
                // straight behind, so size 5 at 20 m scores 20 / 4 * 0.6 = 3 ahead and 10 behind,
                // before the layer weight.
                found.push_back ({ ((dx * s - dz * c) / dist * (-0.7) + 1.3) * (dist / (0.6 * m.size + 1)) * weight[(std::size_t) layer], m });
            }
    }
    // A stable sort leaves equal scores in scan order, so the result is the same on every build.
    std::stable_sort (found.begin(), found.end(), [] (const Scored& a, const Scored& b) { return a.score < b.score; });
    out.clear();
    for (std::size_t i = 0; i < found.size() && (int) i < count; ++i)
        out.push_back (found[i].m);
}

// Fills the scratch arrays that runsAlong and turnsRound read, relative to (px, pz). Each call
// overwrites them, so those two work from the point last prepared. Needs the near list from
// nearDiscs.
void WalkerWorld::prepFrom (double px, double pz, double eps, bool listInside)
{
    insideCount = 0;
    for (int k = 0; k < nearCount; ++k)
    {
        const std::size_t i = nearList[(std::size_t) k], kk = (std::size_t) k;
        const double dx = discs[3 * i] - px, dz = discs[3 * i + 1] - pz, m = dx * dx + dz * dz;
        const double g = discs[3 * i + 2] - flag[i] * squeeze;
        const double o = std::max (g + 0.8, capPart[i] - flag[i] * squeeze);
        const bool mark = (int) i >= gathered;
        // A mark has no clear radius, so it weighs on free runs only.
        double clear = mark ? 0 : g, free = o;
        if (m < o * o)
        {
            // A start inside a disc shrinks it to just short of the start, so it does not block at
            // distance zero: with g = 4 and the centre 3 away, the radius becomes 3 - eps.
            const double t = std::min (g, std::sqrt (m)) - eps;
            if (! mark && m < g * g)
                clear = t;
            free = t;
        }
        offX[kk] = dx;
        offZ[kk] = dz;
        dist2[kk] = m;
        clearR[kk] = clear;
        freeR[kk] = free;
        if (listInside && ! mark && m < (g + 0.02) * (g + 0.02))
            insideList[(std::size_t) insideCount++] = (unsigned) k;
    }
}

// Needs prepFrom with listInside set. A ray that heads into a disc it starts in slides along that
// disc's edge, and e keeps the share of the motion that survives.
void WalkerWorld::runsAlong (double th, double reach)
{
    double dx = Js::sin (th), dz = -Js::cos (th), e = 1;
    // The normal points from the disc's centre to the start, so a negative result means heading
    // deeper in. A start on the centre gives a zero normal and no push.
    auto inward = [&] (int k, double& nx, double& nz) {
        const std::size_t kk = (std::size_t) k;
        const double len = std::sqrt (dist2[kk]);
        nx = len > 0 ? -offX[kk] / len : 0;
        nz = len > 0 ? -offZ[kk] / len : 0;
        return dx * nx + dz * nz;
    };
    double nx, nz;
    for (int n = 0; n < insideCount; ++n)
    {
        const double dn = inward ((int) insideList[(std::size_t) n], nx, nz);
        if (dn < -0.001)
        {
            dx -= dn * nx;
            dz -= dn * nz;
            const double len = Js::hypot (dx, dz);
            if (len < 0.001)
            {
                rayClear = rayFree = 0;
                return;
            }
            e *= len;
            dx /= len;
            dz /= len;
        }
    }
    // Sliding off one disc can turn the ray into another already handled. Such a wedge leaves no
    // way out, so both runs are zero.
    for (int n = 0; n < insideCount; ++n)
        if (inward ((int) insideList[(std::size_t) n], nx, nz) < -0.001)
        {
            rayClear = rayFree = 0;
            return;
        }
    double clear = reach, free = reach;
    for (int k = 0; k < nearCount; ++k)
    {
        const std::size_t kk = (std::size_t) k;
        const double h = offX[kk] * dx + offZ[kk] * dz;
        if (h <= 0 || reach <= h - freeR[kk])
            continue;
        const double m = dist2[kk] - h * h;
        if (free * free > m)
            free = std::min (free, std::max (0.0, h - std::sqrt (freeR[kk] * freeR[kk] - m)));
        // Entry is the distance to the closest approach less half the chord: with h = 10, m = 9
        // and radius 5 it is 10 - 4 = 6.
        if (clearR[kk] * clearR[kk] > m)
            clear = std::min (clear, std::max (0.0, h - std::sqrt (clearR[kk] * clearR[kk] - m)));
    }
    rayClear = clear * e;
    rayFree = free * e;
}

void WalkerWorld::turnsRound (int side, double r)
{
    // The path: P(t) = C + r (a cos t + f sin t), C the circle's centre, a the unit vector from C
    // to the walker, f the heading; t the angle turned so far.
    const double fx = Js::sin (heading), fz = -Js::cos (heading);
    const double ax = -side * Js::cos (heading), az = -side * Js::sin (heading);
    double bestClear = twoPi, bestFree = twoPi;
    for (int k = 0; k < nearCount; ++k)
    {
        const std::size_t kk = (std::size_t) k;
        // The disc's centre relative to the circle's centre.
        const double wx = offX[kk] + r * ax, wz = offZ[kk] + r * az;
        const double d = Js::hypot (wx, wz);
        // The angle along the path at which the walker is nearest the disc's centre, measured in
        // the turning direction for either side.
        const double bearing = Js::atan2 (wx * fx + wz * fz, wx * ax + wz * az);
        auto contact = [&] (double radius) {
            if (! (radius > 0) || d <= 0)
                return twoPi;
            // Law of cosines: the path is exactly radius away from the disc's centre at bearing
            // plus or minus the arc cosine of this.
            const double cosine = (r * r + d * d - radius * radius) / (2 * r * d);
            if (cosine > 1)
                return twoPi; // never reaches it
            if (cosine < -1)
                return 0.0;   // inside it all the way round
            const double half = Js::acos (cosine);
            if (std::fabs (bearing) <= half)
                return 0.0;
            const double t = bearing - half;
            return t < 0 ? t + twoPi : t;
        };
        if ((int) nearList[kk] < gathered)
            bestClear = std::min (bestClear, contact (clearR[kk]));
        bestFree = std::min (bestFree, contact (freeR[kk]));
    }
    escapeClear = bestClear;
    escapeFree = bestFree;
}

// Scores 72 headings five degrees apart around the wish, picks one and sets speedFactor from the
// room it has. A larger keep holds the choice closer to the wish.
WalkerWorld::Turn WalkerWorld::wayAhead (double wish, double keep)
{
    const double walk = (turbo ? 1.5 : 1.0) * strideLength[(std::size_t) g1()] * rate;
    const double reach = clampTo (4 * walk, 25, 70);
    nearDiscs (reach);
    // Radius of the tightest turn at this pace: 1.798 / 0.698 is about 2.58 m. The floor keeps
    // turnsRound from dividing by zero when the walker stands still.
    const double c = std::max (0.05, pace / maxYawRate);
    prepFrom (x, z, 1e-6, true);
    turnsRound (+1, c);
    escape[1] = std::min (escapeClear, escapeFree);
    turnsRound (-1, c);
    escape[0] = std::min (escapeClear, escapeFree);

    std::array<double, 72> turn {};
    for (int k = 0; k < 72; ++k)
    {
        // Index 35 is the wish itself; the others run from -175 to +180 degrees around it.
        turn[(std::size_t) k] = wrapAngle ((k - 35) * fiveDegrees + wish);
        runsAlong (heading + turn[(std::size_t) k], reach);
        candClear[(std::size_t) k] = 0.5 * rayClear;
        candFree[(std::size_t) k] = 0.5 * rayFree;
        candScore[(std::size_t) k] = candClear[(std::size_t) k] + candFree[(std::size_t) k];
    }
    // A candidate the turning circle can reach without meeting a disc is measured again from
    // the end of its arc, and credited with the arc; never with more than the reach.
    const double fx = Js::sin (heading), fz = -Js::cos (heading), rx = Js::cos (heading), rz = Js::sin (heading);
    bool moved = false;
    for (int k = 0; k < 72; ++k)
    {
        const double th = turn[(std::size_t) k], a = std::fabs (th), arc = c * a;
        const int side = th > 0 ? 1 : 0;
        if (th == 0 || a > escape[(std::size_t) side] || arc >= reach)
            continue;
        const double sideSign = th > 0 ? 1.0 : -1.0;
        const double ahead = c * Js::sin (a), across = c * (1 - Js::cos (a)) * sideSign;
        // The near list still serves here: the arc plus the shortened ray stay within the reach it
        // was gathered for.
        prepFrom (x + ahead * fx + across * rx, z + ahead * fz + across * rz, 1e-6, true);
        moved = true;
        runsAlong (heading + th, reach - arc);
        const double viaArc = arc + 0.5 * rayClear + 0.5 * rayFree;
        candScore[(std::size_t) k] = std::min (reach, std::max (candScore[(std::size_t) k], viaArc));
    }
    // Puts the scratch back on the walker's own position, since the loop left it at the end of an
    // arc.
    if (moved)
        prepFrom (x, z, 1e-6, true);

    double best = 1;
    for (int k = 0; k < 72; ++k)
    {
        double low = candScore[(std::size_t) k];
        if (k > 0)
            low = std::min (low, candScore[(std::size_t) k - 1]);
        if (k < 71)
            low = std::min (low, candScore[(std::size_t) k + 1]);
        // Half the weight goes to the worst of the candidate and its neighbours, so narrow gaps
        // lose: scores 4, 20, 4 give the middle one 0.5 * 20 + 0.5 * 4 = 12.
        candSmooth[(std::size_t) k] = 0.5 * candScore[(std::size_t) k] + 0.5 * low;
        best = std::max (best, candSmooth[(std::size_t) k]);
    }
    int chosen = 35;
    double bestValue = -1e300;
    for (int n = 0; n < 72; ++n)
    {
        // Going outwards from the wish, with a strict comparison below, gives ties to the smaller
        // deviation, and to the positive side at equal deviation.
        const int stepIndex = (n + 1) / 2 * (n % 2 == 1 ? 1 : -1); // 0, +1, -1, +2, -2, ... +36
        const int k = 35 + stepIndex;
        if (k < 0 || k > 71)
            continue;
        // The last term damps flicker between similar routes: a heading 90 degrees from the last
        // choice costs 0.075.
        const double value = candSmooth[(std::size_t) k] / best - keep * std::fabs (stepIndex * fiveDegrees) / pi
                             - 0.15 * std::fabs (wrapAngle (heading + turn[(std::size_t) k] - lastChosen)) / pi;
        if (value > bestValue)
        {
            bestValue = value;
            chosen = k;
        }
    }
    lastChosen = heading + turn[(std::size_t) chosen];
    // Room for two seconds of walking gives full speed and a quarter of that the minimum 0.35. At
    // walk 1.798, 2.25 m gives s = 0.5 and a factor of 0.675.
    const double s = clampTo ((candSmooth[(std::size_t) chosen] / std::max (0.001, 2 * walk) - 0.25) / 0.75, 0, 1);
    speedFactor = 0.35 + 0.65 * s * s * (3 - 2 * s);
    return { turn[(std::size_t) chosen], chosen };
}

// Moves only what is stored in world coordinates here. The caller must move x, z, eyeX and eyeZ;
// hips and knees are relative to the eye and need no shift.
void WalkerWorld::shiftWorld (double dx, double dz)
{
    for (Leg& leg : legs)
        for (Vec3* p : { &leg.foot, &leg.from, &leg.to })
        {
            (*p)[0] += dx;
            (*p)[2] += dz;
        }
    for (Burst& b : bursts)
    {
        b.x = (float) (b.x + dx);
        b.z = (float) (b.z + dz);
    }
    for (Footprint& f : footprints)
    {
        f.x = (float) (f.x + dx);
        f.z = (float) (f.z + dz);
    }
    for (Mark& m : marks)
    {
        m.x += dx;
        m.z += dz;
    }
}
} // namespace veldra::marnock
