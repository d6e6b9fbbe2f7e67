// The log panel: toolbar, then the striped rows of level, target and message.

#include "zelvo/torvel/widgets/debugger/log.hpp"

#include <algorithm>
#include <memory>

#include "zelvo/torvel/components/combobox.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace log {

namespace {
// Draws the log panel: a toolbar of two comboboxes, an optional filter and an optional clear
// button above the list of entries. The entries move into a shared vector held by the list's row
// closure, which builds rows only for the index range it is asked for. Each row takes its name and
// colour from level tables and its target from display_target. Levels run from 0 to 4, and a
// higher one counts as 4, so 9 is shown like 4.
std::uint8_t clamp_level(std::uint8_t level) { return std::min<std::uint8_t>(level, 4); }
}  // namespace

// The clamped index can reach 4, so level_names needs at least five entries. A new level means
// changing the clamp, the names and the colours together.
const char* level_name(std::uint8_t level) { return level_names[clamp_level(level)]; }

// The table holds pointers to members rather than colours, so one static table serves any theme.
// The result refers into t and is valid only as long as t is.
const Hsla& level_colour(const Theme& t, std::uint8_t level) {
    static constexpr Hsla Theme::*colours[] = {&Theme::error, &Theme::warning, &Theme::info, &Theme::text_muted,
                                               &Theme::text_faint};
    return t.*colours[clamp_level(level)];
}

// Reverses the order of the parts between "::", so that the innermost name comes first in the
// narrow target column: "a::b::c" becomes "c::b::a". A target without a separator comes back
// unchanged.
std::string display_target(std::string_view target) {
    // The pieces are views into the caller's text; characters are copied only when the result is
    // joined.
    std::vector<std::string_view> pieces;
    pieces.reserve(4);
    for (;;) {
        const auto at = target.find("::");
        if (at == std::string_view::npos) break;
        pieces.push_back(target.substr(0, at));
        // Skips the piece and both colons. What remains may be empty: "a::" yields the pieces "a"
        // and "", and the result is "::a".
        target.remove_prefix(at + 2);
    }
    // Whatever follows the last separator, or the whole target if there was none, so pieces is
    // never empty.
    pieces.push_back(target);
    std::string out;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it != pieces.rbegin()) out += "::";
        out += *it;
    }
    return out;
}

}  // namespace log

Element LogWidget::into_element() && { return ui::component(std::move(*this)); }

Element LogWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // Taken before the entries are moved away below, because the list and the header both still
    // need the number.
    const std::size_t count = entries.size();
    if (!scroll_handle) scroll_handle = std::make_shared<UniformListState>();

    Element area;
    // The message area has the same minimum height as the list, so that minimum stays the same
    // when the last entry goes.
    if (count == 0) {
        area = div()
                   .flex()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(px(0))
                   .min_height(px(80))
                   .items_center()
                   .justify_center()
                   .text_size(rems(0.75f))
                   .text_colour(t.text_faint)
                   .child(text(SharedString(widgets::info::log.empty)));
    } else {
        // Copies of the row closure share this one vector, and it lives as long as any of them
        // does.
        auto shared = std::make_shared<const std::vector<LogEntry>>(std::move(entries));
        Element list =
            uniform_list("log-list", count,
                         [shared, theme](std::size_t first, std::size_t end, Window&, App&) {
                             // The closure reads the theme through its own shared pointer, since t
                             // refers to a theme held by a local of render.
                             const Theme& th = *theme;
                             std::vector<Element> rows;
                             rows.reserve(end - first);
                             // The range is half open, from first up to but not including end. The
                             // rows have a fixed height because a uniform list relies on all its
                             // items being equally tall.
                             for (std::size_t i = first; i < end; ++i) {
                                 const LogEntry& e = (*shared)[i];
                                 const Hsla hover = th.surface_alt;
                                 Element row =
                                     div()
                                         .id(ElementId(SharedString("log-row"), i))
                                         .flex_row()
                                         .items_center()
                                         .width(percent(100))
                                         .height(px(17))
                                         .padding_x(rems(0.25f))
                                         .gap(rems(0.5f))
                                         .font_family(th.mono_font)
                                         .text_size(rems(0.75f))
                                         .hover([hover](Style& s) { s.background = solid_background(hover); });
                                 // Striped by entry index, so the stripes scroll with their entries.
                                 if (i % 2 == 1) row.bg(th.surface_raised);
                                 // Level and target have fixed widths, which lines up the columns
                                 // from row to row although each row is laid out by itself.
                                 row.child(div()
                                               .width(px(42))
                                               .flex_grow(0)
                                               .flex_shrink(0)
                                               .text_colour(log::level_colour(th, e.level))
                                               .child(text(log::level_name(e.level))));
                                 row.child(div()
                                               .width(px(120))
                                               .flex_grow(0)
                                               .flex_shrink(0)
                                               .text_colour(th.text_muted)
                                               .truncate()
                                               .child(text(SharedString(log::display_target(e.target.view())))));
                                 // The message takes the remaining width. The zero minimum width
                                 // lets a long one be truncated instead of pushing the row wider.
                                 row.child(div()
                                               .flex_grow(1)
                                               .flex_shrink(1)
                                               .flex_basis(px(0))
                                               .min_width(px(0))
                                               .text_colour(th.text_secondary)
                                               .truncate()
                                               .child(text(e.message)));
                                 rows.push_back(std::move(row));
                             }
                             return rows;
                         })
                .track_list_scroll(scroll_handle)
                .flex_grow(1)
                .flex_shrink(1)
                .flex_basis(px(0))
                .min_height(px(80));
        // The shadow gets the same handle as the list, so that it follows the list's scrolling.
        area = scroll_shadow::scroll_shadow(std::move(list), scroll_handle, t)
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(px(0));
    }

    Element toolbar = div().flex_row().items_center().gap(rems(0.25f)).padding_bottom(rems(0.5f));
    toolbar.child(combobox::trigger(t, "log-target", target_label, std::move(on_target_click)));
    toolbar.child(combobox::trigger(t, "log-level", level_label, std::move(on_level_click)));
    if (filter_input) toolbar.child(std::move(*filter_input));
    // Without a handler the clear button is left out altogether.
    if (on_clear)
        toolbar.child(
            primitives::icon_button(t, "log-clear", "icons/lucide/trash-2.svg", std::move(*on_clear)).width(px(26)));

    // The full height gives the growing area below the toolbar something to fill.
    Element body = div().flex_col().height(percent(100)).child(std::move(toolbar)).child(std::move(area));
    return header.frame().detail(SharedString(std::to_string(count))).body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
