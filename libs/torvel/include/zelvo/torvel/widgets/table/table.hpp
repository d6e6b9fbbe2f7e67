#pragma once
// The table panel: a small core-declared table of text, meter and flag cells, with rows the core marks and
// one row the user selects; every row built each frame, at the frame's natural height.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "zelvo/models/debugger/panels.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

namespace table {

// Bit 0 of a column's flags: the column takes a share of the free width.
inline constexpr std::uint32_t flexible = 1;
std::uint32_t column_flags(const models::debugger::TableColumn& column);
float column_width(const models::debugger::TableColumn& column);
// A meter cell's fill: |value| / max, the cell's numbers read as signed 32-bit; 0 unless max is positive.
float meter_fraction(std::uint32_t value, std::uint32_t max);

}  // namespace table

struct TablePanel {
    using SelectCallback = ui::SharedCallback<void(std::uint64_t row, ui::Window&, ui::App&)>;

    std::optional<std::uint64_t> selected;
    PanelHeader header;
    std::shared_ptr<const models::debugger::TableData> data;
    SelectCallback on_select;

    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
    // The content in a cell sized by its column.
    static ui::Element column_cell(std::uint32_t flags, float width, ui::Element content);
};

}  // namespace zelvo::torvel
