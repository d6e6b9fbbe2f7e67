#include "zelvo/torvel/widgets/disassembly/linear.hpp"

#include <bit>

#include "zelvo/torvel/widgets/disassembly/row.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel::disassembly::linear {

namespace {

std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t optional_key(const std::optional<std::uint64_t>& row) { return row ? *row + 1 : 0; }

// Everything row `i` shows. The listing is read-only and a new object whenever its lines change, and the arrows
// and the mnemonic column follow from it (the arrows with the selected row): the listing object stands for the
// row's line, its arrow segments and the columns, so the key holds no text. The marks are the row's own, the
// annotation of the program counter's row the one text it may show beside its line's.
ui::MemoKey row_key(const std::shared_ptr<const Theme>& theme, const row::RowSnapshot& snap, std::uint64_t i) {
    const RowState& st = snap.state;
    ui::MemoKey key;
    key.add(theme).add(snap.on_select).add(snap.on_context_menu).add(snap.listing);
    const auto kind = st.breakpoint_kind(i);
    key.add(i).add(std::uint64_t{st.pc_row == i} | std::uint64_t{st.fetch_row == i} << 1 |
                   std::uint64_t{st.selected_row == i} << 2 | std::uint64_t{kind ? *kind + 1u : 0u} << 8 |
                   std::uint64_t{snap.arrows != nullptr} << 16);
    key.add(optional_key(st.selected_row)).add(bits(snap.mnemonic_width));
    if (snap.arrows) key.add(bits(snap.arrows->width));
    if (st.pc_row == i && st.pc_annotation) key.add(st.pc_annotation->view());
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
