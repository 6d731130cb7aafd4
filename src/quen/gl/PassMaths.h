#pragma once
// The CPU side of the scene's passes: camera projection, the shadow cascades' light frames and
// when they are refitted, the ground's level-of-detail ring, and the small size rules of the
// offscreen targets, particles and the frame timer. No GL here, so all of it is testable alone.
#include <array>
#include <cstdint>

namespace veldra::quen
{
using Mat4 = std::array<float, 16>; // column-major

// proj for the given lens at sceneW × sceneH, near plane 0.5, far plane 20000.
Mat4 projection (double tanHalf, double shear, int sceneW, int sceneH);
Mat4 multiply (const Mat4& a, const Mat4& b);

// One shadow cascade's light frame, kept and reused between frames.
struct LightFrame
{
    std::array<double, 3> right {}, up {}, forward {};
    double cR = 0, cU = 0, hx = 0, hy = 0, dc = 0, dh = 0;
    std::int32_t size = 0;
    bool valid = false;
};

struct LightMatrices
{
    Mat4 viewProj {}, texProj {};
    double texel = 0, depthHalf = 0;
    LightFrame frame;
};

// The matrices of a frame for positions relative to the origin (ox, 0, oz).
LightMatrices lightMatrices (const LightFrame& frame, double ox, double oz);
// The saved frame's matrices when it is valid, else a frame fitted round the box
// cx ± half, yMin..yMax, cz ± half seen along light.
LightMatrices fitLight (const std::array<double, 3>& light, int size, const LightFrame& saved, double cx, double cz,
                        double half, double yMin, double yMax, double ox, double oz);

// Which cascades are redrawn: kept across frames, reset on release.
struct ShadowReuse
{
    LightFrame nearFrame, farFrame;
    std::array<double, 3> key {};
    bool keyValid = false;
    std::int32_t nearAge = 0, farAge = 0;
};

struct ShadowPlan
{
    bool refitNear = false, refitFar = false;
    LightMatrices nearM, farM;
};

// The near cascade is refitted once its age passes 1 and the far one once it passes 2, both
// whenever the key direction moves more than 1e-5.
ShadowPlan planShadows (const ShadowReuse& reuse, const std::array<double, 3>& key, double camX, double camZ,
                        double fwdX, double fwdZ, double eyeHeight, double ox, double oz);
// After the shadow passes ran (only when shadows are on): ages, saved frames and the key.
void afterShadows (ShadowReuse& reuse, const ShadowPlan& plan, const std::array<double, 3>& key);

// One ground level of detail, rebuilt every frame.
struct RingLevel
{
    double originX = 0, originZ = 0, extent = 0, centreX = 0, centreZ = 0, half = 0, cell = 0, snap = 0;
    std::int32_t cells = 0;
};

// coarse 2: each level's cells twice as large and half as many a side (the same extents and
// the same three-to-one step between levels), for frames drawn at so few pixels that the full
// grid's triangles would be smaller than they are.
std::array<RingLevel, 4> ringLevels (double camX, double camZ, double fwdX, double fwdZ, int coarse = 1);
// The morph band (m0, m1) of a level; no morphing on the outermost.
std::array<double, 2> morphBand (const RingLevel& level, int index);
// The crack pattern's period offset of an origin coordinate, in 0..819.2.
double crackOffset (double a);

// Render size of one side at the windscreen's render scale (at least 2).
int renderSize (int side, float scale);
// The half-size target's side for a scene box side.
inline int halfSize (int side) { return (side + 1) / 2; }
// Snow vertices for a snowfall amount (none at 0.004 or less).
std::int64_t snowVertices (double snow);
// The particle thinning moved toward its target for the render scale; first is the first timed
// call, seconds the wall-clock time since the previous one.
double thinTowards (double thinning, float scale, bool first, double seconds);
// The frame timer's exponential average of frame times in milliseconds (-1 = none yet).
inline float smoothGpuMs (float gpuMs, float ms) { return gpuMs < 0 ? ms : gpuMs + (ms - gpuMs) * 0.1f; }
} // namespace veldra::quen
