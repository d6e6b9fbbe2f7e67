#pragma once
// Colours of the element tree: HSLA as styles give them, linear-free sRGB for drawing, and mixing in the
// Oklab space, where a blend keeps its perceived lightness and does not pass through grey.

#include <cstdint>

namespace zelvo::ui {

// Hue, saturation, lightness and alpha, each 0..1 (hue in turns).
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;
    Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

// sRGB channels 0..1, not premultiplied.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }
Hsla to_hsla(Rgba c);
Rgba to_rgba(Hsla c);
// 0xRRGGBB opaque, and 0xRRGGBBAA.
Hsla rgb(std::uint32_t rrggbb);
Hsla rgba(std::uint32_t rrggbbaa);
inline Hsla transparent_black() { return {0, 0, 0, 0}; }
inline Hsla black() { return {0, 0, 0, 1}; }
inline Hsla white() { return {0, 0, 1, 1}; }

// The colour t of the way from a to b (t 0..1), interpolated in Oklab with premultiplied alpha so that a
// fade from a transparent colour takes no hue from it.
Rgba mix_oklab(Rgba a, Rgba b, float t);

}  // namespace zelvo::ui
