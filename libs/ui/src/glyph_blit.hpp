#pragma once
// Glyphs blended straight into a 32-bit picture, pixel for pixel as QPainter's raster engine draws a glyph
// run with a solid pen, without its per-call cost (state checks, position arrays, glyph cache locks), which
// is most of a frame's raster when a dock of live panels changes thousands of short texts.
//
// Each glyph's coverage is learnt once per font, glyph and horizontal sub-pixel offset (in 64ths, the
// precision the engine places glyphs at) by letting Qt draw the glyph alone in opaque black onto a
// transparent picture: the alpha it leaves is the coverage its own blit uses. Glyphs are then placed and
// blended by the engine's rules (whole pixels left of the 64th-rounded position, the baseline rounded,
// source-over of the premultiplied pen colour scaled by the coverage).

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QRawFont>
#include <QtGui/QRgba64>
#include <QtGui/QTransform>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zelvo::ui {

// Each 8-bit channel of x times a / 255, rounded as the raster engine rounds it.
inline quint32 byte_mul(quint32 x, quint32 a) {
    quint64 t = ((quint64{x} | (quint64{x} << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return static_cast<quint32>(t) | static_cast<quint32>(t >> 24);
}

// Source-over of the premultiplied colour c scaled by the coverage: s = c * a, dst = s + dst * (1 - alpha of s).
// With the engine's rounding this needs no cases: a coverage of 0 keeps dst (dst * 255 / 255 is exact), one of
// 255 gives c itself, and an opaque c replaces dst.
inline quint32 blend_covered(quint32 dst, quint32 c, quint32 coverage) {
    const quint32 s = byte_mul(c, coverage);
    return s + byte_mul(dst, 255 - (s >> 24));
}

// A glyph and the x of its pen position, on a line of one baseline.
struct PenGlyph {
    quint32 id;
    float x;
};

class GlyphBlitter {
public:
    // Whether a picture of this format can be drawn into (premultiplied or opaque 32-bit pixels).
    static bool supports(QImage::Format format) {
        return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
    }

    // Draws the glyphs at `origin` + their positions through the device transform (a translation at most),
    // in the colour (straight, as QColor keeps it), inside `clip` (device pixels, within the picture).
    // False, with nothing drawn, when a glyph is not a plain coverage mask (a colour glyph): Qt draws those.
    bool draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font,
              const QList<quint32>& glyphs, const QList<QPointF>& positions, QPointF origin, QRgba64 colour);
    // The same for glyphs on one baseline `y` below the origin.
    bool draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font,
              std::span<const PenGlyph> glyphs, float y, QPointF origin, QRgba64 colour);

    std::size_t cached_glyphs() const { return count_; }

private:
    struct Glyph {
        std::int16_t left = 0, top = 0;  // from the whole-pixel position and the rounded baseline
        std::uint16_t width = 0, height = 0, stride = 0;
        std::uint32_t offset = 0;  // into the font's coverage bytes
        bool plain = true;
        bool learnt = false;
    };
    struct Placed {
        const Glyph* glyph;
        int x, y;
    };
    struct Face {
        QRawFont font;
        // By glyph index, then sub-pixel offset in 64ths; a glyph's 64 slots are made at its first use.
        std::vector<std::unique_ptr<std::array<Glyph, 64>>> glyphs;
        std::vector<std::uint8_t> coverage;
    };

    Face& face(const QRawFont& font);
    template <class At>
    bool draw(QImage& target, const QRect& clip, const QTransform& device, const QRawFont& font, qsizetype n, At at,
              QPointF origin, QRgba64 colour);
    const Glyph& glyph(Face& face, quint32 index, int fraction);

    std::vector<std::unique_ptr<Face>> faces_;
    Face* last_ = nullptr;
    std::vector<Placed> placed_;
    std::size_t count_ = 0;
};

}  // namespace zelvo::ui
