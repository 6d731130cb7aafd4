// The underwater field: which cells of each object kind can hold an object, how far an object
// can reach, the sliding window of candidate cells around the viewer, and the 120 jellyfish.
#include "UnderwaterWorld.h"

#include "SiblingMath.h"
#include "WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::underwater
{
namespace
{
using Js = marnock::WalkerWorld::Js;
using namespace worlds::sibling;
using Vec3 = UnderwaterWorld::Vec3;
constexpr double pi = 3.141592653589793;


struct Salts
{
    int presence, x, z, thin;
};
// Kinds 3 to 7 share one set of salts, as do 0 and 1. The last salt of kinds 0 and 1 is a filler,
// since fieldCell draws thin from kind 2 upward.
Salts saltsOf (int kind)
{
    if (kind <= 1)
        return { 11, 12, 13, 0 };
    if (kind == 2)
        return { 33, 31, 32, 37 };
    return { 43, 41, 42, 47 };
}

// Per channel, the least and greatest texel of the 4 x 4 block around a sample point.
struct Span
{
    std::array<double, 4> lo, hi;
};
// A bilinear tap at (u, v) reads the middle 2 x 2 texels of this block; the extra ring widens the
// bounds to points up to one texel away. At u = 0 the columns are -2 to 1, which wrap to 254, 255,
// 0 and 1.
Span spanAt (const std::vector<float>& map, double u, double v)
{
    Span s;
    s.lo.fill (1e300);
    s.hi.fill (-1e300);
    const int c0 = (int) std::floor (256 * u - 0.5) - 1, r0 = (int) std::floor (256 * v - 0.5) - 1;
    for (int r = r0; r <= r0 + 3; ++r)
        for (int c = c0; c <= c0 + 3; ++c)
        {
            const float* t = &map[((std::size_t) wrapIndex (r, 256) * 256 + (std::size_t) wrapIndex (c, 256)) * 4];
            for (std::size_t k = 0; k < 4; ++k)
                s.lo[k] = std::min (s.lo[k], (double) t[k]), s.hi[k] = std::max (s.hi[k], (double) t[k]);
        }
    return s;
}


// In each row the first three numbers become a jelly's colour and the last three its glow.
constexpr double palette[5][6] = {
    { 0.95, 0.25, 0.65, 0.3, 1.0, 0.9 }, { 0.25, 0.85, 0.95, 1.0, 0.6, 0.2 }, { 0.55, 0.95, 0.35, 1.0, 0.3, 0.8 },
    { 1.0, 0.65, 0.25, 0.45, 0.55, 1.0 }, { 0.75, 0.45, 1.0, 0.6, 1.0, 0.5 },
};
} // namespace

const std::array<UnderwaterWorld::Kind, 8> UnderwaterWorld::kinds { {
    { 3.0, 36, 0.16, 0.25, 1.3 },
    { 14.0, 16, 0.22, 2.5, 7.0 },
    { 1.1, 56, 0.35, 0.4, 2.8 },
    { 2.2, 36, 0.5, 0.4, 1.1 },
    { 2.6, 30, 0.4, 0.5, 1.3 },
    { 1.6, 40, 0.55, 0.35, 0.9 },
    { 1.0, 56, 0.4, 1.2, 3.0 },
    { 0.7, 64, 0.5, 0.15, 0.4 },
} };

// Decides whether a cell could hold an object anywhere near its jittered point, and bounds the
// floor there. The test is generous on purpose: it works from texel extremes, so a true result
// means possible, not certain. On false, out is left untouched.
bool UnderwaterWorld::fieldCell (int kind, int i, int j, Cell& out) const
{
    if (kind < 0 || kind > 7 || ! built)
        return false;
    const Kind& k = kinds[(std::size_t) kind];
    const Salts salt = saltsOf (kind);
    // The number of cells along one tile of the world. Hashes take the wrapped index and positions
    // the unwrapped one, so the same objects return m cells further on.
    const long long m = (long long) Js::round (period / k.spacing);
    const int ci = wrapIndex (i, m), cj = wrapIndex (j, m);
    const double r0 = hcell (ci, cj, salt.presence), density = (double) (float) k.density;
    // Habitat is at most 1, so a draw above the density fails whatever the floor is like, and the
    // texel reads below are spared.
    if (r0 > density + 0.00001)
        return false;
    const double x = k.spacing * (i + hcell (ci, cj, salt.x)), z = k.spacing * (j + hcell (ci, cj, salt.z));
    const Span a = spanAt (height, x / 420, z / 420), b = spanAt (height, x / 96, z / 96), c = spanAt (height, x / 27, z / 27);
    // Rising conditions take the block's maximum and falling ones its minimum, which makes habitat
    // an upper bound. For kind 3, b.hi[1] = 0.55 gives 0.5 and b.lo[1] = 0.5 gives 1, so habitat
    // is 0.5 and half the density's draws pass.
    double habitat = 1;
    switch (kind)
    {
        case 1: habitat = smoothstep (0.55, 0.70, b.hi[0]); break;
        case 2: habitat = smoothstep (0.58, 0.72, a.hi[2]) * smoothstep (0.42, 0.70, c.hi[1]); break;
        case 3: habitat = smoothstep (0.50, 0.60, b.hi[1]) * (1 - smoothstep (0.62, 0.72, b.lo[1])); break;
        case 4: habitat = smoothstep (0.60, 0.75, a.hi[0]) * smoothstep (0.45, 0.65, c.hi[2]); break;
        case 5: habitat = smoothstep (0.28, 0.40, b.hi[1]) * (1 - smoothstep (0.42, 0.50, b.lo[1])); break;
        case 6: habitat = smoothstep (0.62, 0.72, b.hi[0]) * smoothstep (0.52, 0.75, c.hi[1]); break;
        case 7: habitat = smoothstep (0.50, 0.65, c.hi[0]) * smoothstep (0.40, 0.60, b.hi[2]); break;
        default: break;
    }
    if (r0 > habitat * density + 0.00001)
        return false;
    out.i = i;
    out.j = j;
    out.x = x;
    out.z = z;
    // These bounds use the same terms as floorHeight and must change with it. The low one leaves
    // out the mounds because they never go below zero. With each minimum at 0.4 it is -0.025 - 1 -
    // 0.26 - 0.01 = -1.295.
    out.floorLow = 0.25 * (c.lo[0] - 0.5) + (10 * (a.lo[0] - 0.5) + 2.6 * (b.lo[2] - 0.5)) - 0.01;
    out.floorHigh = 0.25 * (c.hi[0] - 0.5) + ((2.6 * (b.hi[2] - 0.5) + 10 * (a.hi[0] - 0.5)) + smoothstep (0.55, 0.95, c.hi[3]) * 1.8 * smoothstep (0.45, 0.75, a.hi[1])) + 0.01;
    out.thin = kind >= 2 && (float) hcell (ci, cj, salt.thin) < 0.5f;
    return true;
}

// Gives how far an object of the kind can extend from its origin: sideways, downward and upward,
// in that order, at its largest size. An unknown kind reaches nowhere.
UnderwaterWorld::Vec3 UnderwaterWorld::fieldReach (int kind)
{
    if (kind < 0 || kind > 7)
        return { 0, 0, 0 };
    // The flora's extents, measured once for the program's run (a static's first use is guarded).
    static const std::array<Vec3, 5> flora = [] {
        std::array<Vec3, 5> out {};
        const auto meshes = floraMeshes();
        // Flora vertices are twelve floats with the position first. The extents start at zero, so
        // a mesh that stays above its origin has no downward reach.
        for (std::size_t k = 0; k < 5; ++k)
            for (std::size_t v = 0; v + 12 <= meshes[k].vertices.size(); v += 12)
            {
                const double x = meshes[k].vertices[v], y = meshes[k].vertices[v + 1], z = meshes[k].vertices[v + 2];
                out[k][0] = std::max (out[k][0], std::sqrt (x * x + z * z));
                out[k][1] = std::max (out[k][1], -y);
                out[k][2] = std::max (out[k][2], y);
            }
        return out;
    }();
    const double m = kinds[(std::size_t) kind].sizeMax;
    Vec3 r;
    switch (kind)
    {
        case 0: r = { 1.586 * m, 1.52 * m, 1.22 * m }; break;
        case 1: r = { 0.4148 * m, 3.363 * m, 2.318 * m }; break;
        case 2: r = { 0.482 * m, 0.05, m }; break;
        default:
        {
            // Kinds 3 to 7 are the five flora meshes in the order floraMeshes builds them.
            const Vec3& f = flora[(std::size_t) kind - 3];
            r = { (f[0] + 0.071 + 0.392) * m, f[1] * m + 0.03, std::max (0.05, f[2]) * m };
        }
    }
    // A quarter more plus 0.1 is added as margin; the 0.05 of kind 2 becomes 0.1625.
    for (double& v : r)
        v = v * 1.25 + 0.1;
    return r;
}

// Keeps an n x n window of cell results in a wrapped array, so a move recomputes just the cells
// that entered. With n = 36, moving i0 from 5 to 6 puts column 41 in the slots that column 5 held
// and evaluates 36 cells. The slots don't record the world, so one window must stay with one
// world.
void UnderwaterWorld::FieldWindow::update (const UnderwaterWorld& world, int k, int i0, int j0)
{
    // The clamp keeps the table index valid for an unknown kind, whose cells fieldCell then
    // refuses.
    const int n = (int) kinds[(std::size_t) std::clamp (k, 0, 7)].window;
    evaluated = 0;
    // Fresh slots whenever the kind changes or the slots are not the window's (a new window).
    if (k != kind || slots.size() != (std::size_t) n * (std::size_t) n)
        slots.assign ((std::size_t) n * (std::size_t) n, FieldSlot {});
    else if (originI == i0 && originJ == j0)
        return;
    kind = k;
    originI = i0;
    originJ = j0;
    items.clear();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            const int i = i0 + c, j = j0 + r;
            FieldSlot& s = slots[(std::size_t) wrapIndex (j, n) * (std::size_t) n + (std::size_t) wrapIndex (i, n)];
            if (! s.known || s.i != i || s.j != j)
            {
                // Refused cells are remembered too, so empty ground isn't evaluated again. s.cell
                // may still hold an older cell then, and filled keeps it out of items.
                s.filled = world.fieldCell (k, i, j, s.cell);
                s.i = i;
                s.j = j;
                s.known = true;
                ++evaluated;
            }
            if (s.filled)
                items.push_back (s.cell);
        }
}

// Each attribute is drawn with its own key, so changing one leaves the others as they were. The
// order of the statements matters where size and lift depend on giant.
void UnderwaterWorld::makeJellies()
{
    jellies.assign (120, Jelly {});
    for (std::uint32_t n = 0; n < 120; ++n)
    {
        Jelly& j = jellies[n];
        j.giant = drawFor (n, 0x70326591) > 0.93;
        // The axis leans by up to 0.4 sideways per unit of height, and the jelly later drifts the
        // way it leans.
        const double tx = (drawFor (n, 0xfc799506) - 0.5) * 0.8, tz = (drawFor (n, 0xcc29c0c4) - 0.5) * 0.8;
        const double l = Js::hypot (tx, 1, tz);
        j.restAxis = { tx / l, 1 / l, tz / l };
        j.driftX = (tx / l) * 0.14;
        j.driftZ = (tz / l) * 0.14;
        // The power favours low heights: a draw of 0.25 gives 0.125 * 7 + 0.5 = 1.375 for an
        // ordinary jelly.
        j.lift = std::pow (drawFor (n, 0xd1d84f6f), 1.5) * 7 * (j.giant ? 1.4 : 1) + 0.5;
        j.homeX = 120 * drawFor (n, 0xc4a0e45c);
        j.homeZ = 120 * drawFor (n, 0xba632c2f);
        const double r = drawFor (n, 0x629103eb);
        j.size = ((r * 1.3) * r + 0.32) * (j.giant ? 1.8 : 1);
        // A draw can be exactly 1, which would give row 5, one past the palette; the minimum holds
        // it at 4.
        const int row = std::min (4, (int) std::floor (5 * drawFor (n, 0x9aac634c)));
        j.colour = { palette[row][0], palette[row][1], palette[row][2] };
        j.glow = { palette[row][3], palette[row][4], palette[row][5] };
        // Dividing by the root of the size makes large jellies pulse more slowly.
        j.pulseRate = (drawFor (n, 0x1245666e) * 0.5 + 0.9) / std::sqrt (j.size);
        j.phase = drawFor (n, 0xf0b4149e) * 2 * pi;
        j.tendrilLength = drawFor (n, 0x2ae7986e) * 0.7 + 0.7;
        j.lampLover = drawFor (n, 0x79a2356c) < 0.6 && ! j.giant ? 1 : 0;
        j.fleeGain = drawFor (n, 0x4553f7cd) * 4 + 3;
        j.lampForward = drawFor (n, 0x96c137c3) * 3 + 2.4;
        j.lampRight = (drawFor (n, 0xc7e2c285) - 0.5) * 7;
        j.lampUp = (drawFor (n, 0x460894f6) - 0.35) * 2.2;
        j.rel = { 0, 0, 0 };
        j.distance = 0;
        j.axis = { 0, 1, 0 };
        // updateJellies reorders the list, so the original number is kept here.
        j.index = (std::int32_t) n;
    }
}

void UnderwaterWorld::updateJellies (double dt)
{
    const auto basis = cameraBasis (camYaw, camPitch);
    // Maps an offset to the nearest copy in a 120-unit tile, from -60 up to 60: 70 becomes -50.
    auto box = [] (double p) { return std::fmod ((std::fmod (p, 120) + 120) + 60, 120) - 60; };
    for (Jelly& j : jellies)
    {
        // A haltLevel of 1 slows the pulse to 0.7 of its rate, and a boostPush of 1 speeds it up
        // 3.5 times.
        j.phase += (haltLevel * (-0.3) + 1) * ((boostPush * 2.5 + 1) * j.pulseRate) * dt;
        const double e = 0.5 + 0.5 * Js::sin (j.phase);
        double qx = box (j.homeX + j.driftX * clock + Js::sin (j.phase * 0.01 + 0.13 * clock + j.homeX) * 1.5 - posX);
        double qz = box (j.homeZ + j.driftZ * clock + Js::cos (j.homeZ + 0.11 * clock) * 1.5 - posZ);
        double y = ((e * e * e * 0.25) * j.size + ((floorHeight (posX + qx, posZ + qz) + j.lift) + Js::sin (j.homeZ + clock * 0.21) * 0.6)) - camY;
        const double d = Js::hypot (qx, y, qz);
        // Fleeing fades in from 45 units away and is full at 6; at 25.5 the ease gives 0.5. The
        // later lamp pull also uses this d, taken before the flight moves the jelly.
        const double f = ease01 (clampTo ((d - 45) / (-39), 0, 1)) * (boostPush * j.fleeGain);
        if (f > 0)
        {
            const double flat = std::max (0.001, Js::hypot (qx, qz));
            y += 0.35 * f;
            qx += f * qx / flat;
            qz += f * qz / flat;
        }
        const double g = ease01 (clampTo ((d - 50) / (-38), 0, 1)) * (haltLevel * j.lampLover);
        if (g > 0)
        {
            Vec3 lamp;
            for (std::size_t k = 0; k < 3; ++k)
                lamp[k] = basis[2][k] * j.lampForward + basis[0][k] * j.lampRight + basis[1][k] * j.lampUp;
            qx += (lamp[0] - qx) * g;
            y += (lamp[1] - y) * g;
            qz += (lamp[2] - qz) * g;
            // The axis turns toward the viewer, tipped upward by 0.3, and takes at most 60 percent
            // of that turn.
            const double n = std::max (0.001, Js::hypot (qx, y, qz));
            const Vec3 v = normalised ({ -qx / n, 0.3 - y / n, -qz / n });
            Vec3 axis;
            for (std::size_t k = 0; k < 3; ++k)
                axis[k] = j.restAxis[k] + (v[k] - j.restAxis[k]) * (0.6 * g);
            j.axis = normalised (axis);
        }
        else
            j.axis = j.restAxis;
        // The floor is sampled again because fleeing or the lamp may have moved the jelly sideways
        // over higher ground.
        y = std::max (y, j.size * 0.9 + floorHeight (posX + qx, posZ + qz) + 0.3 - camY);
        const double reach = j.giant ? 7 : j.size * 1.3 + 1, now = Js::hypot (qx, y, qz);
        if (reach > now)
        {
            // Pushes a jelly that is too near straight outward to its reach; the minimum divisor
            // avoids a division by zero.
            const double s = reach / std::max (now, 0.001);
            qx *= s;
            y *= s;
            qz *= s;
        }
        j.rel = { qx, y, qz };
        j.distance = Js::hypot (qx, y, qz);
    }
    // The farthest jelly comes first, and equal distances keep their order from the previous
    // frame.
    std::stable_sort (jellies.begin(), jellies.end(), [] (const Jelly& a, const Jelly& b) { return a.distance > b.distance; });
}
} // namespace veldra::underwater
