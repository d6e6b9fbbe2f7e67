// The register panel: the grid of register cells, then the flags row.

#include "zelvo/torvel/widgets/debugger/cpu.hpp"

#include <algorithm>

#include "zelvo/torvel/components/copyable.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {

using namespace ui;
using models::debugger::RegisterView;

namespace cpu {

std::size_t column_count(const RegisterView& view) {
    const bool wide =
        std::any_of(view.registers.begin(), view.registers.end(), [](const auto& r) { return r.bits > 24; });
    return wide ? 2 : 3;
}

const Hsla& value_colour(const Theme& t, std::uint8_t highlight) {
    static constexpr Hsla Theme::*by_mark[] = {&Theme::text,  &Theme::info,   &Theme::error,
                                               &Theme::error, &Theme::accent, &Theme::info};
    return highlight < std::size(by_mark) ? t.*by_mark[highlight] : t.text;
}

// One register: its name, and its value in the colour of its mark, copied when clicked.
Element register_cell(const Theme& t, const SharedString& name, const SharedString& value, const SharedString& copy_id,
                      std::uint8_t highlight) {
    // A styled text leaf rather than a box around a text: a changed value is one element fewer to build and size.
    Element shown = text(value).font_family(t.mono_font).text_colour(value_colour(t, highlight)).whitespace_nowrap();
    return div()
        .flex_row()
        .width(percent(100))
        .items_center()
        .justify_between()
        .child(primitives::label(t, name))
        .child(Copyable::make(copy_id, value).child(std::move(shown)).into_element());
}

}  // namespace cpu

Element CpuWidget::into_element() && { return ui::component(std::move(*this)); }

namespace {

// What a register's cell shows, as plain values: its value, width and mark (its value's text follows from them).
std::uint64_t shown_value(const models::debugger::RegisterEntry& reg) {
    return std::uint64_t{reg.value} | std::uint64_t{reg.bits} << 32 | std::uint64_t{reg.highlight} << 40;
}

// One register's cell, a memo of what it shows.
Element cell_memo(const std::shared_ptr<const Theme>& theme, const SharedString& panel_id,
                  const models::debugger::RegisterEntry& reg) {
    MemoKey key;
    key.add(theme).add(panel_id.view()).add(reg.name.view()).add(shown_value(reg));
    return memo(std::move(key), [theme, panel_id, name = reg.name, value = reg.value, bits = reg.bits,
                                 highlight = reg.highlight](Window&, App&) {
        const SharedString copy_id(panel_id.str() + "-reg-" + name.str());
        return cpu::register_cell(*theme, name, SharedString(models::debugger::format_hex(value, bits)), copy_id,
                                  highlight);
    });
}

}  // namespace

Element CpuWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    static const RegisterView none;
    const RegisterView& view = registers ? *registers : none;
    const std::size_t columns = cpu::column_count(view);

    // Each row of the grid, each register and the flags are memos of what they show: while a game runs, the rows
    // whose registers kept their values are kept whole, and in a row that changed the cells that did not.
    Element grid = div().flex_col().gap(rems(0.25f));
    for (std::size_t first = 0; first < view.registers.size(); first += columns) {
        const std::size_t end = std::min(first + columns, view.registers.size());
        MemoKey key;
        key.add(theme).add(header.id.view()).add(std::uint64_t{end - first});
        for (std::size_t i = first; i < end; ++i)
            key.add(view.registers[i].name.view()).add(shown_value(view.registers[i]));
        grid.child(memo(std::move(key), [theme, shown = registers, panel_id = header.id, first, end](Window&, App&) {
            Element row = div().flex_row().gap(rems(0.25f));
            for (std::size_t i = first; i < end; ++i) row.child(cell_memo(theme, panel_id, shown->registers[i]));
            return row;
        }));
    }
    MemoKey flags_key;
    flags_key.add(theme).add(std::uint64_t{view.flags.size()});
    for (const auto& f : view.flags) flags_key.add(f.name.view()).add(std::uint64_t{f.set});
    Element flags = memo(std::move(flags_key), [theme, shown = registers](Window&, App&) {
        const Theme& th = *theme;
        Element row = div()
                          .flex_row()
                          .flex_wrap()
                          .gap(rems(0.25f))
                          .items_center()
                          .justify_between()
                          .padding_top(rems(0.5f))
                          .border_top(1)
                          .border_colour(th.border);
        if (shown)
            for (const auto& f : shown->flags) {
                MemoKey key;
                key.add(theme).add(f.name.view()).add(std::uint64_t{f.set});
                row.child(memo(std::move(key), [theme, name = f.name, set = f.set](Window&, App&) {
                    return primitives::flag_chip(*theme, name, set);
                }));
            }
        return row;
    });

    Element body = div().flex_col().gap(rems(0.5f)).child(std::move(grid)).child(std::move(flags));
    return header.frame().detail(view.mode).body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
