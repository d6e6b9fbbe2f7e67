/*
 * Decides whether a widget is folded, by its own id or its host's, and builds its framed panel
 * from a WidgetInfo.
 */
#include "zelvo/torvel/widgets/graphics/frame.hpp"

namespace zelvo::torvel::widgets {

bool is_collapsed(const std::set<std::string, std::less<>>& hidden, std::string_view id,
                  const std::optional<SharedString>& host) {
    // The transparent comparator looks up the string_view without building a string.
    if (hidden.contains(id)) return true;
    return host && hidden.contains(host->view());
}

Panel frame(const WidgetInfo& widget, bool collapsed, std::optional<ui::ClickListener> on_toggle, HeightMode mode) {
    PanelHeader header = PanelHeader::of(widget).set_height(mode);
    header.collapsed = collapsed;
    header.on_toggle = std::move(on_toggle);
    return header.frame();
}

}  // namespace zelvo::torvel::widgets
