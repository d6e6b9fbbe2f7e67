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

ShapedLine::ShapedLine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShapedLine::~ShapedLine() = default;
std::string_view ShapedLine::text() const { return impl_->text; }
float ShapedLine::font_size() const { return impl_->font_size; }
float ShapedLine::width() const { return impl_->width; }
float ShapedLine::ascent() const { return impl_->ascent; }
float ShapedLine::descent() const { return impl_->descent; }
std::span<const TextRun> ShapedLine::runs() const { return impl_->runs; }

std::size_t ShapedLine::utf16_for_index(std::size_t index) const {
    return impl_->byte_to_utf16[std::min(index, impl_->text.size())];
}
std::size_t ShapedLine::index_for_utf16(std::size_t utf16) const {
    return impl_->utf16_to_byte[std::min(utf16, impl_->utf16_to_byte.size() - 1)];
}

float ShapedLine::x_for_index(std::size_t index) const {
    if (impl_->text.empty()) return 0;
    return static_cast<float>(impl_->line.cursorToX(static_cast<int>(utf16_for_index(index))));
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
    if (impl_->text.empty() || x <= 0) return 0;
    if (x >= impl_->width) return impl_->text.size();
    return index_for_utf16(static_cast<std::size_t>(impl_->line.xToCursor(x, QTextLine::CursorBetweenCharacters)));
}

std::expected<std::size_t, std::size_t> ShapedLine::index_for_position(Point p, float line_height) const {
    if (impl_->text.empty() || p.x < 0 || p.x >= impl_->width || p.y < 0 || p.y >= line_height)
        return std::unexpected(closest_index_for_x(p.x));
    auto u = static_cast<std::size_t>(impl_->line.xToCursor(p.x, QTextLine::CursorOnCharacter));
    return std::min(index_for_utf16(u), impl_->text.size());
}

std::optional<Bounds> ShapedLine::caret_bounds(std::size_t index, float line_height) const {
    if (index > impl_->text.size()) return std::nullopt;
    if (index_for_utf16(utf16_for_index(index)) != index) return std::nullopt;
    return Bounds{{x_for_index(index), 0}, {1, line_height}};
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
    std::vector<SharedString> families;
    for (const QString& f : QFontDatabase::applicationFontFamilies(id)) families.emplace_back(f.toStdString());
    return families;
}

bool TextSystem::has_family(std::string_view family) const {
    return QFontDatabase::families().contains(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())));
}

std::size_t TextSystem::Hash::operator()(const KeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    combine(h, float_bits(k.font_size));
    for (const TextRun& r : k.runs) {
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

std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, float font_size,
                                                         std::span<const TextRun> runs) {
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
    KeyView key{text, font_size, scratch_runs_};
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    if (auto it = previous_.find(key); it != previous_.end()) {
        auto node = previous_.extract(it);
        auto line = node.mapped();
        current_.insert(std::move(node));
        return line;
    }
    auto line = shape_uncached(text, font_size, scratch_runs_);
    current_.emplace(Key{std::string(text), font_size, scratch_runs_}, line);
    return line;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_uncached(std::string_view text, float font_size,
                                                             std::span<const TextRun> runs) {
    auto impl = std::make_unique<ShapedLine::Impl>();
    impl->text = std::string(text);
    impl->font_size = font_size;
    impl->runs.assign(runs.begin(), runs.end());
    QString qtext = decode(text, impl->byte_to_utf16, impl->utf16_to_byte);
    impl->layout.setText(qtext);
    impl->layout.setFont(qt_font(runs.front().font, font_size));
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
    impl->layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    impl->layout.setTextOption(option);
    impl->layout.beginLayout();
    impl->line = impl->layout.createLine();
    if (impl->line.isValid()) impl->line.setLineWidth(1e6);
    impl->layout.endLayout();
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
        impl->underline_y.push_back(static_cast<float>(m.underlinePos()));
        float x0 = 0, x1 = 0;
        if (impl->line.isValid() && u1 > u0) {
            x0 = static_cast<float>(impl->line.cursorToX(u0));
            x1 = static_cast<float>(impl->line.cursorToX(u1));
            for (const QGlyphRun& g : impl->line.glyphRuns(u0, u1 - u0)) impl->paint_runs.push_back({g, ri});
        }
        impl->extents.push_back({std::min(x0, x1), std::max(x0, x1)});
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
    for (std::uint32_t b : full->impl().utf16_to_byte) {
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
    QFontMetricsF m(qt_font(font, font_size), layout_device());
    return static_cast<float>(m.horizontalAdvance(QLatin1Char('m')));
}

void TextSystem::end_frame() {
    previous_.swap(current_);
    current_.clear();
}

std::string to_upper(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}
std::string to_lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace zelvo::ui
