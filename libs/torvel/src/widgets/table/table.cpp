// The table panel: a header row of column titles and one row per record, cells sized by their column.

#include <algorithm>
#include <variant>

#include "widgets/colours.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/table/table.hpp"

namespace zelvo::torvel {

using namespace ui;
using models::debugger::TableColumn;
namespace cell = models::debugger::cell;
namespace vc = view_colours;

namespace table {

// A fill column carries the flexible bit and any other column carries none; column_cell picks its
// layout from this bit alone.
std::uint32_t column_flags(const TableColumn& column) { return column.width.is_fill() ? flexible : 0; }

// Any width other than Fixed gives 0. For a fill column that 0 goes unread, because column_cell
// ignores the width when the flexible bit is set.
float column_width(const TableColumn& column) {
    if (const auto* f = std::get_if<models::debugger::ColumnWidth::Fixed>(&column.width.value)) return f->width;
    return 0;
}

float meter_fraction(std::uint32_t value, std::uint32_t max) {
    // The cores store the signed numbers of a meter in 32-bit cells.
    const auto v = static_cast<std::int32_t>(value);
    const auto m = static_cast<std::int32_t>(max);
    // A zero or negative maximum gives 0 instead of a division by zero. Negative values count by
    // their size: 0xFFFFFFF0 is -16, and against a maximum of 64 the result is 16 / 64 = 0.25. The
    // result is not capped here: 96 against 64 gives 1.5.
    if (m <= 0) return 0;
    // The negation is done in unsigned arithmetic because -2147483648 has no positive counterpart
    // in 32 signed bits; here it becomes 2147483648.
    const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    return static_cast<float>(magnitude) / static_cast<float>(m);
}

}  // namespace table

// Titles and cells both pass through here, so a column is sized by the same rule in the header and
// in the rows.
Element TablePanel::column_cell(std::uint32_t flags, float width, Element content) {
    Element c = div().flex().items_center().overflow_hidden().child(std::move(content));
    if (flags & table::flexible) {
        // The basis of 0 makes fill columns split the room left over equally, whatever they hold,
        // and the zero minimum width lets them become narrower than their content.
        c.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_width(px(0));
    } else {
        c.width(px(width)).flex_shrink(0);
    }
    return c;
}

Element TablePanel::into_element() && { return component(std::move(*this)); }

Element TablePanel::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    Element body;
    // Without rows the column titles are left out too, but a summary is still added at the end if
    // there is data.
    if (!data || data->rows.empty()) {
        body = primitives::empty_state_fill(t, "No rows");
    } else {
        const auto& columns = data->columns;
        // The clamp to columns.size() - 1 further down relies on this check: with no columns the
        // unsigned subtraction would wrap.
        if (columns.empty()) fatal("a table with rows has no columns");
        body = div().flex_col();
        Element head = primitives::header_strip(t).flex_row().items_center().gap(px(3));
        for (const TableColumn& c : columns)
            head.child(column_cell(table::column_flags(c), table::column_width(c),
                                   primitives::label(t, c.title).whitespace_nowrap()));
        body.child(std::move(head));

        for (std::size_t i = 0; i < data->rows.size(); ++i) {
            const auto& r = data->rows[i];
            Element row = div()
                              .id(ElementId(SharedString(), i))
                              .flex_row()
                              .items_center()
                              .height(px(18))
                              .gap(px(3))
                              .padding_x(rems(0.25f));
            // Selected wins over marked.
            if (selected == i) {
                // Only the background and border follow the selection. The first cell's text and
                // the meters look at r.active alone, so a row that is both keeps its accent there.
                row.bg(vc::accent_soft(t)).border_left(1).border_colour(vc::accent_mid(t));
            } else if (r.active) {
                row.bg(vc::accent_faint(t));
            }
            for (std::size_t c = 0; c < r.cells.size(); ++c) {
                // Cells beyond the last column borrow its sizing: with 3 columns, the cell at
                // index 4 uses column 2.
                const TableColumn& col = columns[std::min(c, columns.size() - 1)];
                Element content = std::visit(
                    [&](const auto& v) -> Element {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, cell::Text>) {
                            const Hsla colour =
                                c == 0 ? (r.active ? t.accent : vc::text_disabled(t)) : vc::text_muted(t);
                            return primitives::value_text(t, v.text).whitespace_nowrap().text_colour(colour);
                        } else if constexpr (std::is_same_v<V, cell::Meter>) {
                            Element m = div().flex_row().flex_1().min_width(px(0)).items_center().gap(rems(0.25f));
                            // An empty caption is no label.
                            if (!v.text.empty())
                                m.child(div().width(px(30)).flex_shrink(0).child(
                                    primitives::value_text(t, v.text).whitespace_nowrap()));
                            m.child(primitives::meter_bar(t, table::meter_fraction(v.value, v.max), r.active ? 1 : 0));
                            return m;
                        } else {
                            Element f = div().flex_row().items_center().gap(px(2));
                            for (const auto& flag : v.flags) f.child(primitives::flag_chip(t, flag.name, flag.on));
                            return f;
                        }
                    },
                    r.cells[c]);
                row.child(column_cell(table::column_flags(col), table::column_width(col), std::move(content)));
            }
            if (on_select) {
                const Hsla hover = vc::accent_soft(t);
                // The handler runs after render has returned, so it holds its own copies of the
                // callback and of the row's index.
                row.cursor(CursorStyle::PointingHand)
                    .hover([hover](Style& s) { s.background = solid_background(hover); })
                    .on_click([cb = on_select, i](const ClickEvent&, Window& w, App& a) { (*cb)(i, w, a); });
            }
            body.child(std::move(row));
        }
    }
    Panel panel = header.frame().body(std::move(body));
    if (data && data->summary) panel = std::move(panel).detail(*data->summary);
    return std::move(panel).render(window, app);
}

}  // namespace zelvo::torvel
