// Glyph quads of the text renderer: one instance per glyph, positions in physical pixels.
layout(std140) uniform Screen {
    vec4 values;
} screen;

layout(location = 0) in vec4 rect;      // x, y, width, height
layout(location = 1) in vec4 atlas_uv;  // left, top, right, bottom in the atlas
layout(location = 2) in vec4 color;     // linear RGB and alpha
layout(location = 3) in vec4 kind;      // x: 1 for a colour glyph (icon), 0 for a coverage mask

out GlyphOutput {
    vec2 uv;
    vec4 color;
    float colour_glyph;
} vout;

const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                vec2(1.0, 1.0));

void main() {
    vec2 corner = corners[gl_VertexID];
    vec2 physical = rect.xy + corner * rect.zw;
    gl_Position = vec4(physical.x / screen.values.x * 2.0 - 1.0, (1.0 - physical.y / screen.values.y * 2.0) * Y_FLIP,
                       0.0, 1.0);
    vout.uv = mix(atlas_uv.xy, atlas_uv.zw, corner);
    vout.color = color;
    vout.colour_glyph = kind.x;
}
