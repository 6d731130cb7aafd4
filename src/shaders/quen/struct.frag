// Structures: painted metal, gold foil, dark panels, beacons and work lights, dusted by fallout.
#include "quen/ftex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in vec3 vPos;
in vec3 vN;
in float vMat;
in float vFlag;
in float vSeed;
in vec3 vLoc;

out vec4 fragColor;

void main()
{
    vec3 V = normalize(vPos - uCamRel);
    vec3 n = normalize(vN);
    if (dot(n, V) > 0.0)
        n = -n;
    int m = int(vMat + 0.5);
    if (m == 5)
    {
        // A beacon: a slow red blink.
        float on = step(0.86, fract(uTime / 2.4 + 7.0 * vSeed));
        fragColor = vec4(vec3(1.0, 0.12, 0.05) * (0.08 + 3.0 * on), 1.0);
        return;
    }
    if (m == 6)
    {
        fragColor = vec4(vec3(1.0, 0.86, 0.62) * 3.2, 1.0);
        return;
    }
    vec3 albedo = vec3(0.74, 0.73, 0.68);
    float spec = 0.08;
    float expo = 24.0;
    if (m == 0)
    {
        albedo = vec3(0.50, 0.50, 0.48);
        spec = 0.35;
    }
    else if (m == 1)
    {
        albedo = vec3(0.72, 0.71, 0.66);
    }
    else if (m == 2)
    {
        albedo = vec3(0.70, 0.52, 0.20); // gold foil
        spec = 0.9;
        expo = 18.0;
    }
    else if (m == 3)
    {
        albedo = vec3(0.07, 0.07, 0.075);
        spec = 0.25;
        expo = 40.0;
    }
    else if (m == 7)
    {
        albedo = vec3(0.82, 0.76, 0.58);
        spec = 0.0;
    }
    // Fallout settles on upward faces.
    float crust = smoothstep(0.25, 0.85, n.y)
                * (0.55 + 0.4 * fract(sin(dot(floor(1.7 * vLoc), vec3(12.9898, 78.233, 37.719)) + 91.0 * vSeed) * 43758.5453));
    albedo = mix(albedo * vec3(0.95, 0.90, 0.78), vec3(0.80, 0.70, 0.34), 0.8 * crust);
    spec *= 1.0 - crust;

    float sh = sunShadow(vPos, n);
    vec3 col = lightAll(albedo, n, vPos, sh);
    vec3 tint = m == 2 ? vec3(1.0, 0.75, 0.35) : vec3(1.0);
    col += uSunCol * uSunK * spec * pow(max(dot(n, normalize(uSun - V)), 0.0), expo) * sh * tint;
    fragColor = vec4(col, 1.0);
}
