/*
 * Draws a framebuffer image inside a panel, and computes the height such a panel needs. render()
 * frames the header, then picture() brings the image's texture up to date and shows it, or an
 * empty state when there are no bytes. The cell borrowed from the image holds the bytes, the
 * texture and the changed range that these steps share.
 */
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::torvel::widgets {

using namespace ui;

namespace {

// The picture, uploading the cache's bytes first when they changed since the last upload.
Element picture(const FramebufferImage& image, const Theme& theme) {
    auto cell = image.borrow();
    if (cell->bytes.empty()) return primitives::empty_state(theme, SharedString(info::framebuffer.empty));
    // Widening the range to the whole picture has to precede write_texture(), or a fresh texture
    // would receive just the part that changed last.
    if (!cell->texture) {
        // A new texture holds none of the picture.
        cell->dirty = true;
        cell->first_changed = 0;
        cell->end_changed = FramebufferImage::Cell::whole;
        cell->texture =
            FramebufferTexture{std::make_shared<Texture>(image.width(), image.height(), PixelFormat::Rgba8), 0};
    }
    cell->write_texture();
    return surface(cell->texture->source).id("framebuffer-screen").size_full().object_fit(ObjectFit::Contain);
}

}  // namespace

float FramebufferWidget::least_height(std::uint32_t picture_width, std::uint32_t picture_height, float panel_width,
                                      float rem) {
    // The scale stops at 1: a 240x160 picture with 120 of room needs 80 plus the chrome, and a
    // very wide panel needs 160 plus the chrome. Negative room counts as scale 0.
    if (picture_width == 0 || picture_height == 0) return 0;
    const float room = panel_width - Panel::chrome_width(rem);
    const float scale = std::min(1.0f, room / static_cast<float>(picture_width));
    return Panel::chrome_height(rem) + std::ceil(static_cast<float>(picture_height) * std::max(scale, 0.0f));
}

Element FramebufferWidget::render(Window&, App& app) && {
    const auto theme = GlobalTheme::get(app);
    Panel panel = header.frame();
    if (image) panel = std::move(panel).detail(SharedString(fmt::format("{}×{}", image->width(), image->height())));
    // Returning here keeps a collapsed panel from uploading the picture.
    if (header.is_collapsed()) return std::move(panel).into_element();
    Element content = div()
                          .id("framebuffer-content")
                          .flex_col()
                          .flex_1()
                          .min_height(px(0))
                          .items_center()
                          .justify_center()
                          .overflow_hidden();
    content.child(image ? picture(*image, *theme)
                        : primitives::empty_state(*theme, SharedString(info::framebuffer.empty)));
    return std::move(panel).body(std::move(content)).into_element();
}

}  // namespace zelvo::torvel::widgets
