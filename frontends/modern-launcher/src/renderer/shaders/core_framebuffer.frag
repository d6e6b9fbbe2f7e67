// The running game's picture; the pass's viewport and scissor place it.
layout(std140) uniform Presentation {
    vec4 opacity;
} presentation;

uniform sampler2D framebuffer;

in Fullscreen {
    vec2 uv;
} vin;

out vec4 colour;

void main() {
    vec4 pixel = texture(framebuffer, vin.uv);
    colour = vec4(pixel.rgb, pixel.a * presentation.opacity.x);
}
