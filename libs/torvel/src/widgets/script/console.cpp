// The script console panel: one 17 px row per line of script output, coloured by level, with the line count
// and a clear button in the header; and the debugger's bounded append of drained lines.

#include <algorithm>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/script/script.hpp"

namespace zelvo::torvel {

using namespace ui;
namespace vc = view_colours;

namespace script {

namespace {

// Draws the console as a list that builds rows just for the range it is asked for, and adds new
// output under a fixed limit on lines. Appending leaves the old list as it was and makes a new
// vector, so a row callback still holding the older one keeps reading valid indices. The append
// can also scroll to the newest line, through the same type of handle that the widget gives its
// list and shadow.
Hsla level_colour(const Theme& t, scripting::ConsoleLevel level) {
    switch (level) {
        case scripting::ConsoleLevel::Log: return vc::text_muted(t);
        case scripting::ConsoleLevel::Host: return vc::text_faint(t);
        case scripting::ConsoleLevel::Warning: return t.warning;
        case scripting::ConsoleLevel::Error: return vc::error_soft(t);
    }
    return vc::text_muted(t);
}

}  // namespace

std::vector<Element> console_rows(const ConsoleLines& lines, std::size_t first, std::size_t end, const Theme& t) {
    // The range is half open, so end may equal the line count, and first equal to end gives no
    // rows. A null list is fatal even for an empty range.
    if (first > end || !lines || end > lines->size()) fatal("console rows asked outside the line list");
    std::vector<Element> rows;
    rows.reserve(end - first);
    const Hsla hover = vc::surface_sunken(t);
    for (std::size_t i = first; i < end; ++i) {
        const ConsoleLine& line = (*lines)[i];
        Element row = div()
                          .id(ElementId("script-console-row", i))
                          .flex_row()
                          .items_center()
                          .width(relative(1))
                          .height(px(console_row_height))
                          .padding_x(rems(0.25f))
                          .font_family(t.mono_font)
                          .text_xs()
                          .hover([hover](Style& s) { s.background = solid_background(hover); });
        // The stripe follows the index in the whole list, not the place in the requested range, so
        // a row keeps its shade while the list scrolls.
        if (i % 2 == 1) row.bg(t.surface_raised);
        row.child(div()
                      .flex_grow(1)
                      .flex_shrink(1)
                      .flex_basis(px(0))
                      .min_width(px(0))
                      .truncate()
                      .text_colour(level_colour(t, line.level))
                      .child(ui::text(line.text)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps the newest console_capacity lines. If the capacity were 100, with 90 old lines and 30
// drained, total is 120 and drop 20, so 70 old and 30 new lines stay. With 150 drained, drop is
// 140: no old line stays and skip is 50, so the last 100 drained lines remain.
ConsoleLines append_console_lines(const ConsoleLines& lines, std::vector<ConsoleLine> drained,
                                  const UniformListScrollHandle& scroll) {
    if (drained.empty()) return lines;
    const std::size_t old = lines ? lines->size() : 0;
    const std::size_t total = old + drained.size();
    const std::size_t drop = total > console_capacity ? total - console_capacity : 0;
    auto next = std::make_shared<std::vector<ConsoleLine>>();
    next->reserve(total - drop);
    if (lines && drop < old)
        next->insert(next->end(), lines->begin() + static_cast<std::ptrdiff_t>(drop), lines->end());
    const std::size_t skip = drop > old ? drop - old : 0;
    next->insert(next->end(), std::make_move_iterator(drained.begin() + static_cast<std::ptrdiff_t>(skip)),
                 std::make_move_iterator(drained.end()));
    // Runs after both inserts, since the index wanted is the last one of the trimmed list, not of
    // old plus drained.
    if (scroll) scroll->scroll_to_item(next->size() - 1);
    return next;
}

}  // namespace script

Element ScriptConsoleWidget::into_element() && { return component(std::move(*this)); }

Element ScriptConsoleWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    const std::size_t n = lines ? lines->size() : 0;
    if (!scroll) scroll = std::make_shared<UniformListState>();

    Element content;
    // The empty state has the list's height of 119 px, seven rows of 17 px, so the panel keeps its
    // size as output arrives or is cleared.
    if (n == 0) {
        content =
            div().id("script-console-empty").height(px(119)).child(primitives::empty_state(t, "No script output"));
    } else {
        // The callback holds the lines and the theme through shared pointers, because it can run
        // after render has returned, when the reference t and the widget are gone.
        Element list = uniform_list("script-console", n,
                                    [rows = lines, theme](std::size_t first, std::size_t end, Window&, App&) {
                                        return script::console_rows(rows, first, end, *theme);
                                    })
                           .track_list_scroll(scroll)
                           .height(px(119));
        content = scroll_shadow::scroll_shadow(std::move(list), scroll, t).height(px(119));
    }

    Panel panel = header.frame()
                      .icon("icons/lucide/scroll-text.svg")
                      .detail(fmt::format("{}", n))
                      .body(div().flex_col().child(std::move(content)));
    if (on_clear)
        panel = std::move(panel).actions(
            primitives::icon_button(t, "script-console-clear", "icons/lucide/trash-2.svg", std::move(*on_clear))
                .width(px(26)));
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
