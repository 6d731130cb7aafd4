// Everything beyond the ground, per pixel: the far massifs over the horizon, the Milky Way and
// stars, the sun and its glare, Jupiter with its banded clouds, Great Red Spot, aurora and night
// lightning, the sunset and eclipse at Jupiter's limb, Europa and Ganymede, and the airglow.
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

uniform sampler2D uNoise;
uniform vec3 uCamFwd;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec2 uTanHalf;
uniform float uShear;
uniform float uPxAng;
uniform vec3 uJupR;
uniform vec3 uJupU;
uniform vec3 uJupAxis;
uniform float uJupSin;
uniform float uJupCos;
uniform float uJupT;
uniform float uSep;
uniform float uRho;
uniform vec4 uMoon[2];
uniform vec3 uMoonAlb[2];
uniform float uAurora;
uniform float uFlux;
uniform vec3 uJupSunCol;
uniform float uJupK;
uniform float uFlat;
uniform float uAir;
uniform vec3 uBandH;
uniform vec3 uBandT;
uniform vec3 uBandN;
uniform vec3 uFar;
uniform vec3 uGKey;
uniform vec3 uGKeyCol;
uniform vec3 uGAmb;
uniform vec3 uSunUp;

in vec2 vNdc;

out vec4 fragColor;

#define AUR_DAY 2.2
#define RING_K 0.2
#define PI 3.14159265

vec4 nz(vec2 uv)
{
    return textureLod(uNoise, uv, 0.0);
}

float wrapPi(float x)
{
    return x - TAU * floor((x + PI) / TAU);
}

vec3 jupiterColour(float lat, float lon)
{
    float T = uJupT;
    float L = lat * 57.29578;
    // Each band drifts at its own rate.
    float drift = T * (0.0040 + 0.0030 * sin(13.0 * lat + 0.6) + 0.0015 * sin(29.0 * lat));
    float lo = lon + drift;
    vec4 t1 = nz(vec2(lo * 0.318, 0.70 * lat + 0.31));
    vec4 t2 = nz(vec2(lo * 0.954 + 0.4, 2.4 * lat + 0.77));
    float la = L + 2.2 * (t1.r - 0.5) + 0.9 * (t2.g - 0.5) * (1.0 + smoothstep(10.0, 40.0, abs(L)));

    float belt = smoothstep(6.6, 7.8, la) * (1.0 - smoothstep(17.6, 18.8, la))
               + 0.95 * smoothstep(6.4, 7.6, -la) * (1.0 - smoothstep(19.6, 20.8, -la))
               + 0.62 * smoothstep(23.5, 24.6, la) * (1.0 - smoothstep(29.4, 30.5, la))
               + 0.52 * smoothstep(27.5, 28.6, -la) * (1.0 - smoothstep(33.4, 34.5, -la))
               + 0.36 * smoothstep(35.5, 36.6, abs(la)) * (1.0 - smoothstep(40.4, 41.5, abs(la)));
    belt = clamp(belt, 0.0, 1.0);
    vec3 zone = vec3(0.98, 0.94, 0.84);
    vec3 beltC = mix(vec3(0.80, 0.58, 0.40), vec3(0.58, 0.32, 0.18),
                     clamp(0.5 + 0.5 * sin(0.21 * la + 1.3) + 0.4 * (t2.b - 0.5), 0.0, 1.0));
    beltC = mix(beltC, vec3(0.36, 0.21, 0.12), smoothstep(11.0, 17.0, la) * smoothstep(0.0, 1.0, belt) * 0.7);
    vec3 c = mix(zone, beltC, belt);

    float fest = smoothstep(0.62, 0.80, nz(vec2(lo * 1.59, 0.05 * la + 0.2)).b) * exp(-sq((la - 4.0) / 2.5));
    c = mix(c, vec3(0.34, 0.40, 0.52), 0.7 * fest);
    c = mix(c, vec3(0.60, 0.61, 0.64) * (0.85 + 0.3 * t2.r), smoothstep(42.0, 62.0, abs(la)));
    c *= 0.90 + 0.32 * (t2.g - 0.5);

    // The Great Red Spot at 22 degrees south, on its own steady drift.
    float gl = wrapPi(lon - 0.9 - 0.0073 * T);
    float e = sq(gl / 0.235) + sq((L + 22.0) / 6.5);
    float swirl = nz(vec2(1.5 * gl + 0.5, 0.08 * (L + 22.0) + 0.15 * e)).g;
    vec3 spot = mix(vec3(0.88, 0.42, 0.24), vec3(0.70, 0.22, 0.12), (1.0 - smoothstep(0.0, 0.6, e)) * 0.7) * (0.86 + 0.28 * swirl);
    c = mix(c, vec3(0.99, 0.95, 0.86), smoothstep(1.7, 1.0, e) * smoothstep(0.7, 1.05, e) * 0.75);
    c = mix(c, spot, (1.0 - smoothstep(0.6, 1.0, e)) * 0.96);

    float grey = dot(c, vec3(0.30, 0.55, 0.15));
    c = clamp(mix(vec3(grey), c, 1.18), 0.0, 1.0);

    for (int k = 0; k < 3; ++k)
    {
        float ol = wrapPi(lon - 2.1 - 1.3 * float(k) - 0.0012 * T);
        float eo = sq(ol / 0.06) + sq((L + 33.5) / 1.6);
        c = mix(c, vec3(0.97, 0.95, 0.92), (1.0 - smoothstep(0.4, 1.0, eo)) * 0.8);
    }
    return c;
}

void main()
{
    vec3 dir = normalize(uCamFwd + uCamRight * vNdc.x * uTanHalf.x + uCamUp * (vNdc.y - uShear) * uTanHalf.y);
    float az = atan(dir.x, -dir.z) / TAU;
    float el = asin(clamp(dir.y, -1.0, 1.0));

    // Far massifs over the horizon, the nearer layer first.
    if (el <= 0.13)
    {
        for (int k = 0; k < 2; ++k)
        {
            float fk = float(k);
            float D = k == 0 ? 6000.0 : 14000.0;
            float u0 = az * (k == 0 ? 3.0 : 2.0) + 0.37 * fk;
            float hA = nz(vec2(u0, 0.81 + 0.07 * fk)).r;
            float hB = nz(vec2(4.0 * u0, 0.33 + 0.07 * fk)).g;
            float peak = smoothstep(0.55, 0.95, hA);
            float H = (k == 0 ? 40.0 + 520.0 * peak * peak : 80.0 + 1600.0 * peak * peak) * (0.85 + 0.3 * hB);
            float top = atan((H - uCamRel.y - D * D * 0.5 / QUEN_R) / D);
            if (el < top && dir.y > -0.02)
            {
                float side = clamp((nz(vec2(u0 + 0.004, 0.81 + 0.07 * fk)).r - hA) * 60.0, -1.0, 1.0);
                vec3 dh = normalize(vec3(dir.x, 0.0, dir.z));
                vec3 rt = vec3(-dh.z, 0.0, dh.x);
                vec3 normal = normalize(-0.75 * dh + vec3(0.0, 0.55, 0.0) - 0.6 * side * rt);
                vec3 albedo = mix(vec3(0.66, 0.56, 0.34), vec3(0.80, 0.74, 0.55), hB) * (k == 0 ? 1.0 : 0.92);
                vec3 pm = uCamRel + dh * D;
                pm.y = uCamRel.y + D * tan(el) + D * D * 0.5 / QUEN_R;
                vec3 colour = albedo * (uGKeyCol * max(dot(normal, uGKey), 0.0) * quenTerm(pm) + 0.6 * uGAmb + 0.6 * uAirglow);
                fragColor = vec4(mix(colour, uFar, smoothstep(0.0, -0.02, dir.y)), 1.0);
                return;
            }
        }
    }
    if (dir.y < -0.0018)
    {
        fragColor = vec4(uFar, 1.0);
        return;
    }

    float day = 1.0 - uDark;
    vec3 col = vec3(0.0);

    // The Milky Way.
    float blat = asin(clamp(dot(dir, uBandN), -1.0, 1.0));
    float blon = atan(dot(dir, uBandT), dot(dir, uBandH)) / TAU;
    float halo = exp(-sq(blat / 0.20));
    if (halo > 0.01 && day < 0.9)
    {
        float core = exp(-sq(blat / 0.075));
        vec4 cl = texture(uNoise, vec2(6.0 * blon, 2.3 * blat + 0.5));
        float lane = smoothstep(0.45, 0.7, cl.g) * exp(-sq((blat + 0.015) / 0.045));
        float mw = (0.8 * core + 0.35 * halo) * (0.5 + 0.8 * cl.r) * (1.0 - 0.6 * lane);
        col += mix(vec3(0.56, 0.62, 0.84), vec3(0.80, 0.74, 0.66), smoothstep(0.35, 0.75, cl.b)) * mw * 0.075 * (1.0 - 0.6 * day);
    }

    // Stars in two hashed layers of cells in azimuth and elevation.
    for (int l = 0; l < 2; ++l)
    {
        if (l == 1 && day > 0.9)
            break;
        float N = l == 0 ? 420.0 : 1100.0;
        float probability = l == 0 ? 0.07 : 0.14;
        vec2 ae = vec2(az + 0.5, el / TAU + 0.5) * N;
        ivec2 ci = ivec2(int(mod(floor(ae.x), N)), int(floor(ae.y)));
        vec2 f = fract(ae);
        uint s = uint(8 * l);
        float cellPx = (TAU / N) / uPxAng;
        float keep = smoothstep(2.5, 6.0, cellPx) * (l == 0 ? 1.0 : 1.0 - 0.7 * day);
        if (hcell(ci, 3u + s) < probability * (1.0 + 1.3 * halo) * keep)
        {
            vec2 centre = vec2(hcell(ci, 4u + s), hcell(ci, 5u + s));
            float dpx = length(f - centre) * (TAU / N) / uPxAng;
            float mag = hcell(ci, 6u + s);
            float brightness = (l == 0 ? 0.35 + 1.6 * mag * mag * mag : 0.08 + 0.45 * mag * mag) * (1.0 - 0.45 * day);
            col += mix(vec3(0.70, 0.82, 1.0), vec3(1.0, 0.86, 0.68), hcell(ci, 7u + s)) * exp(-0.75 * dpx * dpx) * brightness;
        }
    }

    // The sun, its disc flattened across Jupiter's limb in the haze.
    float cs = dot(dir, uSun);
    float th = sqrt(max(2.0 - 2.0 * cs, 0.0));
    vec3 sun = vec3(0.0);
    if (uSunUp.x > 0.0 || uSunUp.y > 0.0)
    {
        vec3 e = dir - uSun * cs;
        vec3 towardJ = uJup - uSun * dot(uJup, uSun);
        vec3 radial = dot(towardJ, towardJ) > 1e-12 ? normalize(towardJ) : normalize(cross(uSun, vec3(0.0, 1.0, 0.0)) + vec3(1e-6));
        float er = dot(e, radial);
        float et = length(e - radial * er);
        float tha = sqrt(et * et + sq(er / (1.0 - 0.7 * uFlat)));
        sun = uSunCol * (smoothstep(0.0011, 0.0006, tha) * 40.0 * uSunUp.x
                       + (2.0 * exp(-tha / 0.0045) + 0.12 * exp(-tha / 0.03) + 0.03 * exp(-th / 0.2)) * uSunUp.y);
    }

    // Jupiter.
    vec3 jup = vec3(0.0);
    float cover = 0.0;
    float behind = uRho - uSep;
    if (dot(dir, uJup) > uJupCos - 0.03)
    {
        float u = dot(dir, uJupR) / uJupSin;
        float v = dot(dir, uJupU) / uJupSin;
        float r = sqrt(u * u + v * v);
        float pxN = uPxAng / uJupSin;
        float edge = 1.0 - smoothstep(1.0 - 1.2 * pxN, 1.0 + 0.6 * pxN, r);
        vec2 sd = vec2(dot(uSun, uJupR), dot(uSun, uJupU));
        vec2 spd = length(sd) > 1e-5 ? normalize(sd) : vec2(-1.0, 0.0);
        if (edge > 0.0)
        {
            float z = sqrt(max(1.0 - r * r, 0.0));
            vec3 n = u * uJupR + v * uJupU - z * uJup;
            float lat = asin(clamp(dot(n, uJupAxis), -1.0, 1.0));
            vec3 ax = normalize(cross(uJupAxis, uJup));
            vec3 azv = cross(uJupAxis, ax);
            float lon = atan(dot(n, ax), dot(n, azv));
            vec3 jc = jupiterColour(lat, lon);
            float l = dot(n, uSun);
            float lit = smoothstep(-0.05, 0.28, l);
            float limb = 0.5 + 0.5 * sqrt(z);
            vec3 term = mix(vec3(1.0, 0.72, 0.55), vec3(1.0), smoothstep(0.0, 0.35, l));
            jup = jc * term * uJupSunCol * lit * limb * 0.95 * uJupK + jc * 0.0035;
            float oval = exp(-sq((abs(lat) - 1.20) / 0.075)) * (0.65 + 0.35 * nz(vec2(0.5 * lon, lat)).b);
            float cap = smoothstep(1.0, 1.35, abs(lat));
            float footprint = exp(-(sq((lat - 1.10) / 0.03) + sq((lon - 0.55) / 0.08)));
            jup += vec3(0.42, 0.40, 1.0) * uAurora * (1.0 + AUR_DAY * lit)
                 * (2.6 * oval + 0.9 * cap + 0.35 * smoothstep(0.35, 0.0, z) * step(0.0, dot(n, uJupAxis)));
            jup += vec3(0.75, 0.85, 1.0) * uFlux * 3.0 * footprint;
            // Night lightning, changing once every 1/1.7 s.
            float ls = floor(uTime * 1.7);
            float storm = step(0.993, fract(sin(ls * 12.9898) * 43758.5453));
            vec2 lp = (vec2(fract(sin(ls * 7.1) * 911.3), fract(sin(ls * 3.3) * 377.1)) - 0.5) * 1.3;
            vec2 dl = vec2(u, v) - lp;
            jup += vec3(0.8, 0.85, 1.0) * storm * 0.25 * exp(-dot(dl, dl) / 0.0012) * (1.0 - lit);
            cover = edge;
        }
        vec2 uvr = vec2(u, v) / max(r, 1e-6);
        if (uAurora > 0.01 && r > 0.98)
        {
            vec2 axd = vec2(dot(uJupAxis, uJupR), dot(uJupAxis, uJupU));
            float pv = dot(uvr, length(axd) > 1e-6 ? normalize(axd) : vec2(0.0, 1.0));
            float arc = exp(-max(r - 1.0, 0.0) / 0.035) * smoothstep(0.80, 0.98, abs(pv)) * (pv > 0.0 ? 1.0 : 0.6);
            col += vec3(0.42, 0.40, 1.0) * uAurora * (1.0 + 1.8 * day) * arc * 1.6 * (1.0 - cover);
        }
        float near = smoothstep(uRho + 0.06, uRho, uSep);
        if (near > 0.0)
        {
            float dep = clamp(behind / 0.0803, 0.0, 1.0);
            float onset = smoothstep(-0.002, 0.003, behind);
            float pa = dot(uvr, spd);
            float lobe = pow(0.5 + 0.5 * pa, mix(7.0, 1.3, sqrt(dep)));
            float w = (1.6 * pxN + 0.0022) * (1.0 + 1.4 * (1.0 - dep) * lobe * onset);
            float ringP = exp(-sq((r - 1.0 - 0.3 * w) / w));
            float ring = ringP * (onset * (mix(7.0, 0.18, sqrt(dep)) * lobe + mix(0.20, 0.28, dep)) * mix(1.0, 0.35, dep)
                                  + (1.0 - onset) * near * near * 2.5 * lobe);
            vec3 ringC = mix(vec3(1.0, 0.30, 0.10), vec3(1.0, 0.86, 0.64), lobe * (1.0 - 0.6 * dep));
            float haze = exp(-max(r - 1.0, 0.0) / mix(0.09, 0.025, dep)) * step(1.0, r)
                       * (mix(1.1, 0.04, sqrt(dep)) * lobe * near + 0.04 * onset);
            float rings = exp(-sq(dot(dir, uJupAxis) / max(0.8 * uPxAng, 1e-5))) * smoothstep(1.0, 1.04, r)
                        * ((1.0 - smoothstep(1.76, 1.84, r)) * 0.20 + (1.0 - smoothstep(1.9, 2.6, r)) * 0.05)
                        * (0.3 + lobe * (1.0 + 5.0 * (1.0 - dep))) * near * RING_K;
            vec3 ts = normalize(cross(uSun, vec3(0.0, 1.0, 0.0)) + vec3(1e-7));
            vec3 us = cross(ts, uSun);
            float sa = atan(dot(dir, us), dot(dir, ts));
            float streamers = 0.6 + 0.4 * sin(5.0 * sa + 1.3) * sin(3.0 * sa);
            float corona = (0.9 * exp(-th / 0.010) + 0.5 * exp(-th / 0.024) * streamers)
                         * (1.0 - smoothstep(0.0, 0.035, behind)) * smoothstep(-0.004, 0.001, behind) * 1.4 * uSunUp.z;
            col += (ringC * ring + vec3(1.0, 0.64, 0.42) * haze + vec3(0.95, 0.85, 0.75) * rings + vec3(0.92, 0.94, 1.0) * corona)
                 * (1.0 - cover);
        }
    }
    col = mix(col + sun, jup, cover);

    // The flash as the sun slips behind the limb.
    float dep = clamp(behind / 0.0803, 0.0, 1.0);
    float ingress = smoothstep(-0.003, 0.0005, behind) * (1.0 - smoothstep(0.0, 0.03, behind));
    if (ingress * uSunUp.z > 0.0)
        col += vec3(1.0, 0.82, 0.60) * ingress * (3.5 * exp(-th / 0.005) + 1.3 * exp(-th / 0.02) + 0.35 * exp(-th / 0.07))
             * (1.0 - 0.7 * dep) * uSunUp.z;

    // Europa and Ganymede.
    vec3 moons = vec3(0.0);
    float coverage = 0.0;
    for (int m = 0; m < 2; ++m)
    {
        vec3 M = uMoon[m].xyz;
        float s = uMoon[m].w;
        if (s <= 0.0 || dot(dir, M) < sqrt(1.0 - s * s) - 0.0005)
            continue;
        vec3 r = normalize(cross(M, vec3(0.0, 1.0, 0.0)) + vec3(1e-7));
        vec3 up = cross(r, M);
        vec3 offset = dir - M * dot(dir, M);
        float x = dot(offset, r) / s;
        float y = dot(offset, up) / s;
        float edge = 1.0 - smoothstep(1.0 - 1.5 * uPxAng / s, 1.0 + 0.8 * uPxAng / s, x * x + y * y);
        float z = sqrt(max(1.0 - x * x - y * y, 0.0));
        vec3 normal = x * r + y * up - z * M;
        float lit = smoothstep(-0.04, 0.20, dot(normal, uSun)) * uJupSunCol.r / 2.1;
        moons += uMoonAlb[m] * lit * 1.05 * (0.6 + 0.4 * z) * edge;
        coverage = max(coverage, edge);
    }
    col = mix(col, moons, coverage);

    col += uAir * (vec3(0.050, 0.008, 0.006) * exp(-max(el, 0.0) / 0.09) + vec3(0.006, 0.022, 0.010) * exp(-max(el, 0.0) / 0.025));
    fragColor = vec4(col, 1.0);
}
