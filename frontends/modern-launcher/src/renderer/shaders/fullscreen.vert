// One triangle over the whole target, generated from the vertex index; uv runs from (0, 0) at the
// top left to (1, 1) at the bottom right of the visible area.
out Fullscreen {
    vec2 uv;
} vout;

void main() {
    int i = gl_VertexID;
    vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
    vout.uv = uv;
    gl_Position = vec4(uv.x * 2.0 - 1.0, (1.0 - uv.y * 2.0) * Y_FLIP, 0.0, 1.0);
}
