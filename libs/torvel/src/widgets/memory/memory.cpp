// The memory panel: region selector, column header and the virtualised byte list, in the panel frame whose
// header names the selected range.

#include <algorithm>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace memory {

SelectedRange selected_range(const MemorySelection& s) {
    if (s.active == 0) return {};
    return {true, std::min(s.anchor, s.cursor), std::max(s.anchor, s.cursor)};
}

// Counted in 64 bits: the whole 32-bit space holds 2^32 bytes, which 32 bits would wrap to 0.
std::uint64_t byte_count(std::uint32_t lo, std::uint32_t hi) { return std::uint64_t{hi} - lo + 1; }

std::optional<std::string> selection_detail(const MemorySelection& selection) {
    const SelectedRange r = selected_range(selection);
    if (!r.active) return std::nullopt;
    return fmt::format("${:06X}\u2013${:06X} ({})", r.lo, r.hi, byte_count(r.lo, r.hi));
}

}  // namespace memory

MemoryWidget MemoryWidget::set_breakpoint_marks(std::vector<BreakpointMark> marks) && {
    breakpoint_marks = std::move(marks);
    return std::move(*this);
}

Element MemoryWidget::into_element() && { return component(std::move(*this)); }

namespace {

Element column_header(const Theme& theme, std::uint64_t bytes_per_row) {
    const Hsla faint = view_colours::text_faint(theme);
    const Hsla disabled = view_colours::text_disabled(theme);
    Element hex = div().flex_row().items_center().flex_none();
    Element ascii = div().flex_row().items_center().flex_none();
    for (std::uint64_t i = 0; i < bytes_per_row; ++i) {
        if (i == bytes_per_row / 2) hex.child(div().flex_none().width(px(memory::group_gap)));
        hex.child(div()
                      .flex()
                      .items_center()
                      .justify_center()
                      .flex_none()
                      .width(px(memory::hex_cell_width))
                      .height(px(memory::row_height))
                      .text_colour(faint)
                      .child(text(SharedString(fmt::format("{:02X}", i)))));
        ascii.child(div()
                        .flex()
                        .items_center()
                        .justify_center()
                        .flex_none()
                        .width(px(memory::ascii_cell_width))
                        .height(px(memory::row_height))
                        .text_colour(disabled)
                        .child(text(SharedString(fmt::format("{:X}", i)))));
    }
    return div()
        .flex_row()
        .items_center()
        .gap(rems(0.5f))
        .height(px(memory::row_height))
        .padding_x(rems(0.25f))
        .border_bottom(1)
        .border_colour(theme.border)
        .font_family(theme.mono_font)
        .text_xs()
        .font_weight(700)
        .child(div().flex_none().width(px(76)).text_colour(faint).child(text("ADDRESS")))
        .child(std::move(hex))
        .child(div().flex_none().width(px(14)))
        .child(std::move(ascii));
}

}  // namespace

Element MemoryWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);

    // The selector always takes clicks; without a handler they do nothing.
    auto region_click = std::move(on_region_click);
    Element controls = div()
                           .flex_row()
                           .items_center()
                           .gap(rems(0.5f))
                           .padding_bottom(rems(0.5f))
                           .child(combobox::trigger(*theme, "mem-region", region_label,
                                                    [region_click](const ClickEvent& e, Window& w, App& a) {
                                                        if (region_click && *region_click) (*region_click)(e, w, a);
                                                    }));
    if (toolbar) controls.child(std::move(*toolbar));

    memory::RowInputs inputs{fetch_rows,
                             std::make_shared<const std::vector<BreakpointMark>>(std::move(breakpoint_marks)),
                             bytes_per_row,
                             on_press,
                             on_drag,
                             on_context_menu,
                             memory::selected_range(selection)};
    Element list = uniform_list("mem-list", static_cast<std::size_t>(row_count),
                                [inputs = std::move(inputs)](std::size_t first, std::size_t end, Window&, App& a) {
                                    return MemoryWidget::render_rows(inputs, first, end, a);
                                })
                       .track_list_scroll(scroll)
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(px(0))
                       // No floor of its own: the frame fills its dock slot with a minimum height of 0 and clips,
                       // so a list taller than the slot would count rows as shown that are cut off, out of reach
                       // of presses and of scrolling.
                       .min_height(px(0));
    if (on_scroll) {
        list.list_decoration([cb = on_scroll](const UniformListDecoration& d, Window&, App& a) {
            (*cb)(d.item_height, a);
            return div();
        });
    }
    Element shadowed =
        scroll_shadow::scroll_shadow(std::move(list), scroll, *theme).flex_grow(1).flex_shrink(1).flex_basis(px(0));

    Element body = div()
                       .flex_col()
                       .height(full())
                       .child(std::move(controls))
                       .child(column_header(*theme, bytes_per_row))
                       .child(std::move(shadowed));

    Panel panel = header.frame().body(std::move(body));
    if (auto detail = memory::selection_detail(selection)) panel = std::move(panel).detail(SharedString(*detail));
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
