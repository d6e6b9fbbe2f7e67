#pragma once
// What every debugger widget shares: a value built by the debugger for each visible panel in each frame and
// rendered once by the UI layer; its two kinds of callback; the collapse rule for panels shown inside another
// panel; and the fixed ids, titles, icons and empty-state texts of the panels the widgets fill.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::widgets {

// How a widget's panel takes its dock column's height.
enum class HeightMode : std::uint8_t { Natural = 0, Fill = 1 };

struct WidgetInfo {
    std::string_view panel_id;
    std::string_view title;
    std::string_view icon;
    std::string_view empty;  // the body when there is nothing to show; empty for widgets without one
};

namespace info {
inline constexpr WidgetInfo framebuffer{"framebuffer", "Screen", "icons/lucide/monitor.svg", "No frame"};
inline constexpr WidgetInfo controls{"controls", "Controls", "icons/lucide/circle-play.svg", ""};
inline constexpr WidgetInfo tileset{"tileset", "Tileset", "icons/lucide/grid-3x3.svg", "No tiles"};
inline constexpr WidgetInfo tilemap{"tilemap", "Tilemap", "icons/lucide/map.svg", "No tilemap"};
inline constexpr WidgetInfo sprites{"sprites", "Sprites", "icons/lucide/ghost.svg", "No sprites"};
inline constexpr WidgetInfo bitmap{"bitmap", "Bitmap", "icons/lucide/monitor.svg", "No bitmap"};
inline constexpr WidgetInfo palette{"palette", "Palettes", "icons/lucide/palette.svg", "No palette colors available"};
inline constexpr WidgetInfo cpu{"cpu", "CPU", "icons/lucide/cpu.svg", ""};
inline constexpr WidgetInfo log{"log", "Log", "icons/lucide/scroll-text.svg", "No log output"};
inline constexpr WidgetInfo savestates{"savestates", "Save States", "icons/lucide/bookmark.svg", "No save slots"};
inline constexpr WidgetInfo breakpoints{"breakpoints", "Breakpoints", "icons/lucide/bug.svg", "No breakpoints"};
inline constexpr WidgetInfo audio{"", "", "", "No audio"};
inline constexpr WidgetInfo callstack{".callstack", " Call Stack", "icons/lucide/list.svg", "Empty call stack"};
inline constexpr WidgetInfo cartridge{"cartridge", "Cartridge", "icons/lucide/memory-stick.svg", ""};
}  // namespace info

// A panel is collapsed when its id is hidden, or when it is shown inside a host panel whose id is hidden.
bool is_collapsed(const std::set<std::string, std::less<>>& hidden, std::string_view id,
                  const std::optional<SharedString>& host);

// The panel frame of a widget: id, title and icon from its row of the table, collapse state, toggle and height
// mode; the caller adds the meta text and the body.
Panel frame(const WidgetInfo& widget, bool collapsed, std::optional<ui::ClickListener> on_toggle,
            HeightMode mode = HeightMode::Natural);

}  // namespace zelvo::torvel::widgets
