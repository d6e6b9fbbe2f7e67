#pragma once
// Headless frames for tests and tools: a window of a given size under Qt's offscreen platform, elements
// queried by id with their computed bounds and styles, and the frame rendered to a QImage or a PNG file.

#include <filesystem>
#include <memory>
#include <optional>

#include <QtGui/QImage>

#include "zelvo/ui/painter.hpp"
#include "zelvo/ui/text.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::ui {

class HeadlessHarness {
public:
    explicit HeadlessHarness(Size window_size, float scale_factor = 1);

    TextSystem& text_system() { return text_; }
    Window& window() { return window_; }
    Renderer& renderer() { return renderer_; }
    void set_asset_source(std::shared_ptr<const AssetSource> assets) { renderer_.set_asset_source(std::move(assets)); }

    void draw(Element root) { window_.draw(std::move(root)); }
    const Element* find(const ElementId& id) const { return window_.find(id); }
    std::optional<Bounds> bounds(const ElementId& id) const;
    const Style* style(const ElementId& id) const;
    const TextStyle* text_style(const ElementId& id) const;

    QImage render(Hsla clear = white());
    static bool save_png(const QImage& image, const std::filesystem::path& path);

private:
    // Chooses the platform before the text system starts Qt.
    struct Offscreen {
        Offscreen();
    } offscreen_;
    TextSystem text_;
    Window window_;
    Renderer renderer_;
};

}  // namespace zelvo::ui
