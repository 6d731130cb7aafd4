// Art meshes: vertex colours lit like the ground; kind 3 is a lamp, a red beacon when red.
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

uniform float uMeshSeed;

in vec3 vPos;
in vec3 vN;
in vec3 vCol;
flat in int vKind;

out vec4 fragColor;

void main()
{
    vec3 V = normalize(vPos - uCamRel);
    vec3 n = normalize(vN);
    if (dot(n, V) > 0.0)
        n = -n;
    if (vKind == 3)
    {
        if (vCol.r > 2.0 * vCol.g)
        {
            float on = 0.08 + 3.0 * step(0.86, fract(uTime / 2.4 + uMeshSeed));
            fragColor = vec4(vec3(1.0, 0.12, 0.05) * on, 1.0);
        }
        else
        {
            // Brighter in the dark, so it reads from afar.
            fragColor = vec4(max(vCol, vec3(0.25)) * 2.6 * mix(1.0, 3.5, uDark), 1.0);
        }
        return;
    }
    vec3 albedo = mix(vCol, vec3(0.80, 0.70, 0.34), smoothstep(0.3, 0.9, n.y) * 0.25);
    float sh = sunShadow(vPos, n);
    vec3 col = lightAll(albedo, n, vPos, sh);
    if (vKind == 1 || vKind == 2)
        col += uSunCol * uSunK * 0.4 * pow(max(dot(n, normalize(uSun - V)), 0.0), 30.0) * sh;
    fragColor = vec4(col, 1.0);
}
