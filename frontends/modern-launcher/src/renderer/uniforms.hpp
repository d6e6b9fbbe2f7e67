#pragma once
// The uniform records of the shader programs, byte for byte as the programs read them (std140:
// a vec4 takes 16 bytes on a 16-byte boundary, a mat4 64 bytes, column-major).

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelvo::launcher::renderer {

using Vec4 = std::array<float, 4>;
using Mat4f = std::array<float, 16>;  // column-major

// Group 0 of the lit models and the contour background ("scene" buffer).
struct Globals {
    Mat4f view_projection{};
    Vec4 viewport{};    // surface width and height in physical pixels, UI scale, 0
    Vec4 effects{};     // contours on, lighting on, sin and cos of the drift phase
    Vec4 theme_tint{};  // accent in linear RGB, 1
};

// Group 1 of the lit models, one per draw ("visible objects" buffer, slot × 256).
struct Object {
    Mat4f model{};
    Vec4 tint{};
    Vec4 material{};  // scan shown, roughness, quiet checker, edge mode
    Vec4 label{};     // is label, fold v, top scan exists, 0
    Vec4 artwork_crop{};
    Vec4 top_crop{};
    Vec4 artwork_params{};  // front turns, top turns, shell mode, box surface
    Vec4 edge_bounds_min{};
    Vec4 edge_bounds_size{};
};

struct Iris {
    Vec4 size_center{};  // surface width, height; centre as fractions
    Vec4 radius_fade{};  // radius fraction, minimum darkness
};

struct Presentation {
    Vec4 opacity{};
};

// The UI rectangles' viewport ("UI viewport" buffer).
struct ScreenValues {
    Vec4 values{};  // surface width, height in physical pixels, display scale, unused
};

static_assert(sizeof(Globals) == 112);
static_assert(sizeof(Object) == 192);
static_assert(sizeof(Iris) == 32);
static_assert(sizeof(Presentation) == 16);
static_assert(sizeof(ScreenValues) == 16);

inline constexpr std::size_t object_slot_stride = 256;
inline constexpr std::size_t object_slot_count = 384;
inline constexpr std::size_t visible_objects_bytes = object_slot_stride * object_slot_count;  // 98,304

}  // namespace zelvo::launcher::renderer
