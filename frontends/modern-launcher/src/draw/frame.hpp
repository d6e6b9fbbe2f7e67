#pragma once
// The interface of one redraw as a draw list in logical pixels: rounded rectangles, text runs,
// icons and rows of prompt items. Colours are u32 with red in the lowest byte, in sRGB (icon tints
// alone are 0xAARRGGBB). The screens and the prompts fill it, the renderer draws it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::launcher::draw {

enum class TextStyle : std::uint8_t { Regular = 0, Strong = 1, Monospace = 2 };
enum class TextAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

struct RectCommand {
    std::optional<std::pair<std::size_t, std::size_t>> fit;  // plate behind texts [first, end)
    std::optional<float> centre_y;
    float x = 0, y = 0, width = 0, height = 0;
    std::uint32_t colour = 0;
    float radius = 0;
    float fit_padding = 0;

    static RectCommand plain(float x, float y, float width, float height, std::uint32_t colour, float radius = 0) {
        RectCommand rect;
        rect.x = x;
        rect.y = y;
        rect.width = width;
        rect.height = height;
        rect.colour = colour;
        rect.radius = radius;
        return rect;
    }
};

struct TextCommand {
    std::optional<std::pair<std::size_t, float>> anchor;  // earlier text index and gap below it
    std::string text;
    std::optional<float> clip_bottom;
    float x = 0, y = 0;
    float size = 0;
    std::uint32_t colour = 0;
    float max_width = 0;
    float box_height = 0;
    float line_height = 0;
    bool v_centre = false;
    TextStyle style = TextStyle::Regular;
    TextAlign align = TextAlign::Left;
};

struct IconCommand {
    std::optional<std::uint32_t> colour;  // 0xAARRGGBB
    std::uint64_t metadata = 0;
    float left = 0, top = 0, width = 0, height = 0;
    std::uint16_t id = 0;
    bool snap = true;
};

inline constexpr std::uint16_t warning_icon_id = 0x8000;
inline constexpr std::uint16_t error_icon_id = 0x8001;

// Counts of rectangles, texts and icons before and after one item was pushed.
struct ItemRange {
    std::size_t rects_begin = 0, texts_begin = 0, icons_begin = 0;
    std::size_t rects_end = 0, texts_end = 0, icons_end = 0;
};

struct PromptGroup {
    std::vector<ItemRange> items;
    float right = 0, bottom = 0;
    float gap = 0;
};

struct UiFrame {
    std::vector<RectCommand> rects;
    std::vector<TextCommand> texts;
    std::vector<IconCommand> icons;
    std::vector<PromptGroup> prompt_groups;
    std::array<float, 2> size{};
    float scale_factor = 1;
    float text_scale = 1;

    // A run at (x, y) with its size multiplied by the UI scale and one-line box; the returned run
    // is the one just appended, for the caller to adjust.
    TextCommand& push_text(float x, float y, float max_width, float font_size, std::string_view text,
                           std::uint32_t colour);
    TextCommand& push_text(float x, float y, float max_width, float font_size, std::string&& text,
                           std::uint32_t colour);
    TextCommand& push_text(float x, float y, float max_width, float font_size, const char* text, std::uint32_t colour) {
        return push_text(x, y, max_width, font_size, std::string_view(text), colour);
    }

    ItemRange mark() const { return {rects.size(), texts.size(), icons.size(), 0, 0, 0}; }
    void close(ItemRange& item) const {
        item.rects_end = rects.size();
        item.texts_end = texts.size();
        item.icons_end = icons.size();
    }
};

namespace colours {
inline constexpr std::uint32_t primary_text = 0xff31272b;
inline constexpr std::uint32_t secondary_text = 0xff65595e;
inline constexpr std::uint32_t launch_line = 0xffb8c0c0;
inline constexpr std::uint32_t on_ink = 0xffffffff;
inline constexpr std::uint32_t search_scrim = 0x911b1416;
inline constexpr std::uint32_t notice_plate = 0xc8f7fafc;
inline constexpr std::uint32_t error_tint = 0x40323cdc, error_icon = 0xff2c34cc, error_text = 0xff1a1e84;
inline constexpr std::uint32_t warning_tint = 0x781ec4fa, warning_icon = 0xff0088c4, warning_text = 0xff00486e;
}  // namespace colours

constexpr std::uint32_t pack_rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 0xff) {
    return r | (g << 8) | (b << 16) | (a << 24);
}
// 0xAABBGGRR (red lowest) to the icon tint order 0xAARRGGBB.
constexpr std::uint32_t icon_tint(std::uint32_t rgba) {
    return (rgba & 0xff00ff00U) | ((rgba & 0xffU) << 16) | ((rgba >> 16) & 0xffU);
}

// The sRGB channels of a colour in linear light (alpha left out).
std::array<float, 3> srgb_to_linear(std::uint32_t colour);

// Code points of UTF-8 text (continuation bytes are not counted): widths in the layout rules are
// counted in characters, not bytes.
constexpr std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

// The picture of an interface icon at a physical size: colour (RGBA8, sRGB) drawn as it is, or a
// coverage mask (one byte a pixel) tinted with the icon command's colour.
struct IconRaster {
    std::vector<std::uint8_t> pixels;
    bool mask = false;
};
// Answers the same way for the same request; none for an unknown icon.
using IconRasterizer = std::optional<IconRaster> (*)(std::uint16_t id, std::uint32_t width, std::uint32_t height,
                                                     float scale);

}  // namespace zelvo::launcher::draw
