// The light on the surface (the sun and Jupiter's ring folded into one key light, Jupiter's
// shine and the sky into one fill), the skyline the sun sets behind, and the per-frame record
// the renderer draws from without touching the world again.
#include "quen/QuenWorld.h"
#include "quen/WorldNumbers.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;
using world::clamp01;
using world::smooth;

namespace
{
constexpr double pi = 3.141592653589793;
// Used for the drop of distant ground below the eye's level plane, distance squared over twice
// this radius.
constexpr double moonRadius = 1821600;
using V3 = std::array<double, 3>;

double lum (const V3& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }
V3 add (const V3& a, const V3& b) { return { a[0] + b[0], a[1] + b[1], a[2] + b[2] }; }
V3 scale (const V3& a, double k) { return { a[0] * k, a[1] * k, a[2] * k }; }
V3 of (const QuenWorld::Vec3& v) { return { v.x, v.y, v.z }; }
// A zero vector comes back as zero instead of dividing by zero.
V3 normalise (const V3& v)
{
    double len = Js::hypot (v[0], v[1], v[2]);
    if (len == 0)
        len = 1;
    return { v[0] / len, v[1] / len, v[2] / len };
}
// Rounds down, so negative input also lands in 0 to 1: -0.25 gives 0.75.
double frac (double v) { return v - std::floor (v); }

// Indexed by a structure's kind; frame() keeps only kinds 0 to 9 in its lists, which keeps the
// index in range.
const double lampSizes[10] = { 12, 14, 16, 16, 22, 12, 26, 26, 26, 26 };
} // namespace

QuenWorld::Frame::Frame()
{
    // Lamp slots that frame() does not fill stay far below the ground, with a size of 1 rather
    // than 0.
    for (auto& lamp : lampPos)
        lamp = { 0.0f, -1000000.0f, 0.0f, 1.0f };
}

// Returns the ring's brightness and how far totality has come, from 0 to 1. While the sun's
// separation exceeds jupRho() totality stays 0 and the brightness follows nearLimb.
std::pair<double, double> QuenWorld::ringLevel (const Sun& sun)
{
    double b = 0, tot = 0;
    if (sun.sep > jupRho())
        b = 0.16 * smooth ((sun.nearLimb - 0.5) * 2);
    else
    {
        tot = smooth (sun.totality / 0.75);
        // Interpolates in the logarithm, from 0.16 at tot = 0 to 0.035 at tot = 1. The 0.16
        // matches the peak of the other branch, so the level does not jump where the branches
        // meet.
        b = Js::exp (-1.5198257537444131 * tot - 1.8325814637483102);
    }
    // Only the part above 0.035 is dimmed by a low sun: b = 0.16 with low = 1 gives 0.035 + 0.15 *
    // 0.125, about 0.054.
    return { std::min (b, 0.035) + (1 - 0.85 * sun.low) * std::max (b - 0.035, 0.0), tot };
}

std::array<double, 3> QuenWorld::jupShineOf (const Sun& sun)
{
    // Dividing by the exposure makes the shine constant once multiplied by it again; the exposure
    // must not be zero.
    const double k = 2.6 * 1.6 / sun.exposure;
    return { k * 0.105, k * 0.09, k * 0.07 };
}

// Folds sun and ring into one key and Jupiter's shine and sky into one fill. Each pair is merged
// by brightness, so the stronger source sets the direction and the result slides smoothly as one
// takes over from the other.
QuenWorld::SurfaceLight QuenWorld::surfaceLight (const Sun& sun)
{
    const V3 key0 { sun.colour[0] * sun.power * 2.1 * sun.shown * sun.day, sun.colour[1] * sun.power * 2.1 * sun.shown * sun.day,
                    sun.colour[2] * sun.power * 2.1 * sun.shown * sun.day };
    const V3 shine = jupShineOf (sun);
    const auto [ring, tot] = ringLevel (sun);
    const double glow = (1 - sun.shade) * 0.035 * sun.low;
    const V3 dir = of (sun.dir), J = of (jupFrame().dir);
    SurfaceLight out;
    // With neither ring nor glow there is nothing to merge: the sun alone is the key and Jupiter's
    // shine alone the fill.
    if (ring <= 0 && glow <= 0)
    {
        out.keyDir = dir, out.keyColour = key0, out.keyOn = 1, out.fillDir = J, out.fillColour = shine;
        return out;
    }
    // Slides the ring light's direction from the sun (w = 0) to Jupiter (w = 1).
    const double w = std::max (smooth (sun.behind), sun.low);
    const V3 P = normalise (add (dir, scale (add (J, scale (dir, -1)), w)));
    const double a = (1 - tot) * 0.85;
    // Goes from a warm (1, 0.776, 0.559) at tot = 0 to a deep red (1, 0.3, 0.1) in totality.
    // Dividing by lr below removes the hue's own luminance, so the colour shift leaves the
    // brightness to Lr.
    const V3 hue { 1, 0.3 + 0.56 * a, 0.1 + 0.54 * a };
    double lr = lum (hue);
    if (lr == 0)
        lr = 1;
    const double Lr = ring / sun.exposure;
    // Dividing by the height of P gives level ground a luminance of 0.82 * Lr however low the
    // light stands; the 0.03 stops the division blowing up at the horizon.
    const V3 ringKey { hue[0] / lr * 0.82 * Lr / std::max (P[1], 0.03), hue[1] / lr * 0.82 * Lr / std::max (P[1], 0.03),
                       hue[2] / lr * 0.82 * Lr / std::max (P[1], 0.03) };
    // The weights are the luminance each light puts on level ground, so a light below the horizon
    // counts for nothing. The tiny share of dir in the next step keeps the sum from vanishing when
    // both are zero.
    const double wSun = std::max (dir[1], 0.0) * lum (key0), wRing = std::max (P[1], 0.0) * lum (ringKey);
    out.keyDir = normalise (add (add (scale (P, wRing), scale (dir, wSun)), scale (dir, 1e-9)));
    const V3 sum = add (key0, ringKey);
    // Rescales the summed colour so that level ground receives wSun + wRing from the merged
    // direction, as it would from the two lights apart, as long as neither floor applies.
    const double Y = std::max (std::max (out.keyDir[1], 0.03) * lum (sum), 1e-9);
    out.keyColour = { sum[0] * (wSun + wRing) / Y, sum[1] * (wSun + wRing) / Y, sum[2] * (wSun + wRing) / Y };
    out.keyOn = 1;
    static const Vec3 D = dirOf (jupAz() - 80 * pi / 180, 30 * pi / 180);
    const double k = 0.35 + 0.65 * std::max (D.y, 0.0);
    const double A = 0.18 * Lr + glow / sun.exposure;
    // The three factors have a luminance of 1 together, so the sky fill's luminance is exactly A /
    // k.
    const V3 skyFill { A * 0.8967537514198601 / k, A * 1.0054511758343887 / k, A * 1.2500203807670778 / k };
    out.fillDir = normalise (add (add (scale (J, lum (shine)), scale (of (D), lum (skyFill))), scale (J, 1e-9)));
    out.fillColour = add (shine, skyFill);
    return out;
}

// Returns the highest elevation angle, in radians, of the ground or the distant ridges in one
// direction, and never less than -0.0018. Azimuth 0 looks towards -z.
double QuenWorld::skylineAt (double azimuth, double eyeY, double x, double z) const
{
    const double s = Js::sin (azimuth), c = Js::cos (azimuth);
    double best = -0.0018;
    double f = 20;
    // Strides grow by 11 percent, so 44 samples run from 20 to about 1780, dense near the eye
    // where a small rise covers a large angle.
    for (int n = 0; n < 44 && f < 3400; ++n, f *= 1.11)
    {
        const double h = floorHeight (x + s * f, z - c * f) - 0.5 * (f * f) / moonRadius - eyeY;
        best = std::max (best, std::atan (h / f));
    }
    if (noiseMap.size() < std::size_t (mapSize * mapSize * 4))
        return best;
    // Samples the noise map with bilinear filtering and wrapping. At u = 0 the left column is -1,
    // which the mask turns into 255, so the edges join. The indexing relies on a map 256 texels
    // wide.
    const auto value = [this] (double u, double v, int ch) {
        const double fx = u * 256 - 0.5, fy = v * 256 - 0.5;
        const double x0 = std::floor (fx), y0 = std::floor (fy);
        const double tx = fx - x0, ty = fy - y0;
        const std::uint32_t c0 = world::u32 (x0) & 255u, c1 = (world::u32 (x0) + 1u) & 255u;
        const std::uint32_t r0 = world::u32 (y0) & 255u, r1 = (world::u32 (y0) + 1u) & 255u;
        const auto p = [&] (std::uint32_t col, std::uint32_t row) { return noiseMap[(std::size_t (row) * 256 + col) * 4 + std::size_t (ch)] / 255.0; };
        const double row0 = (1 - tx) * p (c0, r0) + tx * p (c1, r0);
        const double row1 = (1 - tx) * p (c0, r1) + tx * p (c1, r1);
        return (1 - ty) * row0 + ty * row1;
    };
    // The layers use whole multiples of a turn, so the skyline meets itself without a step after
    // 360 degrees.
    const double g = azimuth / (2 * pi);
    struct Layer { double u, v, distance, lift, base, row, drop; };
    // The last value is the curvature drop for the layer's distance: 6000 squared over 2 * 1821600
    // is 9.88. It must be worked out anew if a distance changes.
    const Layer layers[2] = { { 3 * g, 0.81, 6000, 520, 40, 0.33, 9.881422924901186 },
                              { 0.37 + 2 * g, 0.88, 14000, 1600, 80, 0.40, 53.79885814668423 } };
    for (const Layer& l : layers)
    {
        const double ridge = smooth ((value (l.u, l.v, 0) - 0.55) / 0.4);
        const double height = (value (4 * l.u, l.row, 1) * 0.3 + 0.85) * (l.lift * (ridge * ridge) + l.base);
        best = std::max (best, std::atan ((height - eyeY - l.drop) / l.distance));
    }
    return best;
}

std::pair<double, double> QuenWorld::sunOverSkyline (const Sun& s, double eyeY, double x, double z) const
{
    if (s.elevation > 0.1)
        return { 1, 1 };
    // The added angle is half the divisor of the first result, so the disc starts to show when its
    // centre is that far below the skyline and is full when it is as far above. The glow uses a
    // span over three times as wide and fills in later.
    const double e = s.elevation - skylineAt (s.azimuth, eyeY, x, z) + 0.000890117918517108;
    return { smooth (e / 0.001780235837034216), smooth (e / 0.0061435589670200399) };
}

std::pair<double, double> QuenWorld::needle (double t, double fromDeg, double toDeg)
{
    const double theta = fromDeg * pi / 180 + clamp01 (t) * (toDeg - fromDeg) * pi / 180;
    // The second part is negated for a picture whose y grows downwards: 90 degrees gives (0, -1),
    // straight up.
    return { Js::cos (theta), -Js::sin (theta) };
}

// Gathers everything for one frame in order: the light, then the bounce that reads it, then lamps
// and structures from the same cell lists. Besides building the record it refreshes cellKey and
// kindLists, so it is not a pure read.
QuenWorld::Frame QuenWorld::frame()
{
    Frame f;
    if (! built)
        return f;
    const double cx = groundX, cz = groundZ, h = yaw;
    // Positions are handed out relative to a whole-number origin under the camera. A float near
    // 24520 can only step by about 0.002, which would make nearby things jitter.
    const double ox = std::floor (cx), oz = std::floor (cz);
    const auto rel = [&] (double x, double z) { return std::pair { float (x - ox), float (z - oz) }; };
    f.origin = { ox, oz };
    f.camFrac = { float (cx - ox), float (cz - oz) };
    f.camRel = { float (cx - ox), float (eyeHeight), float (cz - oz) };
    const double scales[3] = { 2400, 300, 48 };
    const double offsets[3][2] = { { 0, 0 }, { 0.37, 0.61 }, { 0.71, 0.13 } };
    // Keeps the origin's place within each noise period in double precision: 24520 / 2400 =
    // 10.2167 leaves 0.2167.
    for (int k = 0; k < 3; ++k)
        f.detailOff[std::size_t (k)] = { frac (ox / scales[k]) + offsets[k][0], frac (oz / scales[k]) + offsets[k][1] };
    const double fwdX = Js::sin (h), fwdZ = -Js::cos (h);
    f.camFwd = { fwdX, fwdZ };
    // Wrapped so that the value keeps its fine steps when turned into a float after a long
    // session.
    f.time = std::fmod (worldClock, 100000);
    f.sinceHit = std::min (sinceHit, 10000.0);
    f.sunDir = of (sun.dir);
    f.sunColour = { sun.colour[0] * sun.power * 2.1, sun.colour[1] * sun.power * 2.1, sun.colour[2] * sun.power * 2.1 };
    f.jupSunColour = { 2.1, 2.0475, 1.974 };
    const V3 shine = jupShineOf (sun);
    const double cr = 2.1 * sun.crescent;
    f.jupShine = { shine[0] + cr * 1, shine[1] + cr * 0.3, shine[2] + cr * 0.11 };
    f.airglow = { sun.air * 0.01, sun.air * 0.0035, sun.air * 0.003 };
    f.sunK = sunK, f.dark = dark, f.air = sun.air, f.flat = sun.flat, f.exposure = sun.exposure;
    f.surface = surfaceLight (sun);
    const V3& kd = f.surface.keyDir;
    double kh = Js::hypot (kd[0], kd[2]);
    if (kh == 0)
        kh = 1;
    // Holds the key light's elevation and its unit heading on the ground. The clamp keeps rounding
    // from pushing asin out of its domain.
    f.term = { std::asin (std::min (std::max (kd[1], -1.0), 1.0)), kd[0] / kh, kd[2] / kh, 0.0015 };

    const auto [disc, glow] = sunOverSkyline (sun, eyeHeight, cx, cz);
    f.sunVis = { sunK * disc, sunK * glow };
    f.dayGlow = glow * sun.day;
    const SurfaceLight& sl = f.surface;
    const double tint[3] = { 0.8, 0.7, 0.32 };
    for (int i = 0; i < 3; ++i)
        f.bounce[std::size_t (i)] = tint[i] * (0.6 * sl.fillColour[std::size_t (i)] + 0.9 * sl.keyColour[std::size_t (i)] * sl.keyOn * std::max (sl.keyDir[1], 0.0)
                                               + f.airglow[std::size_t (i)]);

    // Lava lights: the lakes, then the fountains, strongest for the camera first.
    struct Light { double x, y, z, radius, intensity, distance, r, g, b; };
    std::array<Light, 32> lights;
    std::size_t lightCount = 0;
    for (const Caldera& c : calderas)
    {
        const double d = Js::hypot (c.x - cx, c.z - cz);
        if (! (c.lakeFraction > 0) || ! (d < 1500) || lightCount == lights.size())
            continue;
        const double a = lakeAct (c, act);
        // Intensity grows faster than activity: full activity gives 0.7, half gives 0.6 * 0.5 *
        // 0.7 = 0.21.
        lights[lightCount++] = { c.x, c.plainHeight - c.depth + 0.3 * c.lakeRadius + 2, c.z, 0.95 * c.lakeRadius + 8, (0.8 * a + 0.2) * a * 0.7, d, 1, 0.36, 0.09 };
    }
    for (const Fountain& fo : fountains)
    {
        const double d = Js::hypot (fo.x - cx, fo.z - cz);
        const double a = fountainAct (fo, act);
        if (! (d < 900) || ! (a >= 0.02) || lightCount == lights.size())
            continue;
        lights[lightCount++] = { fo.x, fo.baseHeight + 0.35 * fo.height, fo.z, 0.8 * fo.height + 8, 2.2 * a, d, 1, 0.45, 0.12 };
    }
    // Stays at 1 out to half the radius, then grows with the square; at 1.5 radii it is 2, so the
    // light is halved.
    const auto falloff = [] (const Light& l) {
        const double t = std::max (l.distance - l.radius / 2, 0.0) / l.radius;
        return 1 + t * t;
    };
    std::stable_sort (lights.begin(), lights.begin() + std::ptrdiff_t (lightCount),
                [&] (const Light& a, const Light& b) { return a.intensity / falloff (a) > b.intensity / falloff (b); });
    // Weak or distant lights are passed over rather than ending the loop, as a later one with a
    // larger radius may still qualify.
    for (std::size_t i = 0; i < lightCount && f.pointCount < 2; ++i)
    {
        const Light& l = lights[i];
        if (! (l.intensity > 0.01 && l.distance < 6 * l.radius))
            continue;
        const auto [rx, rz] = rel (l.x, l.z);
        f.pointPos[std::size_t (f.pointCount)] = { rx, float (l.y), rz, float (l.radius) };
        f.pointColour[std::size_t (f.pointCount)] = { float (l.r), float (l.g), float (l.b), float (l.intensity) };
        f.pointCount += 1;
    }

    // The structures round the camera, refilled when it enters another 70 m cell (before the
    // lamps, so that the first frame in a cell already has its lamps).
    const std::string key = std::to_string ((long long) std::floor (cx / 70)) + "," + std::to_string ((long long) std::floor (cz / 70));
    // The lists stay as they are while the camera remains in the cell, so structures changed
    // meanwhile do not show up until cellKey differs.
    if (key != cellKey)
    {
        cellKey = key;
        for (auto& list : kindLists)
            list.clear();
        for (const Structure& s : structuresNear (cx, cz, 40))
            if (s.kind >= 0 && s.kind < 10)
                kindLists[std::size_t (s.kind)].push_back (s);
    }

    if (dark > 0.02)
    {
        struct Lamp { const Structure* s; double d; };
        // The pointers lead into kindLists, which must not be refilled before the lamps have been
        // written.
        std::vector<Lamp> lamps;
        for (const auto& list : kindLists)
            for (const Structure& s : list)
            {
                if (! s.lit)
                    continue;
                const double d = Js::hypot (s.x - cx, s.z - cz);
                // Keeps lamps within about 72 degrees of the heading, as 0.3 is the cosine of that
                // angle.
                if (d > 12 && d < 450 && (s.x - cx) * fwdX + (s.z - cz) * fwdZ > 0.3 * d)
                    lamps.push_back ({ &s, d });
            }
        std::stable_sort (lamps.begin(), lamps.end(), [] (const Lamp& a, const Lamp& b) { return a.d < b.d; });
        for (std::size_t i = 0; i < lamps.size() && i < 6; ++i)
        {
            const Structure& s = *lamps[i].s;
            const double size = lampSizes[s.kind] * (s.scale == 0 ? 1 : s.scale);
            const double k = 1 / std::max (lamps[i].d, 1.0);
            // Moves the lamp towards the camera by 0.3 of its size, so size 12 comes 3.6 forward,
            // out of the structure that carries it. As k is one over the distance, the shift is
            // the same near and far.
            const double px = s.x + (cx - s.x) * k * 0.3 * size, pz = s.z + (cz - s.z) * k * 0.3 * size;
            const auto [rx, rz] = rel (px, pz);
            f.lampPos[i] = { rx, float (s.y + 0.9 * size), rz, float (size) };
            f.lampBoxMin = { std::min (f.lampBoxMin[0], (px - ox) - 2.5 * size), std::min (f.lampBoxMin[1], (pz - oz) - 2.5 * size) };
            f.lampBoxMax = { std::max (f.lampBoxMax[0], (px - ox) + 2.5 * size), std::max (f.lampBoxMax[1], (pz - oz) + 2.5 * size) };
            f.lampCount += 1;
        }
    }
    f.lampColour = { dark * 1.1, dark * 0.924, dark * 0.682 };
    // Sums the four strongest lights from the sorted list, including those too weak or distant to
    // become point lights.
    for (std::size_t i = 0; i < std::min<std::size_t> (lightCount, 4); ++i)
    {
        const Light& l = lights[i];
        const double w = 0.5 * l.intensity / falloff (l);
        f.lavaGlow = { f.lavaGlow[0] + l.r * w, f.lavaGlow[1] + l.g * w, f.lavaGlow[2] + l.b * w };
    }

    for (std::size_t i = 0; i < calderas.size() && i < 12; ++i)
    {
        const Caldera& c = calderas[i];
        const auto [rx, rz] = rel (c.x, c.z);
        f.calderaA[i] = { rx, rz, float (c.floorRadius), float (c.wallWidth) };
        f.calderaB[i] = { float (c.depth), float (c.rimHeight), float (c.outerRadius), float (c.plainHeight) };
        f.calderaC[i] = { float (c.lakeRadius), float (lakeAct (c, act)), 0.0f, 0.0f };
        f.calderaCount += 1;
    }

    const double aheadX = cx + 110 * fwdX, aheadZ = cz + 110 * fwdZ;
    // Writes eight floats per structure; their order is the record layout, so whatever reads the
    // list must change with it.
    const auto push8 = [&] (std::vector<float>& data, const Structure& s) {
        const auto [rx, rz] = rel (s.x, s.z);
        for (const float v : { rx, float (s.y), rz, float (s.yaw), float (s.scale), float (s.tiltA), float (s.tiltB), float (s.seed) })
            data.push_back (v);
    };
    for (std::size_t k = 0; k < 10; ++k)
    {
        KindList& out = f.structures[k];
        // Anything closer than 55 counts as visible; beyond that a cone of about 57 degrees
        // applies, with 25 of slack for the structure's own extent.
        const auto visible = [&] (const Structure& s) {
            const double d = Js::hypot (s.x - cx, s.z - cz);
            return d - 25 < 3400 && d <= 2200 && (d < 55 || (s.x - cx) * fwdX + (s.z - cz) * fwdZ > 0.55 * d - 25);
        };
        // Visible structures go first, then unseen ones near the point 110 ahead that may still
        // cast a shadow into view. The first drawCount records are thus the visible ones and
        // shadowCount covers both groups, within a shared limit of 256.
        int listed = 0;
        for (const Structure& s : kindLists[k])
            if (listed < 256 && visible (s))
                push8 (out.data, s), ++listed;
        out.drawCount = listed;
        for (const Structure& s : kindLists[k])
            if (listed < 256 && ! visible (s) && std::fabs (s.x - aheadX) < 160 && std::fabs (s.z - aheadZ) < 160)
                push8 (out.data, s), ++listed;
        out.shadowCount = listed;
    }

    for (const Rock& r : rocksNear (cx, cz, fwdX, fwdZ, 85))
    {
        std::vector<float>& list = r.sx < 0.45 ? f.rocksSmall : f.rocksLarge;
        // Skips instead of stopping, because the other list may still have room.
        if (list.size() >= 700 * 8)
            continue;
        const auto [rx, rz] = rel (r.x, r.z);
        for (const float v : { rx, float (r.y), rz, float (r.yaw), float (r.sx), float (r.sy), float (r.sz), float (r.tint) })
            list.push_back (v);
    }

    f.expoGain = std::pow (sun.exposure, -0.7);
    f.sunSep = sun.sep;
    f.slowTime = std::fmod (worldClock * 0.5, 1000000);
    for (int m = 0; m < 2; ++m)
    {
        const Moon& moon = moons()[m];
        f.moon[std::size_t (m)] = { float (moon.dir.x), float (moon.dir.y), float (moon.dir.z), float (Js::sin (moon.radius)) };
        f.moonAlbedo[std::size_t (m)] = { float (moon.albedo[0]), float (moon.albedo[1]), float (moon.albedo[2]) };
    }

    if (hitStrength > 0 && f.sinceHit > -0.05 && f.sinceHit < 9)
    {
        const double u = std::max (f.sinceHit, 0.0);
        // The flash rises over 0.07 from just before the hit, then fades as a quick flare plus a
        // longer tail. At 1.5 after it, the flare is nearly gone and 0.26 of hitStrength is left.
        f.hitFlash = smooth ((f.sinceHit + 0.05) / 0.07) * hitStrength * (0.7 * Js::exp (-u / 1.5) + 1.6 * Js::exp (-4 * u));
    }
    f.hitFlashDim = 0.8 * f.hitFlash;

    // Plume bodies and emitters read the history at the column last written.
    const int column = historyColumn >= 0 ? historyColumn : currentColumn();
    // The history holds 256 columns per slot, one row for each of 32 slots; a slot outside that
    // range counts as inactive.
    const auto active = [&] (int slot) { return slot >= 0 && slot < 32 && history[std::size_t (slot) * 256 + std::size_t (column)] >= 2; };
    const auto inLake = [&] (double x, double z) {
        for (const Caldera& c : calderas)
            if (c.lakeFraction > 0 && Js::hypot (x - c.x, z - c.z) < c.floorRadius)
                return true;
        return false;
    };
    // The reach widens both the distance limit and the view cone, so a tall or wide body is kept
    // while its centre is already out of view.
    const auto reached = [&] (double x, double z, double d, double reach) {
        return d - reach < 3400 && (d < reach + 30 || (x - cx) * fwdX + (z - cz) * fwdZ > 0.55 * d - reach);
    };
    struct Body { std::array<float, 12> record; bool inside; double d; };
    std::vector<Body> bodies;
    for (const Plume& p : plumes)
    {
        const double d = Js::hypot (p.x - cx, p.z - cz);
        if (! active (p.slot) || ! (d <= 9000) || ! reached (p.x, p.z, d, 1.05 * p.ringRadius + 100))
            continue;
        const double R = p.ringRadius, H = p.height;
        // Tests a box slightly larger than the plume, so the camera counts as inside just before
        // it crosses the edge.
        const bool inside = 1.04 * R + 2 > std::fabs (p.x - cx) && 1.04 * R + 2 > std::fabs (p.z - cz) && eyeHeight < p.plainHeight + 1.06 * H + 2;
        const auto [rx, rz] = rel (p.x, p.z);
        // The tenth value is the time of a ballistic rise and fall to height H with gravity 1.796:
        // H = 100 gives about 21.
        bodies.push_back ({ { rx, float (p.plainHeight), rz, float (H), float (R), p.redRing ? 1.0f : 0.0f, float (p.slot),
                              float (frac (p.index * 0.137 + 0.05)), inLake (p.x, p.z) ? 1.0f : 0.3f, float (2 * std::sqrt (2 * H / 1.796)), 0, 0 },
                            inside, d });
    }
    // Bodies around the camera come first, so insideCount marks them as the head of the list;
    // within each group the order runs from far to near.
    std::stable_sort (bodies.begin(), bodies.end(), [] (const Body& a, const Body& b) { return a.inside != b.inside ? a.inside : a.d > b.d; });
    for (std::size_t i = 0; i < bodies.size() && i < 24; ++i)
    {
        f.plumeBodies.push_back (bodies[i].record);
        f.insideCount += bodies[i].inside ? 1 : 0;
    }

    // Once a list holds 24 records further ones are dropped, so the order of the source vectors
    // decides who stays. The fourth value in each record repeats the list number.
    const auto emit = [&] (int list, const std::array<float, 12>& record) {
        if (f.emitters[std::size_t (list)].size() < 24)
            f.emitters[std::size_t (list)].push_back (record);
    };
    for (const Plume& p : plumes)
    {
        const double d = Js::hypot (p.x - cx, p.z - cz);
        if (! active (p.slot) || ! (d <= 9000) || ! reached (p.x, p.z, d, 1.2 * p.ringRadius + 200))
            continue;
        const auto [rx, rz] = rel (p.x, p.z);
        emit (0, { rx, float (p.plainHeight), rz, 0, float (p.height), p.redRing ? 1.0f : 0.0f, float (frac (p.index * 0.137 + 0.05)),
                   float (p.slot), inLake (p.x, p.z) ? 1.0f : 0.25f, 0, 1, 0 });
    }
    for (const Fountain& fo : fountains)
    {
        const double d = Js::hypot (fo.x - cx, fo.z - cz);
        if (! active (fo.slot) || ! (d <= 9000) || ! reached (fo.x, fo.z, d, 2 * fo.height))
            continue;
        const auto [rx, rz] = rel (fo.x, fo.z);
        emit (1, { rx, float (fo.baseHeight), rz, 1, float (fo.height), 0, float (frac (fo.index * 0.293 + 0.11)), float (fo.slot), 1, 0, 1, 0 });
    }
    for (const Burst& b : bursts)
    {
        if (! (b.age >= 0 && b.age <= 7.5))
            continue;
        const auto [rx, rz] = rel (b.x, b.z);
        // A burst without a radius gets 10.
        emit (2, { rx, float (b.y), rz, 2, 0, float (b.radius == 0 ? 10 : b.radius), float (frac (b.seed * 0.0517)), 0, 0, float (b.age),
                   float (b.strength), 0 });
    }

    const double v = smoothKnob[2];
    // Squaring gives finer control at the low end: 0 gives 0.015, 0.5 gives about 0.26 and 1 gives
    // 1.
    f.snow = 0.985 * (v * v) + 0.015;
    f.travel = std::fmod (odometer, 10000);
    f.speed = speed;
    const Basis basis = cameraBasis (h, pitch);
    const V3 S = f.sunDir;
    const auto dot = [&] (const Vec3& a) { return S[0] * a.x + S[1] * a.y + S[2] * a.z; };
    // The forward part is negated, so a sun straight ahead has a negative z in view space.
    f.sunView = { dot (basis.right), dot (basis.up), -dot (basis.forward) };
    return f;
}

// Finds the box round the pixels that are not fully opaque, widens it by pad and returns it as
// fractions of the image. An empty image, or one that is opaque throughout, gives no box.
std::optional<QuenWorld::Rect> QuenWorld::glassBounds (const std::uint8_t* rgba, int w, int h, int pad)
{
    if (rgba == nullptr || w <= 0 || h <= 0)
        return std::nullopt;
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rgba[(std::size_t (y) * std::size_t (w) + std::size_t (x)) * 4 + 3] != 255)
                minX = std::min (minX, x), maxX = std::max (maxX, x), minY = std::min (minY, y), maxY = std::max (maxY, y);
    if (maxX < 0)
        return std::nullopt;
    // The far edge is exclusive, hence the + 1. With w = 100, pixels 10 to 19 and pad = 2, the box
    // runs from 0.08 to 0.22.
    return Rect { double (std::max (minX - pad, 0)) / w, double (std::max (minY - pad, 0)) / h, double (std::min (maxX + pad + 1, w)) / w,
                  double (std::min (maxY + pad + 1, h)) / h };
}

// Averages the colour of the pixels whose centres lie within r of (x, y), in pixel units and
// without regard to alpha. The negated test on r also turns away a NaN.
std::optional<std::array<double, 3>> QuenWorld::inkAt (const std::uint8_t* rgba, int w, int h, double x, double y, double r)
{
    if (rgba == nullptr || w <= 0 || h <= 0 || ! (r >= 0))
        return std::nullopt;
    // Clamping to the image leaves an empty range when the circle lies wholly outside it.
    const double r0 = std::max (std::floor (y - r), 0.0), r1 = std::min (std::ceil (y + r), double (h - 1));
    const double c0 = std::max (std::floor (x - r), 0.0), c1 = std::min (std::ceil (x + r), double (w - 1));
    double sum[3] = { 0, 0, 0 };
    int n = 0;
    for (double row = r0; row <= r1; ++row)
        for (double col = c0; col <= c1; ++col)
        {
            if (Js::hypot (col + 0.5 - x, row + 0.5 - y) > r)
                continue;
            const std::uint8_t* p = rgba + (std::size_t (row) * std::size_t (w) + std::size_t (col)) * 4;
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c] / 255.0;
            ++n;
        }
    // A small circle can fall between pixel centres: at (5, 5) with r = 0.5 the nearest is 0.71
    // away, so there is nothing to average.
    if (n == 0)
        return std::nullopt;
    return std::array<double, 3> { sum[0] / n, sum[1] / n, sum[2] / n };
}
} // namespace veldra::quen
