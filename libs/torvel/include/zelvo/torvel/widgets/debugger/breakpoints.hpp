#pragma once
// The breakpoints panel: kind selector, the debugger's address input and an add button above the list of
// breakpoints and watchpoints, each with its enable dot, tags and remove button.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/app.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct BreakpointRow {
    std::uint64_t key = 0;
    SharedString address;
    SharedString detail;
    SharedString cpu;
    std::uint8_t kind = 0;  // 0 execute, 1 read, 2 write
    bool enabled = true;
};

struct BreakpointsWidget {
    using ClickAction = ui::SharedCallback<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;
    using KeyAction = ui::SharedCallback<void(std::uint64_t key, ui::Window&, ui::App&)>;

    std::vector<BreakpointRow> rows;
    ui::ScrollHandle scroll = std::make_shared<ui::ScrollState>();
    std::optional<ui::Entity<TextInput>> address_input;
    PanelHeader header = PanelHeader::of(widgets::info::breakpoints);
    ClickAction on_kind_click;
    ClickAction on_add;
    KeyAction on_remove;
    KeyAction on_toggle_enabled;
    std::uint8_t kind = 0;

    static BreakpointsWidget make(std::vector<BreakpointRow> rows, std::uint8_t kind) {
        BreakpointsWidget w;
        w.rows = std::move(rows);
        w.kind = kind;
        return w;
    }
    BreakpointsWidget track_scroll(ui::ScrollHandle handle) && {
        scroll = std::move(handle);
        return std::move(*this);
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace breakpoints {
// "PC", "Read" or "Write"; kinds past write read as write.
const char* kind_label(std::uint8_t kind);
const Hsla& kind_colour(const Theme& theme, std::uint8_t kind);
}  // namespace breakpoints

}  // namespace zelvo::torvel
