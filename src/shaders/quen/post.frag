// The final pass: exposes the scene through a soft knee and a vignette, lays the dashboard plate
// (day, dark or their mix) over it and draws the dosimeter's needle with its shadow.
uniform sampler2D uColour;
uniform sampler2D uDash;
uniform sampler2D uDashDark;
uniform vec4 uSceneBox;
uniform float uDashOn;
uniform float uExpo;
uniform float uDashMix;
uniform vec4 uDial; // pivot (stage pixels), scale radius R (0: none), canvas pixels per stage pixel
uniform vec2 uStage;
uniform vec2 uNeedle;
uniform vec3 uNeedleCol;

in vec2 vNdc;

out vec4 fragColor;

// A blade tapering to its tip, a short tail and a round cap over the hub.
float needle(vec2 q)
{
    float R = uDial.z;
    float a = dot(q, uNeedle);
    float c = abs(q.x * uNeedle.y - q.y * uNeedle.x);
    float tip = 0.82 * R;
    float tail = 0.17 * R;
    float hw = a > 0.0 ? mix(0.050, 0.012, min(a / tip, 1.0)) * R : 0.042 * R;
    return min(max(c - hw, max(-tail - a, a - tip)), length(q) - 0.085 * R);
}

void main()
{
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 duv = vec2(uv.x, 1.0 - uv.y);

    vec4 plate = vec4(0.0);
    if (uDashOn > 0.5)
    {
        if (uDashMix < 0.002)
            plate = texture(uDash, duv);
        else if (uDashMix > 0.998)
            plate = texture(uDashDark, duv);
        else
            plate = mix(texture(uDash, duv), texture(uDashDark, duv), uDashMix);
    }

    vec3 col;
    if (plate.a > 0.996)
    {
        col = plate.rgb;
    }
    else
    {
        col = texture(uColour, (uv - uSceneBox.xy) / uSceneBox.zw).rgb * uExpo;
        float m = max(col.r, max(col.g, col.b));
        if (m > 0.75)
        {
            float k = 0.75 + 0.25 * (1.0 - exp(-(m - 0.75) / 0.25));
            col = mix(col * k / m, vec3(k), smoothstep(1.4, 4.0, m) * 0.75);
        }
        vec2 vq = vNdc * vec2(0.8, 1.0);
        float vignette = 1.0 - 0.16 * dot(vq, vq);
        col = col * vignette * (1.0 - plate.a) + plate.rgb;
    }

    if (uDial.z > 0.0)
    {
        vec2 q = duv * uStage - uDial.xy;
        if (abs(q.x) <= uDial.z && abs(q.y) <= uDial.z)
        {
            float soft = max(1.2, 1.0 / uDial.w);
            col *= 1.0 - 0.3 * clamp(0.5 - needle(q - vec2(0.5, 0.9)) / soft, 0.0, 1.0);
            col = mix(col, uNeedleCol, clamp(0.5 - needle(q) * uDial.w, 0.0, 1.0));
        }
    }
    fragColor = vec4(col, 1.0);
}
