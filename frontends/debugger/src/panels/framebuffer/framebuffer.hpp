#pragma once
// The screen panel's home: the core's last frame as the texture cache the panel draws.

#include <optional>

#include "zelvo/torvel/widgets/graphics/image.hpp"

namespace zelvo::debugger::app {

struct PanelHome;

struct FramebufferPanel {
    // Absent while the core has no frame; a frame of the same size is copied into the cache in place.
    std::optional<torvel::widgets::FramebufferImage> image;
};

extern const PanelHome framebuffer_home;

}  // namespace zelvo::debugger::app
