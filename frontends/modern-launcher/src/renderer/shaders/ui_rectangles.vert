// Rounded interface rectangles: six vertices per instance, positions in logical pixels.
layout(std140) uniform Screen {
    vec4 values;
} screen;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 color;
layout(location = 2) in vec4 parameters;

out RectOutput {
    vec2 local;
    vec2 size;
    vec4 color;
    float radius;
} vout;

const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                vec2(1.0, 1.0));

void main() {
    vec2 corner = corners[gl_VertexID];
    vec2 local = corner * rect.zw;
    vec2 physical = (rect.xy + local) * screen.values.z;
    gl_Position = vec4(physical.x / screen.values.x * 2.0 - 1.0, (1.0 - physical.y / screen.values.y * 2.0) * Y_FLIP,
                       0.0, 1.0);
    vout.local = local;
    vout.size = rect.zw;
    vout.color = color;
    vout.radius = parameters.x;
}
