#pragma once
// Pieces of inspector and tree rows: the disclosure chevron, the label-and-value detail row and the line an
// inspector shows while nothing is selected.

#include <string>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::rows {

ui::Element expander(const Theme& theme, bool has_children, bool expanded);
ui::Element detail_row(ui::Element left, ui::Element right);
ui::Element label_detail_row(const Theme& theme, std::string label, ui::Element value);
ui::Element empty_inspector(const Theme& theme, SharedString text);

}  // namespace zelvo::torvel::rows
