#pragma once
// The "Screen" panel: the core's current frame, drawn through a texture that is made once per pixel cache and
// rewritten only when the frame's bytes changed, scaled whole into the panel with its aspect kept.

#include <optional>

#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"

namespace zelvo::torvel::widgets {

struct FramebufferWidget {
    std::optional<FramebufferImage> image;  // absent when the core has no frame
    PanelHeader header = PanelHeader::of(info::framebuffer);

    static FramebufferWidget make(std::optional<FramebufferImage> image) {
        FramebufferWidget w;
        w.image = std::move(image);
        return w;
    }
    // The panel's least height that shows a picture of that size whole, at its own size or, when it is wider
    // than the room a panel of that width gives it, at the scale that fits that width; in a window of that rem
    // size.
    static float least_height(std::uint32_t picture_width, std::uint32_t picture_height, float panel_width, float rem);

    ui::Element into_element() && { return ui::component(std::move(*this)); }
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

}  // namespace zelvo::torvel::widgets
