// Lit box and cartridge models: vertex stage.
layout(std140) uniform Globals {
    mat4 view_projection;
    vec4 viewport;
    vec4 effects;
    vec4 theme_tint;
} globals;

layout(std140) uniform Object {
    mat4 model;
    vec4 tint;
    vec4 material;
    vec4 label;
    vec4 artwork_crop;
    vec4 top_crop;
    vec4 artwork_params;
    vec4 edge_bounds_min;
    vec4 edge_bounds_size;
} object;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;

out VertexOut {
    vec3 normal;
    vec2 uv;
    vec3 world;
    vec3 local_normal;
    vec3 local_position;
} vout;

void main() {
    vec4 world = object.model * vec4(position, 1.0);
    gl_Position = globals.view_projection * world;
    gl_Position.y *= Y_FLIP;
    vout.normal = normalize((object.model * vec4(normal, 0.0)).xyz);
    vout.uv = uv;
    vout.world = world.xyz;
    vout.local_normal = normal;
    vout.local_position = position;
}
