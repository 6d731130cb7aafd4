// A flake's streak with its own gentle knee, since it is drawn after the exposure.
uniform float uExpo;

in vec4 vC;
in vec2 vUv;

out vec4 fragColor;

void main()
{
    float a = pow(1.0 - abs(2.0 * vUv.y - 1.0), 1.4) * smoothstep(0.0, 0.25, vUv.x) * smoothstep(1.0, 0.75, vUv.x);
    vec3 c = vC.rgb * a * uExpo;
    fragColor = vec4(c / (1.0 + 0.25 * max(c.r, max(c.g, c.b))), vC.a * a);
}
