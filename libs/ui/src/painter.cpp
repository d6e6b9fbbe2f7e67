// QPainter backend of the paint list.

#include "zelvo/ui/painter.hpp"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainterPath>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "glyph_blit.hpp"
#include "text_impl.hpp"
#include "zelvo/ui/image.hpp"

namespace zelvo::ui {

// Gradients built lately, by what they were built from: a panel's edge fades are drawn again every frame.
struct GradientCache {
    static constexpr std::size_t kept = 8;
    struct Built {
        Background background;
        Bounds bounds;
        QBrush brush;
    };
    std::array<Built, kept> built{};
    std::size_t count = 0, next = 0;
};

namespace {

QColor qt_colour(Rgba c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
QColor qt_colour(Hsla c) { return qt_colour(to_rgba(c)); }

struct Radii {
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

QPainterPath rounded_path(float x, float y, float w, float h, const Radii& r) {
    QPainterPath p;
    if (w <= 0 || h <= 0) return p;
    p.moveTo(x + r.x[0], y);
    p.lineTo(x + w - r.x[1], y);
    if (r.x[1] > 0 && r.y[1] > 0) p.arcTo(x + w - 2 * r.x[1], y, 2 * r.x[1], 2 * r.y[1], 90, -90);
    p.lineTo(x + w, y + h - r.y[2]);
    if (r.x[2] > 0 && r.y[2] > 0) p.arcTo(x + w - 2 * r.x[2], y + h - 2 * r.y[2], 2 * r.x[2], 2 * r.y[2], 0, -90);
    p.lineTo(x + r.x[3], y + h);
    if (r.x[3] > 0 && r.y[3] > 0) p.arcTo(x, y + h - 2 * r.y[3], 2 * r.x[3], 2 * r.y[3], 270, -90);
    p.lineTo(x, y + r.y[0]);
    if (r.x[0] > 0 && r.y[0] > 0) p.arcTo(x, y, 2 * r.x[0], 2 * r.y[0], 180, -90);
    p.closeSubpath();
    return p;
}

QPainterPath rounded_path(const Bounds& b, const Corners<float>& c) {
    Radii r{{c.top_left, c.top_right, c.bottom_right, c.bottom_left},
            {c.top_left, c.top_right, c.bottom_right, c.bottom_left}};
    return rounded_path(b.left(), b.top(), b.size.width, b.size.height, r);
}

// The edge inside the borders: each corner's radius shrinks by the two borders that meet there.
QPainterPath inner_path(const Bounds& b, const Corners<float>& c, const Edges<float>& w) {
    Radii r{{std::max(0.0f, c.top_left - w.left), std::max(0.0f, c.top_right - w.right),
             std::max(0.0f, c.bottom_right - w.right), std::max(0.0f, c.bottom_left - w.left)},
            {std::max(0.0f, c.top_left - w.top), std::max(0.0f, c.top_right - w.top),
             std::max(0.0f, c.bottom_right - w.bottom), std::max(0.0f, c.bottom_left - w.bottom)}};
    return rounded_path(b.left() + w.left, b.top() + w.top, b.size.width - w.left - w.right,
                        b.size.height - w.top - w.bottom, r);
}

QBrush build_background_brush(const Background& bg, const Bounds& b) {
    if (bg.kind == Background::Kind::Solid) return QBrush(qt_colour(bg.solid));
    const LinearGradient& g = bg.gradient;
    const double a = g.angle_degrees * std::numbers::pi / 180;
    const double dx = std::sin(a), dy = -std::cos(a);
    // The gradient line of CSS: through the centre, long enough that the corners reach 0% and 100%.
    const double len = std::fabs(b.size.width * dx) + std::fabs(b.size.height * dy);
    const double cx = b.left() + b.size.width / 2.0, cy = b.top() + b.size.height / 2.0;
    QLinearGradient q(QPointF(cx - dx * len / 2, cy - dy * len / 2), QPointF(cx + dx * len / 2, cy + dy * len / 2));
    const Rgba from = to_rgba(g.from.colour), to = to_rgba(g.to.colour);
    const float p0 = std::clamp(g.from.position, 0.0f, 1.0f), p1 = std::clamp(g.to.position, p0, 1.0f);
    constexpr int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        float t = static_cast<float>(i) / steps;
        q.setColorAt(p0 + (p1 - p0) * t, qt_colour(mix_oklab(from, to, t)));
    }
    if (p0 > 0) q.setColorAt(0, qt_colour(from));
    if (p1 < 1) q.setColorAt(1, qt_colour(to));
    return QBrush(q);
}

QBrush background_brush(const Background& bg, const Bounds& b, GradientCache& cache) {
    if (bg.kind == Background::Kind::Solid) return QBrush(qt_colour(bg.solid));
    for (std::size_t i = 0; i < cache.count; ++i)
        if (cache.built[i].bounds == b && cache.built[i].background == bg) return cache.built[i].brush;
    GradientCache::Built& slot = cache.built[cache.next];
    cache.next = (cache.next + 1) % GradientCache::kept;
    cache.count = std::min(cache.count + 1, GradientCache::kept);
    slot = {bg, b, build_background_brush(bg, b)};
    return slot.brush;
}

void blur_alpha(QImage& mask, float sigma) {
    if (sigma <= 0.01f) return;
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[static_cast<std::size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (float& k : kernel) k /= sum;
    const int w = mask.width(), h = mask.height();
    std::vector<float> line(static_cast<std::size_t>(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -radius; k <= radius; ++k) {
                int xx = std::clamp(x + k, 0, w - 1);
                acc += row[xx] * kernel[static_cast<std::size_t>(k + radius)];
            }
            line[static_cast<std::size_t>(x)] = acc;
        }
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uchar>(std::lround(std::clamp(line[static_cast<std::size_t>(x)], 0.0f, 255.0f)));
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            float acc = 0;
            for (int k = -radius; k <= radius; ++k) {
                int yy = std::clamp(y + k, 0, h - 1);
                acc += mask.constScanLine(yy)[x] * kernel[static_cast<std::size_t>(k + radius)];
            }
            line[static_cast<std::size_t>(y)] = acc;
        }
        for (int y = 0; y < h; ++y)
            mask.scanLine(y)[x] =
                static_cast<uchar>(std::lround(std::clamp(line[static_cast<std::size_t>(y)], 0.0f, 255.0f)));
    }
}

void draw_shadow(QPainter& p, const Shadow& s, float scale) {
    p.save();
    p.setOpacity(s.opacity);
    // A shadow shows only outside the box that casts it.
    QPainterPath outside;
    const float reach = s.blur_radius * 2 + 4;
    outside.addRect(QRectF(s.bounds.left() - reach, s.bounds.top() - reach, s.bounds.size.width + 2 * reach,
                           s.bounds.size.height + 2 * reach));
    outside.addPath(rounded_path(s.caster, s.caster_radii));
    outside.setFillRule(Qt::OddEvenFill);
    p.setClipPath(outside, Qt::IntersectClip);
    const QColor colour = qt_colour(s.colour);
    if (s.blur_radius <= 0) {
        p.fillPath(rounded_path(s.bounds, s.corner_radii), colour);
        p.restore();
        return;
    }
    const float sigma = s.blur_radius / 2;
    const float margin = std::ceil(sigma * 3) + 1;
    const int w = static_cast<int>(std::ceil((s.bounds.size.width + 2 * margin) * scale));
    const int h = static_cast<int>(std::ceil((s.bounds.size.height + 2 * margin) * scale));
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.scale(scale, scale);
        mp.translate(margin - s.bounds.left(), margin - s.bounds.top());
        mp.fillPath(rounded_path(s.bounds, s.corner_radii), Qt::black);
    }
    blur_alpha(mask, sigma * scale);
    QImage tinted(w, h, QImage::Format_ARGB32_Premultiplied);
    const float a = static_cast<float>(colour.alphaF());
    const float r = static_cast<float>(colour.redF()), g = static_cast<float>(colour.greenF()),
                b = static_cast<float>(colour.blueF());
    for (int y = 0; y < h; ++y) {
        const uchar* m = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float alpha = m[x] / 255.0f * a;
            out[x] =
                qRgba(static_cast<int>(std::lround(r * alpha * 255)), static_cast<int>(std::lround(g * alpha * 255)),
                      static_cast<int>(std::lround(b * alpha * 255)), static_cast<int>(std::lround(alpha * 255)));
        }
    }
    p.drawImage(QRectF(s.bounds.left() - margin, s.bounds.top() - margin, w / scale, h / scale), tinted);
    p.restore();
}

// A square-cornered box whose edges fall on whole device pixels covers every pixel fully or not at all, so
// plain rectangle fills give the pixels of the antialiased path at a fraction of its cost.
// (Within the range where a float holds every integer, so the pixel counts convert exactly.)
bool whole(float v) { return std::floor(v) == v && std::fabs(v) <= 16777216.0f; }

// Where opaque boxes are written into the picture by the renderer itself: the picture, and the device pixels the
// clips and the area keep; no picture where a clip is not a rectangle or the engine must draw.
struct DirectFill {
    QImage* target = nullptr;
    QRect keep;
    std::size_t* written = nullptr;
    PixelRows rows;
};

// The engine rasters even a box on whole pixels with its antialiasing scan converter, some microseconds a box
// whatever its size; an opaque one under a translation by whole pixels paints exactly its pixels with its colour,
// which are written here as they are (opaque, so premultiplied as they stand).
void fill_rect(QPainter& p, const QRect& r, const QColor& colour, const DirectFill& direct) {
    const QTransform& t = p.deviceTransform();
    if (!direct.target || colour.alpha() != 255 || p.opacity() < 1 || t.type() > QTransform::TxTranslate) {
        p.fillRect(r, colour);
        return;
    }
    const QRect pixels = r.translated(static_cast<int>(t.dx()), static_cast<int>(t.dy())) & direct.keep;
    ++*direct.written;
    if (pixels.isEmpty()) return;
    const std::uint32_t value = colour.rgba();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        std::fill_n(direct.rows.row(y) + pixels.left(), pixels.width(), value);
}

bool fill_aligned(QPainter& p, const Quad& q, const DirectFill& direct) {
    const Corners<float>& r = q.corner_radii;
    if (r.top_left != 0 || r.top_right != 0 || r.bottom_right != 0 || r.bottom_left != 0) return false;
    if (q.background && q.background->kind != Background::Kind::Solid) return false;
    const QTransform& t = p.worldTransform();
    if (t.type() > QTransform::TxTranslate || !whole(static_cast<float>(t.dx())) || !whole(static_cast<float>(t.dy())))
        return false;
    const Bounds& b = q.bounds;
    const Edges<float>& w = q.border_widths;
    const bool border = (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0) && q.border_colour.a > 0;
    if (!whole(b.left()) || !whole(b.top()) || !whole(b.right()) || !whole(b.bottom())) return false;
    if (border && (q.border_style != BorderStyle::Solid || !whole(w.top) || !whole(w.right) || !whole(w.bottom) ||
                   !whole(w.left) || w.top + w.bottom > b.size.height || w.left + w.right > b.size.width))
        return false;
    auto rect = [](float x, float y, float width, float height) {
        return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
    };
    p.setOpacity(q.opacity);
    if (q.background)
        fill_rect(p, rect(b.left(), b.top(), b.size.width, b.size.height), qt_colour(q.background->solid), direct);
    if (!border) return true;
    const QColor colour = qt_colour(q.border_colour);
    const float inner = b.size.height - w.top - w.bottom;
    if (w.top > 0) fill_rect(p, rect(b.left(), b.top(), b.size.width, w.top), colour, direct);
    if (w.bottom > 0) fill_rect(p, rect(b.left(), b.bottom() - w.bottom, b.size.width, w.bottom), colour, direct);
    if (w.left > 0 && inner > 0) fill_rect(p, rect(b.left(), b.top() + w.top, w.left, inner), colour, direct);
    if (w.right > 0 && inner > 0)
        fill_rect(p, rect(b.right() - w.right, b.top() + w.top, w.right, inner), colour, direct);
    return true;
}

// Inside the device pixels `area`, a quad whose fractional edges and rounded corners all lie outside them paints
// what a quad on whole pixels with square corners paints there: each side that is not on whole pixels moves to the
// area's edge and loses its border, which only shows beyond it (its partly covered pixels included); a corner's
// arc, with a pixel of margin for its antialiased edge, stays clear of the area. Such a quad is filled as
// rectangles; any other falls back to its path.
bool fill_aligned_within(QPainter& p, const Quad& q, const QRect& area, const DirectFill& direct) {
    if (q.background && q.background->kind != Background::Kind::Solid) return false;
    const QTransform& t = p.worldTransform();
    if (t.type() > QTransform::TxTranslate || !whole(static_cast<float>(t.dx())) || !whole(static_cast<float>(t.dy())))
        return false;
    const Bounds& b = q.bounds;
    const bool border = q.border_colour.a > 0;
    if (border && q.border_style != BorderStyle::Solid) return false;
    Edges<float> w = border ? q.border_widths : Edges<float>{};
    // The area in the painter's logical pixels, whole since the transform moves by whole pixels.
    const float dx = static_cast<float>(t.dx()), dy = static_cast<float>(t.dy());
    const float x0 = static_cast<float>(area.left()) - dx, x1 = static_cast<float>(area.right() + 1) - dx;
    const float y0 = static_cast<float>(area.top()) - dy, y1 = static_cast<float>(area.bottom() + 1) - dy;
    float left = b.left(), right = b.right(), top = b.top(), bottom = b.bottom();
    // A side on whole pixels stays; one that is not, and whose inner edge lies beyond the area, moves to it.
    const auto side = [](float& edge, float& width, bool beyond, float to) {
        if (whole(edge) && whole(width)) return true;
        if (!beyond) return false;
        edge = to;
        width = 0;
        return true;
    };
    if (!side(left, w.left, x0 >= std::ceil(left + w.left), x0) ||
        !side(right, w.right, x1 <= std::floor(right - w.right), x1) ||
        !side(top, w.top, y0 >= std::ceil(top + w.top), y0) ||
        !side(bottom, w.bottom, y1 <= std::floor(bottom - w.bottom), y1))
        return false;
    if (right <= left || bottom <= top) return false;
    // Each rounded corner's box (radius by radius from its outer corner) with a pixel of margin misses the area.
    const Corners<float>& r = q.corner_radii;
    const auto clear_left = [&](float radius) { return x0 >= std::ceil(b.left() + radius) + 1; };
    const auto clear_right = [&](float radius) { return x1 <= std::floor(b.right() - radius) - 1; };
    const auto clear_top = [&](float radius) { return y0 >= std::ceil(b.top() + radius) + 1; };
    const auto clear_bottom = [&](float radius) { return y1 <= std::floor(b.bottom() - radius) - 1; };
    if ((r.top_left > 0 && !clear_left(r.top_left) && !clear_top(r.top_left)) ||
        (r.top_right > 0 && !clear_right(r.top_right) && !clear_top(r.top_right)) ||
        (r.bottom_right > 0 && !clear_right(r.bottom_right) && !clear_bottom(r.bottom_right)) ||
        (r.bottom_left > 0 && !clear_left(r.bottom_left) && !clear_bottom(r.bottom_left)))
        return false;
    Quad aligned = q;
    aligned.bounds = Bounds{{left, top}, {right - left, bottom - top}};
    aligned.border_widths = w;
    aligned.corner_radii = {};
    return fill_aligned(p, aligned, direct);
}

// The raster engine's share of a pixel covered by an axis-aligned box: with the box's edges on sixteenths of a pixel
// (where the engine places them exactly), the pixel's covered area in 1/256 of a pixel each way, truncated to 256
// levels. Column (or row) x is covered by the part of [from, to) inside it, in 1/256 of a pixel.
int covered_part(int from, int to, int x) {
    return std::clamp(std::min(to, (x + 1) * 256) - std::max(from, x * 256), 0, 256);
}

bool on_grid(float v, int& out) {
    const float f = v * 256.0f;
    if (std::fabs(f) > 16777216.0f || std::floor(v * 16.0f) != v * 16.0f) return false;
    out = static_cast<int>(f);
    return true;
}

// The engine's level for the summed signed area of a pixel (in 1/256 pixel units squared) under the even-odd rule.
std::uint32_t even_odd_level(long long area) {
    int c = static_cast<int>(area >> 8);
    if (c < 0) c = -c;
    c &= 511;
    if (c > 256) return static_cast<std::uint32_t>(512 - c);
    return c == 256 ? 255u : static_cast<std::uint32_t>(c);
}

std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// A run of pixels under a premultiplied colour whose complement of alpha is `keep`: each pixel is the colour plus
// itself scaled by `keep`, rounded as byte_mul rounds (four at a time in 16-bit lanes, where the same sums fit).
void blend_run(std::uint32_t* out, int count, std::uint32_t colour, std::uint32_t keep) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), scale = _mm_set1_epi16(static_cast<short>(keep)),
                  half = _mm_set1_epi16(0x80), add = _mm_set1_epi32(static_cast<int>(colour));
    const auto scaled = [&](__m128i v) {
        v = _mm_mullo_epi16(v, scale);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        const __m128i m = _mm_packus_epi16(scaled(_mm_unpacklo_epi8(d, zero)), scaled(_mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(m, add));
    }
#endif
    for (; i < count; ++i) out[i] = colour + byte_mul(out[i], keep);
}

// A square-cornered box with a solid fill or border off whole pixels goes to the engine as an antialiased path,
// whose scan conversion of its long edges (and the hand-off of its spans to the engine's threads) costs far more
// than its pixels. With its edges on sixteenths of a pixel, under a painter that only moves by whole pixels, its
// pixels are written here with the engine's coverage, colour and blend: the fill's area, then the ring between
// the outer and inner edges (the pair filled even-odd, as the engine does). Other boxes are left to the engine.
bool fill_fractional(QPainter& p, const Quad& q, const DirectFill& direct) {
    if (!direct.target || q.opacity < 1 || p.opacity() < 1 || !p.testRenderHint(QPainter::Antialiasing)) return false;
    const Corners<float>& r = q.corner_radii;
    if (r.top_left != 0 || r.top_right != 0 || r.bottom_right != 0 || r.bottom_left != 0) return false;
    if (q.background && q.background->kind != Background::Kind::Solid) return false;
    const Edges<float>& w = q.border_widths;
    const bool border = (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0) && q.border_colour.a > 0;
    if (border && q.border_style != BorderStyle::Solid) return false;
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || !whole(static_cast<float>(t.dx())) || !whole(static_cast<float>(t.dy())))
        return false;
    const Bounds& b = q.bounds;
    if (b.size.width <= 0 || b.size.height <= 0) return true;
    const float dx = static_cast<float>(t.dx()), dy = static_cast<float>(t.dy());
    int ox0, oy0, ox1, oy1;
    if (!on_grid(b.left() + dx, ox0) || !on_grid(b.top() + dy, oy0) || !on_grid(b.right() + dx, ox1) ||
        !on_grid(b.bottom() + dy, oy1))
        return false;
    int ix0 = ox0, iy0 = oy0, ix1 = ox0, iy1 = oy0;  // the inner edges: none while there is no border
    if (border) {
        const float iw = b.size.width - w.left - w.right, ih = b.size.height - w.top - w.bottom;
        if (iw > 0 && ih > 0) {
            if (!on_grid(b.left() + w.left + dx, ix0) || !on_grid(b.top() + w.top + dy, iy0) ||
                !on_grid(b.left() + w.left + iw + dx, ix1) || !on_grid(b.top() + w.top + ih + dy, iy1))
                return false;
        }
    }
    const QRect reach = QRect(QPoint(ox0 >> 8, oy0 >> 8), QPoint((ox1 - 1) >> 8, (oy1 - 1) >> 8)) & direct.keep;
    ++*direct.written;
    if (reach.isEmpty()) return true;
    const auto premultiplied = [](const QColor& c) { return qPremultiply(c.rgba64()).toArgb32(); };
    // Between the columns an edge crosses, a row's coverage is the same: one level per run, blended in a tight loop.
    std::array<int, 8> breaks{};
    const auto sweep = [&](std::uint32_t colour, bool ring) {
        std::size_t n = 0;
        for (const int edge : {ox0 >> 8, (ox1 - 1) >> 8}) breaks[n++] = edge, breaks[n++] = edge + 1;
        if (ring && ix1 > ix0 && iy1 > iy0)
            for (const int edge : {ix0 >> 8, (ix1 - 1) >> 8}) breaks[n++] = edge, breaks[n++] = edge + 1;
        std::sort(breaks.begin(), breaks.begin() + static_cast<std::ptrdiff_t>(n));
        for (int y = reach.top(); y <= reach.bottom(); ++y) {
            const long long oy = covered_part(oy0, oy1, y), iy = ring ? covered_part(iy0, iy1, y) : 0;
            std::uint32_t* out = direct.rows.row(y);
            std::size_t next = 0;
            for (int x = reach.left(); x <= reach.right();) {
                while (next < n && breaks[next] <= x) ++next;
                const int end = next < n ? std::min(breaks[next], reach.right() + 1) : reach.right() + 1;
                const long long area = oy * covered_part(ox0, ox1, x) + (ring ? iy * covered_part(ix0, ix1, x) : 0);
                if (const std::uint32_t level = even_odd_level(area)) {
                    const std::uint32_t c = level == 255 ? colour : byte_mul(colour, level);
                    const std::uint32_t keep = qAlpha(~c);
                    if (keep == 0)
                        std::fill(out + x, out + end, c);
                    else
                        blend_run(out + x, end - x, c, keep);
                }
                x = end;
            }
        }
    };
    if (q.background && q.background->solid.a > 0) sweep(premultiplied(qt_colour(q.background->solid)), false);
    if (border) sweep(premultiplied(qt_colour(q.border_colour)), true);
    return true;
}

void draw_quad(QPainter& p, const Quad& q, const QRect* area, const DirectFill& direct, GradientCache& gradients) {
    if (fill_aligned(p, q, direct)) return;
    if (area && fill_aligned_within(p, q, *area, direct)) return;
    if (fill_fractional(p, q, direct)) return;
    p.setOpacity(q.opacity);
    const QPainterPath outer = rounded_path(q.bounds, q.corner_radii);
    if (q.background) p.fillPath(outer, background_brush(*q.background, q.bounds, gradients));
    const Edges<float>& w = q.border_widths;
    if (!(w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0) || q.border_colour.a <= 0) return;
    const QColor colour = qt_colour(q.border_colour);
    QPainterPath ring = outer;
    ring.addPath(inner_path(q.bounds, q.corner_radii, w));
    ring.setFillRule(Qt::OddEvenFill);
    if (q.border_style == BorderStyle::Solid) {
        p.fillPath(ring, colour);
        return;
    }
    // Dashes of twice the border width with gaps of the same, along the middle of each border.
    p.save();
    p.setClipPath(ring, Qt::IntersectClip);
    const Bounds& b = q.bounds;
    auto dash_line = [&](float width, QPointF a, QPointF c) {
        if (width <= 0) return;
        QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap);
        pen.setDashPattern({2, 2});
        p.setPen(pen);
        p.drawLine(a, c);
    };
    if (w.top == w.right && w.right == w.bottom && w.bottom == w.left) {
        const float h = w.top / 2;
        Corners<float> r{std::max(0.0f, q.corner_radii.top_left - h), std::max(0.0f, q.corner_radii.top_right - h),
                         std::max(0.0f, q.corner_radii.bottom_right - h),
                         std::max(0.0f, q.corner_radii.bottom_left - h)};
        QPen pen(colour, w.top, Qt::CustomDashLine, Qt::FlatCap);
        pen.setDashPattern({2, 2});
        p.strokePath(
            rounded_path(Bounds{{b.left() + h, b.top() + h}, {b.size.width - w.top, b.size.height - w.top}}, r), pen);
    } else {
        dash_line(w.top, {b.left(), b.top() + w.top / 2}, {b.right(), b.top() + w.top / 2});
        dash_line(w.bottom, {b.left(), b.bottom() - w.bottom / 2}, {b.right(), b.bottom() - w.bottom / 2});
        dash_line(w.left, {b.left() + w.left / 2, b.top()}, {b.left() + w.left / 2, b.bottom()});
        dash_line(w.right, {b.right() - w.right / 2, b.top()}, {b.right() - w.right / 2, b.bottom()});
    }
    p.restore();
}

void draw_path(QPainter& p, const PathPrimitive& prim) {
    QPainterPath path;
    for (const Path::Command& c : prim.path.commands()) {
        switch (c.kind) {
            case Path::Command::Kind::Move: path.moveTo(c.p.x, c.p.y); break;
            case Path::Command::Kind::Line: path.lineTo(c.p.x, c.p.y); break;
            case Path::Command::Kind::Cubic: path.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.p.x, c.p.y); break;
            case Path::Command::Kind::Close: path.closeSubpath(); break;
        }
    }
    p.setOpacity(prim.opacity);
    if (prim.stroke_width > 0)
        p.strokePath(path, QPen(qt_colour(prim.colour), prim.stroke_width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    else
        p.fillPath(path, qt_colour(prim.colour));
}

// The raster engine hands a scaled picture's rows to its thread pool once there are more than a few dozen of them,
// and for a picture the size of the emulated screen the hand-off (waking the threads, waiting for them) costs
// several times the rows' own work. A taller picture is drawn in bands of rows, each clipped to whole device rows
// and sampled through the same transform, so every pixel is the one a single draw gives. Only on an unscaled
// painter: under a scaled one the engine's antialiased edge rows come out otherwise when clipped.
constexpr int picture_band_rows = 16;

void draw_picture_with_qt(QPainter& p, const ImagePrimitive& img, const QImage* q) {
    p.save();
    p.setOpacity(img.opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform, img.sampling == Sampling::Linear);
    const QRectF clip(img.clip.left(), img.clip.top(), img.clip.size.width, img.clip.size.height);
    p.setClipRect(clip, Qt::IntersectClip);
    const QRectF target(img.bounds.left(), img.bounds.top(), img.bounds.size.width, img.bounds.size.height);
    const QTransform world = p.transform();
    const QRect rows = world.mapRect(target.intersected(clip)).toAlignedRect();
    if (rows.height() <= picture_band_rows || world.type() > QTransform::TxTranslate) {
        p.drawImage(target, *q);
    } else {
        for (int top = rows.top(); top <= rows.bottom(); top += picture_band_rows) {
            p.save();
            p.resetTransform();
            p.setClipRect(QRect(rows.left(), top, rows.width(), std::min(picture_band_rows, rows.bottom() + 1 - top)),
                          Qt::IntersectClip);
            p.setTransform(world);
            p.drawImage(target, *q);
            p.restore();
        }
    }
    p.restore();
}

// An opaque picture sampled nearest at full opacity, under a painter that only moves and scales, is written into a
// 32-bit picture by the renderer itself, with the pixels the raster engine gives: it places the picture's edges in
// 16.16 fixed point (from the middles of its left and right sides, as it rasterises the box), covers the partly
// covered edge pixels by the fraction inside, and samples each pixel's centre through the inverse transform in
// 16.16 steps restarted at the start of each span it blends (an edge pixel, the run between them, a clip's edge,
// every fetch_chunk pixels). This spares the engine's per-span fetch, conversion and blend stages and its thread
// hand-off.
constexpr int fetch_chunk = 2048;
constexpr long long fixed_one = 65536;

bool picture_device(QImage::Format f) { return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied; }

bool picture_source_format(QImage::Format f) { return f == QImage::Format_RGBA8888 || f == QImage::Format_ARGB32; }

// One source row as opaque 0xAARRGGBB pixels: R,G,B,A bytes reordered, or ARGB32 words as they are.
void convert_row(std::uint32_t* out, const uchar* in, int width, bool rgba) {
    if (!rgba) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + static_cast<std::ptrdiff_t>(x) * 4, 4);
            out[x] = v | 0xff000000u;
        }
    } else if constexpr (std::endian::native == std::endian::little) {
        // The bytes as a word are 0xAABBGGRR: red and blue trade places.
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + static_cast<std::ptrdiff_t>(x) * 4, 4);
            out[x] = 0xff000000u | (v & 0x0000ff00u) | (v & 0xffu) << 16 | (v >> 16 & 0xffu);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const uchar* p = in + static_cast<std::ptrdiff_t>(x) * 4;
            out[x] = 0xff000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        }
    }
}

// The coverage of a pixel from the fractions (16.16) of it inside the picture across and down.
std::uint32_t coverage_of(long long across, long long down) {
    return static_cast<std::uint32_t>(static_cast<float>(across) / 65536.0f * (static_cast<float>(down) / 65536.0f) *
                                      255.0f);
}

// One axis of the picture in device pixels: its edges in 16.16, the pixels it touches and how much of its end
// pixels it covers.
struct PictureSpan {
    long long from, to;  // 16.16
    int first, end;      // pixels [first, end)
    long long first_part() const { return fixed_one - (from & (fixed_one - 1)); }
    long long last_part() const { return (to & (fixed_one - 1)) ? (to & (fixed_one - 1)) : fixed_one; }
    // How much of pixel i lies inside (16.16).
    long long part(int i) const { return i == first ? first_part() : i == end - 1 ? last_part() : fixed_one; }
};

PictureSpan picture_span(double from, double to) {
    PictureSpan s{static_cast<long long>(from * 65536), static_cast<long long>(to * 65536), 0, 0};
    s.first = static_cast<int>(s.from >> 16);
    s.end = static_cast<int>((s.to + fixed_one - 1) >> 16);
    return s;
}

// A damaged area that lies in a rounded clip's straight part, clear of its corners and of its partly covered edge
// pixels, sees the clip cover each of its pixels whole: there the clip is its rectangle, which the engine keeps
// without rasterising a path (redrawing a panel's changed rows inside its rounded frame every frame).
bool inside_rounded_clip(const QTransform& world, const Bounds& area, const QRectF& clip, const Corners<float>& r) {
    if (world.type() > QTransform::TxScale) return false;
    const QRectF a = world.mapRect(QRectF(area.left(), area.top(), area.size.width, area.size.height));
    const QRectF c = world.mapRect(clip);
    const double radius = std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left}) *
                          std::max(std::abs(world.m11()), std::abs(world.m22()));
    // Whole pixels only, and one more of margin for the antialiased arcs.
    const double left = std::ceil(c.left()), right = std::floor(c.right()), top = std::ceil(c.top()),
                 bottom = std::floor(c.bottom());
    if (a.left() < left || a.right() > right || a.top() < top || a.bottom() > bottom) return false;
    const bool between_side_corners =
        a.top() >= std::ceil(c.top() + radius) + 1 && a.bottom() <= std::floor(c.bottom() - radius) - 1;
    const bool between_top_corners =
        a.left() >= std::ceil(c.left() + radius) + 1 && a.right() <= std::floor(c.right() - radius) - 1;
    return between_side_corners || between_top_corners;
}

// A primitive's kind: the index of its alternative in the variant.
template <class T, std::size_t I = 0>
constexpr std::uint8_t kind_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Primitive>, T>)
        return I;
    else
        return kind_index<T, I + 1>();
}
template <class T>
constexpr std::uint8_t kind_of = kind_index<T>();

// The device pixels a rectangle fills or clips to: the engine rounds each edge to the nearest pixel.
QRect fill_pixels(const QTransform& t, const QRectF& rect) {
    const QRectF r = t.mapRect(rect);
    const int x0 = qRound(r.left()), y0 = qRound(r.top()), x1 = qRound(r.right()), y1 = qRound(r.bottom());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Whether a box mapped by `t` (scaled and moved only) covers every one of the device pixels whole: they lie inside
// its partly covered edge pixels and clear of its rounded corners, with a pixel of margin for their arcs.
bool covers_pixels(const QTransform& t, const Bounds& b, const Corners<float>& r, const QRect& pixels) {
    const QRectF d = t.mapRect(QRectF(b.left(), b.top(), b.size.width, b.size.height));
    const double x0 = pixels.left(), x1 = pixels.right() + 1.0, y0 = pixels.top(), y1 = pixels.bottom() + 1.0;
    if (x0 < std::ceil(d.left()) || x1 > std::floor(d.right()) || y0 < std::ceil(d.top()) ||
        y1 > std::floor(d.bottom()))
        return false;
    const double sx = t.m11(), sy = t.m22();
    const auto clear = [&](float radius, bool right, bool bottom) {
        if (radius <= 0) return true;
        const bool beside =
            right ? x1 <= std::floor(d.right() - radius * sx) - 1 : x0 >= std::ceil(d.left() + radius * sx) + 1;
        const bool above_or_below =
            bottom ? y1 <= std::floor(d.bottom() - radius * sy) - 1 : y0 >= std::ceil(d.top() + radius * sy) + 1;
        return beside || above_or_below;
    };
    return clear(r.top_left, false, false) && clear(r.top_right, true, false) && clear(r.bottom_right, true, true) &&
           clear(r.bottom_left, false, true);
}

// A quad whose background gives every pixel it covers whole one opaque colour, whatever lay beneath.
bool paints_opaquely(const Quad& q) {
    return q.opacity >= 1 && q.background && q.background->kind == Background::Kind::Solid &&
           to_rgba(q.background->solid).a >= 1;
}

// Whether a clip keeps every pixel of the area as the renderer pushes it for that area: a rectangle that holds
// them, or a rounded one taken as its rectangle there.
bool clip_keeps(const QTransform& world, const PushClip& c, const Bounds& area, const QRect& pixels) {
    const QRectF rect(c.bounds.left(), c.bounds.top(), c.bounds.size.width, c.bounds.size.height);
    const Corners<float>& r = c.corner_radii;
    if ((r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0) &&
        !inside_rounded_clip(world, area, rect, r))
        return false;
    return fill_pixels(world, rect).contains(pixels);
}

// How the renderer writes a picture itself: where the engine places its edges, how it samples it, and the clip it
// is drawn under (the picture's own and those pushed, within the picture painted).
struct PicturePlan {
    const QImage* source;
    PictureSpan across, down;
    QTransform inverse;
    QRect clip;
};

const QImage* picture_source(const ImagePrimitive& img) {
    return img.image ? &img.image->qimage() : img.texture ? &img.texture->qimage() : nullptr;
}

// The plan for a picture under the device transform `t` and the device clip `clip` (the picture's own not yet in it);
// none where the engine's own way draws it: a translucent picture, smooth sampling, opacity, rotation.
std::optional<PicturePlan> plan_picture(const QTransform& t, const ImagePrimitive& img, const QRect& clip) {
    const QImage* source = picture_source(img);
    if (!source || img.sampling != Sampling::Nearest || img.opacity != 1 ||
        !(img.image ? img.image->opaque() : img.texture->opaque()) || !picture_source_format(source->format()))
        return std::nullopt;
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0) return std::nullopt;
    const QRectF r(img.bounds.left(), img.bounds.top(), img.bounds.size.width, img.bounds.size.height);
    const int sw = source->width(), sh = source->height();
    if (!(r.width() > 0) || !(r.height() > 0) || sw <= 0 || sh <= 0 || sw > 16384 || sh > 16384) return std::nullopt;
    // Drawn unscaled, the engine copies the pixels to whole-pixel positions instead.
    if (t.type() <= QTransform::TxTranslate && r.width() == sw && r.height() == sh) return std::nullopt;
    // The box as the rasteriser builds it from the middles of its left and right sides.
    const QPointF a = t.map(QPointF(r.left(), (r.top() + r.bottom()) * 0.5));
    const QPointF b = t.map(QPointF(r.right(), (r.top() + r.bottom()) * 0.5));
    const double mid = (a.x() + b.x()) * 0.5, half_width = std::abs(b.x() - a.x()) * 0.5;
    const double half_height = r.height() / r.width() * half_width;
    if (std::abs(mid) > 16384 || std::abs(a.y()) > 16384 || half_width > 16384 || half_height > 16384)
        return std::nullopt;
    PicturePlan plan{source,
                     picture_span(mid - half_width, mid + half_width),
                     picture_span(a.y() - half_height, a.y() + half_height),
                     {},
                     {}};
    // Too thin to have inner pixels.
    if (plan.across.end - plan.across.first < 2 || plan.down.end - plan.down.first < 2) return std::nullopt;
    plan.clip =
        clip & fill_pixels(t, QRectF(img.clip.left(), img.clip.top(), img.clip.size.width, img.clip.size.height));
    // A clip that cuts into the right or bottom side moves that edge a rounding step inside the clip's edge in the
    // engine (its last column or row then less than whole, now and then): left to the engine.
    if (plan.clip.right() + 1 < plan.across.end || plan.clip.bottom() + 1 < plan.down.end) return std::nullopt;
    QTransform texture = t;
    texture.translate(r.x(), r.y());
    texture.scale(r.width() / sw, r.height() / sh);
    // The engine nudges the source a 65536th of a pixel before inverting, for its rounding of 16.16 positions.
    QTransform nudge;
    nudge.translate(1.0 / 65536, 1.0 / 65536);
    plan.inverse = (nudge * texture).inverted();
    // Within these bounds the engine samples in 16.16 steps (beyond them in floating point): left to it.
    if (std::abs(plan.inverse.m11()) >= 1e4 || std::abs(plan.inverse.m22()) >= 1e4 ||
        std::abs(plan.inverse.dx()) >= 1e4 || std::abs(plan.inverse.dy()) >= 1e4)
        return std::nullopt;
    return plan;
}

// The device pixels a planned picture paints whole: inside its clip, clear of its partly covered edge pixels.
QRect plan_whole(const PicturePlan& plan) {
    const auto whole_from = [](const PictureSpan& s) { return s.first + ((s.from & (fixed_one - 1)) != 0 ? 1 : 0); };
    const auto whole_to = [](const PictureSpan& s) { return s.end - ((s.to & (fixed_one - 1)) != 0 ? 1 : 0); };
    return plan.clip & QRect(QPoint(whole_from(plan.across), whole_from(plan.down)),
                             QPoint(whole_to(plan.across) - 1, whole_to(plan.down) - 1));
}

bool plan_covers(const PicturePlan& plan, const QRect& pixels) { return plan_whole(plan).contains(pixels); }

}  // namespace

// The device pixels a rectangular clip keeps.
QRect Renderer::device_clip(const QRectF& rect) const { return fill_pixels(device_, rect); }

bool Renderer::blit_picture(QPainter& p, const ImagePrimitive& img) {
    if (!target_ || !clips_.back() || !p.testRenderHint(QPainter::Antialiasing)) return false;
    const std::optional<PicturePlan> plan = plan_picture(p.deviceTransform(), img, *clips_.back());
    if (!plan) return false;
    ++pictures_written_;
    const QImage& source = *plan->source;
    const PictureSpan &across = plan->across, &down = plan->down;
    const QRect& clip = plan->clip;
    // The pixels the whole picture paints; those written are the ones inside the area rastered. The area is a window
    // onto the whole picture, not a clip of it: the pixels are those of a whole render.
    const int x0 = std::max(clip.left(), across.first), x1 = std::min(clip.right() + 1, across.end);
    const int y0 = std::max(clip.top(), down.first), y1 = std::min(clip.bottom() + 1, down.end);
    if (x0 >= x1 || y0 >= y1) return true;
    // The engine cuts the box to the clip first and draws nothing of one less than a 64th of a pixel across.
    constexpr long long sliver = fixed_one / 64;
    if (across.to - std::max(across.from, static_cast<long long>(clip.left()) * fixed_one) < sliver ||
        down.to - std::max(down.from, static_cast<long long>(clip.top()) * fixed_one) < sliver)
        return true;
    const int wx0 = std::max(x0, window_.left()), wx1 = std::min(x1, window_.right() + 1);
    const int wy0 = std::max(y0, window_.top()), wy1 = std::min(y1, window_.bottom() + 1);
    if (wx0 >= wx1 || wy0 >= wy1) return true;
    // The source column of each destination column: each span the engine blends samples from its own start.
    const int sw = source.width(), sh = source.height();
    const QTransform& inverse = plan->inverse;
    const auto count = static_cast<std::size_t>(x1 - x0);
    if (columns_.size() < count) columns_.resize(count);
    const int fdx = static_cast<int>(inverse.m11() * 65536);
    const auto map_columns = [&](int from, int to) {
        from = std::max(from, x0);
        to = std::min(to, x1);
        for (int start = from; start < to; start += fetch_chunk) {
            int fx = static_cast<int>((inverse.m11() * (start + 0.5) + inverse.dx()) * 65536);
            for (int x = start, stop = std::min(to, start + fetch_chunk); x < stop; ++x, fx += fdx)
                columns_[static_cast<std::size_t>(x - x0)] = std::clamp(fx >> 16, 0, sw - 1);
        }
    };
    const bool first_apart = (across.from & (fixed_one - 1)) != 0, last_apart = (across.to & (fixed_one - 1)) != 0;
    const int inner_from = across.first + (first_apart ? 1 : 0), inner_to = across.end - (last_apart ? 1 : 0);
    if (first_apart) map_columns(across.first, across.first + 1);
    map_columns(inner_from, inner_to);
    if (last_apart) map_columns(inner_to, across.end);
    const bool rgba = source.format() == QImage::Format_RGBA8888;
    const int* cols = columns_.data();  // from column x0 on
    const auto pixel = [rgba](const uchar* in, int x) {
        std::uint32_t v;
        convert_row(&v, in + static_cast<std::ptrdiff_t>(x) * 4, 1, rgba);
        return v;
    };
    // A whole row's inner pixels: runs of consecutive source columns converted straight into the row (near 1:1
    // scales, where a column repeats or is skipped only now and then), else each pixel gathered from the source
    // row converted once.
    const int from = std::max(wx0, inner_from), to = std::min(wx1, inner_to);
    runs_.clear();
    for (int x = from; x < to;) {
        int end = x + 1;
        while (end < to && cols[end - x0] == cols[end - 1 - x0] + 1) ++end;
        runs_.push_back({x, cols[x - x0], end - x});
        x = end;
    }
    const bool by_runs = static_cast<long long>(runs_.size()) * 8 <= to - from;
    // Runs of four source columns or more on average (a picture scaled up by a little, as the emulated screen in its
    // panel) are copied from the converted row a chunk of pixels at a time: each chunk is written whole, its part past
    // the run written over by the runs after it, and a run that ends near the row's inner end is copied exactly.
    // Shorter runs are gathered pixel by pixel.
    constexpr int chunk = 8;
    const bool by_chunks = !by_runs && static_cast<long long>(runs_.size()) * 4 <= to - from;
    if (!by_runs && row_.size() < static_cast<std::size_t>(sw + chunk))
        row_.resize(static_cast<std::size_t>(sw + chunk));
    int converted = -1;
    // The source row a destination row samples, and the bytes of it the written columns read.
    const auto source_row = [&](int y) {
        const int fy = static_cast<int>((inverse.m22() * (y + 0.5) + inverse.dy()) * 65536);
        return std::clamp(fy >> 16, 0, sh - 1);
    };
    const std::ptrdiff_t read_from = static_cast<std::ptrdiff_t>(cols[wx0 - x0]) * 4,
                         read_to = static_cast<std::ptrdiff_t>(cols[wx1 - 1 - x0]) * 4 + 4;
    // A texture is written before the window's frame, which leaves few of its rows in cache by the raster: the rows
    // a few ahead are asked for while this one is written, rather than each waited for in turn (in the running
    // debugger's window this halves the screen's draw).
    constexpr int rows_ahead = 8;
    const uchar* const source_bits = source.constBits();
    const qsizetype source_stride = source.bytesPerLine();
    const auto ask_ahead = [&](int y) {
        if (y >= wy1) return;
        const uchar* row = source_bits + source_stride * source_row(y);
        for (std::ptrdiff_t at = read_from; at < read_to; at += 64) __builtin_prefetch(row + at, 0, 3);
    };
    for (int y = wy0; y < std::min(wy1, wy0 + rows_ahead); ++y) ask_ahead(y);
    // A picture scaled up samples each source row for several destination rows in turn: the inner pixels of such a
    // row are those of the whole row above, copied as they stand rather than gathered again.
    int whole_sy = -1;  // the source row of the row above when that was a whole row written here
    for (int y = wy0; y < wy1; ++y) {
        ask_ahead(y + rows_ahead);
        const int sy = source_row(y);
        const uchar* in = source_bits + source_stride * sy;
        std::uint32_t* out = target_rows_.row(y);
        const long long row_part = down.part(y);
        const auto blend_edge = [&](int x) {
            if (x < wx0 || x >= wx1) return;
            const std::uint32_t c = coverage_of(across.part(x), row_part);
            const std::uint32_t s = pixel(in, cols[x - x0]);
            out[x] = c >= 255 ? s : blend_covered(out[x], s, c);
        };
        if (row_part != fixed_one) {
            for (int x = wx0; x < wx1; ++x) blend_edge(x);
            whole_sy = -1;
            continue;
        }
        // A whole row: the edge pixels blended, the ones between them copied.
        if (sy == whole_sy) {
            if (from < to)
                std::memcpy(out + from, target_rows_.row(y - 1) + from, static_cast<std::size_t>(to - from) * 4);
        } else if (by_runs) {
            for (const PictureRun& run : runs_)
                convert_row(out + run.to, in + static_cast<std::ptrdiff_t>(run.from) * 4, run.count, rgba);
        } else {
            if (sy != converted) {
                convert_row(row_.data(), in, sw, rgba);
                converted = sy;
            }
            const std::uint32_t* row = row_.data();
            if (by_chunks) {
                for (const PictureRun& run : runs_) {
                    if (run.to + run.count + chunk - 1 > to) {
                        std::memcpy(out + run.to, row + run.from, static_cast<std::size_t>(run.count) * 4);
                        continue;
                    }
                    for (int k = 0; k < run.count; k += chunk)
                        std::memcpy(out + run.to + k, row + run.from + k, chunk * 4);
                }
            } else {
                for (int x = from; x < to; ++x) out[x] = row[cols[x - x0]];
            }
        }
        if (first_apart) blend_edge(across.first);
        if (last_apart) blend_edge(across.end - 1);
        whole_sy = sy;
    }
    return true;
}

void Renderer::draw_picture(QPainter& p, const ImagePrimitive& img) {
    const QImage* q = picture_source(img);
    if (!q || blit_picture(p, img)) return;
    draw_picture_with_qt(p, img, q);
}

Renderer::Renderer(std::shared_ptr<const AssetSource> assets)
    : assets_(std::move(assets)),
      glyphs_(std::make_unique<GlyphBlitter>()),
      gradients_(std::make_unique<GradientCache>()) {}
Renderer::~Renderer() = default;

void Renderer::set_asset_source(std::shared_ptr<const AssetSource> assets) {
    assets_ = std::move(assets);
    svgs_.clear();
    tinted_.clear();
}

QSvgRenderer* Renderer::svg(const SharedString& path) {
    auto it = svgs_.find(path.str());
    if (it != svgs_.end()) return it->second.get();
    std::unique_ptr<QSvgRenderer> r;
    if (assets_) {
        if (auto bytes = assets_->load(path.view())) {
            r = std::make_unique<QSvgRenderer>(
                QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
            if (!r->isValid()) r.reset();
        }
    }
    // A missing or broken icon draws nothing, and is not looked up again.
    return svgs_.emplace(path.str(), std::move(r)).first->second.get();
}

void Renderer::draw_icon(QPainter& p, const IconPrimitive& icon, float scale) {
    QSvgRenderer* r = svg(icon.path);
    if (!r) return;
    const int w = std::max(1, static_cast<int>(std::lround(icon.bounds.size.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(icon.bounds.size.height * scale)));
    const QColor colour = qt_colour(icon.colour);
    std::string key = fmt::format("{}|{}x{}|{:08x}", icon.path.view(), w, h, colour.rgba());
    auto it = tinted_.find(key);
    if (it == tinted_.end()) {
        if (tinted_.size() > 1024) tinted_.clear();
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            ip.setRenderHint(QPainter::Antialiasing);
            r->render(&ip);
            // The icon's own colours give way to the element's: only its coverage is kept.
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(img.rect(), colour);
        }
        it = tinted_.emplace(std::move(key), std::move(img)).first;
    }
    p.setOpacity(icon.opacity);
    p.drawImage(QRectF(icon.bounds.left(), icon.bounds.top(), icon.bounds.size.width, icon.bounds.size.height),
                it->second);
}

void Renderer::draw_text(QPainter& p, const TextPrimitive& t) {
    const ShapedLine::Impl& line = t.line->impl();
    p.setOpacity(t.opacity);
    // The line's glyphs sit centred in the line box, their positions already below the line's ascent.
    const float top = t.origin.y + (t.line_height - (line.ascent + line.descent)) / 2;
    const QPointF origin(t.origin.x, top);
    const auto runs = t.line->runs();  // the line's colours; the glyphs may be shared with other colours
    // The clips' pixels within the area rastered.
    const std::optional<QRect> clip_pixels =
        direct_ && t.opacity == 1 && clips_.back() ? std::optional<QRect>(*clips_.back() & window_) : std::nullopt;
    const std::optional<QRect>* clip = clip_pixels ? &clip_pixels : nullptr;
    for (const auto& run : line.paint_runs) {
        const QColor colour = qt_colour(runs[run.run].colour);
        if (clip && *clip &&
            glyphs_->draw(*direct_, **clip, device_, run.glyphs.rawFont(), run.glyphs.glyphIndexes(),
                          run.glyphs.positions(), origin, colour.rgba64())) {
            ++runs_blended_;
            continue;
        }
        p.setPen(colour);
        p.drawGlyphRun(origin, run.glyphs);
    }
    for (std::size_t i = 0; i < line.simple_runs.size(); ++i) {
        const auto& run = line.simple_runs[i];
        const QColor colour = qt_colour(runs[run.run].colour);
        if (clip && *clip &&
            glyphs_->draw(*direct_, **clip, device_, run.font, line.glyphs.span().subspan(run.first, run.count),
                          line.ascent, origin, colour.rgba64())) {
            ++runs_blended_;
            continue;
        }
        p.setPen(colour);
        p.drawGlyphRun(origin, line.glyph_run(i));
    }
    const float baseline = top + line.ascent;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].underline) continue;
        const auto& e = line.extents[i];
        p.fillRect(QRectF(t.origin.x + e.x0, std::round(baseline + e.underline_y), e.x1 - e.x0, 1),
                   qt_colour(*runs[i].underline));
    }
}

void Renderer::render(const PaintList& list, QPainter& p, float scale) { render_list(list, p, scale, nullptr); }

void Renderer::render(const PaintList& list, QPainter& p, float scale, const Bounds& area) {
    render_list(list, p, scale, &area);
}

bool Renderer::covers_window(const PaintList& list, Size size, float scale_factor) {
    if (scale_factor != 1 || list.primitives.empty()) return false;
    const auto* q = std::get_if<Quad>(&list.primitives.front());
    if (!q || !q->background || q->background->kind != Background::Kind::Solid || q->opacity < 1) return false;
    if (qt_colour(q->background->solid).alpha() != 255) return false;
    const Corners<float>& r = q->corner_radii;
    if (r.top_left != 0 || r.top_right != 0 || r.bottom_right != 0 || r.bottom_left != 0) return false;
    return q->bounds.left() <= 0 && q->bounds.top() <= 0 && q->bounds.right() >= size.width &&
           q->bounds.bottom() >= size.height;
}

void Renderer::render_changes(const Window& window, QImage& image, Hsla clear) {
    const float scale = window.scale_factor();
    const Size size = window.size();
    const QSize device(std::max(1, static_cast<int>(std::ceil(size.width * scale))),
                       std::max(1, static_cast<int>(std::ceil(size.height * scale))));
    if (image.size() != device) {
        image = render_image(window.paint_list(), size, scale, clear);
        return;
    }
    if (window.last_frame_unchanged()) return;
    // Whole device pixels, so that no pixel is half cleared.
    QTransform to_device;
    to_device.scale(scale, scale);
    rastered_.clear();
    for (const Bounds& area : window.last_frame_damage())
        rastered_.push_back(
            to_device.mapRect(QRectF(area.left(), area.top(), area.size.width, area.size.height)).toAlignedRect());
    if (!copy_areas(image, window.last_frame_copies(), scale, rastered_)) {
        // The frame before cannot be moved within this picture: all of it is rastered anew.
        image = render_image(window.paint_list(), size, scale, clear);
        return;
    }
    QPainter p(&image);
    p.scale(scale, scale);
    const QColor background = qt_colour(clear);
    const bool covered = covers_window(window.paint_list(), size, scale);
    const AreaPass pass(*this, window.paint_list());
    for (const QRect& pixels : rastered_) {
        const QRectF logical = p.transform().inverted().mapRect(QRectF(pixels));
        const Bounds aligned{{static_cast<float>(logical.left()), static_cast<float>(logical.top())},
                             {static_cast<float>(logical.width()), static_cast<float>(logical.height())}};
        if (!covered) {
            p.save();
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(pixels, background);
            p.restore();
        }
        render(window.paint_list(), p, scale, aligned);
    }
}

bool Renderer::copy_areas(QImage& image, std::span<const Window::CopiedArea> copies, float scale_factor,
                          std::span<const QRect> rastered) {
    if (copies.empty()) return true;
    const int bytes = image.depth() / 8;
    if (image.depth() % 8 != 0 || bytes == 0) return false;
    // Shared pixels are detached once, before rows are read and written.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const Window::CopiedArea& c : copies) {
        const auto at = [&](float v) { return static_cast<int>(std::lround(v * scale_factor)); };
        const int dx = at(c.by.x), dy = at(c.by.y);
        // The source within the picture, and within it what lands inside the picture too.
        QRect from = QRect(QPoint(at(c.from.left()), at(c.from.top())),
                           QPoint(at(c.from.right()) - 1, at(c.from.bottom()) - 1)) &
                     image.rect();
        from &= image.rect().translated(-dx, -dy);
        if (from.isEmpty()) continue;
        // The areas rastered after the copy that reach its destination: the part of a row one of them spans from
        // either end is drawn there anyway. Leaving it unwritten changes no row read later, as each row is read
        // before it is written over.
        const QRect to = from.translated(dx, dy);
        constexpr std::size_t most_rastered = 32;
        std::array<QRect, most_rastered> over{};
        std::size_t n = 0;
        for (const QRect& r : rastered)
            if (n < most_rastered && r.intersects(to)) over[n++] = r & to;
        // Rows are taken in the order that reads each before it is written over.
        for (int k = 0; k < from.height(); ++k) {
            const int y = dy > 0 ? from.bottom() - k : from.top() + k;
            int x0 = to.left(), x1 = to.right() + 1;
            for (bool trimmed = true; trimmed && x0 < x1;) {
                trimmed = false;
                for (std::size_t j = 0; j < n; ++j) {
                    const QRect& r = over[j];
                    if (y + dy < r.top() || y + dy > r.bottom()) continue;
                    if (r.left() <= x0 && x0 <= r.right()) x0 = r.right() + 1, trimmed = true;
                    if (r.left() < x1 && x1 <= r.right() + 1) x1 = r.left(), trimmed = true;
                }
            }
            if (x0 >= x1) continue;
            const uchar* src = bits + stride * y + static_cast<qsizetype>(x0 - dx) * bytes;
            uchar* dst = bits + stride * (y + dy) + static_cast<qsizetype>(x0) * bytes;
            std::memmove(dst, src, static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(bytes));
        }
    }
    return true;
}

Renderer::AreaPass::AreaPass(Renderer& renderer, const PaintList& list) : renderer_(renderer) {
    renderer_.in_pass_ = false;
    renderer_.index_of(list);
    renderer_.in_pass_ = true;
}

Renderer::AreaPass::~AreaPass() {
    renderer_.in_pass_ = false;
    renderer_.index_.list = nullptr;
}

const Renderer::ListIndex& Renderer::index_of(const PaintList& list) {
    if (in_pass_ && index_.list == &list) return index_;
    const std::vector<Primitive>& prims = list.primitives;
    const std::size_t n = prims.size();
    index_.list = &list;
    index_.kind.resize(n);
    index_.reach.resize(n);
    index_.box.resize(n);
    index_.end.resize(n);
    index_clips_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const Primitive& prim = prims[i];
        index_.kind[i] = static_cast<std::uint8_t>(prim.index());
        index_.reach[i] = primitive_reach(prim);
        index_.end[i] = static_cast<std::uint32_t>(n);
        if (const auto* q = std::get_if<Quad>(&prim)) {
            index_.box[i] = q->bounds;
        } else if (const auto* c = std::get_if<PushClip>(&prim)) {
            index_.box[i] = c->bounds;
            index_clips_.push_back(static_cast<std::uint32_t>(i));
        } else {
            index_.box[i] = {};
            if (std::holds_alternative<PopClip>(prim) && !index_clips_.empty()) {
                index_.end[index_clips_.back()] = static_cast<std::uint32_t>(i);
                index_clips_.pop_back();
            }
        }
    }
    return index_;
}

// The first primitive drawn for an area: the last quad that paints every pixel of it opaquely, under clips that
// keep all of it, hides all drawn before it there (the window's and the dock's backgrounds, a panel's frame and
// body beneath its changed rows). The clips open at that quad are kept in `start_clips_`.
std::size_t Renderer::opaque_start(const std::vector<Primitive>& prims, const ListIndex& index, const QPainter& p,
                                   const Bounds& area) {
    start_clips_.clear();
    split_.reset();
    const QTransform world = p.worldTransform(), device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 || world != device ||
        p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return 0;
    const QRect pixels = fill_pixels(device, QRectF(area.left(), area.top(), area.size.width, area.size.height));
    if (pixels.isEmpty()) return 0;
    // The pixels in logical coordinates, a little shrunk: a box that does not hold them cannot cover them, which
    // passes over most of the list at the cost of four comparisons.
    const QRectF held = device.inverted().mapRect(QRectF(pixels)).adjusted(1e-3, 1e-3, -1e-3, -1e-3);
    const auto holds = [&](const Bounds& b) {
        return b.left() <= held.left() && b.top() <= held.top() && b.right() >= held.right() &&
               b.bottom() >= held.bottom();
    };
    // Pictures are written by the renderer only into a 32-bit picture under antialiasing.
    QImage* device_image = p.device() && p.device()->devType() == QInternal::Image &&
                                   picture_device(static_cast<QImage*>(p.device())->format()) &&
                                   p.testRenderHint(QPainter::Antialiasing)
                               ? static_cast<QImage*>(p.device())
                               : nullptr;
    open_clips_.clear();
    std::size_t start = 0, split_at = 0;
    std::optional<QRect> split;
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const std::uint8_t kind = index.kind[i];
        if (kind == kind_of<PopClip>) {
            if (!open_clips_.empty()) open_clips_.pop_back();
        } else if (kind == kind_of<PushClip>) {
            // Nothing inside a clip that cuts the area paints all of it.
            if (!holds(index.box[i]) || !clip_keeps(world, std::get<PushClip>(prims[i]), area, pixels))
                i = index.end[i];
            else
                open_clips_.push_back(i);
        } else if (kind == kind_of<Quad>) {
            if (!holds(index.box[i])) continue;
            const Quad& q = std::get<Quad>(prims[i]);
            if (paints_opaquely(q) && covers_pixels(device, q.bounds, q.corner_radii, pixels)) {
                start = i;
                start_clips_.assign(open_clips_.begin(), open_clips_.end());
            }
        } else if (kind == kind_of<ImagePrimitive>) {
            // An opaque picture the renderer writes itself paints its inner pixels whole (the emulated screen over
            // its background). One that paints most of the area whole, but not its edges, is noted to split it.
            if (!device_image || !index.reach[i].intersects(area)) continue;
            const ImagePrimitive* img = &std::get<ImagePrimitive>(prims[i]);
            if (!img->bounds.intersects(area) || !img->clip.intersects(area)) continue;
            QRect clip = device_image->rect();
            for (std::size_t open : open_clips_) {
                const Bounds& b = std::get<PushClip>(prims[open]).bounds;
                clip &= fill_pixels(device, QRectF(b.left(), b.top(), b.size.width, b.size.height));
            }
            const std::optional<PicturePlan> plan = plan_picture(device, *img, clip);
            if (!plan) continue;
            if (plan_covers(*plan, pixels)) {
                start = i;
                start_clips_.assign(open_clips_.begin(), open_clips_.end());
            } else if (!splitting_) {
                const QRect inner = plan_whole(*plan) & pixels;
                if (static_cast<long long>(inner.width()) * inner.height() * 2 >=
                    static_cast<long long>(pixels.width()) * pixels.height()) {
                    split = inner;
                    split_at = i;
                }
            }
        }
    }
    // Split only beneath what is drawn of the area: a box over all of it after the picture hides the picture.
    if (split && split_at > start) split_ = split;
    return start;
}

void Renderer::render_list(const PaintList& list, QPainter& p, float scale, const Bounds* area) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const std::vector<Primitive>& prims = list.primitives;
    const ListIndex* index = area ? &index_of(list) : nullptr;
    const std::size_t start = area ? opaque_start(prims, *index, p, *area) : 0;
    if (area && split_) {
        // The picture's whole pixels are drawn from it, the strips around them each from what covers them: the same
        // pixels, without filling what lies beneath the picture.
        const QRect inner = *split_;
        split_.reset();
        const QTransform device = p.deviceTransform(), logical = device.inverted();
        const QRect pixels =
            fill_pixels(device, QRectF(area->left(), area->top(), area->size.width, area->size.height));
        const QRect parts[] = {
            QRect(QPoint(pixels.left(), pixels.top()), QPoint(pixels.right(), inner.top() - 1)),
            QRect(QPoint(pixels.left(), inner.bottom() + 1), QPoint(pixels.right(), pixels.bottom())),
            QRect(QPoint(pixels.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
            QRect(QPoint(inner.right() + 1, inner.top()), QPoint(pixels.right(), inner.bottom())),
            inner,
        };
        splitting_ = true;
        for (const QRect& part : parts) {
            if (part.isEmpty()) continue;
            const QRectF r = logical.mapRect(QRectF(part));
            const Bounds b{{static_cast<float>(r.left()), static_cast<float>(r.top())},
                           {static_cast<float>(r.width()), static_cast<float>(r.height())}};
            render_list(list, p, scale, &b);
        }
        splitting_ = false;
        return;
    }
    // Where the raster engine would blend glyphs straight into the picture, they are blended here, with its
    // placement and rounding: the same pixels at a fraction of the cost per run.
    direct_ = nullptr;
    target_ = nullptr;
    clips_.clear();
    if (p.device() && p.device()->devType() == QInternal::Image && !p.hasClipping() &&
        p.compositionMode() == QPainter::CompositionMode_SourceOver &&
        p.deviceTransform().type() <= QTransform::TxScale) {
        auto* image = static_cast<QImage*>(p.device());
        const bool glyphs =
            p.deviceTransform().type() <= QTransform::TxTranslate && GlyphBlitter::supports(image->format());
        if (glyphs || picture_device(image->format())) {
            direct_ = glyphs ? image : nullptr;
            target_ = image;
            target_rows_ = PixelRows::of(*image);
            device_ = p.deviceTransform();
            clips_.emplace_back(image->rect());
            window_ = image->rect();
        }
    }
    std::optional<QRect> area_pixels;
    if (area) {
        p.save();
        const QRectF rect(area->left(), area->top(), area->size.width, area->size.height);
        p.setClipRect(rect, Qt::IntersectClip);
        area_pixels = fill_pixels(p.worldTransform(), rect);
        if (target_) window_ &= device_clip(rect);
    }
    int depth = 0;
    const auto push_clip = [&](const PushClip& v) {
        p.save();
        ++depth;
        const auto& r = v.corner_radii;
        const QRectF rect(v.bounds.left(), v.bounds.top(), v.bounds.size.width, v.bounds.size.height);
        if ((r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0) &&
            !(area && inside_rounded_clip(p.transform(), *area, rect, r))) {
            p.setClipPath(rounded_path(v.bounds, r), Qt::IntersectClip);
            if (target_) clips_.emplace_back();
        } else {
            p.setClipRect(rect, Qt::IntersectClip);
            if (target_)
                clips_.push_back(clips_.back() ? std::optional<QRect>(*clips_.back() & device_clip(rect))
                                               : std::nullopt);
        }
    };
    // The clips the first primitive drawn stands in, as the list opened them.
    for (std::size_t c : start_clips_) push_clip(std::get<PushClip>(prims[c]));
    drawn_ += start_clips_.size();
    start_clips_.clear();
    const QRect* quad_area = area_pixels ? &*area_pixels : nullptr;
    for (std::size_t i = start; i < prims.size(); ++i) {
        if (index && index->kind[i] != kind_of<PopClip> && !index->reach[i].intersects(*area)) {
            // Nothing inside a clip that misses the area can reach it: its whole stretch is passed over.
            if (index->kind[i] == kind_of<PushClip>) i = index->end[i];
            continue;
        }
        const Primitive& prim = prims[i];
        if (!std::holds_alternative<PopClip>(prim)) ++drawn_;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Quad>) {
                    DirectFill direct;
                    if (target_ && clips_.back())
                        direct = {target_, *clips_.back() & window_, &boxes_written_, target_rows_};
                    draw_quad(p, v, quad_area, direct, *gradients_);
                } else if constexpr (std::is_same_v<T, Shadow>) {
                    draw_shadow(p, v, scale);
                } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                    draw_path(p, v);
                } else if constexpr (std::is_same_v<T, TextPrimitive>) {
                    draw_text(p, v);
                } else if constexpr (std::is_same_v<T, IconPrimitive>) {
                    draw_icon(p, v, scale);
                } else if constexpr (std::is_same_v<T, ImagePrimitive>) {
                    draw_picture(p, v);
                } else if constexpr (std::is_same_v<T, PushClip>) {
                    push_clip(v);
                } else if constexpr (std::is_same_v<T, PopClip>) {
                    // A clip opened before the first primitive drawn and not entered closes nothing here.
                    if (depth > 0) {
                        p.restore();
                        --depth;
                        if (target_) clips_.pop_back();
                    }
                }
            },
            prim);
    }
    while (depth-- > 0) p.restore();
    if (area) p.restore();
    p.setOpacity(1);
    direct_ = nullptr;
    target_ = nullptr;
}

QImage Renderer::render_image(const PaintList& list, Size size, float scale, Hsla clear) {
    QImage img(std::max(1, static_cast<int>(std::ceil(size.width * scale))),
               std::max(1, static_cast<int>(std::ceil(size.height * scale))), QImage::Format_ARGB32_Premultiplied);
    img.fill(qt_colour(clear));
    QPainter p(&img);
    p.scale(scale, scale);
    render(list, p, scale);
    p.end();
    return img;
}

}  // namespace zelvo::ui
