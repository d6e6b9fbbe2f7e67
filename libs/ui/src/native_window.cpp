// Frames into a Qt window through its backing store (the raster path, available on every platform
// including offscreen).

#include "zelvo/ui/native_window.hpp"

#include <QtGui/QPainter>

namespace zelvo::ui {

NativeWindow::NativeWindow(Size size) : store_(this) {
    setSurfaceType(QSurface::RasterSurface);
    resize(static_cast<int>(size.width), static_cast<int>(size.height));
}

bool NativeWindow::present(const PaintList& list, Renderer& renderer, Hsla clear) {
    if (!isExposed()) return false;
    const QRect area(0, 0, width(), height());
    store_.resize(area.size());
    store_.beginPaint(area);
    QPaintDevice* device = store_.paintDevice();
    {
        QPainter p(device);
        Rgba c = to_rgba(clear);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, QColor::fromRgbF(c.r, c.g, c.b, c.a));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        renderer.render(list, p, scale_factor());
    }
    store_.endPaint();
    store_.flush(area);
    return true;
}

}  // namespace zelvo::ui
