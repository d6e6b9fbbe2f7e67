// Contour background: a light wash of the accent colour with drifting contour lines that fade out
// behind the footer.
layout(std140) uniform Globals {
    mat4 view_projection;
    vec4 viewport;
    vec4 effects;
    vec4 theme_tint;
} globals;

in Fullscreen {
    vec2 uv;
} vin;

out vec4 colour;

void main() {
    vec3 accent = globals.theme_tint.rgb;
    vec3 background = mix(vec3(0.955), accent, 0.075);
    if (globals.effects.x > 0.5) {
        float s = globals.effects.z;
        float c = globals.effects.w;
        vec2 drift = vec2(s * 0.035, (c - 1.0) * 0.025);
        vec2 p = gl_FragCoord.xy / globals.viewport.y + drift;
        float field = sin(p.x * 5.3 + sin(p.y * 5.1 + s * 0.08)) + 0.72 * sin(p.y * 6.7 - p.x * 1.3) +
                      0.23 * sin(p.x * 11.0 + p.y * 8.0);
        float bands = abs(fract(field * 5.0) - 0.5);
        float aa = max(fwidth(field * 5.0), 0.003);
        float contour = 1.0 - smoothstep(0.035, 0.035 + aa, bands);
        float legibility = 1.0 - smoothstep(0.86, 0.99, vin.uv.y) * 0.85;
        vec3 ink = mix(vec3(0.48), accent, 0.38);
        background = mix(background, ink, contour * 0.24 * legibility);
    }
    colour = vec4(background, 1.0);
}
