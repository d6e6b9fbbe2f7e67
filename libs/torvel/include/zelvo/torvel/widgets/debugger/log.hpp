#pragma once
// The debugger's log panel: target and level filter triggers, the caller's filter field, a clear button, and a
// virtualised list of the entries it is given, oldest first.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct LogEntry {
    SharedString target;
    SharedString message;
    std::uint8_t level = 2;  // 0 error .. 4 trace
};

struct LogWidget {
    std::vector<LogEntry> entries;
    SharedString target_label{"All"};
    SharedString level_label{"All"};
    ui::UniformListScrollHandle scroll_handle;
    std::optional<ui::Element> filter_input;
    PanelHeader header = PanelHeader::of(widgets::info::log);
    std::optional<ui::ClickListener> on_clear;
    std::optional<ui::ClickListener> on_target_click;
    std::optional<ui::ClickListener> on_level_click;

    static LogWidget make(std::vector<LogEntry> entries, ui::UniformListScrollHandle scroll) {
        LogWidget w;
        w.entries = std::move(entries);
        w.scroll_handle = std::move(scroll);
        return w;
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace log {
inline constexpr std::array<const char*, 5> level_names = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
// The level's name; a level past TRACE reads as TRACE.
const char* level_name(std::uint8_t level);
const Hsla& level_colour(const Theme& theme, std::uint8_t level);
// The pieces between "::" in reverse order, so that the most specific one leads: a::b::c is c::b::a.
std::string display_target(std::string_view target);
}  // namespace log

}  // namespace zelvo::torvel
