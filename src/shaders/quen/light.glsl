// One lighting model for every surface: the sun with its shadow cascades and the moon's own
// terminator, Jupiter's shine, the airglow, lava, the rover's lamps and the structures' work
// lights. There is no sky light: what none of these lights is black.

uniform vec3 uSun;
uniform vec3 uSunCol;
uniform float uSunK;
uniform vec3 uJup;
uniform vec3 uJupShine;
uniform float uDark;
uniform vec4 uTerm;
uniform vec3 uAirglow;
uniform vec4 uPL[4];
uniform vec4 uPLC[4];
uniform int uPLN;
uniform vec4 uLamps;
uniform vec4 uSL[6];
uniform int uSLN;
uniform vec3 uSLC;
uniform vec4 uSLBox;
uniform vec2 uHitT;
uniform sampler2DShadow uSh0;
uniform sampler2DShadow uSh1;
uniform mat4 uShM0;
uniform mat4 uShM1;
uniform vec4 uShK;
uniform float uShOn;

#define TERM_Y0 -10.0

float hitGlow()
{
    if (uHitT.y <= 0.0 || uHitT.x > 9.0)
        return 0.0;
    return uHitT.y * (exp(-uHitT.x / 0.25) + 0.5 * exp(-uHitT.x / 1.5));
}

// A point toward the key sees it higher by its distance over the radius, and a point high above
// the datum sees past the horizon: at sunset the plains lose the light first, high crowns last.
float quenTerm(vec3 p)
{
    float e = uTerm.x + dot(p.xz - uCamRel.xz, uTerm.yz) / QUEN_R + sqrt(2.0 * max(p.y - TERM_Y0, 0.0) / QUEN_R);
    return smoothstep(-uTerm.w, uTerm.w, e);
}

float sunShadow(vec3 p, vec3 n)
{
    if (uShOn < 0.5)
        return quenTerm(p);
    vec3 q0 = (uShM0 * vec4(p + n * uShK.x, 1.0)).xyz;
    float m0 = max(abs(q0.x - 0.5), abs(q0.y - 0.5));
    float s0 = (m0 < 0.5 && q0.z < 1.0) ? texture(uSh0, vec3(q0.xy, q0.z - uShK.z)) : 1.0;
    float w0 = 1.0 - smoothstep(0.40, 0.48, m0);
    float s1 = 1.0;
    if (w0 < 1.0)
    {
        vec3 q1 = (uShM1 * vec4(p + n * uShK.y, 1.0)).xyz;
        float m1 = max(abs(q1.x - 0.5), abs(q1.y - 0.5));
        s1 = (m1 < 0.5 && q1.z < 1.0) ? texture(uSh1, vec3(q1.xy, q1.z - uShK.w)) : 1.0;
    }
    return mix(s1, s0, w0) * quenTerm(p);
}

vec3 lavaLight(vec3 p, vec3 n)
{
    vec3 sum = vec3(0.0);
    int count = min(uPLN, 4);
    for (int i = 0; i < count; ++i)
    {
        vec3 L = uPL[i].xyz - p;
        float d2 = dot(L, L);
        float ndl = max(dot(n, L * inversesqrt(d2 + 0.001)), 0.0);
        sum += uPLC[i].rgb * uPLC[i].w * (0.15 + 0.85 * ndl) / (1.0 + d2 / (uPL[i].w * uPL[i].w));
    }
    return sum;
}

// A soft cone ahead of the rover, out to some 60 m.
float lampsAt(vec3 p)
{
    vec2 q = p.xz - uLamps.xy;
    float d = length(q);
    float along = dot(q, uLamps.zw);
    return smoothstep(0.55, 0.9, along / max(d, 0.001)) * smoothstep(2.0, 8.0, along)
         / (1.0 + sq(d / 24.0)) * step(p.y, uCamRel.y + 6.0);
}

vec3 siteLight(vec3 p, vec3 n)
{
    if (uSLN == 0 || p.x < uSLBox.x || p.z < uSLBox.y || p.x > uSLBox.z || p.z > uSLBox.w)
        return vec3(0.0);
    float sum = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        if (i >= uSLN)
            break;
        vec3 L = uSL[i].xyz - p;
        float d2 = dot(L, L);
        float R2 = uSL[i].w * uSL[i].w;
        if (d2 > 6.25 * R2)
            continue;
        float ndl = max(dot(n, L * inversesqrt(d2 + 0.001)), 0.0);
        sum += (0.2 + 0.8 * ndl) / (1.0 + d2 / R2) * (1.0 - smoothstep(1.5 * R2, 6.25 * R2, d2));
    }
    return sum * uSLC;
}

vec3 lightAll(vec3 alb, vec3 n, vec3 p, float sh)
{
    return alb * (uSunCol * uSunK * max(dot(n, uSun), 0.0) * sh
                + uJupShine * (0.35 + 0.65 * max(dot(n, uJup), 0.0))
                + uAirglow * (0.6 + 0.4 * n.y)
                + lavaLight(p, n)
                + vec3(0.75, 0.80, 0.90) * 0.22 * lampsAt(p)
                + siteLight(p, n));
}
