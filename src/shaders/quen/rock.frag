// Rocks: dark basalt, black glass on fresh flows (tint 2 or more), a sulphur crust on top.
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in vec3 vPos;
in vec3 vN;
in float vTint;

out vec4 fragColor;

void main()
{
    vec3 V = normalize(vPos - uCamRel);
    vec3 n = normalize(vN);
    if (dot(n, V) > 0.0)
        n = -n;
    float t = fract(vTint);
    vec3 albedo = vTint >= 2.0 ? vec3(0.05) : mix(vec3(0.17, 0.16, 0.13), vec3(0.30, 0.26, 0.19), t);
    if (vTint <= 1.5)
        albedo = mix(albedo, vec3(0.70, 0.62, 0.36), smoothstep(0.55, 0.95, n.y) * 0.35);
    fragColor = vec4(lightAll(albedo, n, vPos, sunShadow(vPos, n)), 1.0);
}
