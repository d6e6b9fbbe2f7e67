#include "zelvo/torvel/widgets/disassembly/linear.hpp"

#include "zelvo/torvel/widgets/disassembly/row.hpp"

namespace zelvo::torvel::disassembly::linear {

std::vector<ui::Element> render_rows(const std::shared_ptr<const row::RowSnapshot>& snapshot, std::uint64_t first,
                                     std::uint64_t end, ui::Window&, ui::App& app) {
    const auto theme = GlobalTheme::get(app);
    std::vector<ui::Element> rows;
    rows.reserve(end > first ? end - first : 0);
    for (std::uint64_t i = first; i < end; ++i) rows.push_back(row::row_element(snapshot, *theme, i));
    return rows;
}

}  // namespace zelvo::torvel::disassembly::linear
