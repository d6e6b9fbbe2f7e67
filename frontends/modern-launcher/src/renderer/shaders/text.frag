// Coverage glyphs take the run's colour; colour glyphs (icons) keep their own, faded by its alpha.
uniform sampler2D mask_atlas;
uniform sampler2D colour_atlas;

in GlyphOutput {
    vec2 uv;
    vec4 color;
    float colour_glyph;
} vin;

out vec4 colour;

void main() {
    float coverage = texture(mask_atlas, vin.uv).r;
    vec4 icon = texture(colour_atlas, vin.uv);
    colour = vin.colour_glyph > 0.5 ? vec4(icon.rgb, icon.a * vin.color.a) : vec4(vin.color.rgb, vin.color.a * coverage);
}
