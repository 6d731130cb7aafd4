// The hull of a plume's body: a tapered box of 12 corners (20 triangles) around the canopy shell,
// the column and the curtain, so every pixel that can show the plume is shaded once.
#include "quen/vtex.glsl"
#include "quen/common.glsl"
#include "quen/light.glsl"

in float aZero;
in vec4 aV0; // vent (rel), height H
in vec4 aV1; // canopy radius R, tint, history row, seed
in vec4 aV2; // foot glow, flight time, -, -

uniform mat4 uViewProj;

out vec3 vWorld;
flat out vec4 vA;
flat out vec4 vB;
flat out vec4 vC;

const int corners[60] = int[60](0, 1, 3, 0, 3, 2, 8, 11, 9, 8, 10, 11, 0, 2, 6, 0, 6, 4, 1, 7, 3, 1, 5, 7,
                                0, 5, 1, 0, 4, 5, 2, 3, 7, 2, 7, 6, 4, 6, 10, 4, 10, 8, 5, 11, 7, 5, 9, 11,
                                4, 9, 5, 4, 8, 9, 6, 7, 11, 6, 11, 10);

void main()
{
    int c = corners[gl_VertexID % 60];
    int lv = c / 4;
    float H = aV0.w;
    float R = aV1.x;
    float hw = lv < 2 ? 1.04 * R : 0.554 * R;
    float height = lv == 0 ? -8.0 : (lv == 1 ? 0.25 * H : 1.06 * H);
    float sx = (c & 1) != 0 ? 1.0 : -1.0;
    float sz = (c & 2) != 0 ? 1.0 : -1.0;
    vWorld = aV0.xyz + vec3(sx * hw, height + aZero, sz * hw);
    vA = aV0;
    vB = aV1;
    vC = aV2;
    gl_Position = project(uViewProj, vWorld);
}
