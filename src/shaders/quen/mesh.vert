// Art meshes (z-up in their files): placed and turned by their uniforms.
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in vec3 aPos;
in vec3 aNrm;
in vec2 aUV;
in vec3 aCol;
in float aKind;
in float aTex;

uniform vec3 uMeshAt;
uniform mat3 uMeshRot;
uniform float uMeshSeed;
uniform float uShadowPass;
uniform mat4 uViewProj;

out vec3 vPos;
out vec3 vN;
out vec3 vCol;
flat out int vKind;

void main()
{
    vec3 p = vec3(aPos.x, aPos.z, -aPos.y);
    vec3 n = vec3(aNrm.x, aNrm.z, -aNrm.y);
    vPos = uMeshAt + uMeshRot * p;
    vN = uMeshRot * n;
    vCol = aCol;
    vKind = int(aKind + 0.5);
    gl_Position = uShadowPass > 0.5 ? uViewProj * vec4(vPos, 1.0) : project(uViewProj, vPos);
}
