/*
 * Works out the numbers for the render passes without calling GL: camera and light matrices, when
 * shadow maps are refitted, the ground's ring grids, and a few sizes and fades. Matrices are
 * column-major. For shadows, planShadows decides and fits through fitLight, and afterShadows then
 * records that same plan in the ShadowReuse. Calling it once per planned frame is what makes the
 * ages count frames.
 */
#include "quen/gl/PassMaths.h"

#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
namespace
{
using Js = marnock::WalkerWorld::Js;
using V3 = std::array<double, 3>;

double dot (const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross (const V3& a, const V3& b) { return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] }; }

struct RingRow { double cell; std::int32_t cells; };
// Each cell is three times the one before, so a ring's snap of three cells equals the next ring's
// cell. The counts are even so that coarse mode can halve them.
constexpr RingRow ringTable[4] = { { 1.6, 96 }, { 4.8, 96 }, { 14.4, 96 }, { 43.2, 112 } };
} // namespace

Mat4 projection (double tanHalf, double shear, int sceneW, int sceneH)
{
    const double n = 0.5, f = 20000;
    Mat4 p {};
    p[0] = float (1 / tanHalf);
    // tanHalf is for the horizontal half angle; the vertical one follows from the picture's shape.
    // With tanHalf 1 at 1920×1080, p[0] is 1 and p[5] about 1.78.
    p[5] = float (1 / (tanHalf * double (sceneH) / double (sceneW)));
    // This term is multiplied by z and then divided by -z, so it shifts the whole picture by shear
    // in y, whatever the distance.
    p[9] = float (-shear);
    p[10] = float (-(f + n) / (f - n));
    p[11] = -1;
    p[14] = float (-2 * f * n / (f - n));
    return p;
}

Mat4 multiply (const Mat4& a, const Mat4& b)
{
    // The result applies b first, then a.
    Mat4 r {};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[std::size_t (k * 4 + row)] * b[std::size_t (c * 4 + k)];
            r[std::size_t (c * 4 + row)] = s;
        }
    return r;
}

LightMatrices lightMatrices (const LightFrame& fr, double ox, double oz)
{
    LightMatrices m;
    m.frame = fr;
    const auto& R = fr.right;
    const auto& U = fr.up;
    const auto& F = fr.forward;
    // Rows on p; the origin (ox, 0, oz) folded into the translation.
    const double rows[3][4] = {
        { R[0] / fr.hx, R[1] / fr.hx, R[2] / fr.hx, (R[0] * ox + R[2] * oz - fr.cR) / fr.hx },
        { U[0] / fr.hy, U[1] / fr.hy, U[2] / fr.hy, (U[0] * ox + U[2] * oz - fr.cU) / fr.hy },
        { -F[0] / fr.dh, -F[1] / fr.dh, -F[2] / fr.dh, -(F[0] * ox + F[2] * oz - fr.dc) / fr.dh },
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            m.viewProj[std::size_t (c * 4 + r)] = float (rows[r][c]);
            // Maps -1..1 to 0..1 for texture lookups: the box's centre goes from 0 to 0.5, its
            // edge from 1 to 1.
            m.texProj[std::size_t (c * 4 + r)] = float (rows[r][c] * 0.5 + (c == 3 ? 0.5 : 0.0));
        }
    m.viewProj[15] = m.texProj[15] = 1;
    m.texel = std::max (2 * fr.hx, 2 * fr.hy) / fr.size;
    m.depthHalf = fr.dh;
    return m;
}

LightMatrices fitLight (const V3& L, int size, const LightFrame& saved, double cx, double cz, double half, double yMin,
                        double yMax, double ox, double oz)
{
    // A saved frame does not depend on the origin, so only the matrices are rebuilt when the
    // origin moves.
    if (saved.valid)
        return lightMatrices (saved, ox, oz);
    LightFrame fr;
    fr.forward = L;
    double len = Js::hypot (L[2], -L[0]);
    if (len == 0)
        len = 1;
    fr.right = { L[2] / len, 0, -L[0] / len };
    fr.up = cross (fr.forward, fr.right);
    double lo[3] = { 1e18, 1e18, 1e18 }, hi[3] = { -1e18, -1e18, -1e18 };
    for (int i = 0; i < 8; ++i)
    {
        const V3 corner { cx + ((i & 1) ? half : -half), (i & 2) ? yMax : yMin, cz + ((i & 4) ? half : -half) };
        const double d[3] = { dot (corner, fr.right), dot (corner, fr.up), dot (corner, fr.forward) };
        for (int a = 0; a < 3; ++a)
            lo[a] = std::min (lo[a], d[a]), hi[a] = std::max (hi[a], d[a]);
    }
    const double N = size;
    // The margin more than covers the shift from snapping the centre below. For a half extent of
    // 130 and size 1536, hx is about 130.67 and a texel about 0.17.
    fr.hx = (hi[0] - lo[0]) / 2 * (1 + 2 / N) + 0.5;
    fr.hy = (hi[1] - lo[1]) / 2 * (1 + 2 / N) + 0.5;
    const double tx = 2 * fr.hx / N, ty = 2 * fr.hy / N;
    // Centres move in whole texels, so shadow edges do not shimmer as the box follows the camera.
    fr.cR = Js::round (((hi[0] + lo[0]) / 2) / tx) * tx;
    fr.cU = Js::round (((hi[1] + lo[1]) / 2) / ty) * ty;
    // Together with dc this reaches from lo - 30 to hi + 570, leaving room for casters outside the
    // box on the light's side.
    fr.dh = (hi[2] - lo[2]) / 2 + 300;
    fr.dc = (hi[2] + lo[2]) / 2 + 270;
    fr.size = size;
    fr.valid = true;
    return lightMatrices (fr, ox, oz);
}

ShadowPlan planShadows (const ShadowReuse& reuse, const V3& key, double camX, double camZ, double fwdX, double fwdZ,
                        double eyeHeight, double ox, double oz)
{
    // The key is compared with the one stored at the last far refit, so slow drift adds up until
    // it passes the limit.
    const bool moved = ! reuse.keyValid
                    || Js::hypot (key[0] - reuse.key[0], key[1] - reuse.key[1], key[2] - reuse.key[2]) > 1e-5;
    const double h0 = eyeHeight - 2.6;
    ShadowPlan plan;
    // With a steady key the near map is refitted every third frame (reused at ages 0 and 1) and
    // the far map every fourth (ages 0 to 2).
    plan.refitNear = ! (reuse.nearAge <= 1 && reuse.nearFrame.valid && ! moved);
    plan.nearM = fitLight (key, 1536, plan.refitNear ? LightFrame {} : reuse.nearFrame, camX + 110 * fwdX,
                           camZ + 110 * fwdZ, 130, h0 - 40, h0 + 70, ox, oz);
    plan.refitFar = moved || reuse.farAge > 2 || ! reuse.farFrame.valid;
    plan.farM = fitLight (key, 1024, plan.refitFar ? LightFrame {} : reuse.farFrame, camX + 1600 * fwdX,
                          camZ + 1600 * fwdZ, 1750, h0 - 60, h0 + 110, ox, oz);
    return plan;
}

void afterShadows (ShadowReuse& reuse, const ShadowPlan& plan, const V3& key)
{
    // The key is stored only here, which suffices because a moved key forces the far refit too.
    if (plan.refitFar)
        reuse.farFrame = plan.farM.frame, reuse.farAge = 0, reuse.key = key, reuse.keyValid = true;
    else
        ++reuse.farAge;
    if (plan.refitNear)
        reuse.nearFrame = plan.nearM.frame, reuse.nearAge = 0;
    else
        ++reuse.nearAge;
}

std::array<RingLevel, 4> ringLevels (double x, double z, double fx, double fz, int coarse)
{
    std::array<RingLevel, 4> levels;
    const int k = coarse == 2 ? 2 : 1;
    for (std::size_t i = 0; i < 4; ++i)
    {
        RingLevel& L = levels[i];
        // Coarse mode doubles the cell and halves the count, so the size stays: 1.6 × 96 and 3.2 ×
        // 48 are both 153.6.
        L.cell = ringTable[i].cell * k;
        L.cells = ringTable[i].cells / k;
        L.half = L.cell * L.cells / 2;
        L.snap = 3 * L.cell;
        L.extent = 2 * L.half;
        L.centreX = x + 0.35 * L.half * fx;
        L.centreZ = z + 0.35 * L.half * fz;
        // Flooring to the snap makes the grid move in whole steps, so its vertices keep their
        // places on the ground between jumps.
        L.originX = std::floor ((L.centreX - L.half) / L.snap) * L.snap;
        L.originZ = std::floor ((L.centreZ - L.half) / L.snap) * L.snap;
    }
    return levels;
}

std::array<double, 2> morphBand (const RingLevel& L, int index)
{
    // The outermost ring has no coarser one to blend into, so its band lies out of reach.
    if (index == 3)
        return { 1e9, 1e9 };
    // Snapping can pull the far edge in by up to one snap, so the blend ends before that. The
    // finest ring gives 76.8 - 4.8 - 0.5 = 71.5, starting at about 46.9.
    const double m1 = L.half - L.snap - 0.5;
    return { m1 - 0.32 * L.half, m1 };
}

// fmod keeps the sign, so the period is added and taken off again: -10 gives 809.2.
double crackOffset (double a) { return std::fmod (std::fmod (a, 819.2) + 819.2, 819.2); }

int renderSize (int side, float scale) { return std::max (2, int (Js::round (double (side) * double (scale)))); }

std::int64_t snowVertices (double snow)
{
    // Six vertices per flake, with the count rounded up: 0.01 gives 64.2, so 65 flakes and 390
    // vertices.
    return snow > 0.004 ? std::int64_t (std::ceil (snow * 6000 * 1.07)) * 6 : 0;
}

double thinTowards (double thinning, float scale, bool first, double seconds)
{
    const int step = scale > 0.99f ? 0 : scale > 0.74f ? 1 : 2;
    // A full change takes 1.5 seconds, so a 0.3 second frame moves it by 0.2; the first call jumps
    // straight to the target.
    const double r = first ? 1.0 : std::max (0.0, seconds) / 1.5;
    const double target = step == 2 ? 1.0 : 0.0;
    return thinning < target ? std::min (target, thinning + r) : std::max (target, thinning - r);
}
} // namespace veldra::quen
