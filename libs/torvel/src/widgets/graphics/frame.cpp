#include "zelvo/torvel/widgets/frame.hpp"

namespace zelvo::torvel::widgets {

bool is_collapsed(const std::set<std::string, std::less<>>& hidden, std::string_view id,
                  const std::optional<SharedString>& host) {
    if (hidden.contains(id)) return true;
    return host && hidden.contains(host->view());
}

Panel frame(const WidgetInfo& widget, bool collapsed, std::optional<ui::ClickListener> on_toggle, HeightMode mode) {
    Panel p = Panel::make(SharedString(widget.panel_id), SharedString(widget.title))
                  .icon(SharedString(widget.icon))
                  .collapsed(collapsed)
                  .fill(static_cast<std::uint8_t>(mode));
    if (on_toggle) p = std::move(p).on_toggle(std::move(*on_toggle));
    return p;
}

}  // namespace zelvo::torvel::widgets
