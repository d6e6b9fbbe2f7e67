#pragma once
// The launcher's text system: a font database of the embedded IBM Plex faces and the system's
// fonts (through fontconfig), shaping with HarfBuzz, fallback by character coverage steered by the
// locale, and a GPU glyph atlas (a coverage mask for text, a colour page for icons).
//
// Shaped buffers break their text at "\n" and, with a wrap width, at word boundaries (at glyph
// boundaries inside a word longer than a line); lines are aligned within the wrap width.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "renderer/gpu.hpp"

namespace zelvo::launcher::renderer {

enum class FontStyle : std::uint8_t { normal, italic };

struct FaceRecord {
    std::string family;
    std::string style_name;  // as the face names itself ("Regular", "SemiBold")
    std::uint16_t weight = 400;
    FontStyle style = FontStyle::normal;
    bool embedded = false;
};

// An embedded font file compiled into the program.
struct EmbeddedFace {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};
std::span<const EmbeddedFace> embedded_faces() noexcept;

// The first of the preferred Japanese families for which `has_regular_face` holds, or none.
std::optional<std::string_view> preferred_japanese_family(
    const std::function<bool(std::string_view)>& has_regular_face);
inline constexpr std::string_view japanese_font_notice =
    "No preferred Japanese font found. Install Noto Sans CJK JP for Japanese titles.";

class FontSystem {
public:
    // The database with the system's fonts, the embedded faces (in their table order) and the
    // generic families; locale steers the fallback (for example "ja-JP").
    explicit FontSystem(std::string locale);
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    // The family a generic name ("sans-serif", "serif", "monospace", "cursive", "fantasy") stands
    // for, else the name itself.
    std::string_view resolve_family(std::string_view family) const;
    void set_generic_family(std::string_view generic, std::string family);
    // Index of the best face of a family (nearest weight, then style); none when the family has none.
    std::optional<std::size_t> query(std::string_view family, std::uint16_t weight, FontStyle style);
    // A face covering the character, preferring the locale's fonts; none when no font covers it.
    std::optional<std::size_t> fallback_for(char32_t character, std::uint16_t weight, FontStyle style);
    bool covers(std::size_t face, char32_t character) const;
    const FaceRecord& face(std::size_t index) const;
    std::size_t face_count() const noexcept;
    // True when fontconfig knows a face of the family at weight 400, normal style.
    bool system_has_regular_face(std::string_view family) const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

struct TextAttributes {
    std::string family = "sans-serif";
    std::uint16_t weight = 400;
    FontStyle style = FontStyle::normal;
    float font_size = 16;    // pixels
    float line_height = 20;  // pixels
    float wrap_width = 0;    // pixels; 0 keeps each line of the text whole
    std::uint8_t align = 0;  // within the wrap width: 0 left, 1 centre, 2 right
};

struct ShapedGlyph {
    std::uint32_t face = 0;
    std::uint32_t glyph = 0;
    float x = 0;                // pen position from the buffer's left edge
    float y = 0;                // baseline from the buffer's top
    std::uint32_t cluster = 0;  // byte offset of the character in the text
};

// A shaped text: glyphs placed line by line.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(FontSystem& fonts, std::string_view text, const TextAttributes& attributes);

    void set_text(FontSystem& fonts, std::string_view text, const TextAttributes& attributes);
    std::span<const ShapedGlyph> glyphs() const noexcept { return glyphs_; }
    const std::string& text() const noexcept { return text_; }
    const TextAttributes& attributes() const noexcept { return attributes_; }
    float width() const noexcept { return width_; }  // the longest line's advance
    float height() const noexcept { return line_height_ * static_cast<float>(line_count_); }
    std::size_t line_count() const noexcept { return line_count_; }
    std::vector<float> line_widths() const { return line_widths_; }

private:
    // Splits the glyphs shaped for one line of the text (from `first` on, `pen` wide) into visual lines.
    void wrap_line(std::size_t first, float pen, std::string_view line, std::size_t line_start);

    std::string text_;
    TextAttributes attributes_;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<float> line_widths_;
    float width_ = 0, line_height_ = 0;
    std::size_t line_count_ = 0;
};

// A placed text: a buffer at a position, in a colour, cut to bounds (physical pixels).
struct TextArea {
    const TextBuffer* buffer = nullptr;
    float left = 0, top = 0;
    float scale = 1;
    std::array<float, 4> color{1, 1, 1, 1};         // linear RGB, alpha
    std::array<float, 4> bounds{0, 0, 1e9f, 1e9f};  // left, top, right, bottom
};

// An icon drawn from the colour page: RGBA8 sRGB pixels keyed by an id, placed in physical pixels.
struct CustomGlyph {
    std::uint32_t id = 0;
    float left = 0, top = 0, width = 0, height = 0;
    float alpha = 1;
};

// The glyph atlas and the instanced glyph pipeline.
class TextRenderer {
public:
    static std::expected<std::unique_ptr<TextRenderer>, Error> create();
    ~TextRenderer();

    // Registers the picture of a custom glyph (RGBA8, sRGB) under an id, replacing an older one.
    void set_custom_glyph(std::uint32_t id, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba);
    // Whether a picture is held for the id (a full icon page forgets every picture).
    bool has_custom_glyph(std::uint32_t id) const;
    // Rasterises what the areas and icons need and uploads the frame's glyph quads; fails when a
    // glyph cannot fit in the atlas.
    std::expected<void, Error> prepare(FontSystem& fonts, std::span<const TextArea> areas,
                                       std::span<const CustomGlyph> icons, std::uint32_t width, std::uint32_t height);
    // Draws the prepared glyphs into the current pass.
    void render(const gpu::UniformBinding& viewport) const;
    // Forgets glyphs the last frame did not use, so the atlas keeps room.
    void trim();

    std::size_t glyph_count() const noexcept { return instance_count_; }
    std::size_t rasterised_glyphs() const noexcept;
    // Pixel bytes of every rasterised glyph held, and emptying that cache (glyphs rasterise again on use).
    std::size_t raster_bytes() const noexcept;
    void clear_raster_cache();
    // The union of the buffer's glyph bitmaps placed at `scale` as `prepare` places them, relative to
    // the buffer's origin and divided by the scale (min x, min y, max x, max y); none without ink.
    std::optional<std::array<float, 4>> ink_bounds(FontSystem& fonts, const TextBuffer& buffer, float scale);

    struct Impl;

private:
    TextRenderer() = default;
    std::unique_ptr<Impl> impl_;
    std::size_t instance_count_ = 0;
};

}  // namespace zelvo::launcher::renderer
