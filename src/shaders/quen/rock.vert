// Instanced rocks: each instance turns, scales and places the shared rock mesh.
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in vec3 aPos;
in vec3 aNrm;
in vec4 aR0; // position (rel), yaw
in vec4 aR1; // scale x, y, z, tint

uniform mat4 uViewProj;
uniform float uShadowPass;

out vec3 vPos;
out vec3 vN;
out float vTint;

void main()
{
    float c = cos(aR0.w);
    float s = sin(aR0.w);
    vec3 p = aPos * aR1.xyz;
    vec3 n = aNrm / aR1.xyz;
    p.xz = vec2(c * p.x - s * p.z, s * p.x + c * p.z);
    n.xz = vec2(c * n.x - s * n.z, s * n.x + c * n.z);
    vPos = aR0.xyz + p;
    vN = n;
    vTint = aR1.w;
    gl_Position = uShadowPass > 0.5 ? uViewProj * vec4(vPos, 1.0) : project(uViewProj, vPos);
}
