#pragma once
// What every debugger widget shares besides its header (panel_header.hpp): a value built by the debugger for each
// visible panel in each frame and rendered once by the UI layer, and the collapse rule for panels shown inside
// another panel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/widgets/panel_header.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::widgets {

// A panel is collapsed when its id is hidden, or when it is shown inside a host panel whose id is hidden.
bool is_collapsed(const std::set<std::string, std::less<>>& hidden, std::string_view id,
                  const std::optional<SharedString>& host);

// The frame of `PanelHeader::of(widget)` with that collapse state, toggle and height mode.
Panel frame(const WidgetInfo& widget, bool collapsed, std::optional<ui::ClickListener> on_toggle,
            HeightMode mode = HeightMode::Natural);

}  // namespace zelvo::torvel::widgets
