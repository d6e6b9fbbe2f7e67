// Lit box and cartridge models: printed scans with their crops and quarter turns, the folded label
// top, narrow box faces printed by position from the front and back scans, the faint checker of
// unscanned faces, and a key-and-fill light with a soft highlight.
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

uniform sampler2D artwork;
uniform sampler2D top_artwork;

in VertexOut {
    vec3 normal;
    vec2 uv;
    vec3 world;
    vec3 local_normal;
    vec3 local_position;
} vin;

out vec4 colour;

// Undoes the quarter turns of a printed image inside its crop.
vec2 mapped_uv(vec2 uv, vec4 crop, float turns) {
    vec2 rotated = uv;
    if (turns > 2.5) {
        rotated = vec2(1.0 - uv.y, uv.x);
    } else if (turns > 1.5) {
        rotated = vec2(1.0 - uv.x, 1.0 - uv.y);
    } else if (turns > 0.5) {
        rotated = vec2(uv.y, 1.0 - uv.x);
    }
    return crop.xy + rotated * crop.zw;
}

// Keeps sampling half a texel inside the crop.
vec2 clamp_to_crop(vec2 uv, vec4 crop, vec2 size) {
    vec2 inset = min(vec2(0.5) / size, crop.zw * 0.5);
    return clamp(uv, crop.xy + inset, crop.xy + crop.zw - inset);
}

// 6 mm squares that fade out where they become smaller than a pixel.
float quiet_checker(vec3 p, vec3 n) {
    vec3 a = abs(n);
    vec2 plane = a.x > a.y ? vec2(p.z, p.y) : vec2(p.x, p.z);
    if (a.z >= max(a.x, a.y)) plane = vec2(p.x, p.y);
    vec2 cells = plane / 0.006;
    float footprint = max(fwidth(cells.x), fwidth(cells.y));
    float parity = fract((floor(cells.x) + floor(cells.y)) * 0.5) > 0.25 ? 1.0 : -1.0;
    return 0.98 + parity * 0.04 * (1.0 - smoothstep(0.3, 0.8, footprint));
}

// Narrow faces whose own coordinates do not match the print are mapped by position: the front
// scan's coordinate of this fragment (the back is mirrored left to right).
vec2 edge_front_uv(vec3 model_uv, vec3 local_normal) {
    vec2 front_uv = vec2(model_uv.x, 1.0 - model_uv.y);
    if (abs(local_normal.x) > abs(local_normal.y)) {
        front_uv.x = local_normal.x > 0.0 ? 1.0 : 0.0;
    } else {
        front_uv.y = local_normal.y > 0.0 ? 0.0 : 1.0;
    }
    return front_uv;
}

// The colour of a narrow face printed from the front scan, the back scan, or both blended front to
// back.
vec3 edge_colour(vec3 front_colour, vec3 back_colour, float depth) {
    if (object.material.w > 2.5) return mix(back_colour, front_colour, smoothstep(0.3, 0.7, depth));
    if (object.material.w > 1.5) return back_colour;
    return front_colour;
}

vec3 model_uv_of(vec3 local_position) {
    return clamp((local_position - object.edge_bounds_min.xyz) / object.edge_bounds_size.xyz, 0.0, 1.0);
}

#if defined(BOX_SCAN) || defined(BOX_EDGE) || defined(BOX_PLAIN)
// The unlit box surfaces, one program per kind of print, chosen per draw from the object record;
// each computes exactly what the general program below computes for such a draw. Their back faces
// are culled rather than discarded, and nothing a box surface does not show is evaluated: the
// software rasteriser executes both sides of every branch.
void main() {
#if defined(BOX_SCAN)
    vec4 front_pixel = texture(artwork, mapped_uv(vin.uv, object.artwork_crop, object.artwork_params.x));
    colour = vec4(mix(object.tint.rgb, front_pixel.rgb, front_pixel.a), object.tint.a);
#elif defined(BOX_EDGE)
    vec3 model_uv = model_uv_of(vin.local_position);
    vec2 front_uv = edge_front_uv(model_uv, vin.local_normal);
    vec2 top_uv = vec2(1.0 - front_uv.x, front_uv.y);
    vec2 mapped_front = clamp_to_crop(mapped_uv(front_uv, object.artwork_crop, object.artwork_params.x),
                                      object.artwork_crop, vec2(textureSize(artwork, 0)));
    vec2 mapped_top = clamp_to_crop(mapped_uv(top_uv, object.top_crop, object.artwork_params.y), object.top_crop,
                                    vec2(textureSize(top_artwork, 0)));
    vec4 front_pixel = texture(artwork, mapped_front);
    vec4 top_pixel = texture(top_artwork, mapped_top);
    vec3 front_colour = mix(object.tint.rgb, front_pixel.rgb, front_pixel.a);
    vec3 back_colour = mix(object.tint.rgb, top_pixel.rgb, top_pixel.a);
    colour = vec4(edge_colour(front_colour, back_colour, model_uv.z), object.tint.a);
#else
    float checker = quiet_checker(vin.local_position, vin.local_normal);
    vec3 base = object.tint.rgb;
    if (object.material.z > 0.5) base = base * checker;
    colour = vec4(base, object.tint.a);
#endif
}
#else
void main() {
    vec4 base = object.tint;
    float fold = object.label.y;
    bool split_label = object.label.x > 0.5 && fold > 0.0;
    bool on_fold = split_label && vin.uv.y < fold;
    bool has_top_scan = object.label.z > 0.5;
    bool extends_edge = object.material.w > 0.5;

    vec2 front_uv = vin.uv;
    vec2 top_uv = vin.uv;
    if (split_label) {
        front_uv.y = max(0.0, (vin.uv.y - fold) / (1.0 - fold));
        top_uv.y = vin.uv.y / fold;
    }
    vec3 model_uv = model_uv_of(vin.local_position);
    if (extends_edge) {
        front_uv = edge_front_uv(model_uv, vin.local_normal);
        top_uv = vec2(1.0 - front_uv.x, front_uv.y);
    }
    vec2 mapped_front = mapped_uv(front_uv, object.artwork_crop, object.artwork_params.x);
    vec2 mapped_top = mapped_uv(top_uv, object.top_crop, object.artwork_params.y);
    if (on_fold || extends_edge) {
        mapped_front = clamp_to_crop(mapped_front, object.artwork_crop, vec2(textureSize(artwork, 0)));
    }
    if (extends_edge) {
        mapped_top = clamp_to_crop(mapped_top, object.top_crop, vec2(textureSize(top_artwork, 0)));
    }

    // Both textures and the checker are evaluated on every fragment so derivatives stay valid.
    vec4 front_pixel = texture(artwork, mapped_front);
    vec4 top_pixel = texture(top_artwork, mapped_top);
    float checker = quiet_checker(vin.local_position, vin.local_normal);
    vec3 front_colour = mix(object.tint.rgb, front_pixel.rgb, front_pixel.a);
    vec3 back_colour = mix(object.tint.rgb, top_pixel.rgb, top_pixel.a);

    bool has_scan = true;
    if (on_fold && has_top_scan) {
        base = vec4(mix(base.rgb, top_pixel.rgb, top_pixel.a), 1.0);
    } else if (object.material.x > 0.5) {
        base = vec4(mix(base.rgb, front_pixel.rgb, front_pixel.a), 1.0);
    } else {
        has_scan = false;
    }
    if (extends_edge) base = vec4(edge_colour(front_colour, back_colour, model_uv.z), 1.0);
    if (object.material.z > 0.5 && !has_scan) base.rgb = base.rgb * checker;
    base.a = object.tint.a;

    // Back faces of scanned boxes would darken them through transparency.
    if (object.artwork_params.w > 0.5 && !gl_FrontFacing) discard;
    // Box scans already contain their highlights.
    if (globals.effects.y < 0.5 || object.artwork_params.w > 0.5) {
        colour = base;
        return;
    }

    vec3 n = normalize(vin.normal);
    if (!gl_FrontFacing) n = -n;
    vec3 key = normalize(vec3(-0.45, 0.7, 1.0));
    float diffuse = max(dot(n, key), 0.0);
    float fill = 0.56 + 0.09 * n.y;
    vec3 eye = normalize(vec3(0.0, 0.0, 2.0) - vin.world);

    bool shell = object.artwork_params.z > 0.5;
    bool own_finish = object.artwork_params.z > 1.5;
    float roughness = object.material.y;
    if (shell && !own_finish) roughness = min(object.material.y, 0.36);
    roughness = clamp(roughness, 0.08, 0.95);
    float gloss = 1.0 - roughness;
    float exponent = mix(12.0, 150.0, gloss * gloss);
    float half_angle = max(dot(n, normalize(key + eye)), 0.0);

    float specular = pow(half_angle, exponent) * (0.12 + 0.16 * gloss);
    if (shell) specular = pow(half_angle, own_finish ? exponent : 12.0) * 0.075;
    float grazing = pow(1.0 - max(dot(n, eye), 0.0), 4.0) * (shell ? 0.025 : 0.065);
    float coating = (object.label.x > 0.5 || object.material.x > 0.5) ? 0.22 : 1.0;
    // Shells are lit flatter so that ribs do not produce bright wedges.
    float illumination = shell ? 0.82 + 0.12 * diffuse : fill + 0.46 * diffuse;
    colour = vec4(base.rgb * illumination + (specular + grazing) * coating, base.a);
}
#endif
