// The ground's colour from the maps: sulphur plains and their patches, cliffs with strata, lava
// flows with glowing margins and cracks, the graded track with rover tracks, the calderas with
// their lava lakes, scattered hot spots, frost sparkle and glassy sheen. The include line "hole"
// compiles in the inner level's cut-out (HOLE) and the far cut (FARCUT) where a level needs them.
#include <hole>
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

uniform sampler2D uDetail;
uniform sampler2D uCells;
uniform vec2 uDetOff0;
uniform vec2 uDetOff1;
uniform vec2 uDetOff2;
uniform vec4 uDetRot;
uniform float uFarCut;
uniform float uAct;
uniform float uLakeT;
uniform vec2 uCrackOff;
uniform vec4 uHole;
uniform float uHoleOn;

in vec3 vPos;
in vec3 vN;
in vec4 vA;
in vec4 vB;
in vec4 vC;
in float vD;

out vec4 fragColor;

#define GLOW_CELL 38.0
#define GLOW_K 1.6
#define GLOW_DAY 0.25
#define GLOW_POINT 0.30

// From dull red (0) to yellow-white (1).
vec3 lavaColour(float t)
{
    return mix(mix(vec3(0.55, 0.06, 0.01), vec3(1.0, 0.32, 0.04), smoothstep(0.0, 0.45, t)),
               vec3(1.0, 0.78, 0.42), smoothstep(0.45, 1.0, t));
}

// Cellular noise over the cell map: the distance to the border between the two nearest plates
// (0 on the cracks) and the nearest plate's id.
vec2 worley(vec2 p, vec2 shift)
{
    vec2 n = floor(p);
    vec2 f = p - n;
    float d1 = 8.0;
    float d2 = 8.0;
    float id = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
        {
            ivec2 t = ivec2(mod(n + shift + vec2(i, j), 256.0));
            vec3 texel = texelFetch(uCells, t, 0).rgb;
            vec2 r = vec2(i, j) + texel.rg - f;
            float dd = dot(r, r);
            if (dd < d1)
            {
                d2 = d1;
                d1 = dd;
                id = texel.b;
            }
            else if (dd < d2)
            {
                d2 = dd;
            }
        }
    return vec2(sqrt(d2) - sqrt(d1), id);
}

// A detail layer: the detail map at an offset, scale and turn, its slope turned back.
vec3 detailLayer(vec2 off, float sc, vec2 rot)
{
    vec2 p = vPos.xz;
    vec2 turned = vec2(rot.x * p.x - rot.y * p.y, rot.y * p.x + rot.x * p.y);
    vec3 t = texture(uDetail, off + turned / sc).rgb * 2.0 - 1.0;
    return vec3(rot.x * t.x + rot.y * t.y, -rot.y * t.x + rot.x * t.y, t.z);
}

// The glows of one 38 m cell at most: hot spots, short fissures, small ponds and pit rims. g is
// their light, crust the dark ground around them, warm the light they throw on the ground.
void glowAt(vec2 pw, mat2 Jpx, float fp, float latFp, float awake, float dist,
            out vec3 g, out float crust, out vec3 warm)
{
    g = vec3(0.0);
    crust = 0.0;
    warm = vec3(0.0);
    ivec2 c = ivec2(floor(pw / GLOW_CELL));
    if (hcell(c, 811u) > 0.40 + 0.35 * uAct)
        return;
    float hx = hcell(c, 812u);
    float hz = hcell(c, 813u);
    float hk = hcell(c, 814u);
    float hsz = hcell(c, 815u);
    vec2 q = pw - (vec2(c) + 0.22 + 0.56 * vec2(hx, hz)) * GLOW_CELL;
    float len = length(q);

    int kind;
    float size;
    float reach;
    float kindK;
    if (hk < 0.42)
    {
        kind = 0; // hot spot
        size = mix(0.5, 1.8, hsz);
        reach = size * 3.5 + 1.5;
        kindK = 1.25;
    }
    else if (hk < 0.72)
    {
        kind = 1; // short fissure
        size = mix(0.10, 0.30, hsz);
        reach = 0.5 * mix(4.0, 13.0, hsz) + 2.0;
        kindK = 1.0;
    }
    else if (hk < 0.88)
    {
        kind = 2; // small lava pond
        size = mix(1.5, 4.5, hsz);
        reach = size + 2.5;
        kindK = 0.8;
    }
    else
    {
        kind = 3; // pit rim
        size = mix(1.5, 3.5, hsz);
        reach = size + 2.0;
        kindK = 0.95;
    }

    vec2 o = Jpx * q;
    float across = size / max(latFp, 0.001);
    float R = clamp(1.2 + 0.5 * across, 1.2, 10.0);
    bool far = len > reach * 1.5 + 1.8 && (size < 0.5 * fp || len > reach + 0.5 * fp) && dot(o, o) > 40.0 * R * R;
    if (far && kind < 2)
        return;

    float ht = hcell(c, 816u);
    float ha = hcell(c, 817u);
    float T = clamp(0.15 + ht * (0.5 + 0.35 * awake) + 0.2 * awake, 0.0, 1.0);
    float breathing = ha > 0.55 ? 0.72 + 0.28 * sin(uTime * (0.35 + 0.6 * hx) + hz * 40.0) : 1.0;
    float I = (0.4 + 0.6 * awake) * mix(0.6, 1.4, ht) * kindK * breathing * GLOW_K * mix(GLOW_DAY, 1.0, uDark);

    float pitW = 0.22 * (0.6 + hsz);
    float warmSdf = kind == 2 ? len - size : abs(len - size) - pitW;
    vec3 warmth = kind >= 2 ? lavaColour(T) * I * 0.10 * exp(-max(warmSdf, 0.0) / (1.0 + 1.2 * size)) : vec3(0.0);
    if (far)
    {
        warm = warmth;
        return;
    }

    float sdf;
    float profile = 1.0;
    if (kind == 0)
    {
        sdf = len - size;
        profile = 0.55 + 0.45 * smoothstep(size, 0.0, len);
    }
    else if (kind == 1)
    {
        float L = mix(4.0, 13.0, hsz);
        float ang = ha * 3.14159265;
        vec2 dir = vec2(cos(ang), sin(ang));
        float along = dot(q, dir);
        float side = dir.x * q.y - dir.y * q.x - 0.45 * sin(along * 0.8 + ha * 13.0) * (0.4 + 0.6 * hsz);
        float tt = clamp(along / (0.5 * L), -1.0, 1.0);
        sdf = max(abs(side) - size * sqrt(1.0 - tt * tt) - 0.02, abs(along) - 0.5 * L);
    }
    else if (kind == 2)
    {
        sdf = len - size;
        profile = (0.40 + 0.60 * exp(-max(size - len, 0.0) / 0.6))
                * (0.75 + 0.25 * sin(q.x * 2.1 + ht * 9.0) * sin(q.y * 1.7 - ht * 5.0));
    }
    else
    {
        sdf = abs(len - size) - pitW;
        crust = 1.0 - smoothstep(size - 0.4, size, len);
    }
    crust = max(crust, 1.0 - smoothstep(reach, reach * 1.5 + 1.0, len + 0.8 * sin(atan(q.y, q.x) * 5.0 + ha * 20.0)));

    float nearK = smoothstep(0.5, 1.5, size / fp);
    float shape = 2.0 * clamp(0.5 - sdf / fp, 0.0, 1.0) * profile * nearK;
    // Fewer towards the horizon.
    float keep = step(hcell(c, 818u), mix(1.0, 0.25, smoothstep(250.0, 2500.0, dist)));
    float halo = exp(-dot(o, o) / (R * R)) * clamp(GLOW_POINT + 0.2 * across, GLOW_POINT, 0.9) * keep;
    warm = warmth;
    g = lavaColour(T) * I * (shape + halo);
}

void main()
{
#ifdef HOLE
    if (uHoleOn > 0.5 && vPos.x > uHole.x && vPos.z > uHole.y && vPos.x < uHole.z && vPos.z < uHole.w)
        discard;
#endif
    vec3 rel = vPos - uCamRel;
    float dist = length(rel);
#ifdef FARCUT
    if (dist > uFarCut)
        discard;
#endif

    // A pixel's footprint on the ground.
    vec2 pw = vPos.xz + uCamCell;
    vec2 gdx = dFdx(vPos.xz);
    vec2 gdy = dFdy(vPos.xz);
    float gdet = gdx.x * gdy.y - gdx.y * gdy.x;
    mat2 Jpx = abs(gdet) > 1e-9 ? inverse(mat2(gdx, gdy)) : mat2(0.0);
    float fp = sqrt(abs(gdet)) + 1e-4;
    float latFp = length(gdx) + 1e-4;
    vec3 V = rel / dist;
    vec3 n = normalize(vN);

    float df1 = exp(-dist / 90.0);
    float df2 = exp(-dist / 18.0);
    vec3 d1 = detailLayer(uDetOff0, 4.3, uDetRot.xy);
    vec3 d2 = dist < 30.0 ? detailLayer(uDetOff1, 1.13, uDetRot.zw) : vec3(0.0);

    float ad = abs(vD);
    float roadK = 1.0 - smoothstep(ROAD_HALF - 0.2, ROAD_HALF + 0.6, ad);
    vec4 f = featAt(vPos.xz);
    float flowD = (f.r - 0.5) * 48.0;
    float fresh = f.g;
    float slope = 1.0 - n.y;
    vec3 emission = vec3(0.0);
    float lakeGlow = 0.0;

    // The plains' colour regions.
    float r1 = vA.a;
    float r2 = vB.a;
    float r3 = vC.a;
    float u1 = r1 + 0.22 * (r2 - 0.5) + 0.07 * (r3 - 0.5) + 0.03 * d1.z * df1;
    vec3 alb = vec3(0.88, 0.73, 0.22);
    alb = mix(alb, vec3(0.86, 0.80, 0.56), smoothstep(0.60, 0.63, u1) * 0.85);
    alb = mix(alb, vec3(0.70, 0.54, 0.30), 1.0 - smoothstep(0.36, 0.39, u1));
    alb = mix(alb, vec3(0.52, 0.52, 0.38), 1.0 - smoothstep(0.24, 0.27, u1));

    // Patches.
    float e = (d1.z * df1 + d2.z * df2) * 0.02;
    float plainK = 1.0 - smoothstep(0.18, 0.35, slope);
    float pD = vC.b * 0.6 + r2 * 0.4 - e;
    float pA = vB.b * 0.55 + r3 * 0.45 + e;
    float pB = r2 * 0.5 + vC.g * 0.5 - e;
    float pC = vC.r * 0.6 + vB.r * 0.4 + e;
    alb = mix(alb, vec3(0.92, 0.58, 0.14), smoothstep(0.635, 0.645, pD) * plainK);
    alb = mix(alb, vec3(0.74, 0.34, 0.14), smoothstep(0.680, 0.690, pA) * plainK);
    float frost = max(f.a, smoothstep(0.672, 0.682, pB) * plainK);
    frost = max(frost, smoothstep(0.73, 0.77, r2 * 0.55 + r3 * 0.30 + vA.b * 0.15));
    alb = mix(alb, vec3(0.93, 0.93, 0.89), frost * 0.92);
    alb = mix(alb, vec3(0.20, 0.19, 0.15), smoothstep(0.735, 0.745, pC) * 0.9 * plainK * smoothstep(ROAD_HALF + 0.5, ROAD_HALF + 2.5, ad));
    alb = mix(alb, vec3(0.64, 0.30, 0.15), f.b * 0.62);
    alb *= 0.88 + 0.24 * vC.g;

    // Cliffs with strata, and sapping frost at their feet.
    float cliff = smoothstep(0.35, 0.65, slope) * (1.0 - roadK);
    if (cliff > 0.0)
    {
        float st = vPos.y / 4.3 + (vB.b - 0.5) * 3.0 + (vC.r - 0.5) * 0.8;
        float band = fract(st);
        float layer = fract(sin(floor(st) * 17.31) * 43.7);
        vec3 strata = mix(vec3(0.62, 0.52, 0.32), vec3(0.80, 0.75, 0.58), smoothstep(0.1, 0.9, band) * 0.6 + 0.4 * layer)
                    * (0.85 + 0.25 * layer);
        alb = mix(alb, strata, cliff);
    }
    alb = mix(alb, vec3(0.90, 0.90, 0.88), smoothstep(0.18, 0.30, slope) * (1.0 - smoothstep(0.30, 0.45, slope)) * 0.5 * (1.0 - roadK));

    // Lava flows: dark fresh glass, glowing margins and cracks while the volcanoes are awake.
    float flowIn = 1.0 - smoothstep(-0.6, 0.6, flowD + (d1.z - 0.5) * 3.0 * df1 + (vB.b - 0.5) * 6.0);
    if (flowIn > 0.0)
        alb = mix(alb, mix(vec3(0.30, 0.29, 0.24), vec3(0.035, 0.034, 0.036), smoothstep(0.15, 0.6, fresh)), flowIn);
    float awake = smoothstep(0.15, 0.9, uAct);
    if (fresh > 0.4 && flowD > -30.0 && flowD < 3.0)
    {
        float edge = exp(-sq((flowD + 0.6) / 1.1)) * smoothstep(0.4, 0.9, fresh);
        vec2 w = worley((vPos.xz + uCrackOff) / 3.2, vec2(37.0, 91.0));
        float crack = (1.0 - smoothstep(0.0, 0.08 + 0.06 * awake, w.x)) * step(0.55 - 0.3 * awake, w.y) * flowIn
                    * smoothstep(-25.0, -2.0, flowD);
        float heat = awake * (0.55 + 0.45 * sin(uTime * 0.21 + w.y * 31.0));
        emission += lavaColour(0.35 + 0.4 * heat) * (edge * (0.25 + 2.6 * awake) + crack * 1.6 * heat)
                  * (0.25 + 0.75 * awake) * fresh;
    }

    // The graded track with the rover's tread bands and grousers.
    if (roadK > 0.0)
    {
        vec3 bed = mix(alb, vec3(0.62, 0.56, 0.36), 0.55) * (0.92 + 0.12 * d2.z);
        float tr = smoothstep(0.30, 0.0, abs(abs(ad - 1.9) - 0.75));
        vec2 lq = vPos.xz - uLoopC;
        float along = atan(lq.y, lq.x) * 760.0;
        float grouser = mix(0.5 + 0.5 * sin(along * TAU / 0.3), 0.5, smoothstep(0.3, 0.8, fwidth(along) / 0.3));
        bed *= 1.0 - tr * (0.08 + 0.06 * grouser);
        alb = mix(alb, bed, roadK);
        n = normalize(mix(n, vec3(0.0, 1.0, 0.0), roadK * 0.7));
    }

    // Calderas: dark floors, walls, and lava lakes with drifting crust plates.
    float outPatera = 1.0;
    int ci = calderaAt(vPos.xz);
    if (ci >= 0 && ci < uCaldN)
    {
        vec4 A = uCaldA[ci];
        vec4 C = uCaldC[ci];
        float d = length(vPos.xz - A.xy);
        outPatera = smoothstep(A.z + A.w + 4.0, A.z + A.w + 12.0, d);
        if (d < A.z + A.w + 12.0)
        {
            alb = mix(alb, vec3(0.075, 0.080, 0.062) * (0.8 + 0.4 * vC.g), 1.0 - smoothstep(A.z - 2.0, A.z + A.w * 0.6, d));
            alb = mix(alb, vec3(0.30, 0.25, 0.16),
                      smoothstep(A.z, A.z + A.w * 0.3, d) * (1.0 - smoothstep(A.z + A.w * 0.8, A.z + A.w + 8.0, d)) * 0.7);
        }
        if (C.x > 0.0 && d < C.x + 1.0)
        {
            float act = C.y;
            float fi = float(ci);
            float ang = uLakeT * (0.0011 + 0.0006 * fi);
            vec2 q0 = vPos.xz - A.xy;
            vec2 q = vec2(cos(ang) * q0.x - sin(ang) * q0.y, sin(ang) * q0.x + cos(ang) * q0.y);
            float cellM = 5.5 + 2.0 * fract(fi * 0.37);
            vec2 w = worley(q / cellM + vec2(17.0 * fi, 3.0), vec2(0.0));
            float aa = max(fwidth(w.x), 1e-4);
            float wd = mix(0.035, 0.20, act) * (0.6 + 0.8 * w.y);
            float crackK = (1.0 - smoothstep(wd, wd + 1.5 * aa, w.x)) * min(1.0, wd / max(aa, 1e-4) * 0.7 + 0.15);
            float open = smoothstep(0.85 - 0.55 * act, 0.95 - 0.5 * act, w.y) * smoothstep(0.15, 0.6, act);
            float shore = exp(-max(C.x - d, 0.0) / (2.0 + 4.0 * act));
            float inLake = 1.0 - smoothstep(C.x - 0.5, C.x + 0.5, d);
            float flick = 0.85 + 0.15 * sin(uTime * 1.3 + w.y * 40.0);
            float heat = clamp(crackK * (0.30 + 0.7 * act) + open * 0.9 + shore * (0.5 + 0.5 * act), 0.0, 1.0);
            emission += lavaColour(0.25 + 0.65 * act * (0.6 + 0.4 * heat)) * flick * heat * (0.35 + 2.4 * act) * inLake;
            alb = mix(alb, vec3(0.045, 0.035, 0.032) + vec3(0.05, 0.012, 0.0) * smoothstep(0.4, 0.0, w.x), inLake);
            lakeGlow = max(lakeGlow, inLake * act);
        }
    }

    // Hot spots and their dark crusts, away from the track and the calderas.
    float gk = smoothstep(ROAD_HALF + 2.0, ROAD_HALF + 6.0, ad) * plainK * outPatera;
    if (gk > 0.0)
    {
        vec3 g;
        float crust;
        vec3 warm;
        glowAt(pw, Jpx, fp, latFp, awake, dist, g, crust, warm);
        alb = mix(alb, vec3(0.085, 0.075, 0.065) * (0.8 + 0.4 * vC.g), crust * 0.85 * gk);
        emission += (g + alb * warm) * gk;
    }

    n = normalize(n + vec3(d1.x, 0.0, d1.y) * 0.30 * df1 * (1.0 - 0.6 * roadK) + vec3(d2.x, 0.0, d2.y) * 0.16 * df2);
    alb *= 1.0 + 0.18 * d1.z * df1 + 0.10 * d2.z * df2;

    float sh = sunShadow(vPos, normalize(vN));
    vec3 col = lightAll(alb, n, vPos, sh);

    bool keyOn = uSunK > 0.01 && max(uSunCol.r, max(uSunCol.g, uSunCol.b)) > 0.0;
    // Frost sparkle: a 12.5 cm cell hash, so it twinkles as the rover moves.
    if (keyOn && dist < 70.0 && frost > 0.2)
    {
        vec3 d3 = texture(uDetail, uDetOff2 + vPos.xz / 0.13).rgb * 2.0 - 1.0;
        vec3 nm = normalize(n + vec3(d3.x, 0.0, d3.y) * 1.6);
        float sp = pow(max(dot(nm, normalize(uSun - V)), 0.0), 240.0);
        float gate = step(0.96, hcell(ivec2(floor((vPos.xz + uCamCell) * 8.0)), 71u));
        col += uSunCol * sp * gate * 2.0 * exp(-dist / 50.0) * frost * sh * uSunK;
    }
    // The glassy sheen of fresh flows.
    if (keyOn && flowIn > 0.0)
        col += uSunCol * uSunK * pow(max(dot(reflect(V, n), uSun), 0.0), 60.0) * 0.35 * flowIn * smoothstep(0.3, 0.8, fresh) * sh;

    col += emission * (1.0 + 0.8 * hitGlow() * lakeGlow);
    fragColor = vec4(col, 1.0);
}
