#pragma once
// The register panel of one processor: registers in a grid of two or three columns, copyable values coloured
// by their change mark, the flags as lit or muted badges and the mode text in the header.

#include <cstddef>
#include <memory>
#include <optional>

#include "zelvo/models/debugger/records.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

struct CpuWidget {
    PanelHeader header = PanelHeader::of(widgets::info::cpu);
    std::shared_ptr<const models::debugger::RegisterView> registers;

    static CpuWidget make(std::shared_ptr<const models::debugger::RegisterView> view) {
        CpuWidget w;
        w.registers = std::move(view);
        return w;
    }
    ui::Element into_element() &&;
    ui::Element render(ui::Window& window, ui::App& app) &&;
};

namespace cpu {
// Three columns, or two when a register is wider than 24 bits.
std::size_t column_count(const models::debugger::RegisterView& view);
// The value colour of a change mark 0 to 5; other marks draw as plain text.
const Hsla& value_colour(const Theme& theme, std::uint8_t highlight);
}  // namespace cpu

}  // namespace zelvo::torvel
