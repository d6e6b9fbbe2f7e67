#pragma once
// The drop-down selector of panel headers: the closed trigger and the open menu, built separately and both
// stateless; the caller owns the open flag, the selection and the anchor.

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/components/menu.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::torvel::combobox {

struct ComboOption {
    SharedString value;
    SharedString label;
};

using SelectHandler = std::function<void(const SharedString& value, ui::Window&, ui::App&)>;

ui::Element trigger(const Theme& theme, const char* id, SharedString label, std::optional<ui::ClickListener> on_click);
ui::Element menu(const Theme& theme, std::span<const ComboOption> options, std::string_view selected,
                 SelectHandler on_select, ui::Point anchor, menu::DismissHandler on_dismiss);

}  // namespace zelvo::torvel::combobox
