// A soft round particle (premultiplied; the draw code blends it).
in vec2 vUV;
in vec4 vCol;

out vec4 fragColor;

void main()
{
    float r = 2.0 * length(vUV - 0.5);
    float a = 1.0 - smoothstep(0.0, 1.0, r);
    a *= a;
    fragColor = vCol * a;
}
