#pragma once
// Draws a paint list with QPainter, onto a QImage or any paint device (a window's backing store).
// Shadows are blurred in software with a Gaussian of sigma = blur radius / 2; gradients are sampled in
// Oklab into enough stops that the sRGB steps between them are invisible.

#include <memory>
#include <string>
#include <unordered_map>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "zelvo/ui/paint.hpp"
#include "zelvo/ui/window.hpp"

class QSvgRenderer;

namespace zelvo::ui {

class Renderer {
public:
    explicit Renderer(std::shared_ptr<const AssetSource> assets = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void set_asset_source(std::shared_ptr<const AssetSource> assets);
    // The painter's transform maps logical pixels to the device (scaled by the scale factor).
    void render(const PaintList& list, QPainter& painter, float scale_factor = 1);
    // A new picture of size × scale device pixels, cleared to the colour first.
    QImage render_image(const PaintList& list, Size size, float scale_factor = 1, Hsla clear = {});

private:
    QSvgRenderer* svg(const SharedString& path);
    void draw_icon(QPainter& p, const IconPrimitive& icon, float scale);

    std::shared_ptr<const AssetSource> assets_;
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> svgs_;
    std::unordered_map<std::string, QImage> tinted_;
};

}  // namespace zelvo::ui
