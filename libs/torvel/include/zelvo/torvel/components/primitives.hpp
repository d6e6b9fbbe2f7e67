#pragma once
// The small building blocks of every panel: labels, value text, tinted badges, flag chips, icon buttons, the
// meter, the divider, the header strip, the empty-state message and the checkbox. Each is a free function of
// the current theme that builds a new element the caller may style further.

#include <cstdint>
#include <functional>
#include <memory>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/element.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel::primitives {

ui::Element mono_text(SharedString text, Hsla colour);
ui::Element flag_chip(const Theme& theme, SharedString text, bool active);
ui::Element vertical_divider(const Theme& theme);
ui::Element icon_button(const Theme& theme, const char* id, SharedString icon, ui::ClickListener on_click);
ui::Element icon_label_button(const Theme& theme, const char* id, SharedString icon, SharedString label,
                              ui::ClickListener on_click);
// The tone picks the theme colour numbered 9 + tone (0 text_faint, 1 accent, 9 success …); tones past the
// last colour take the last one.
ui::Element meter_bar(const Theme& theme, float fraction, std::uint8_t tone);
ui::Element header_strip(const Theme& theme);
ui::Element label(const Theme& theme, SharedString text);
ui::Element value_text(const Theme& theme, SharedString text);
ui::Element empty_state(const Theme& theme, SharedString text);
ui::Element empty_state_fill(const Theme& theme, SharedString text);

// The meter's fill as a fraction of its track.
float meter_fill(float fraction);
// The theme colour field a meter tone paints with.
std::size_t meter_colour_index(std::uint8_t tone);

struct CheckboxItem {
    const char* id;
    const char* label;
    bool checked = false;
    ui::SharedCallback<void(ui::Window&, ui::App&)> on_toggle;
};

// One labelled checkbox, toggled by a click or, focused, by Enter or Space; it keeps no checked state.
ui::Element checkbox(const Theme& theme, const CheckboxItem& item);

}  // namespace zelvo::torvel::primitives
