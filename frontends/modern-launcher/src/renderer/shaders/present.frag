// Copies the compositor onto the window. A window framebuffer without sRGB encoding gets the
// linear colour encoded here, or the picture would come out too dark.
uniform sampler2D source;
uniform int encode_srgb;

in Fullscreen {
    vec2 uv;
} vin;

out vec4 colour;

vec3 linear_to_srgb(vec3 c) {
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, vec3(lessThanEqual(c, vec3(0.0031308))));
}

void main() {
    vec4 pixel = texture(source, vin.uv);
    colour = encode_srgb != 0 ? vec4(linear_to_srgb(pixel.rgb), pixel.a) : pixel;
}
