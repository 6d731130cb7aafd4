// Plume particles as camera-facing billboards, six vertices a particle: the grains and core glow
// of an umbrella plume, the bombs of a lava fountain and the burst of a vent answering an attack.
// What a particle shows is what its vent did when it was launched (the history map).
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in float aZero;
in vec4 aE0; // vent (rel), kind
in vec4 aE1; // height, tint, seed, history row
in vec4 aE2; // foot glow, puff age, puff strength, -

uniform mat4 uViewProj;
uniform vec3 uCamR;
uniform vec3 uCamU;
uniform sampler2D uHist;
uniform float uPxAng;
uniform float uThinF;

out vec2 vUV;
out vec4 vCol;

#define G 1.796

float histAt(float launch, float row)
{
    int column = int(mod(floor(launch / 0.25), 256.0));
    return texelFetch(uHist, ivec2(column, int(row)), 0).r;
}

vec3 lava(float t)
{
    return mix(mix(vec3(0.55, 0.06, 0.01), vec3(1.0, 0.32, 0.04), smoothstep(0.0, 0.45, t)),
               vec3(1.0, 0.82, 0.50), smoothstep(0.45, 1.0, t));
}

void cull(vec2 corner)
{
    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    vCol = vec4(0.0);
    vUV = corner;
}

void main()
{
    int index = gl_VertexID + int(aZero);
    int pi = index / 6;
    int ci = index - 6 * pi;
    vec2 corner = vec2((ci == 1 || ci == 2 || ci == 4) ? 1.0 : 0.0, (ci == 2 || ci == 4 || ci == 5) ? 1.0 : 0.0);

    int kind = int(aE0.w + 0.5);
    uint sd = uint(aE1.z * 997.0) * 4096u + uint(pi);
    float r1 = hs(sd, 1u);
    float r2 = hs(sd, 2u);
    float r3 = hs(sd, 3u);
    float r4 = hs(sd, 4u);
    float r5 = hs(sd, 5u);
    bool on = (pi % 2) == 0 || uThinF < 0.5;

    vec3 P = aE0.xyz;
    float H = aE1.x;
    float tint = aE1.y;
    float row = aE1.w;
    vec3 V = normalize(P - uCamRel);
    float fwd = max(dot(V, uSun), 0.0);
    vec3 sunS = uSunCol * uSunK * (0.50 + 0.50 * fwd + 2.5 * pow(fwd, 8.0)); // forward scattering
    vec3 jupS = 0.8 * uJupShine;

    float size = 0.0;
    float alpha = 0.0;
    vec3 emitted = vec3(0.0);
    float least = 1.0;

    if (kind == 0)
    {
        // Umbrella plume: grains on ballistic paths, the ring where the far ones land; from 160
        // on the vent's core glow.
        if (pi >= 176)
        {
            cull(corner);
            return;
        }
        bool core = pi >= 160;
        bool column = r1 <= 0.22;
        float th = column ? 0.16 * r4 : 0.785 * sqrt(fract(7.31 * r1));
        float phi = TAU * r3;
        float vs = sqrt(2.0 * G * H);
        float vv = vs * cos(th);
        float vh = vs * sin(th);
        float Tf = 2.0 * vv / G;
        float t = fract(uTime / Tf + r2) * Tf;
        float u = t / Tf;
        float act = histAt(uTime - t, row);
        if (act < 0.01)
        {
            cull(corner);
            return;
        }
        float k = 0.5 + 0.5 * act;
        float wobble = 1.0 + 0.10 * (r4 - 0.5);
        vec3 offset = core ? vec3((r4 - 0.5) * 6.0, 0.02 * H * r5, (r3 - 0.5) * 6.0)
                           : k * vec3(vh * t * cos(phi) * wobble, vv * t - 0.5 * G * t * t, vh * t * sin(phi) * wobble);
        P += offset;
        // Its crown keeps the sun after sunset.
        vec3 sunlit = sunS * quenTerm(P) + jupS;
        vec3 dust = mix(vec3(0.96, 0.88, 0.74), vec3(0.88, 0.92, 1.0), tint);
        vec3 glow = vec3(0.32, 0.48, 1.0) * (0.035 + 0.30 * uDark) * (1.0 - 0.6 * u)
                  + vec3(1.0, 0.35, 0.08) * aE2.x * exp(-offset.y / 22.0) * 1.2;
        if (core)
        {
            size = 6.0 + 8.0 * r5;
            emitted = vec3(1.0, 0.50, 0.18) * (0.3 + 1.2 * aE2.x) * act * (0.7 + 0.3 * sin(3.0 * uTime + 20.0 * r1));
            alpha = 0.0;
            least = 2.0;
        }
        else
        {
            size = (0.6 + 1.6 * u) * k * (0.5 + r5);
            alpha = 0.22 * act * smoothstep(0.0, 0.03, u) * (1.0 - smoothstep(0.85, 1.0, u)) * (0.4 + 0.6 * r5);
            float glint = pow(max(sin(uTime * (1.0 + 2.0 * r4) + 50.0 * r5), 0.0), 16.0);
            vec3 colour = dust * sunlit * (1.2 + 2.0 * glint * uSunK) + 1.5 * glow;
            emitted = colour * alpha;
            least = 1.2;
        }
        alpha *= 0.8;
    }
    else if (kind == 1)
    {
        // Lava fountain: the glow at the mouth (the first twelve) and bombs (from 30).
        if (pi >= 180 || (pi >= 12 && pi < 30))
        {
            cull(corner);
            return;
        }
        float th = 0.35 * r1;
        float phi = TAU * r3;
        float vs = sqrt(2.0 * G * H) * (0.45 + 0.55 * sqrt(r4));
        float vv = vs * cos(th);
        float vh = vs * sin(th);
        float Tf = 2.0 * vv / G + 0.4;
        float t = fract(uTime / Tf + r2) * Tf;
        float u = t / Tf;
        float act = histAt(uTime - t, row);
        if (act < 0.01)
        {
            cull(corner);
            return;
        }
        P += vec3((r5 - 0.5) * 3.0, 0.0, (r4 - 0.5) * 3.0)
           + vec3(vh * t * cos(phi), max(vv * t - 0.5 * G * t * t, 0.0), vh * t * sin(phi));
        bool mouth = pi < 12;
        size = mouth ? 3.0 + 1.5 * r5 : 0.6 + 0.9 * r5;
        float heat = 1.0 - 0.75 * u;
        vec3 colour = lava(heat) * (mouth ? 0.8 : 2.6) * (0.6 + 0.4 * r4);
        float fade = 1.0 - smoothstep(0.92, 1.0, u);
        alpha = act * (mouth ? 0.0 : 0.15) * fade * 0.3;
        emitted = colour * act * fade;
        least = 1.3;
    }
    else
    {
        // The burst of a vent answering an attack: hot bits, then gas.
        if (pi >= 260)
        {
            cull(corner);
            return;
        }
        float t = aE2.y - 0.15 * r1;
        if (!(t > 0.0 && t <= 7.0))
        {
            cull(corner);
            return;
        }
        float th = 0.9 * r2;
        float phi = TAU * r3;
        float vs = (14.0 + 26.0 * r4) * (0.6 + 0.4 * aE2.z);
        vec3 d = vec3(sin(th) * cos(phi), cos(th), sin(th) * sin(phi));
        float ventY = P.y;
        P += vec3((r5 - 0.5) * aE1.y, 0.0, (r1 - 0.5) * aE1.y) + d * vs * t - vec3(0.0, 0.5 * G * t * t, 0.0);
        P.y = max(P.y, ventY);
        vec3 sunlit = sunS * quenTerm(P) + jupS;
        float u = t / 7.0;
        if (pi < 120)
        {
            size = 0.5 + 0.4 * r5;
            emitted = lava(1.0 - 1.2 * u) * 2.5 * (1.0 - smoothstep(0.4, 0.9, u));
            alpha = 0.0;
            least = 1.3;
        }
        else
        {
            size = 3.0 + 14.0 * u;
            vec3 colour = (vec3(0.85, 0.88, 0.95) * sunlit + vec3(0.30, 0.45, 1.0) * 0.12) * (1.0 - u);
            alpha = 0.12 * (1.0 - u) * smoothstep(0.0, 0.05, u);
            emitted = colour * alpha;
            least = 3.0;
        }
        alpha *= aE2.z * 0.3;
        emitted *= aE2.z;
    }

    if (size <= 0.0 || !on)
    {
        cull(corner);
        return;
    }
    // What is smaller than a pixel or so keeps its light, spread over a larger, fainter quad.
    float dist = length(P - uCamRel);
    float px = size / max(dist * uPxAng, 1e-4);
    float grow = max(px, least) / px;
    float cover = 1.0 / (grow * grow);
    size *= grow;
    vec3 world = P + uCamR * (2.0 * corner.x - 1.0) * size + uCamU * (2.0 * corner.y - 1.0) * size;
    vCol = vec4(emitted * cover, alpha * cover);
    vUV = corner;
    gl_Position = project(uViewProj, world);
}
