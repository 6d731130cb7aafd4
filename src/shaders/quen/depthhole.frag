// Depth only, with the inner level's square cut out of the shadow pass's outer levels.
uniform vec4 uHole;
uniform float uHoleOn;

in vec3 vPos;

void main()
{
    if (uHoleOn > 0.5 && vPos.x > uHole.x && vPos.z > uHole.y && vPos.x < uHole.z && vPos.z < uHole.w)
        discard;
}
