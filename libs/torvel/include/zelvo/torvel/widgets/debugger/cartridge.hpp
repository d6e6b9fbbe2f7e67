#pragma once
// The cartridge panel: cover art (or a cartridge icon until it arrives), the copyable title and the core's
// description rows.

#include <memory>
#include <optional>

#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/image.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct CartridgeWidget {
    std::shared_ptr<const models::debugger::CartridgePanel> panel;
    // The record's cover as a drawable picture, made by `cartridge::cover_image` when the debugger takes a new
    // copy of the record, so that no frame converts pixels.
    std::shared_ptr<const ui::Image> cover;
    PanelHeader header = PanelHeader::of(widgets::info::cartridge);

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace cartridge {
// None for an absent cover or one whose pixel bytes do not match its size.
std::shared_ptr<const ui::Image> cover_image(const models::debugger::CartridgePanel& panel);
}  // namespace cartridge

}  // namespace zelvo::torvel
