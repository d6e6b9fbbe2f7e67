#pragma once
// The text system: fonts registered from TrueType bytes, single lines shaped by Qt into glyph runs, and the
// position queries of a shaped line in UTF-8 byte offsets (UTF-16 only at the input-method boundary).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/ui/colour.hpp"
#include "zelvo/ui/geometry.hpp"

namespace zelvo::ui {

struct Font {
    SharedString family;
    std::uint16_t weight = 400;
    friend bool operator==(const Font&, const Font&) = default;
};

// A stretch of a line in UTF-8 bytes with its font, colour and optional 1 px underline.
struct TextRun {
    std::size_t len = 0;
    Font font;
    Hsla colour;
    std::optional<Hsla> underline;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct SimpleFont;

struct FontError {
    std::string message;
};

// A face as its font file names it. The checksum is the file's own (its head table's adjustment): it tells
// apart two files of the same family and style, such as a registered face and a machine font of that name.
struct FaceInfo {
    std::string family;
    std::string style;
    std::uint16_t weight = 400;
    bool italic = false;
    std::uint32_t checksum = 0;
    friend bool operator==(const FaceInfo&, const FaceInfo&) = default;
};

inline constexpr float default_line_height_factor = 1.618034f;
inline constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// One line of a wrapped text: the bytes it shows (without the spaces or line break it ends in) and their width.
struct WrappedLine {
    std::size_t start = 0;
    std::size_t end = 0;
    float width = 0;
};

class ShapedLine {
public:
    struct Impl;
    explicit ShapedLine(std::unique_ptr<Impl> impl);
    explicit ShapedLine(std::shared_ptr<const Impl> impl);
    // The glyphs of another line in other colours: the runs differ from its runs in colour and underline only.
    ShapedLine(std::shared_ptr<const Impl> impl, std::span<const TextRun> runs);
    ~ShapedLine();
    ShapedLine(const ShapedLine&) = delete;
    ShapedLine& operator=(const ShapedLine&) = delete;

    std::string_view text() const;
    std::size_t len() const { return text().size(); }
    float font_size() const;
    float width() const { return width_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    std::span<const TextRun> runs() const;

    // Distance from the line's left edge to the boundary at a byte offset (the end for offsets past it).
    float x_for_index(std::size_t index) const;
    // The boundary nearest to x, clamped to the line.
    std::size_t closest_index_for_x(float x) const;
    // Over a character (0 <= x < width, 0 <= y < line height): the offset of that character. Elsewhere the
    // error carries the nearest boundary instead.
    std::expected<std::size_t, std::size_t> index_for_position(Point position, float line_height) const;
    // Caret of 1 px width at a boundary; nothing for an offset past the end or inside a character.
    std::optional<Bounds> caret_bounds(std::size_t index, float line_height) const;
    // The rectangle covering [start, end), widened to whole characters; none for an empty range.
    std::vector<Bounds> range_bounds(std::size_t start, std::size_t end, float line_height) const;
    // The line broken into lines no wider than max_width: at the break opportunities of the Unicode line
    // breaking rules, always after a line feed, and between characters inside a word wider than max_width.
    // Replaces the contents of out.
    void wrap(float max_width, std::vector<WrappedLine>& out) const;
    // The widest piece that cannot be broken (a word without the spaces after it): the least width wrapping
    // keeps words whole in.
    float widest_word() const;
    std::size_t utf16_for_index(std::size_t index) const;
    std::size_t index_for_utf16(std::size_t utf16) const;
    // The faces the line's glyph runs are drawn from, in order.
    std::vector<FaceInfo> faces() const;

    const Impl& impl() const { return *impl_; }

private:
    friend class TextSystem;
    std::shared_ptr<const Impl> impl_;
    std::vector<TextRun> runs_;       // the impl's runs in this line's colours; empty when they are the impl's own
    float width_, ascent_, descent_;  // the impl's, kept here: layout asks every line for them
};

class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Registers a TrueType or OpenType font; returns the families it holds.
    std::expected<std::vector<SharedString>, FontError> add_font(std::span<const std::uint8_t> data);
    bool has_family(std::string_view family) const;
    // Once a font is registered, text is drawn only from registered faces (other fonts serve only the
    // characters none of them has): a family takes its face of the nearest weight, an empty or unregistered
    // family the default family, which is the first registered until set. Like Qt's font database this is
    // process-wide.
    void set_default_family(std::string_view family);
    // The registered face a font is drawn from; none before any font is registered.
    std::optional<FaceInfo> resolve_face(const Font& font) const;
    // The face a TrueType or OpenType file holds (the first of a collection).
    static std::expected<FaceInfo, FontError> face_of(std::span<const std::uint8_t> data);

    // Shapes one line; runs cover the text byte for byte (a shortfall takes the last run's style, an empty
    // list the default font). Lines are cached across frames.
    std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size, std::span<const TextRun> runs);
    // The line cut at a character boundary and ended with "…" so that it fits max_width; the whole line
    // when it fits.
    std::shared_ptr<const ShapedLine> shape_truncated(std::string_view text, float font_size,
                                                      std::span<const TextRun> runs, float max_width);
    // Advance of "m", the cell width of a monospace family (kept by font and size).
    float em_advance(const Font& font, float font_size);
    // Lines not used since the previous call are dropped. Glyphs are kept by text, size and fonts, so a
    // line seen before in other colours (a theme switch, a hover) is not shaped again.
    void end_frame();
    std::size_t cached_lines() const { return lines_.size(); }
    // Lines asked of shape_line so far, whether the cache had them or not: what a frame's texts cost to place.
    std::uint64_t lines_asked() const { return lines_asked_; }
    // Printable ASCII in fonts without kerning or ligatures is placed from per-font advance tables instead of
    // the full shaper; off, every line is shaped (tests compare the two).
    void set_fast_shaping(bool enabled) { fast_shaping_ = enabled; }

private:
    // A cached line's key points into the line itself (its text, size and runs are immutable and live as
    // long as the entry), so an entry costs no copies of the text or the runs.
    // The hash is worked out once per lookup and kept for the insert that may follow.
    struct KeyView {
        std::string_view text;
        float font_size;
        std::span<const TextRun> runs;
        std::size_t hash = 0;
        static std::size_t of(std::string_view text, float font_size, std::span<const TextRun> runs);
    };
    struct Eq {
        static bool same(const KeyView& a, const KeyView& b);
    };
    // Lines by key in one open-addressed table: a lookup or an insert touches a slot or two. The table holds
    // the lines asked for in this frame or the last; a line not asked for in a frame goes at its end, unless it
    // is still held outside the table (a kept view shows it), when only a weak reference stays: asked for again
    // it is the same line, let go it is gone at once. So the end of a frame looks at the lines the frame and
    // the one before asked for, never at the whole table; the slots of lines gone since are taken back when
    // the table is rebuilt, which an insert into a half-occupied table does.
    class Cache {
    public:
        // The line under the key, stamped as used in this frame; null when there is none.
        const std::shared_ptr<const ShapedLine>* find(const KeyView& key, std::uint64_t frame);
        void insert(std::size_t hash, std::shared_ptr<const ShapedLine> line, std::uint64_t frame);
        // Lets go of the lines not used in the frame: those held outside stay reachable, the others go.
        void sweep(std::uint64_t frame);
        // The lines it can still give: a walk of the table.
        std::size_t size() const;

    private:
        enum class State : std::uint8_t { Empty, Used, Shown, Gone };
        struct Slot {
            std::size_t hash = 0;
            std::shared_ptr<const ShapedLine> line;  // Used: asked for in this frame or the last
            std::weak_ptr<const ShapedLine> shown;   // Shown: held outside only
            std::uint64_t used = 0;
            State state = State::Empty;
        };
        // Rebuilds the table at a size that keeps `lines` under a quarter of it, without the lines gone.
        void rebuild(std::size_t lines);
        std::vector<Slot> slots_;          // a power of two, at most half occupied (gone slots count)
        std::vector<std::uint32_t> used_;  // the Used slots
        std::vector<std::uint32_t> still_used_;
        std::size_t occupied_ = 0, shown_ = 0;  // slots not empty; Shown slots (their lines may have gone)
    };
    std::shared_ptr<const ShapedLine> shape_uncached(std::string_view text, float font_size,
                                                     std::span<const TextRun> runs);

    std::shared_ptr<const ShapedLine> shape_simple(std::string_view text, float font_size,
                                                   std::span<const TextRun> runs);
    const SimpleFont& simple_font(const Font& font, float font_size);

    Cache lines_;
    Cache shapes_;  // by text, size and fonts, colours cleared
    std::uint64_t frame_ = 0;
    std::vector<TextRun> shape_runs_;
    std::vector<std::unique_ptr<SimpleFont>> simple_fonts_;
    struct EmAdvance {
        Font font;
        float size;
        float advance;
    };
    std::vector<EmAdvance> em_advances_;
    bool fast_shaping_ = true;
    std::uint64_t lines_asked_ = 0;
    std::vector<TextRun> scratch_runs_;
    std::vector<TextRun> cut_runs_;
    std::string cut_text_;
};

// Full Unicode case mapping (ß becomes SS).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Creates the process's Qt application on first use when none exists; Qt needs one for fonts and shaping.
void ensure_gui_application();

}  // namespace zelvo::ui
