// The memory panel: region selector, column header and the virtualised byte list, in the panel frame whose
// header names the selected range.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/memory/memory.hpp"
#include "zelvo/ui/view.hpp"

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

// The column labels: 00..FF and 0..F, made once.
struct ColumnLabels {
    std::array<SharedString, 256> hex, digit;
    ColumnLabels() {
        for (unsigned i = 0; i < 256; ++i) {
            hex[i] = SharedString(fmt::format("{:02X}", i));
            digit[i] = SharedString(fmt::format("{:X}", i));
        }
    }
};
const ColumnLabels& column_labels() {
    static const ColumnLabels labels;
    return labels;
}

// One row of column labels, each centred in its cell (the hexadecimal row with the group gap at its middle), drawn
// by one canvas in the header's text style: the header costs a few elements however wide the rows are.
Element label_block(std::uint64_t count, float cell_width, bool gap, std::uint64_t half, Hsla colour) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, 256));
    const bool hex = gap;
    auto x_of = [cell_width, gap, half](std::size_t i) {
        return static_cast<float>(i) * cell_width + (gap && i >= half ? memory::group_gap : 0.0f);
    };
    Element e = canvas(
        [n, hex, colour](const Bounds&, Window& w) {
            const TextStyle& ts = w.text_style();
            const ColumnLabels& labels = column_labels();
            std::vector<std::shared_ptr<const ShapedLine>> lines;
            lines.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const SharedString& label = hex ? labels.hex[i] : labels.digit[i];
                const TextRun run{label.size(), Font{ts.font_family, ts.font_weight}, colour, std::nullopt};
                lines.push_back(w.text_system().shape_line(label.view(), ts.font_size, std::span(&run, 1)));
            }
            return lines;
        },
        [cell_width, x_of](const Bounds& b, std::vector<std::shared_ptr<const ShapedLine>>& lines, Window& w) {
            const float line_height = w.line_height();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const float x = b.origin.x + x_of(i) + (cell_width - lines[i]->width()) / 2;
                const float y = b.origin.y + (memory::row_height - line_height) / 2;
                w.paint_line(lines[i], {x, y}, line_height);
            }
        });
    e.flex_none()
        .width(px(static_cast<float>(n) * cell_width + (gap && n > half ? memory::group_gap : 0.0f)))
        .height(px(memory::row_height));
    return e;
}

Element column_header(const Theme& theme, std::uint64_t bytes_per_row) {
    const Hsla faint = view_colours::text_faint(theme);
    const Hsla disabled = view_colours::text_disabled(theme);
    const std::uint64_t half = bytes_per_row / 2;
    Element hex = label_block(bytes_per_row, memory::hex_cell_width, true, half, faint);
    Element ascii = label_block(bytes_per_row, memory::ascii_cell_width, false, half, disabled);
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

    // The selector always takes clicks; without a handler they do nothing. It is a memo of its label: the bytes
    // changing below it do not build it again, and its click goes to the latest handler through one that stays.
    struct RegionListener {
        LatestCallback<void(const ClickEvent&, Window&, App&)> click;
    };
    SharedCallback<void(const ClickEvent&, Window&, App&)> region_click;
    if (on_region_click && *on_region_click) {
        region_click = window.element_state_handle<RegionListener>("mem-region", [] { return RegionListener{}; })
                           ->click.forward(std::make_shared<const ClickListener>(std::move(*on_region_click)));
    }
    MemoKey selector_key;
    selector_key.add(theme).add(region_label.view()).add(std::uint64_t{region_click != nullptr});
    Element selector = memo(std::move(selector_key), [theme, label = region_label, region_click](Window&, App&) {
        return combobox::trigger(*theme, "mem-region", label, [region_click](const ClickEvent& e, Window& w, App& a) {
            if (region_click) (*region_click)(e, w, a);
        });
    });
    Element controls =
        div().flex_row().items_center().gap(rems(0.5f)).padding_bottom(rems(0.5f)).child(std::move(selector));
    if (toolbar) controls.child(std::move(*toolbar));

    // The rows are kept while they show what they showed: they call the latest listeners through ones that stay
    // the same from frame to frame (a new listener alone does not build them again).
    std::shared_ptr<memory::RowListeners> listeners =
        window.element_state_handle<memory::RowListeners>("mem-row-listeners", [] { return memory::RowListeners{}; });
    memory::RowInputs inputs{
        fetch_rows,
        std::make_shared<const std::vector<BreakpointMark>>(std::move(breakpoint_marks)),
        bytes_per_row,
        listeners->press.forward(on_press),
        listeners->drag.forward(on_drag),
        listeners->context_menu.forward(on_context_menu),
        memory::selected_range(selection),
        window.element_state_handle<memory::ShapedCells>("mem-shaped-cells", [] { return memory::ShapedCells{}; })};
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
                       // Drawn again only with the theme or the row width, not with the bytes below it.
                       .child(memo(MemoKey().add(theme).add(bytes_per_row),
                                   [theme, n = bytes_per_row](Window&, App&) { return column_header(*theme, n); }))
                       .child(std::move(shadowed));

    Panel panel = header.frame().body(std::move(body));
    if (auto detail = memory::selection_detail(selection)) panel = std::move(panel).detail(SharedString(*detail));
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
