// A plume's continuous body, analytic per pixel: the umbrella shell (a paraboloid with a
// thickness), the central column (a Gaussian's line integral) and the fallout curtain (a
// cylinder), at most five crossings composited front to back.
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

uniform sampler2D uNoise;
uniform sampler2D uHist;

in vec3 vWorld;
flat in vec4 vA;
flat in vec4 vB;
flat in vec4 vC;

out vec4 fragColor;

#define ZN 0.5
#define ZF 20000.0

float histAt(float launch, float row)
{
    int column = int(mod(floor(launch / 0.25), 256.0));
    return texelFetch(uHist, ivec2(column, int(row)), 0).r;
}

// A cheap arc tangent of z over x, folded to its quadrant.
float azimuth(vec2 p)
{
    float ax = abs(p.x);
    float az = abs(p.y);
    float mn = min(ax, az) / max(max(ax, az), 1e-12);
    float a = mn * (0.7854 + 0.273 * (1.0 - mn));
    if (az > ax)
        a = 1.5707963 - a;
    if (p.x < 0.0)
        a = 3.1415927 - a;
    if (p.y < 0.0)
        a = -a;
    return a;
}

struct Slot
{
    float t;
    float depth;
    vec3 radiance;
};

void take(inout Slot s, float t, float depth, vec3 radiance)
{
    if (depth > 1e-4 && t < 1e9)
    {
        s.t = t;
        s.depth = depth;
        s.radiance = radiance;
    }
}

void order(inout Slot a, inout Slot b)
{
    if (b.t < a.t)
    {
        Slot k = a;
        a = b;
        b = k;
    }
}

void main()
{
    vec3 vent = vA.xyz;
    float H = vA.w;
    float R = vB.x;
    float tint = vB.y;
    float row = vB.z;
    float seed = vB.w;
    float footGlow = vC.x;
    float Tf = vC.y;

    vec3 ro = uCamRel;
    vec3 rd = normalize(vWorld - uCamRel);
    vec3 o = ro - vent;
    float a = dot(rd.xz, rd.xz);
    float b = dot(o.xz, rd.xz);
    float c = dot(o.xz, o.xz);

    float fwd = max(dot(rd, uSun), 0.0);
    vec3 dust = mix(vec3(0.98, 0.90, 0.76), vec3(0.95, 0.95, 0.96), tint);
    vec3 sunS = uSunCol * uSunK * (0.80 + 0.6 * fwd + 1.6 * pow(fwd, 6.0));
    vec3 jupS = 0.9 * uJupShine;
    vec3 glowC = vec3(0.42, 0.52, 1.0) * (0.06 + 0.42 * uDark);
    vec3 hotC = vec3(1.0, 0.36, 0.08) * footGlow;

    Slot s0 = Slot(1e30, 0.0, vec3(0.0));
    Slot s1 = s0;
    Slot s2 = s0;
    Slot s3 = s0;
    Slot s4 = s0;

    // The shell: y = H - k |xz|^2.
    float k = H / (R * R);
    float A = k * a;
    float B = 2.0 * k * b + rd.y;
    float C = k * c + o.y - H;
    float th0 = 0.016 * H;
    if (A > 1e-12)
    {
        float disc = B * B - 4.0 * A * C;
        float ts[2];
        float ws[2];
        bool hit = disc >= 0.0;
        int n = 0;
        if (hit)
        {
            float sd = sqrt(disc);
            ts[0] = (-B - sd) / (2.0 * A);
            ts[1] = (-B + sd) / (2.0 * A);
            ws[0] = 1.0;
            ws[1] = 1.0;
            n = 2;
        }
        else
        {
            // A miss near the limb still crosses the shell's thickness.
            float Fm = -disc / (4.0 * A);
            float w2 = 2.0 * exp(-sq(Fm / (1.4 * th0)));
            ts[0] = -B / (2.0 * A);
            ws[0] = w2;
            ts[1] = -1.0;
            ws[1] = 0.0;
            n = w2 < 0.01 ? 0 : 1;
        }
        for (int j = 0; j < 2; ++j)
        {
            if (j >= n)
                break;
            float t = ts[j];
            if (t <= 0.0)
                continue;
            vec3 q = o + rd * t;
            if (q.y < 0.0)
                continue;
            float rn = min(length(q.xz) / R, 1.0);
            float yn = q.y / H;
            vec3 nn = normalize(vec3(2.0 * k * q.x, 1.0, 2.0 * k * q.z));
            float cs = hit ? abs(dot(rd, nn)) : 0.0;
            float th = th0 * (0.55 + 0.9 * rn);
            float path = th / max(cs, 0.05) * ws[j];
            float az = azimuth(q.xz);
            vec4 noise = textureLod(uNoise, vec2(1.9099 * az + seed, 0.10 * rn - 0.0008 * uTime), 0.0);
            // Filaments, gone over the domed crown.
            float fil = mix(1.0, 0.25 + 1.7 * noise.b * noise.b, smoothstep(0.10, 0.45, rn));
            float density = fil * (0.65 + 0.35 * noise.g) * (1.0 - smoothstep(0.86, 1.0, rn))
                          * histAt(uTime - Tf * (0.5 * (1.0 - sqrt(max(1.0 - yn, 0.0))) + 0.5 * rn), row);
            float side = 0.65 + 0.35 * max(dot(nn, uSun), 0.0);
            vec3 radiance = dust * (sunS * quenTerm(vent + q) + jupS) * side + glowC * (0.7 + 0.6 * fil)
                          + hotC * exp(-q.y / 24.0);
            if (j == 0)
                take(s0, t, density * path / H, radiance);
            else
                take(s1, t, density * path / H, radiance);
        }
    }

    // The column: narrow and dense low, wider and fainter up, gone into the canopy.
    if (a > 1e-6)
    {
        float tc = -b / a;
        float d2 = max(c - b * b / a, 0.0);
        float yc = o.y + rd.y * tc;
        float w0 = 0.020 * H;
        float wc = w0 + 0.05 * max(yc, 0.0);
        if (tc > 0.0 && yc > -2.0 && yc < 0.95 * H && d2 < 16.0 * wc * wc)
        {
            float act = histAt(uTime - Tf * 0.5 * (1.0 - sqrt(max(1.0 - yc / H, 0.0))), row);
            float depth = 1.1 * 1.7725 * w0 * w0 / wc / max(sqrt(a), 0.2) * exp(-d2 / (wc * wc))
                        * (1.0 - smoothstep(0.35 * H, 0.9 * H, yc)) * act / (0.05 * H);
            vec3 radiance = dust * (sunS * quenTerm(vent + vec3(0.0, yc, 0.0)) + jupS) * 0.85 + 1.4 * glowC
                          + 1.6 * hotC * exp(-max(yc, 0.0) / 30.0);
            take(s2, tc, depth, radiance);
        }
    }

    // The curtain: the fallout raining onto the ring.
    float Rc = 0.93 * R;
    float hc = H * (1.0 - 0.93 * 0.93) * 1.15;
    float tcu = 0.035 * R;
    float root = b * b - a * (c - Rc * Rc);
    if (a > 1e-8 && root >= 0.0)
    {
        float sr = sqrt(root);
        for (int j = 0; j < 2; ++j)
        {
            float t = (-b + (j == 0 ? -sr : sr)) / a;
            if (t <= 0.0)
                continue;
            vec3 q = o + rd * t;
            if (q.y < 0.0 || q.y > hc)
                continue;
            vec3 nr = vec3(q.x / Rc, 0.0, q.z / Rc);
            float cs = abs(dot(rd, nr));
            float az = azimuth(q.xz);
            float fil = 0.35 + 0.65 * (0.5 + 0.5 * sin(23.0 * az + 40.0 * seed)) * (0.5 + 0.5 * sin(7.0 * az + 13.0 * seed)) * 2.0;
            float density = fil * (1.0 - q.y / hc) * histAt(uTime - 0.95 * Tf, row);
            vec3 radiance = dust * (sunS * quenTerm(vent + q) + jupS) * (0.65 + 0.35 * max(dot(nr, uSun), 0.0)) + 0.8 * glowC;
            float depth = 0.9 * density * tcu / max(cs, 0.08) / R;
            if (j == 0)
                take(s3, t, depth, radiance);
            else
                take(s4, t, depth, radiance);
        }
    }

    if (s0.depth + s1.depth + s2.depth + s3.depth + s4.depth <= 0.0)
        discard;

    // Front to back by a fixed compare-exchange network.
    order(s0, s1);
    order(s3, s4);
    order(s2, s4);
    order(s2, s3);
    order(s1, s4);
    order(s0, s3);
    order(s0, s2);
    order(s1, s3);
    order(s1, s2);

    vec3 colour = vec3(0.0);
    float T = 1.0;
    Slot slots[5] = Slot[5](s0, s1, s2, s3, s4);
    for (int i = 0; i < 5; ++i)
    {
        float alpha = 1.0 - exp(-slots[i].depth);
        colour += T * alpha * slots[i].radiance;
        T *= 1.0 - alpha;
    }
    fragColor = vec4(colour, 1.0 - T);
}
