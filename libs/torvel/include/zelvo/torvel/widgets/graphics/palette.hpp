#pragma once
// The "palette" panel: one palette resource of the core as rows of colour swatches, the selected colour's raw
// and RGB value under them, and a selector between the core's palette resources.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zelvo/core-api/video_inspector.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"

namespace zelvo::torvel::widgets {

struct PaletteWidget {
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // (row, colour)
    std::vector<VideoResource> resources;
    std::shared_ptr<const PaletteView> palette;
    ui::ScrollHandle scroll = std::make_shared<ui::ScrollState>();
    PanelHeader header = PanelHeader::of(info::palette);
    ui::SharedCallback<void(std::size_t, std::size_t, ui::Window&, ui::App&)> on_select;
    std::size_t selected_resource = 0;
    ui::SharedCallback<void(std::size_t, ui::Window&, ui::App&)> on_select_resource;

    static PaletteWidget make(std::shared_ptr<const PaletteView> palette) {
        PaletteWidget w;
        w.palette = std::move(palette);
        return w;
    }
    PaletteWidget set_resources(std::vector<VideoResource> list, std::size_t selected) && {
        resources = std::move(list);
        selected_resource = selected;
        return std::move(*this);
    }
    PaletteWidget track_scroll(ui::ScrollHandle handle) && {
        scroll = std::move(handle);
        return std::move(*this);
    }
    ui::Element into_element() && { return ui::component(std::move(*this)); }
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

}  // namespace zelvo::torvel::widgets
