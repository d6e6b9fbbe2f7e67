#pragma once
// The memory-mapped register view: the core's I/O registers by hardware block, each with its address and
// value, and the decoded bit fields of the registers the user expanded. A value built every frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

// Keys of the expanded rows of a view (registers, groups).
using KeySet = std::unordered_set<SharedString>;
// Called with the key of a clicked row.
using KeyCallback = ui::SharedCallback<void(const SharedString& key, ui::Window&, ui::App&)>;

// One line of the flattened register list.
struct MmioEntry {
    enum class Kind : std::uint8_t { Group, Register, Field };
    Kind kind = Kind::Group;
    std::size_t group = 0;
    std::size_t reg = 0;
    bool expanded = false;          // Register
    std::vector<std::size_t> path;  // Field: into the register's fields, then each nested list
};

using MmioGroups = std::shared_ptr<const std::vector<models::debugger::MmioGroup>>;

struct MmioWidget {
    std::optional<SharedString> focus_group;
    MmioGroups groups;
    KeySet expanded;
    ui::UniformListScrollHandle scroll_handle = std::make_shared<ui::UniformListState>();
    PanelHeader header = PanelHeader::of(widgets::info::mmio);
    KeyCallback on_toggle_row;

    static MmioWidget make(MmioGroups groups);
    MmioWidget set_list_state(ui::UniformListScrollHandle handle) &&;
    MmioWidget set_expansion(KeySet keys) &&;
    MmioWidget set_focus_group(std::optional<SharedString> group) &&;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;

    // The list in display order: the focus group first, then the others in their order.
    static std::vector<MmioEntry> entries(const std::vector<models::debugger::MmioGroup>& groups,
                                          const std::optional<SharedString>& focus_group, const KeySet& expanded);
    static void push_field_entries(std::vector<MmioEntry>& out, std::size_t group, std::size_t reg,
                                   const std::vector<models::debugger::MmioField>& fields,
                                   std::vector<std::size_t>& path);
    static std::vector<ui::Element> render_rows(const std::vector<MmioEntry>& entries,
                                                const std::vector<models::debugger::MmioGroup>& groups,
                                                const KeyCallback& on_toggle_row, std::size_t first, std::size_t end,
                                                ui::App& app);
};

namespace mmio {

// The row with a pointing-hand cursor, a hover background and a click that reports the key.
ui::Element clickable_row(ui::Element row, const Theme& theme, SharedString key, KeyCallback callback);
// The colour of a register value by its state code.
Hsla value_colour(const Theme& theme, std::uint8_t value_state);

}  // namespace mmio
}  // namespace zelvo::torvel
