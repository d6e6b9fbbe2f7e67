// Launch transition: black outside a circle with a three-pixel soft rim, at least the fade
// darkness everywhere.
layout(std140) uniform Iris {
    vec4 size_center;
    vec4 radius_fade;
} iris;

in Fullscreen {
    vec2 uv;
} vin;

out vec4 colour;

void main() {
    vec2 size = iris.size_center.xy;
    vec2 centre = iris.size_center.zw * size;
    float radius = iris.radius_fade.x * length(max(centre, size - centre));
    float edge = smoothstep(radius - 1.5, radius + 1.5, distance(gl_FragCoord.xy, centre));
    colour = vec4(0.0, 0.0, 0.0, max(edge, iris.radius_fade.y));
}
