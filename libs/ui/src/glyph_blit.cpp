#include "glyph_blit.hpp"

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::ui {
namespace {

#if defined(__SSE2__)
// Pixels in 16-bit lanes: every product and rounding sum stays below 65536, so the lanes compute exactly
// what the scalar form does.
struct Lanes {
    __m128i zero, colour, half, full;
    explicit Lanes(quint32 c)
        : zero(_mm_setzero_si128()),
          colour(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), _mm_setzero_si128())),
          half(_mm_set1_epi16(0x80)),
          full(_mm_set1_epi16(255)) {}
    __m128i mul(__m128i v, __m128i a) const {
        const __m128i t = _mm_mullo_epi16(v, a);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
    }
    __m128i two(__m128i d, __m128i a) const {  // two pixels, each coverage spread over its four lanes
        const __m128i s = mul(colour, a);
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
        return _mm_add_epi16(s, mul(d, _mm_sub_epi16(full, sa)));
    }
    void four(quint32* dst, const std::uint8_t* cov) const {
        std::uint32_t a4;
        std::memcpy(&a4, cov, 4);
        if (a4 == 0) return;
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), zero);  // a0 a1 a2 a3
        const __m128i a16 = _mm_unpacklo_epi16(a8, a8);                                       // a0 a0 a1 a1 ..
        const __m128i lo = _mm_unpacklo_epi32(a16, a16), hi = _mm_unpackhi_epi32(a16, a16);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_packus_epi16(two(_mm_unpacklo_epi8(d, zero), lo), two(_mm_unpackhi_epi8(d, zero), hi)));
    }
};
#endif

// What is left of a row from x: groups of four, then single pixels.
inline void blend_rest(quint32* dst, const std::uint8_t* cov, int x, int n, quint32 c) {
#if defined(__SSE2__)
    if (x + 4 <= n) {
        const Lanes lanes(c);
        for (; x + 4 <= n; x += 4) lanes.four(dst + x, cov + x);
    }
#endif
    for (; x < n; ++x)
        if (cov[x]) dst[x] = blend_covered(dst[x], c, cov[x]);
}

#if defined(__x86_64__)
// Eight pixels at a time where the processor has 256-bit integer lanes: the same lane arithmetic, so the
// same pixels.
#define ZELVO_WIDE __attribute__((target("avx2"), always_inline)) inline

ZELVO_WIDE __m256i mul_wide(__m256i v, __m256i a) {
    const __m256i t = _mm256_mullo_epi16(v, a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)),
                             8);
}

ZELVO_WIDE __m256i four_wide(__m256i colour, __m256i d, __m256i a) {  // four pixels, coverage spread per pixel
    const __m256i s = mul_wide(colour, a);
    const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    return _mm256_add_epi16(s, mul_wide(d, _mm256_sub_epi16(_mm256_set1_epi16(255), sa)));
}

#undef ZELVO_WIDE

__attribute__((target("avx2"))) void blend_rows_wide(quint32* dst, qsizetype pitch, const std::uint8_t* cov, int stride,
                                                     int n, int rows, quint32 c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i colour = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(c)), zero);
    // Coverage bytes to the 16-bit lanes of the pixels each unpack half holds: pixels 0 1 | 4 5 and 2 3 | 6 7.
    constexpr char z = -1;
    const __m256i spread_lo = _mm256_setr_epi8(0, z, 0, z, 0, z, 0, z, 1, z, 1, z, 1, z, 1, z,  //
                                               4, z, 4, z, 4, z, 4, z, 5, z, 5, z, 5, z, 5, z);
    const __m256i spread_hi = _mm256_setr_epi8(2, z, 2, z, 2, z, 2, z, 3, z, 3, z, 3, z, 3, z,  //
                                               6, z, 6, z, 6, z, 6, z, 7, z, 7, z, 7, z, 7, z);
    for (int y = 0; y < rows; ++y, dst += pitch, cov += stride) {
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            std::uint64_t a8;
            std::memcpy(&a8, cov + x, 8);
            if (a8 == 0) continue;
            const __m256i a = _mm256_set1_epi64x(static_cast<long long>(a8));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
            const __m256i lo = four_wide(colour, _mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(a, spread_lo));
            const __m256i hi = four_wide(colour, _mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(a, spread_hi));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packus_epi16(lo, hi));
        }
        blend_rest(dst, cov, x, n, c);
    }
}

bool wide_lanes() {
    static const bool wide = [] {
        __builtin_cpu_init();  // may run before the library's own start-up code
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide;
}
#endif

// A glyph's rows: n pixels of each from dst (rows `pitch` pixels apart), their coverage from cov (rows
// `stride` bytes apart).
void blend_rows(quint32* dst, qsizetype pitch, const std::uint8_t* cov, int stride, int n, int rows, quint32 c) {
#if defined(__x86_64__)
    if (n >= 8 && wide_lanes()) return blend_rows_wide(dst, pitch, cov, stride, n, rows, c);
#endif
    for (int y = 0; y < rows; ++y, dst += pitch, cov += stride) blend_rest(dst, cov, 0, n, c);
}

// A coordinate in the engine's 26.6 fixed point.
inline int fixed(qreal v) { return static_cast<int>(v * 64.0); }

constexpr std::size_t max_glyphs = 1 << 16;  // variants kept before the cache starts again
constexpr qreal far = 1 << 22;               // px from the picture's origin that glyphs are placed within
constexpr quint32 max_index = 0xffff;        // a font holds no more glyphs

}  // namespace

GlyphBlitter::Face& GlyphBlitter::face(const QRawFont& font) {
    if (last_ && last_->font == font) return *last_;
    for (auto& f : faces_)
        if (f->font == font) return *(last_ = f.get());
    faces_.push_back(std::make_unique<Face>());
    faces_.back()->font = font;
    return *(last_ = faces_.back().get());
}

const GlyphBlitter::Glyph& GlyphBlitter::glyph(Face& f, quint32 index, int fraction) {
    if (index >= f.glyphs.size()) f.glyphs.resize(index + 1);
    auto& variants = f.glyphs[index];
    if (!variants) variants = std::make_unique<std::array<Glyph, 64>>();
    Glyph& g = (*variants)[static_cast<std::size_t>(fraction)];
    if (g.learnt) return g;
    g.learnt = true;
    const QRectF box = f.font.boundingRect(index);
    QGlyphRun run;
    run.setRawFont(f.font);
    run.setGlyphIndexes({index});
    run.setPositions({QPointF(0, 0)});
    // The outline's box is only a guide to the coverage, which may reach a pixel or two past it: the probe
    // grows until nothing touches its edge.
    for (int margin = 4;; margin *= 4) {
        const int ox = margin - static_cast<int>(std::floor(std::min<qreal>(box.left(), 0)));
        const int oy = margin - static_cast<int>(std::floor(std::min<qreal>(box.top(), 0)));
        const int w = ox + static_cast<int>(std::ceil(std::max<qreal>(box.right(), 0))) + margin;
        const int h = oy + static_cast<int>(std::ceil(std::max<qreal>(box.bottom(), 0))) + margin;
        QImage probe(w, h, QImage::Format_ARGB32_Premultiplied);
        probe.fill(0);
        {
            QPainter p(&probe);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(QColor(0, 0, 0));
            p.drawGlyphRun(QPointF(ox + fraction / 64.0, oy), run);
        }
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        bool plain = true;
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(probe.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (line[x] == 0) continue;
                if ((line[x] & 0x00ffffffu) != 0) plain = false;  // a colour glyph: not a coverage mask
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
        const bool touches = x1 >= 0 && (x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1);
        if (touches && margin < 256) continue;
        g.plain = plain && !touches;
        if (x1 < 0) break;  // blank (a space)
        g.left = static_cast<std::int16_t>(x0 - ox);
        g.top = static_cast<std::int16_t>(y0 - oy);
        g.width = static_cast<std::uint16_t>(x1 - x0 + 1);
        g.height = static_cast<std::uint16_t>(y1 - y0 + 1);
        g.offset = static_cast<std::uint32_t>(f.coverage.size());
        // Rows padded with no coverage to whole groups of four, which blend as one.
        g.stride = static_cast<std::uint16_t>((g.width + 3) & ~3);
        for (int y = y0; y <= y1; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(probe.constScanLine(y));
            for (int x = x0; x <= x1; ++x) f.coverage.push_back(static_cast<std::uint8_t>(line[x] >> 24));
            f.coverage.insert(f.coverage.end(), g.stride - g.width, 0);
        }
        break;
    }
    ++count_;
    return g;
}

bool GlyphBlitter::draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font,
                        const QList<quint32>& glyphs, const QList<QPointF>& positions, QPointF origin, QRgba64 colour) {
    return draw(
        target, clip, device, font, std::min(glyphs.size(), positions.size()),
        [&](qsizetype i) { return std::pair(glyphs[i], positions[i]); }, origin, colour);
}

bool GlyphBlitter::draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font,
                        std::span<const PenGlyph> glyphs, float y, QPointF origin, QRgba64 colour) {
    return draw(
        target, clip, device, font, static_cast<qsizetype>(glyphs.size()),
        [&](qsizetype i) {
            const PenGlyph& g = glyphs[static_cast<std::size_t>(i)];
            return std::pair(g.id, QPointF(g.x, y));
        },
        origin, colour);
}

template <class At>
bool GlyphBlitter::draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font, qsizetype n,
                        At glyph_at, QPointF origin, QRgba64 colour) {
    if (count_ > max_glyphs) {
        faces_.clear();
        last_ = nullptr;
        count_ = 0;
    }
    const qreal dx = device.dx(), dy = device.dy();
    // Far out, 26.6 fixed point runs out of range: such a run is Qt's to clip away.
    if (std::fabs(origin.x() + dx) > far || std::fabs(origin.y() + dy) > far) return false;
    Face& f = face(font);
    placed_.clear();
    for (qsizetype i = 0; i < n; ++i) {
        // The engine's placement: the position in 64ths picks the sub-pixel coverage, its whole pixel part
        // and the rounded baseline place it.
        const auto [id, position] = glyph_at(i);
        // As QTransform maps a point under a translation.
        const int fx = fixed(origin.x() + position.x() + dx), fy = fixed(origin.y() + position.y() + dy);
        if (id > max_index || std::fabs(position.x()) > far) return false;
        const Glyph& g = glyph(f, id, fx & 63);
        if (!g.plain) return false;
        if (g.width == 0) continue;
        placed_.push_back({&g, (fx >> 6) + g.left, ((fy + 32) >> 6) + g.top});
    }
    const quint32 c = colour.premultiplied().toArgb32();
    if (c == 0) return true;
    // The painter's own buffer: non-const bits would detach a shared picture from it.
    auto* bits = reinterpret_cast<quint32*>(const_cast<uchar*>(target.constBits()));
    const qsizetype pitch = target.bytesPerLine() / 4;
    for (const Placed& p : placed_) {
        const int x0 = std::max(p.x, clip.left()), x1 = std::min(p.x + p.glyph->width, clip.right() + 1);
        const int y0 = std::max(p.y, clip.top()), y1 = std::min(p.y + p.glyph->height, clip.bottom() + 1);
        if (x0 >= x1 || y0 >= y1) continue;
        const std::uint8_t* cov = f.coverage.data() + p.glyph->offset;
        // A glyph drawn whole blends its padding too where the picture goes on: no coverage leaves a pixel
        // as it is, inside or outside the clip.
        const int span = x0 == p.x && x1 == p.x + p.glyph->width && p.x + p.glyph->stride <= target.width()
                             ? p.glyph->stride
                             : x1 - x0;
        blend_rows(bits + y0 * pitch + x0, pitch, cov + (y0 - p.y) * p.glyph->stride + (x0 - p.x), p.glyph->stride,
                   span, y1 - y0, c);
    }
    return true;
}

}  // namespace zelvo::ui
