// Fonts, shaping and line queries on Qt's text engine. UTF-8 is decoded here rather than by Qt so that
// every byte of the text has a known UTF-16 position, invalid bytes included (each becomes U+FFFD).

#include <QtCore/QCoreApplication>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "font_faces.hpp"
#include "text_impl.hpp"

namespace zelvo::ui {
namespace {

// Decodes UTF-8 into UTF-16, filling both offset maps.
QString decode(std::string_view text, std::vector<std::uint32_t>& b2u, std::vector<std::uint32_t>& u2b) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    b2u.assign(text.size() + 1, 0);
    u2b.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = s[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
            std::uint32_t v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) cp = v, len = 3;
        } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
            std::uint32_t v =
                ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) cp = v, len = 4;
        }
        const auto u = static_cast<std::uint32_t>(out.size());
        for (std::size_t k = 0; k < len; ++k) b2u[i + k] = u;
        if (cp >= 0x10000) {
            out.append(QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))));
            out.append(QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
            u2b.push_back(static_cast<std::uint32_t>(i));
            u2b.push_back(static_cast<std::uint32_t>(i));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
            u2b.push_back(static_cast<std::uint32_t>(i));
        }
        i += len;
    }
    b2u[n] = static_cast<std::uint32_t>(out.size());
    u2b.push_back(static_cast<std::uint32_t>(n));
    return out;
}

void combine(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
std::size_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace

void ensure_gui_application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "zelvo";
    static char* argv[] = {name, nullptr};
    // One per process, as Qt requires, kept until the process ends.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

const QPaintDevice* layout_device() {
    static QImage* device = [] {
        auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dots_per_metre = static_cast<int>(std::lround(72 / 0.0254));
        img->setDotsPerMeterX(dots_per_metre);
        img->setDotsPerMeterY(dots_per_metre);
        return img;
    }();
    return device;
}

QFont qt_font(const Font& font, float pixel_size) {
    QFont f;
    // Named by family, style and the face's own weight, so that Qt takes that registered face and neither a
    // machine font nor a synthetic bold; other fonts serve only characters it lacks.
    if (auto face = faces::choose(font.family.view(), font.weight)) {
        f.setFamilies({face->family});
        f.setStyleName(face->style);
        f.setWeight(static_cast<QFont::Weight>(face->weight));
    } else {
        if (!font.family.empty())
            f.setFamilies({QString::fromUtf8(font.family.view().data(), static_cast<qsizetype>(font.family.size()))});
        f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(font.weight, 1, 1000)));
    }
    f.setPointSizeF(std::max(0.5f, pixel_size));
    // Unhinted outlines keep advances proportional to the size, the same on every machine.
    f.setHintingPreference(QFont::PreferNoHinting);
    return QFont(f, layout_device());
}

ShapedLine::ShapedLine(std::unique_ptr<Impl> impl) : ShapedLine(std::shared_ptr<const Impl>(std::move(impl))) {}
ShapedLine::ShapedLine(std::shared_ptr<const Impl> impl)
    : impl_(std::move(impl)), width_(impl_->width), ascent_(impl_->ascent), descent_(impl_->descent) {}
ShapedLine::ShapedLine(std::shared_ptr<const Impl> impl, std::span<const TextRun> runs)
    : impl_(std::move(impl)),
      runs_(runs.begin(), runs.end()),
      width_(impl_->width),
      ascent_(impl_->ascent),
      descent_(impl_->descent) {}
ShapedLine::~ShapedLine() = default;
std::string_view ShapedLine::text() const { return impl_->text; }
float ShapedLine::font_size() const { return impl_->font_size; }
std::span<const TextRun> ShapedLine::runs() const {
    return runs_.empty() ? std::span<const TextRun>(impl_->runs.data(), impl_->runs.size()) : runs_;
}

std::size_t ShapedLine::utf16_for_index(std::size_t index) const {
    if (impl_->simple) return std::min(index, impl_->text.size());
    return impl_->byte_to_utf16[std::min(index, impl_->text.size())];
}
std::size_t ShapedLine::index_for_utf16(std::size_t utf16) const {
    if (impl_->simple) return std::min(utf16, impl_->text.size());
    return impl_->utf16_to_byte[std::min(utf16, impl_->utf16_to_byte.size() - 1)];
}

float ShapedLine::x_for_index(std::size_t index) const {
    if (impl_->text.empty()) return 0;
    if (impl_->simple) return impl_->caret_x(utf16_for_index(index));
    return static_cast<float>(impl_->line.cursorToX(static_cast<int>(utf16_for_index(index))));
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
    if (impl_->text.empty() || x <= 0) return 0;
    if (x >= impl_->width) return impl_->text.size();
    if (impl_->simple) {
        // The nearer edge of the character under x.
        const std::size_t n = impl_->text.size();
        for (std::size_t i = 0; i < n; ++i) {
            const float a = impl_->caret_x(i), b = impl_->caret_x(i + 1);
            if (x < a + (b - a) / 2) return index_for_utf16(i);
        }
        return n;
    }
    return index_for_utf16(static_cast<std::size_t>(impl_->line.xToCursor(x, QTextLine::CursorBetweenCharacters)));
}

std::expected<std::size_t, std::size_t> ShapedLine::index_for_position(Point p, float line_height) const {
    if (impl_->text.empty() || p.x < 0 || p.x >= impl_->width || p.y < 0 || p.y >= line_height)
        return std::unexpected(closest_index_for_x(p.x));
    if (impl_->simple) {
        // The glyph under x: the last whose pen position is not past it (x is inside the line).
        const auto& g = impl_->glyphs;
        auto after = std::upper_bound(g.begin(), g.end(), p.x, [](float x, const PenGlyph& e) { return x < e.x; });
        return index_for_utf16(static_cast<std::size_t>(after - g.begin()) - 1);
    }
    auto u = static_cast<std::size_t>(impl_->line.xToCursor(p.x, QTextLine::CursorOnCharacter));
    return std::min(index_for_utf16(u), impl_->text.size());
}

std::optional<Bounds> ShapedLine::caret_bounds(std::size_t index, float line_height) const {
    if (index > impl_->text.size()) return std::nullopt;
    if (index_for_utf16(utf16_for_index(index)) != index) return std::nullopt;
    return Bounds{{x_for_index(index), 0}, {1, line_height}};
}

namespace {

const std::vector<ShapedLine::Impl::Break>& line_breaks(const ShapedLine::Impl& impl) {
    if (impl.breaks_found) return impl.breaks;
    impl.breaks_found = true;
    std::vector<std::uint32_t> b2u, u2b;
    const QString q = decode(impl.text, b2u, u2b);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, q);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        const auto u = static_cast<std::size_t>(at);
        const bool mandatory = (finder.boundaryReasons() & QTextBoundaryFinder::MandatoryBreak) != 0;
        impl.breaks.push_back({u2b[std::min(u, u2b.size() - 1)], mandatory});
    }
    return impl.breaks;
}

bool is_trailing_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

void ShapedLine::wrap(float max_width, std::vector<WrappedLine>& out) const {
    out.clear();
    const std::string& text = impl_->text;
    const std::size_t n = text.size();
    if (n == 0) return;
    const auto& breaks = line_breaks(*impl_);
    // Where a line ending at a break shows its last character: before the spaces and the line feed.
    auto visible_end = [&](std::size_t start, std::size_t at) {
        while (at > start && is_trailing_space(text[at - 1])) --at;
        return at;
    };
    auto width_of = [&](std::size_t start, std::size_t end) { return x_for_index(end) - x_for_index(start); };
    constexpr float slack = 0.01f;
    std::size_t start = 0, next = 0;  // next: the first break after start
    while (start < n) {
        while (next < breaks.size() && breaks[next].at <= start) ++next;
        std::size_t best = start;
        for (std::size_t k = next; k < breaks.size(); ++k) {
            const std::size_t at = breaks[k].at;
            if (width_of(start, visible_end(start, at)) > max_width + slack) break;
            best = at;
            if (breaks[k].mandatory) break;
        }
        if (best == start) {
            // The first word alone is too wide: cut it after the last character that fits, and after one
            // character at least.
            const std::size_t word_end = next < breaks.size() ? visible_end(start, breaks[next].at) : n;
            std::size_t cut = start;
            for (std::size_t u = 0, m = impl_->utf16_size(); u <= m; ++u) {
                const std::size_t b = index_for_utf16(u);
                if (b <= start) continue;
                if (b > word_end) break;
                if (cut > start && width_of(start, b) > max_width + slack) break;
                cut = b;
            }
            best = cut;
        }
        const std::size_t end = visible_end(start, best);
        out.push_back({start, end, width_of(start, end)});
        start = best;
    }
}

float ShapedLine::widest_word() const {
    const auto& breaks = line_breaks(*impl_);
    float widest = 0;
    std::size_t start = 0;
    for (const auto& b : breaks) {
        std::size_t end = b.at;
        while (end > start && is_trailing_space(impl_->text[end - 1])) --end;
        widest = std::max(widest, x_for_index(end) - x_for_index(start));
        start = b.at;
    }
    return widest;
}

std::vector<Bounds> ShapedLine::range_bounds(std::size_t start, std::size_t end, float line_height) const {
    // Snapped outwards: a range that touches a character covers all of it.
    start = index_for_utf16(utf16_for_index(start));
    end = std::min(end, impl_->text.size());
    while (end < impl_->text.size() && index_for_utf16(utf16_for_index(end)) != end) ++end;
    if (start >= end) return {};
    float a = x_for_index(start), b = x_for_index(end);
    return {Bounds{{std::min(a, b), 0}, {std::fabs(b - a), line_height}}};
}

TextSystem::TextSystem() { ensure_gui_application(); }
TextSystem::~TextSystem() = default;

std::expected<std::vector<SharedString>, FontError> TextSystem::add_font(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::unexpected(FontError{"font data is empty"});
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) return std::unexpected(FontError{"not a TrueType or OpenType font"});
    if (auto face = faces::read_face(data)) faces::remember(*face);
    // A new face may change the face a font resolves to, and with it the advances.
    simple_fonts_.clear();
    em_advances_.clear();
    std::vector<SharedString> families;
    for (const QString& f : QFontDatabase::applicationFontFamilies(id)) families.emplace_back(f.toStdString());
    return families;
}

bool TextSystem::has_family(std::string_view family) const {
    return QFontDatabase::families().contains(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())));
}

std::size_t TextSystem::KeyView::of(std::string_view text, float font_size, std::span<const TextRun> runs) {
    std::size_t h = std::hash<std::string_view>{}(text);
    combine(h, float_bits(font_size));
    for (const TextRun& r : runs) {
        combine(h, r.len);
        combine(h, std::hash<std::string_view>{}(r.font.family.view()));
        combine(h, r.font.weight);
        combine(h, float_bits(r.colour.h) ^ (float_bits(r.colour.l) << 1) ^ (float_bits(r.colour.a) << 2));
        combine(h, r.underline.has_value());
    }
    return h;
}

bool TextSystem::Eq::same(const KeyView& a, const KeyView& b) {
    return a.text == b.text && a.font_size == b.font_size &&
           std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end());
}

namespace {
// The slot a hash starts probing at: its top bits after a Fibonacci multiply, so that hashes that differ
// only in their high bits spread too.
std::size_t home(std::size_t hash, std::size_t size) {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(size)));
}
}  // namespace

const std::shared_ptr<const ShapedLine>* TextSystem::Cache::find(const KeyView& key, std::uint64_t frame) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key.hash, slots_.size());; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.state == State::Empty) return nullptr;
        if (s.hash != key.hash || s.state == State::Gone) continue;
        if (s.state == State::Used) {
            if (!Eq::same(key, KeyView{s.line->text(), s.line->font_size(), s.line->runs(), s.hash})) continue;
            s.used = frame;
            return &s.line;
        }
        std::shared_ptr<const ShapedLine> line = s.shown.lock();
        if (!line) {
            // Let go since: the slot stays occupied until the table is rebuilt.
            s.shown.reset();
            s.state = State::Gone;
            --shown_;
            continue;
        }
        if (!Eq::same(key, KeyView{line->text(), line->font_size(), line->runs(), s.hash})) continue;
        s.shown.reset();
        s.line = std::move(line);
        s.state = State::Used;
        s.used = frame;
        --shown_;
        used_.push_back(static_cast<std::uint32_t>(i));
        return &s.line;
    }
}

void TextSystem::Cache::insert(std::size_t hash, std::shared_ptr<const ShapedLine> line, std::uint64_t frame) {
    if (2 * (occupied_ + 1) > slots_.size()) rebuild(used_.size() + shown_ + 1);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(hash, slots_.size());
    // Called after a miss: the first gone or empty slot takes it.
    while (slots_[i].state == State::Used || slots_[i].state == State::Shown) i = (i + 1) & mask;
    if (slots_[i].state == State::Empty) ++occupied_;
    slots_[i] = Slot{hash, std::move(line), {}, frame, State::Used};
    used_.push_back(static_cast<std::uint32_t>(i));
}

void TextSystem::Cache::rebuild(std::size_t lines) {
    std::size_t size = 64;
    while (4 * lines > size) size *= 2;
    std::vector<Slot> table(size);
    used_.clear();
    occupied_ = shown_ = 0;
    const std::size_t mask = size - 1;
    for (Slot& s : slots_) {
        if (s.state == State::Shown && s.shown.expired()) continue;
        if (s.state != State::Used && s.state != State::Shown) continue;
        std::size_t i = home(s.hash, size);
        while (table[i].state != State::Empty) i = (i + 1) & mask;
        table[i] = std::move(s);
        ++occupied_;
        if (table[i].state == State::Used)
            used_.push_back(static_cast<std::uint32_t>(i));
        else
            ++shown_;
    }
    slots_ = std::move(table);
}

void TextSystem::Cache::sweep(std::uint64_t frame) {
    still_used_.clear();
    for (std::uint32_t i : used_) {
        Slot& s = slots_[i];
        if (s.used == frame) {
            still_used_.push_back(i);
        } else if (s.line.use_count() > 1) {
            s.shown = s.line;
            s.line.reset();
            s.state = State::Shown;
            ++shown_;
        } else {
            s.line.reset();
            s.state = State::Gone;
        }
    }
    used_.swap(still_used_);
    // After a peak the table shrinks again: it then holds a sixteenth of what it can, so the lines that went
    // paid for the walk.
    if (slots_.size() > 64 && 16 * (used_.size() + shown_) < slots_.size()) rebuild(used_.size() + shown_);
}

std::size_t TextSystem::Cache::size() const {
    std::size_t n = 0;
    for (const Slot& s : slots_) n += s.state == State::Used || (s.state == State::Shown && !s.shown.expired());
    return n;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, float font_size,
                                                         std::span<const TextRun> runs) {
    ++lines_asked_;
    // Runs cover the text exactly: the last one stretches to the end, a run past the end is cut.
    scratch_runs_.clear();
    std::size_t covered = 0;
    for (const TextRun& r : runs) {
        if (covered >= text.size()) break;
        scratch_runs_.push_back(r);
        scratch_runs_.back().len = std::min(r.len, text.size() - covered);
        covered += scratch_runs_.back().len;
    }
    if (scratch_runs_.empty()) scratch_runs_.push_back(runs.empty() ? TextRun{} : runs.front());
    scratch_runs_.back().len += text.size() - covered;
    const KeyView key{text, font_size, scratch_runs_, KeyView::of(text, font_size, scratch_runs_)};
    if (auto hit = lines_.find(key, frame_)) return *hit;
    // Simple text is placed faster than its glyphs could be looked up in other colours.
    if (fast_shaping_ && !text.empty()) {
        if (auto line = shape_simple(text, font_size, scratch_runs_)) {
            lines_.insert(key.hash, line, frame_);
            return line;
        }
    }
    // Colours and underlines are painted, not shaped: the glyphs of the same text in the same fonts serve.
    shape_runs_.assign(scratch_runs_.begin(), scratch_runs_.end());
    for (TextRun& r : shape_runs_) {
        r.colour = {};
        r.underline.reset();
    }
    const KeyView shape_key{text, font_size, shape_runs_, KeyView::of(text, font_size, shape_runs_)};
    std::shared_ptr<const ShapedLine> glyphs;
    if (auto hit = shapes_.find(shape_key, frame_)) {
        glyphs = *hit;
    } else {
        glyphs = shape_uncached(text, font_size, shape_runs_);
        shapes_.insert(shape_key.hash, glyphs, frame_);
    }
    // The line holds the glyphs' own line (and so their cache entry) while it lives.
    auto line = std::make_shared<const ShapedLine>(std::shared_ptr<const ShapedLine::Impl>(glyphs, glyphs->impl_.get()),
                                                   scratch_runs_);
    lines_.insert(key.hash, line, frame_);
    return line;
}

const SimpleFont& TextSystem::simple_font(const Font& font, float font_size) {
    for (const auto& f : simple_fonts_)
        if (f->size == font_size && f->font == font) return *f;
    auto f = std::make_unique<SimpleFont>();
    f->font = font;
    f->size = font_size;
    constexpr int n = SimpleFont::count;
    QString probe;
    probe.reserve(2 * n * n);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            probe.append(QChar(static_cast<char16_t>(SimpleFont::first + a)));
            probe.append(QChar(static_cast<char16_t>(SimpleFont::first + b)));
        }
    probe.append(QLatin1Char('x'));  // no trailing space, so the last advance is measured too
    // Laid out as shape_uncached lays out a line, so that the advances are the ones it would give.
    QTextLayout layout;
    layout.setText(probe);
    layout.setFont(qt_font(font, font_size));
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = static_cast<int>(probe.size());
    range.format.setFont(qt_font(font, font_size));
    layout.setFormats({range});
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    // Qt hands a long line over in several runs; they must all be in the font itself (no fallback).
    const QList<QGlyphRun> runs = line.isValid() ? line.glyphRuns() : QList<QGlyphRun>{};
    QList<quint32> glyphs;
    QList<QPointF> pos;
    f->simple = !runs.isEmpty();
    for (const QGlyphRun& r : runs) {
        f->simple = f->simple && r.rawFont() == runs[0].rawFont();
        glyphs.append(r.glyphIndexes());
        pos.append(r.positions());
    }
    f->simple = f->simple && glyphs.size() == probe.size() && pos.size() == probe.size();
    if (f->simple) {
        std::array<bool, n> seen{};
        const auto end = static_cast<qsizetype>(probe.size() - 1);
        for (qsizetype i = 0; i < end && f->simple; ++i) {
            const int c = probe[i].unicode() - SimpleFont::first;
            const auto adv = static_cast<float>(pos[i + 1].x() - pos[i].x());
            if (!seen[c]) {
                seen[c] = true;
                f->glyph[c] = glyphs[i];
                f->advance[c] = adv;
            }
            f->simple = glyphs[i] == f->glyph[c] && adv == f->advance[c] && pos[i].y() == pos[0].y();
        }
        f->simple = f->simple && pos[0].x() == 0;
        f->raw = runs[0].rawFont();
        f->ascent = static_cast<float>(line.ascent());
        f->descent = static_cast<float>(line.descent());
        f->underline_y = static_cast<float>(QFontMetricsF(qt_font(font, font_size), layout_device()).underlinePos());
    }
    simple_fonts_.push_back(std::move(f));
    return *simple_fonts_.back();
}

std::shared_ptr<const ShapedLine> TextSystem::shape_simple(std::string_view text, float font_size,
                                                           std::span<const TextRun> runs) {
    for (char ch : text)
        if (ch < SimpleFont::first || ch > SimpleFont::last) return nullptr;
    // The fonts of the first runs, looked up once.
    std::array<const SimpleFont*, 8> known{};
    for (std::size_t ri = 0; ri < runs.size(); ++ri) {
        const SimpleFont& f = simple_font(runs[ri].font, font_size);
        if (!f.simple) return nullptr;
        if (ri < known.size()) known[ri] = &f;
    }
    auto font_of = [&](std::size_t ri) -> const SimpleFont& {
        return ri < known.size() ? *known[ri] : simple_font(runs[ri].font, font_size);
    };
    // One allocation for the impl and its count.
    auto impl = std::make_shared<ShapedLine::Impl>();
    impl->simple = true;
    impl->text = std::string(text);
    impl->font_size = font_size;
    impl->runs.assign(runs.begin(), runs.end());
    // The line's ascent and descent are the largest of its fonts', as Qt's line takes them.
    for (std::size_t ri = 0; ri < runs.size(); ++ri) {
        const SimpleFont& f = font_of(ri);
        impl->ascent = std::max(impl->ascent, f.ascent);
        impl->descent = std::max(impl->descent, f.descent);
    }
    float x = 0;
    std::size_t at = 0;
    impl->glyphs.reserve(text.size());
    for (std::size_t ri = 0; ri < runs.size(); ++ri) {
        const SimpleFont& f = font_of(ri);
        const float x0 = x;
        for (std::size_t i = at; i < at + runs[ri].len; ++i) {
            const auto c = static_cast<std::size_t>(text[i] - SimpleFont::first);
            impl->glyphs.push_back({f.glyph[c], x});
            x += f.advance[c];
        }
        impl->extents.push_back({x0, x, f.underline_y});
        if (runs[ri].len > 0)
            impl->simple_runs.push_back(
                {f.raw, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(runs[ri].len), ri});
        at += runs[ri].len;
    }
    impl->width = x;
    return std::make_shared<const ShapedLine>(std::shared_ptr<const ShapedLine::Impl>(std::move(impl)));
}

std::shared_ptr<const ShapedLine> TextSystem::shape_uncached(std::string_view text, float font_size,
                                                             std::span<const TextRun> runs) {
    if (fast_shaping_ && !text.empty())
        if (auto line = shape_simple(text, font_size, runs)) return line;
    auto impl = std::make_unique<ShapedLine::Impl>();
    impl->text = std::string(text);
    impl->font_size = font_size;
    impl->runs.assign(runs.begin(), runs.end());
    QString qtext = decode(text, impl->byte_to_utf16, impl->utf16_to_byte);
    impl->layout.emplace();
    impl->layout->setText(qtext);
    impl->layout->setFont(qt_font(runs.front().font, font_size));
    QList<QTextLayout::FormatRange> formats;
    std::size_t at = 0;
    for (const TextRun& r : runs) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(impl->byte_to_utf16[at]);
        range.length = static_cast<int>(impl->byte_to_utf16[at + r.len]) - range.start;
        range.format.setFont(qt_font(r.font, font_size));
        formats.append(range);
        at += r.len;
    }
    impl->layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    impl->layout->setTextOption(option);
    impl->layout->beginLayout();
    impl->line = impl->layout->createLine();
    if (impl->line.isValid()) impl->line.setLineWidth(1e6);
    impl->layout->endLayout();
    QFontMetricsF metrics(qt_font(runs.front().font, font_size), layout_device());
    if (impl->line.isValid() && !text.empty()) {
        impl->width = static_cast<float>(impl->line.naturalTextWidth());
        impl->ascent = static_cast<float>(impl->line.ascent());
        impl->descent = static_cast<float>(impl->line.descent());
    } else {
        impl->ascent = static_cast<float>(metrics.ascent());
        impl->descent = static_cast<float>(metrics.descent());
    }
    at = 0;
    for (std::size_t ri = 0; ri < runs.size(); ++ri) {
        const TextRun& r = runs[ri];
        int u0 = static_cast<int>(impl->byte_to_utf16[at]), u1 = static_cast<int>(impl->byte_to_utf16[at + r.len]);
        QFontMetricsF m(qt_font(r.font, font_size), layout_device());
        float x0 = 0, x1 = 0;
        if (impl->line.isValid() && u1 > u0) {
            x0 = static_cast<float>(impl->line.cursorToX(u0));
            x1 = static_cast<float>(impl->line.cursorToX(u1));
            for (const QGlyphRun& g : impl->line.glyphRuns(u0, u1 - u0)) impl->paint_runs.push_back({g, ri});
        }
        impl->extents.push_back({std::min(x0, x1), std::max(x0, x1), static_cast<float>(m.underlinePos())});
        at += r.len;
    }
    return std::make_shared<const ShapedLine>(std::move(impl));
}

std::shared_ptr<const ShapedLine> TextSystem::shape_truncated(std::string_view text, float font_size,
                                                              std::span<const TextRun> runs, float max_width) {
    auto full = shape_line(text, font_size, runs);
    if (full->width() <= max_width) return full;
    // Member buffers: a cut line is built again every frame it is drawn.
    std::vector<TextRun>& cut_runs = cut_runs_;
    cut_runs.assign(full->runs().begin(), full->runs().end());
    auto mark = shape_line(ellipsis, font_size, std::span<const TextRun>(&cut_runs.back(), 1));
    const float room = max_width - mark->width();
    // The longest prefix ending on a character boundary that leaves room for the mark.
    std::size_t cut = 0;
    for (std::size_t u = 0, m = full->impl().utf16_size(); u <= m; ++u) {
        const std::size_t b = full->index_for_utf16(u);
        if (full->x_for_index(b) > room) break;
        cut = b;
    }
    std::string& cut_text = cut_text_;
    cut_text.assign(text.substr(0, cut));
    cut_text.append(ellipsis);
    std::size_t covered = 0;
    std::size_t keep = 0;
    for (; keep < cut_runs.size(); ++keep) {
        if (covered + cut_runs[keep].len >= cut) {
            cut_runs[keep].len = cut - covered;
            break;
        }
        covered += cut_runs[keep].len;
    }
    cut_runs.resize(std::min(keep + 1, cut_runs.size()));
    cut_runs.back().len += ellipsis.size();
    return shape_line(cut_text, font_size, cut_runs);
}

float TextSystem::em_advance(const Font& font, float font_size) {
    for (const EmAdvance& e : em_advances_)
        if (e.size == font_size && e.font == font) return e.advance;
    QFontMetricsF m(qt_font(font, font_size), layout_device());
    const auto advance = static_cast<float>(m.horizontalAdvance(QLatin1Char('m')));
    // A few fonts at a few sizes in practice; a window zoomed through many sizes starts again.
    if (em_advances_.size() >= 64) em_advances_.clear();
    em_advances_.push_back({font, font_size, advance});
    return advance;
}

void TextSystem::end_frame() {
    // One table stamped by frame: a hit costs one lookup, and what this frame did not use goes, unless it is
    // still shown. A view kept over a frame asks for none of its lines, and the lines of one drawn again every
    // other frame would otherwise be shaped anew each time. The lines go first, so that the glyphs they let go
    // of go in the same frame (a line holds its glyphs' line).
    lines_.sweep(frame_);
    shapes_.sweep(frame_);
    ++frame_;
}

std::string to_upper(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}
std::string to_lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace zelvo::ui
