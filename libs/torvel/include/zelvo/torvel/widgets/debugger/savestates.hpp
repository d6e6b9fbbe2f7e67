#pragma once
// The savestate slots of the open game: thumbnail, label and size of each slot, the selected one marked, and
// save, load and delete buttons. Every action goes back to the debugger with the slot's key.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/image.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

enum class SlotAction : std::uint8_t { Select = 0, Save = 1, Load = 2, Delete = 3 };

struct SlotThumbnail {
    std::shared_ptr<const ui::Image> image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SavestateSlot {
    SharedString key;
    SharedString label;
    SharedString size_text;
    std::optional<SlotThumbnail> thumbnail;
    bool occupied = false;
};

struct SavestatesWidget {
    using ActionCallback = ui::SharedCallback<void(SlotAction, const SharedString& key, ui::Window&, ui::App&)>;
    std::vector<SavestateSlot> rows;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> thumbnail_size;
    std::optional<SharedString> selected;
    ui::ScrollHandle scroll = std::make_shared<ui::ScrollState>();
    PanelHeader header = PanelHeader::of(widgets::info::savestates);
    ActionCallback on_action;

    static SavestatesWidget make(std::vector<SavestateSlot> rows,
                                 std::optional<std::pair<std::uint32_t, std::uint32_t>> thumbnail_size) {
        SavestatesWidget w;
        w.rows = std::move(rows);
        w.thumbnail_size = thumbnail_size;
        return w;
    }
    SavestatesWidget track_scroll(ui::ScrollHandle handle) && {
        scroll = std::move(handle);
        return std::move(*this);
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace savestates {
const char* action_name(SlotAction action);
// The stored RGBA thumbnail as an image; none for a zero side or a byte count other than width × height × 4.
std::optional<SlotThumbnail> thumbnail_image(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);
// The width of every thumbnail box, 56 px high: the frame's shape, else the first thumbnail's, else 75.
float thumbnail_width(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& size,
                      std::span<const SavestateSlot> rows);
}  // namespace savestates

}  // namespace zelvo::torvel
