#pragma once
// The rows of the linear disassembly list: a marker for the program counter or a breakpoint, the branch-arrow
// gutter, address, bytes, the coloured instruction and the annotation, built only for the rows in view.

#include <cstdint>
#include <memory>
#include <vector>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/disassembly/arrows.hpp"
#include "zelvo/torvel/widgets/disassembly/listing.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::disassembly {

namespace row {

// What every row of one frame reads; built once by the view's render and shared by the rows. The arrows and the
// mnemonic width are those of the listing (the arrows with the state's selected row), as the view's cache gives
// them: a kept row stands for its listing object, not for its texts.
struct RowSnapshot {
    RowState state;
    std::shared_ptr<const arrows::ArrowRows> arrows;
    SharedListing listing;
    SelectHandler on_select;
    ContextMenuHandler on_context_menu;
    float mnemonic_width = 0;
};

inline constexpr float height = 20;
inline constexpr float marker_width = 13;
inline constexpr float address_min_width = 58;
inline constexpr float bytes_width = 96;

// The element of row `index`, which must be a line of the snapshot's listing.
ui::Element row_element(const std::shared_ptr<const RowSnapshot>& snapshot, const Theme& theme, std::uint64_t index);

}  // namespace row

namespace linear {

// The list's item builder: the rows [first, end), in order; `end` is at most the number of lines.
std::vector<ui::Element> render_rows(const std::shared_ptr<const row::RowSnapshot>& snapshot, std::uint64_t first,
                                     std::uint64_t end, ui::Window& window, ui::App& app);

}  // namespace linear
}  // namespace zelvo::torvel::disassembly
