#pragma once
// What a shaped line keeps from Qt: the laid-out QTextLayout for position queries, its glyph runs for
// painting, and the byte <-> UTF-16 maps built once when the line is shaped.

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QFont>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "zelvo/ui/text.hpp"

namespace zelvo::ui {

// Most lines have one run: it is kept inline, two or more in a vector (then all of them there).
template <class T>
class OneOrMore {
public:
    void push_back(T v) {
        if (!one_ && many_.empty()) {
            one_.emplace(std::move(v));
            return;
        }
        if (one_) {
            many_.push_back(std::move(*one_));
            one_.reset();
        }
        many_.push_back(std::move(v));
    }
    template <class It>
    void assign(It first, It last) {
        one_.reset();
        many_.clear();
        for (; first != last; ++first) push_back(*first);
    }
    const T* data() const { return one_ ? &*one_ : many_.data(); }
    std::size_t size() const { return one_ ? 1 : many_.size(); }
    bool empty() const { return size() == 0; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](std::size_t i) const { return data()[i]; }

private:
    std::optional<T> one_;
    std::vector<T> many_;
};

struct ShapedLine::Impl {
    struct PaintRun {
        QGlyphRun glyphs;
        std::size_t run;  // index into runs
    };
    struct RunExtent {
        float x0, x1;
        float underline_y;  // below the baseline
    };
    std::string text;
    float font_size = 0;
    OneOrMore<TextRun> runs;
    std::optional<QTextLayout> layout;  // fully shaped lines only: it costs an engine to make and drop
    QTextLine line;
    float width = 0, ascent = 0, descent = 0;
    OneOrMore<RunExtent> extents;  // per run
    OneOrMore<PaintRun> paint_runs;
    // Each byte maps to the UTF-16 offset of the character it belongs to, each UTF-16 unit to the byte
    // offset of its character; both have one entry past the end.
    std::vector<std::uint32_t> byte_to_utf16;
    std::vector<std::uint32_t> utf16_to_byte;
    // Lines placed without the full shaper have no QTextLine: the caret positions, one per UTF-16 offset and
    // one past the end, answer the position queries instead. They are the glyphs' own positions (one glyph
    // per character), gathered on the first query: most lines are only drawn.
    // They are ASCII too, so bytes and UTF-16 units are one to one and the offset maps stay empty.
    bool simple = false;
    const std::vector<float>& caret_x() const {
        if (carets_.empty()) {
            carets_.reserve(text.size() + 1);
            for (const PaintRun& r : paint_runs)
                for (const QPointF& p : r.glyphs.positions()) carets_.push_back(static_cast<float>(p.x()));
            carets_.push_back(width);
        }
        return carets_;
    }
    mutable std::vector<float> carets_;
    std::size_t utf16_size() const { return simple ? text.size() : utf16_to_byte.size() - 1; }
    // Byte offsets where a line may start by the Unicode line breaking rules, with whether it must (after a
    // line feed); found on the first wrap. Lines are shared and used on the UI thread only.
    struct Break {
        std::uint32_t at;
        bool mandatory;
    };
    mutable std::vector<Break> breaks;
    mutable bool breaks_found = false;
};

// Printable ASCII in one font and size, learnt from Qt's own shaping of every ordered pair of those
// characters: when each pair shapes to one glyph per character at that character's fixed advance (no
// kerning, no ligature, no fallback font), any ASCII line in the font is the sum of those advances and
// can be placed without shaping. Fonts that fail are marked and always go through the full shaper.
struct SimpleFont {
    static constexpr char first = 0x20, last = 0x7E;
    static constexpr int count = last - first + 1;
    Font font;
    float size = 0;
    bool simple = false;
    QRawFont raw;
    QGlyphRun run;  // no glyphs yet, in the raw font: a line's runs start as copies of it
    std::array<quint32, count> glyph{};
    std::array<float, count> advance{};
    float ascent = 0, descent = 0, underline_y = 0;
};

QFont qt_font(const Font& font, float pixel_size);
// A paint device of 72 dots per inch: fonts sized in points on it measure the same number of pixels.
const QPaintDevice* layout_device();

}  // namespace zelvo::ui
