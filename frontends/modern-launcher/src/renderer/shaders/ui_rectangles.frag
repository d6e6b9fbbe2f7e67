// Rounded-rectangle signed distance with screen-space antialiasing.
in RectOutput {
    vec2 local;
    vec2 size;
    vec4 color;
    float radius;
} vin;

out vec4 colour;

void main() {
    vec2 q = abs(vin.local - vin.size * 0.5) - vin.size * 0.5 + vin.radius;
    float distance = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - vin.radius;
    float width = max(fwidth(distance), 0.001);
    float coverage = 1.0 - smoothstep(-width * 0.5, width * 0.5, distance);
    colour = vec4(vin.color.rgb, vin.color.a * coverage);
}
