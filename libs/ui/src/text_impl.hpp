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

#include "glyph_blit.hpp"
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

// A simple line's glyphs: most lines are short values, kept inside the line without an allocation.
class PenGlyphs {
public:
    static constexpr std::size_t inline_count = 8;
    void reserve(std::size_t n) {
        if (n > inline_count) many_.reserve(n);
    }
    void push_back(PenGlyph g) {
        if (size_ < inline_count && many_.empty()) {
            few_[size_++] = g;
            return;
        }
        if (many_.empty()) many_.assign(few_.begin(), few_.begin() + static_cast<std::ptrdiff_t>(size_));
        many_.push_back(g);
        ++size_;
    }
    std::size_t size() const { return size_; }
    const PenGlyph* data() const { return many_.empty() ? few_.data() : many_.data(); }
    const PenGlyph& operator[](std::size_t i) const { return data()[i]; }
    const PenGlyph* begin() const { return data(); }
    const PenGlyph* end() const { return data() + size_; }
    std::span<const PenGlyph> span() const { return {data(), size_}; }

private:
    std::array<PenGlyph, inline_count> few_{};
    std::vector<PenGlyph> many_;
    std::size_t size_ = 0;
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
    // Lines placed without the full shaper have no QTextLine and no glyph runs: one glyph per character
    // with its pen position, and a span of them per run, painted straight from there. Their positions,
    // and the width past the end, are the carets that answer the position queries.
    // They are ASCII too, so bytes and UTF-16 units are one to one and the offset maps stay empty.
    bool simple = false;
    struct SimpleRun {
        QRawFont font;
        std::uint32_t first = 0, count = 0;  // into glyphs
        std::size_t run = 0;                 // index into runs
    };
    OneOrMore<SimpleRun> simple_runs;
    PenGlyphs glyphs;
    float caret_x(std::size_t utf16) const { return utf16 < glyphs.size() ? glyphs[utf16].x : width; }
    // A simple run as Qt draws it, made when a painter that is not blended into needs it.
    const QGlyphRun& glyph_run(std::size_t i) const {
        if (qt_runs_.empty()) {
            for (const SimpleRun& r : simple_runs) {
                QList<quint32> ids;
                QList<QPointF> positions;
                for (std::uint32_t k = r.first; k < r.first + r.count; ++k) {
                    ids.append(glyphs[k].id);
                    positions.append(QPointF(glyphs[k].x, ascent));
                }
                QGlyphRun g;
                g.setRawFont(r.font);
                g.setGlyphIndexes(ids);
                g.setPositions(positions);
                qt_runs_.push_back(std::move(g));
            }
        }
        return qt_runs_[i];
    }
    mutable std::vector<QGlyphRun> qt_runs_;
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
    std::array<quint32, count> glyph{};
    std::array<float, count> advance{};
    float ascent = 0, descent = 0, underline_y = 0;
};

QFont qt_font(const Font& font, float pixel_size);
// A paint device of 72 dots per inch: fonts sized in points on it measure the same number of pixels.
const QPaintDevice* layout_device();

}  // namespace zelvo::ui
