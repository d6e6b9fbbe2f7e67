// The screen panel: the core's frame copied into the panel's texture cache and its texture on refresh, and
// drawn through the cache.

#include "panels/framebuffer/framebuffer.hpp"

#include "app/debugger.hpp"
#include "panels/home.hpp"
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"

namespace zelvo::debugger::app {

using models::workspace::PanelDecl;

void Debugger::refresh_framebuffer() {
    if (is_hidden(builtin::framebuffer.id)) return;
    const FrameView frame = core->frame();
    if (frame.pixels.empty()) {
        framebuffer.image.reset();
        return;
    }
    if (framebuffer.image && framebuffer.image->update(frame)) {
        // Into the panel's texture now: the panel is not drawn again for a new picture, only rastered.
        framebuffer.image->upload();
        return;
    }
    framebuffer.image = torvel::widgets::FrameImage::from_rgba(frame);
}

namespace framebuffer_panel {

void refresh(Debugger& d, const PanelDecl&, RefreshPass&) { d.refresh_framebuffer(); }

// A new picture of the same size goes into the panel's texture on refresh, which the window rasters again each
// frame it is shown: the panel draws again only for a new image (another size) and once its texture is made.
void key(const Debugger& d, const PanelDecl&, Clock::time_point, ui::MemoKey& key) {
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

const PanelHome framebuffer_home{&framebuffer_panel::refresh, &framebuffer_panel::key, &framebuffer_panel::render};

}  // namespace zelvo::debugger::app
