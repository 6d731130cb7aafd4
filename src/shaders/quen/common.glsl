// The terrain model shared by every program that places geometry: the same hashes as the world,
// the road, feature and base maps, the calderas and the ground height. Positions are "rel": world
// x, y, z minus the integer camera cell, so single-precision values stay exact near the eye.

uniform sampler2D uBase;
uniform vec2 uCamCell;
uniform vec2 uCamFrac;
uniform vec2 uOff0;
uniform vec2 uOff1;
uniform vec2 uOff2;
uniform vec3 uCamRel;
uniform float uTime;
uniform sampler2D uRoad;
uniform vec2 uRoadOrg;
uniform sampler2D uFeat;
uniform vec2 uFeatOrg;
uniform vec2 uLoopC;
uniform vec4 uCaldA[12];
uniform vec4 uCaldB[12];
uniform vec4 uCaldC[12];
uniform int uCaldN;

#define ROAD_SPAN 3200.0
#define ROAD_HALF 4.0
#define FEAT_SPAN 4800.0
#define L0 2400.0
#define L1 300.0
#define L2 48.0
#define QUEN_R 1821600.0
#define TAU 6.2831853

#include "common/ih.glsl"
#include "common/hcell.glsl"
#include "common/hs.glsl"
#include "common/sq.glsl"

// R: signed distance from the centre line (positive to the right); G: the road's height.
vec2 roadDist(vec2 pr)
{
    return RTEX((pr - uRoadOrg) / ROAD_SPAN).rg;
}

vec4 featAt(vec2 pr)
{
    return FTEX((pr - uFeatOrg) / FEAT_SPAN);
}

// The caldera whose index the road texel under pr holds, read exactly (never filtered); -1 for
// none or outside the map.
int calderaAt(vec2 pr)
{
    ivec2 ti = ivec2(floor((pr - uRoadOrg) * 256.0 / ROAD_SPAN));
    if (ti.x < 0 || ti.y < 0 || ti.x > 255 || ti.y > 255)
        return -1;
    return int(texelFetch(uRoad, ti, 0).b + 0.5) - 1;
}

// (height, weight, push): a caldera's floor, wall and rim, how much it replaces the plain, and how
// far it pushes the mesas back.
vec3 calderaField(vec2 pr)
{
    int i = calderaAt(pr);
    if (i < 0 || i >= uCaldN)
        return vec3(0.0);
    vec4 A = uCaldA[i];
    vec4 B = uCaldB[i];
    float d = length(pr - A.xy);
    float push = 0.16 * (1.0 - smoothstep(A.z + A.w, A.z + A.w + 160.0, d));
    if (d >= B.z)
        return vec3(0.0, 0.0, push);
    if (d < A.z + A.w)
        return vec3(B.w - B.x + (B.x + B.y) * smoothstep(A.z, A.z + A.w, d), 1.0, push);
    float r2 = (d - A.z - A.w) / (B.z - A.z - A.w);
    return vec3(B.w + B.y * sq(1.0 - r2), 1.0 - smoothstep(0.0, 1.0, r2), push);
}

float terrainH(vec2 pr, float ad, out vec4 a, out vec4 b, out vec4 c, out vec4 f)
{
    a = BTEX(uOff0 + pr / L0);
    b = BTEX(uOff1 + pr / L1);
    c = BTEX(uOff2 + pr / L2);
    f = featAt(pr);
    vec3 cf = calderaField(pr);
    float plain = (a.r - 0.5) * 26.0 + (b.r - 0.5) * 5.0;
    // Two terraces, kept back from the road and the calderas.
    float m = a.g * 0.86 + b.g * 0.14 - 0.11 * (1.0 - smoothstep(30.0, 160.0, ad)) - cf.z;
    float mesa = (28.0 * smoothstep(0.684, 0.716, m) + 16.0 * smoothstep(0.768, 0.792, m)) * (0.9 + 0.2 * b.b);
    float fine = (c.b - 0.5) * 0.9 + (c.r - 0.5) * 0.35;
    // The raised lobes of the flows.
    float lobe = 1.5 * (1.0 - smoothstep(-5.0, 0.0, (f.r - 0.5) * 48.0));
    return mix(plain + mesa + fine + lobe, cf.x, cf.y);
}

// The graded track, a shallow ditch at its edge, then the plain.
float floorH(vec2 pr, out vec4 a, out vec4 b, out vec4 c, out vec4 f, out float d)
{
    vec2 sh = roadDist(pr);
    d = sh.x;
    float ad = abs(d);
    float tH = terrainH(pr, ad, a, b, c, f);
    float w = smoothstep(ROAD_HALF + 2.5, 45.0, ad);
    return mix(sh.y, tH, w)
         - 0.10 * smoothstep(ROAD_HALF, ROAD_HALF + 1.2, ad) * (1.0 - smoothstep(ROAD_HALF + 2.0, ROAD_HALF + 5.0, ad));
}

float floorH(vec2 pr)
{
    vec4 a, b, c, f;
    float d;
    return floorH(pr, a, b, c, f, d);
}

// How far the moon's curvature lowers a point below the eye's tangent plane.
float curveDrop(vec3 p)
{
    vec2 q = p.xz - uCamRel.xz;
    return dot(q, q) * 0.5 / QUEN_R;
}

vec4 project(mat4 VP, vec3 p)
{
    return VP * vec4(p.x, p.y - curveDrop(p), p.z, 1.0);
}
