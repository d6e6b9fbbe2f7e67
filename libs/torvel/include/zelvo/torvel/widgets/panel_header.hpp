#pragma once
// The header every widget value carries and frames itself with: id, title, icon, collapse state and toggle, and
// how the panel takes its column's height; and the icons and empty-state texts of the panels the widgets fill,
// with the ids and titles the layout declares them by.

#include <cstdint>
#include <optional>
#include <string_view>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/workspace/layout.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel {

// How a panel takes its dock column's height; the values are the panel frame's `fill` modes.
enum class HeightMode : std::uint8_t {
    Natural = 0,  // sized by its content
    Fill = 1,     // grows and shrinks to fill the column
    Shrink = 2,   // sized by its content, but may shrink to nothing
};

namespace widgets {

struct WidgetInfo {
    std::string_view panel_id;
    std::string_view title;
    std::string_view icon;
    std::string_view empty;  // the body when there is nothing to show; empty for widgets without one
    HeightMode height = HeightMode::Natural;
};

// Per-processor panels (disassembly, call stack) are registered under the processor's id followed by ".disasm"
// or ".callstack"; the ids here are those of a panel shown on its own.
namespace info {
namespace names = models::workspace::builtin;
inline constexpr WidgetInfo framebuffer{names::framebuffer.id, names::framebuffer.title, "icons/lucide/monitor.svg",
                                        "No frame", HeightMode::Fill};
inline constexpr WidgetInfo controls{names::controls.id, names::controls.title, "icons/lucide/circle-play.svg", ""};
inline constexpr WidgetInfo tileset{names::tileset.id, names::tileset.title, "icons/lucide/grid-3x3.svg", "No tiles",
                                    HeightMode::Fill};
inline constexpr WidgetInfo tilemap{names::tilemap.id, names::tilemap.title, "icons/lucide/map.svg", "No tilemap",
                                    HeightMode::Fill};
inline constexpr WidgetInfo sprites{names::sprites.id, names::sprites.title, "icons/lucide/ghost.svg", "No sprites",
                                    HeightMode::Fill};
inline constexpr WidgetInfo bitmap{names::bitmap.id, names::bitmap.title, "icons/lucide/monitor.svg", "No bitmap",
                                   HeightMode::Fill};
inline constexpr WidgetInfo palette{names::palette.id, names::palette.title, "icons/lucide/palette.svg",
                                    "No palette colors available", HeightMode::Fill};
inline constexpr WidgetInfo cpu{"cpu", "CPU", "icons/lucide/cpu.svg", ""};
inline constexpr WidgetInfo memory{names::memory.id, names::memory.title, "icons/lucide/memory-stick.svg", "",
                                   HeightMode::Fill};
inline constexpr WidgetInfo mmio{names::mmio.id, names::mmio.title, "icons/lucide/list.svg", "No registers",
                                 HeightMode::Fill};
inline constexpr WidgetInfo disassembly{"disassembly", "Disassembly", "icons/lucide/code.svg", "", HeightMode::Fill};
inline constexpr WidgetInfo log{names::log.id, names::log.title, "icons/lucide/scroll-text.svg", "No log output",
                                HeightMode::Fill};
inline constexpr WidgetInfo savestates{names::savestates.id, names::savestates.title, "icons/lucide/bookmark.svg",
                                       "No save slots", HeightMode::Shrink};
inline constexpr WidgetInfo breakpoints{names::breakpoints.id, names::breakpoints.title, "icons/lucide/bug.svg",
                                        "No breakpoints"};
inline constexpr WidgetInfo audio{"", "", "", "No audio"};
inline constexpr WidgetInfo callstack{"callstack", "Call Stack", "icons/lucide/list.svg", "Empty call stack"};
inline constexpr WidgetInfo cartridge{names::cartridge.id, names::cartridge.title, "icons/lucide/memory-stick.svg", ""};
}  // namespace info

}  // namespace widgets

struct PanelHeader {
    SharedString id;
    SharedString title;
    std::optional<SharedString> icon;
    // Passed on to the frame; the views never call it themselves.
    std::optional<ui::ClickListener> on_toggle;
    bool collapsed = false;
    HeightMode height = HeightMode::Natural;

    // The header of a widget's row of the table, not collapsed and without a toggle.
    static PanelHeader of(const widgets::WidgetInfo& info) {
        PanelHeader h{
            SharedString(info.panel_id), SharedString(info.title), std::nullopt, std::nullopt, false, info.height};
        if (!info.icon.empty()) h.icon = SharedString(info.icon);
        return h;
    }
    PanelHeader set_icon(std::optional<SharedString> path) && {
        icon = std::move(path);
        return std::move(*this);
    }
    PanelHeader set_height(HeightMode mode) && {
        height = mode;
        return std::move(*this);
    }

    bool is_collapsed() const { return collapsed; }
    // The frame with the header's id, title, icon, callback, collapsed flag and height mode; the widget adds
    // the detail text, actions and body.
    Panel frame() const;
};

}  // namespace zelvo::torvel
