// The frame's texel, unchanged.
in vec2 v_uv;
out vec4 colour;
uniform sampler2D frame;

void main() {
    colour = texture(frame, v_uv);
}
