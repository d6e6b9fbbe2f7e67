#pragma once
// Structured content as the cores declare it (titled sections of fields, groups, flag chips, bit rows,
// meters and value lists) turned into one element tree, and the panel that scrolls it with the groups'
// expansion kept by the debugger.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

namespace structured {

using models::debugger::StructuredEntry;
using models::debugger::StructuredSection;

// Consecutive sections sharing a row: indices into the section list, in order.
std::vector<std::vector<std::size_t>> runs(std::span<const StructuredSection> sections);
// The number of bit cells a ruler or a bit row draws: at most the 32 bits of a value.
std::uint8_t bit_cells(std::uint8_t count);
// A meter's fill: |value| / max (the magnitude unsigned), 0 unless max is positive.
float meter_ratio(std::int32_t value, std::int32_t max);
// The meter's value: explicit sign, right-aligned in six characters.
std::string meter_text(std::int32_t value);
// A bit row's dot i lights when bit i of the value is set; bits past 31 are never set.
bool bit_lit(std::uint32_t value, std::size_t bit);

// Without a callback every group is drawn open and no header reacts to the pointer.
ui::Element field_rows(const Theme& theme, std::span<const StructuredSection> sections, const KeySet& expanded,
                       const KeyCallback& on_toggle_group);
// The same, each entry a memo of what it shows: an entry that shows what it showed is kept with its layout and
// paint. The callback must stay the same from frame to frame for kept entries to call the latest one.
ui::Element kept_field_rows(const std::shared_ptr<const Theme>& theme,
                            const std::shared_ptr<const models::debugger::StructuredContent>& content,
                            const std::shared_ptr<const KeySet>& expanded, const KeyCallback& on_toggle_group);
ui::Element render_section(const Theme& theme, const StructuredSection& section, const KeySet& expanded,
                           const KeyCallback& on_toggle_group);
ui::Element render_entry(const Theme& theme, const StructuredEntry& entry, const KeySet& expanded,
                         const KeyCallback& on_toggle_group);
// Everything the rows of `content` show, as plain values, with the groups `is_open` opens: two contents with equal
// keys are drawn alike, down to the header's note.
void add_shown(ui::MemoKey& key, const models::debugger::StructuredContent& content,
               const std::function<bool(const SharedString& group)>& is_open);

}  // namespace structured

struct StructuredPanel {
    KeyCallback on_toggle_group;
    KeySet expanded;
    std::shared_ptr<const models::debugger::StructuredContent> content;
    ui::ScrollHandle scroll_handle = std::make_shared<ui::ScrollState>();
    PanelHeader header;

    static StructuredPanel make(PanelHeader header, std::shared_ptr<const models::debugger::StructuredContent> content);
    StructuredPanel track_scroll(ui::ScrollHandle handle) &&;
    StructuredPanel set_expansion(KeySet keys) &&;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

}  // namespace zelvo::torvel
