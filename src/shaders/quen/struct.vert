// Instanced structures: scaled, turned and leaned; thin bars are widened to stay about 1.2 pixels
// wide in the eye's view (never in the shadow pass).
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in vec3 aPos;
in vec3 aNrm;
in vec3 aAcross;
in float aMat;
in float aFlag;
in vec4 aI0; // position (rel), yaw
in vec4 aI1; // scale, lean x, lean z, seed

uniform float uPxAng;
uniform float uShadowPass;
uniform mat4 uViewProj;

out vec3 vPos;
out vec3 vN;
out float vMat;
out float vFlag;
out float vSeed;
out vec3 vLoc;

vec2 turn(vec2 v, float c, float s)
{
    return vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

void main()
{
    float c = cos(aI0.w);
    float s = sin(aI0.w);
    vec3 p = aPos * aI1.x;
    vec3 n = aNrm;

    vec3 wp0 = aI0.xyz + vec3(turn(p.xz, c, s).x, p.y, turn(p.xz, c, s).y);
    float dist = length(wp0 - uCamRel);
    float grow = max(0.0, 1.2 * uPxAng * dist - 0.12) * step(0.5, length(aAcross)) * (1.0 - uShadowPass);
    p += aAcross * grow * 0.5;

    p.xz = turn(p.xz, c, s);
    n.xz = turn(n.xz, c, s);
    vec2 lean = aI1.yz;
    float up = max(p.y, 0.0);
    p.xz += lean * up;
    p.y -= 0.5 * dot(lean, lean) * up;

    vPos = aI0.xyz + p;
    vN = n;
    vMat = aMat;
    vFlag = aFlag;
    vSeed = aI1.w;
    vLoc = aPos;
    gl_Position = uShadowPass > 0.5 ? uViewProj * vec4(vPos, 1.0) : project(uViewProj, vPos);
}
