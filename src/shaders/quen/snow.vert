// Frost flakes in front of the windscreen, in camera space: six vertices a flake, drawn as a
// motion streak in screen space. uSnow reveals the flakes in index order.
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in float aZero;

uniform mat4 uProj;
uniform vec2 uRes;
uniform float uTravel;
uniform float uSpeed;
uniform float uSnow;
uniform float uCount;
uniform vec3 uSunV;
uniform vec3 uLavaEnv;

out vec4 vC;
out vec2 vUv;

vec2 toPixels(vec3 p, vec2 hres)
{
    vec4 c = uProj * vec4(p, 1.0);
    return c.xy / c.w * hres;
}

void main()
{
    int id = gl_VertexID;
    int pi = id / 6;
    int ci = id - 6 * pi;
    vec2 corner = vec2((ci == 1 || ci == 2 || ci == 4) ? 1.0 : 0.0, (ci == 2 || ci == 4 || ci == 5) ? 1.0 : 0.0);
    uint up = uint(pi);
    float rx = hs(up, 1u);
    float ry = hs(up, 2u);
    float rz = hs(up, 3u);
    float rw = hs(up, 4u);
    float rs = hs(up, 5u);

    float fadeIn = clamp((uSnow * uCount - float(pi)) / (0.06 * uCount), 0.0, 1.0);
    if (fadeIn <= 0.0)
    {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        vC = vec4(0.0);
        vUv = corner;
        return;
    }

    float range = 40.0;
    float fall = 2.2 + 1.6 * rw;
    float z = fract(rz - uTravel / range) * range + 0.8;
    float y = fract(ry - uTime * fall / 14.0) * 14.0 - 6.0;
    vec3 P = vec3((2.0 * rx - 1.0) * 24.0 * (0.3 + 0.7 * z / range), y, -z);
    // The streak over 0.02 s of exposure.
    vec3 P2 = P + vec3(0.0, fall * 0.02, min(uSpeed * 0.02, z - 0.4));

    vec2 hres = uRes * 0.5;
    vec2 a = toPixels(P, hres);
    vec2 b = toPixels(P2, hres);
    vec2 streak = b - a;
    float L = length(streak);
    vec2 along = L > 1e-4 ? streak / L : vec2(0.0, 1.0);
    vec2 side = vec2(-along.y, along.x);
    float size = (0.012 + 0.026 * rs * rs) / z * hres.y / 0.633;
    float cover = min(1.0, size / 0.9);
    size = max(size, 0.9);
    vec2 px = mix(a - along * size, b + along * size, corner.x) + side * size * (2.0 * corner.y - 1.0);
    gl_Position = vec4(px / hres, 0.0, 1.0);

    // A facet turning to the sun, and the rover's lamps.
    float glint = pow(max(sin(uTime * (2.0 + 5.0 * rs) + 60.0 * rw), 0.0), 30.0);
    vec2 off = vec2(P.x, P.y + 1.0) / max(-P.z, 0.5);
    float beam = (1.0 - smoothstep(0.22, 0.42, length(off * vec2(0.8, 1.3)))) / (1.0 + sq(z / 16.0));
    vec3 lit = uSunCol * uSunK * quenTerm(uCamRel) * (0.55 + 0.9 * max(dot(normalize(P), uSunV), 0.0) + 5.0 * glint)
             + 1.2 * uJupShine + uLavaEnv * (1.5 + 4.0 * glint) + vec3(0.75, 0.80, 0.90) * beam * (1.3 + 4.0 * glint)
             + vec3(0.010, 0.012, 0.018);

    float thin = min(1.0, 2.0 * size / max(L + 2.0 * size, 1.0)) * 0.6 + 0.4;
    float A = fadeIn * (0.35 + 0.45 * rw) * smoothstep(0.8, 2.0, z) * (0.35 + 0.65 * smoothstep(range, 6.0, z)) * thin * cover;
    vC = vec4(vec3(0.96, 0.93, 0.78) * lit * A, 0.5 * A);
    vUv = corner;
}
