// Lays the half-size plume bodies over the scene: each pixel reads the half-size pixel under its
// centre (premultiplied; the draw code blends it).
uniform sampler2D uHalf;

in vec2 vNdc;

out vec4 fragColor;

void main()
{
    fragColor = texture(uHalf, gl_FragCoord.xy / (2.0 * vec2(textureSize(uHalf, 0))));
}
