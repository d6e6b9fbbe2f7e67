#include "zelvo/torvel/widgets/disassembly/linear.hpp"

#include <bit>

#include "zelvo/torvel/widgets/disassembly/row.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel::disassembly::linear {

namespace {

std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(const ui::Hsla& c) { return bits(c.h) << 32 | bits(c.s); }
std::uint64_t more_bits(const ui::Hsla& c) { return bits(c.l) << 32 | bits(c.a); }

// Everything row `i` shows: its line, its marks (program counter, fetch, selection, breakpoint), its
// annotation, its arrow segments and the column widths. A row that shows what it showed is kept.
ui::MemoKey row_key(const std::shared_ptr<const Theme>& theme, const row::RowSnapshot& snap, std::uint64_t i) {
    const models::debugger::DisasmLine& line = snap.listing->lines[i];
    const RowState& st = snap.state;
    ui::MemoKey key;
    key.add(theme).add(snap.on_select).add(snap.on_context_menu).add(i);
    const auto kind = st.breakpoint_kind(i);
    key.add(std::uint64_t{st.pc_row == i} | std::uint64_t{st.fetch_row == i} << 1 |
            std::uint64_t{st.selected_row == i} << 2 | std::uint64_t{kind ? *kind + 1u : 0u} << 8);
    key.add(st.annotation(i, line).view()).add(line.address_text.view());
    key.add(std::uint64_t{snap.listing->show_bytes});
    if (snap.listing->show_bytes) key.add(line.bytes_text.view());
    for (const models::debugger::Token& t : line.tokens) key.add(static_cast<std::uint64_t>(t.kind)).add(t.text.view());
    key.add(bits(snap.mnemonic_width));
    if (!snap.arrows) {
        key.add(~std::uint64_t{0});
    } else {
        key.add(bits(snap.arrows->width));
        if (i < snap.arrows->rows.size())
            for (const arrows::ArrowSegment& a : snap.arrows->rows[i])
                key.add(static_cast<std::uint64_t>(a.kind) << 32 | bits(a.x))
                    .add(bits(a.y_end) << 32 | bits(a.x_end))
                    .add(bits(a.width))
                    .add(bits(a.colour))
                    .add(more_bits(a.colour));
    }
    return key;
}

}  // namespace

std::vector<ui::Element> render_rows(const std::shared_ptr<const row::RowSnapshot>& snapshot, std::uint64_t first,
                                     std::uint64_t end, ui::Window&, ui::App& app) {
    const std::shared_ptr<const Theme> theme = GlobalTheme::get(app);
    std::vector<ui::Element> rows;
    rows.reserve(end > first ? end - first : 0);
    for (std::uint64_t i = first; i < end; ++i)
        rows.push_back(ui::memo(row_key(theme, *snapshot, i), [snapshot, theme, i](ui::Window&, ui::App&) {
            return row::row_element(snapshot, *theme, i);
        }));
    return rows;
}

}  // namespace zelvo::torvel::disassembly::linear
