// One triangle over the whole screen at depth 0, made from the vertex number alone.
in float aZero;

out vec2 vNdc;

void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p.x + aZero, p.y, 0.0, 1.0);
}
