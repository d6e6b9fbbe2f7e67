// The screen panel: the core's frame copied into the panel's texture cache and its texture on refresh, and
// drawn through the cache.

#include "panels/framebuffer/framebuffer.hpp"

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

namespace framebuffer_panel {

void refresh(Debugger& d, const PanelDecl&, RefreshPass&) {
    const FrameView frame = d.core->frame();
    if (frame.pixels.empty()) {
        d.framebuffer.image.reset();
        return;
    }
    // Into the panel's texture now: the panel is not drawn again for a new picture, only rastered.
    if (d.framebuffer.image && d.framebuffer.image->update_and_upload(frame)) return;
    d.framebuffer.image = torvel::widgets::FrameImage::from_rgba(frame);
}

// A new picture of the same size goes into the panel's texture on refresh, which the window rasters again each
// frame it is shown: the panel draws again only for a new image (another size) and once its texture is made.
void key(const Debugger& d, const PanelDecl&, ui::Instant, ui::MemoKey& key) {
    key.add(std::uint64_t{d.framebuffer.image.has_value()});
    if (!d.framebuffer.image) return;
    const auto cell = d.framebuffer.image->borrow();
    key.add(d.framebuffer.image->cell()).add(std::uint64_t{cell->texture.has_value()});
}

ui::Element render(Debugger& d, const PanelDecl& decl, ui::Window&, Debugger::Cx& cx) {
    torvel::widgets::FramebufferWidget screen = torvel::widgets::FramebufferWidget::make(d.framebuffer.image);
    screen.header = dock_header(std::move(screen.header), d, decl, cx);
    return std::move(screen).into_element();
}

}  // namespace framebuffer_panel

const PanelHome framebuffer_home{.refresh = &framebuffer_panel::refresh,
                                 .key = &framebuffer_panel::key,
                                 .render = &framebuffer_panel::render,
                                 .waits_while_hidden = true};

}  // namespace zelvo::debugger::app
