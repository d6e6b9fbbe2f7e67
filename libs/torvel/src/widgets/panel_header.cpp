// A panel's header turned into its frame: the one way every widget frames itself.

#include "zelvo/torvel/widgets/panel_header.hpp"

namespace zelvo::torvel {

Panel PanelHeader::frame() const {
    Panel p = Panel::make(id, title).collapsed(collapsed).fill(static_cast<std::uint8_t>(height));
    if (icon) p = std::move(p).icon(*icon);
    if (on_toggle) p = std::move(p).on_toggle(*on_toggle);
    return p;
}

}  // namespace zelvo::torvel
