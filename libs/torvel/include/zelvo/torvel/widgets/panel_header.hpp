#pragma once
// The header of a panel the debugger's registry builds: what its frame shows and the click on it.

#include <cstdint>
#include <optional>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/panel.hpp"

namespace zelvo::torvel {

struct PanelHeader {
    SharedString id;
    SharedString title;
    std::optional<SharedString> icon;
    // Passed on to the frame; the views never call it themselves.
    std::optional<ui::ClickListener> on_toggle;
    std::uint8_t collapsed = 0;

    PanelHeader set_icon(std::optional<SharedString> path) && {
        icon = std::move(path);
        return std::move(*this);
    }

    // The frame with the header's id, title, icon, callback and collapsed flag.
    Panel frame() const;
};

}  // namespace zelvo::torvel
