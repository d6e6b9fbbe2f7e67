// HSL and Oklab conversions for the colours of styles and gradients.

#include "zelvo/ui/colour.hpp"

#include <algorithm>
#include <cmath>

namespace zelvo::ui {
namespace {

// Interpolates one RGB channel around the hue circle: it rises from p to q over the first sixth,
// holds q to the half, falls back by two thirds and then stays at p. t is wrapped just once, so a
// hue in 0..1 shifted by a third is in range.
float hue_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float from_linear(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

struct Lab {
    float l, a, b;
};

Lab to_oklab(Rgba c) {
    float r = to_linear(c.r), g = to_linear(c.g), b = to_linear(c.b);
    // The cube roots come after the mix into cone responses, which has to be done on linear light.
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Rgba from_oklab(Lab c, float alpha) {
    float l = c.l + 0.3963377774f * c.a + 0.2158037573f * c.b;
    float m = c.l - 0.1055613458f * c.a - 0.0638541728f * c.b;
    float s = c.l - 0.0894841775f * c.a - 1.2914855480f * c.b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    // A colour between two others in Oklab can fall outside sRGB, so each channel is cut to 0..1.
    auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return {clamp01(from_linear(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s)),
            clamp01(from_linear(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s)),
            clamp01(from_linear(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s)), alpha};
}

}  // namespace

Rgba to_rgba(Hsla c) {
    if (c.s <= 0) return {c.l, c.l, c.l, c.a};
    // For h 0, s 1, l 0.5, q is 1 and p is 0: red is read at 1/3 and gets q, green at 0 gets p.
    float q = c.l < 0.5f ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    float p = 2 * c.l - q;
    return {hue_channel(p, q, c.h + 1.0f / 3), hue_channel(p, q, c.h), hue_channel(p, q, c.h - 1.0f / 3), c.a};
}

Hsla to_hsla(Rgba c) {
    float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    float l = (mx + mn) / 2;
    // A grey has no hue, and returning here keeps d from being a zero divisor.
    if (mx == mn) return {0, 0, l, c.a};
    float d = mx - mn;
    float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    float h;
    // h counts sixths of the circle from red; the 6 keeps hues between magenta and red from going
    // negative.
    if (mx == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (mx == c.g)
        h = (c.b - c.r) / d + 2;
    else
        h = (c.r - c.g) / d + 4;
    return {h / 6, s, l, c.a};
}

// 0x336699 becomes 0x336699ff, which is opaque.
Hsla rgb(std::uint32_t v) { return rgba((v << 8) | 0xff); }

Hsla rgba(std::uint32_t v) {
    return to_hsla(
        {((v >> 24) & 0xff) / 255.0f, ((v >> 16) & 0xff) / 255.0f, ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f});
}

// Weights each colour by its alpha, then divides by the mixed alpha. Halfway from opaque red to
// fully transparent blue gives red at alpha 0.5, with no blue in it.
Rgba mix_oklab(Rgba a, Rgba b, float t) {
    Lab la = to_oklab(a), lb = to_oklab(b);
    float alpha = a.a + (b.a - a.a) * t;
    if (alpha <= 0) return {0, 0, 0, 0};
    Lab m{(la.l * a.a + (lb.l * b.a - la.l * a.a) * t) / alpha, (la.a * a.a + (lb.a * b.a - la.a * a.a) * t) / alpha,
          (la.b * a.a + (lb.b * b.a - la.b * a.a) * t) / alpha};
    return from_oklab(m, alpha);
}

}  // namespace zelvo::ui
