// One triangle that covers the whole viewport; texture (0, 0) at its top left, (1, 1) at its
// bottom right. The version line is put in front at run time (desktop GLSL or GLSL ES).
out vec2 v_uv;

void main() {
    vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 position = corners[gl_VertexID];
    v_uv = position * vec2(0.5, -0.5) + vec2(0.5, 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
}
