// The alert icons are SVG text; Qt SVG draws them into an image whose alpha is the icon's coverage.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "prompts/glyph_image.hpp"

namespace zelvo::launcher::prompts {

std::optional<std::vector<std::uint8_t>> rasterize_svg_alpha(std::string_view svg, std::uint32_t width,
                                                             std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid()) return std::nullopt;
    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 24 x 24 view box scaled by w / 24 and h / 24.
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < width; ++x) alpha[static_cast<std::size_t>(y) * width + x] = qAlpha(row[x]);
    }
    return alpha;
}

}  // namespace zelvo::launcher::prompts
