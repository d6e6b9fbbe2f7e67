// Headless frames: the offscreen platform is chosen before Qt starts unless the caller chose another.

#include "zelvo/ui/harness.hpp"

#include <cstdlib>

namespace zelvo::ui {
HeadlessHarness::Offscreen::Offscreen() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

HeadlessHarness::HeadlessHarness(Size window_size, float scale_factor) : window_(text_, window_size, scale_factor) {}

std::optional<Bounds> HeadlessHarness::bounds(const ElementId& id) const {
    if (const Element* e = find(id)) return e->bounds();
    return std::nullopt;
}

const Style* HeadlessHarness::style(const ElementId& id) const {
    const Element* e = find(id);
    return e ? &e->style_record() : nullptr;
}

const TextStyle* HeadlessHarness::text_style(const ElementId& id) const {
    const Element* e = find(id);
    return e ? &e->text_style() : nullptr;
}

QImage HeadlessHarness::render(Hsla clear) {
    return renderer_.render_image(window_.paint_list(), window_.size(), window_.scale_factor(), clear);
}

bool HeadlessHarness::save_png(const QImage& image, const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return image.save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace zelvo::ui
