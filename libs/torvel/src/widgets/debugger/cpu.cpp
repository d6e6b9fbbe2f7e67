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
    Element shown =
        div().font_family(t.mono_font).text_colour(value_colour(t, highlight)).whitespace_nowrap().child(text(value));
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

Element CpuWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    static const RegisterView none;
    const RegisterView& view = registers ? *registers : none;
    const std::size_t columns = cpu::column_count(view);

    // Each register and each flag is a memo of what it shows: while a game runs, those that did not change are
    // kept.
    Element grid = div().flex_col().gap(rems(0.25f));
    for (std::size_t first = 0; first < view.registers.size(); first += columns) {
        Element row = div().flex_row().gap(rems(0.25f));
        for (std::size_t i = first; i < std::min(first + columns, view.registers.size()); ++i) {
            const auto& reg = view.registers[i];
            SharedString value(reg.value_text());
            SharedString copy_id(header.id.str() + "-reg-" + reg.name.str());
            MemoKey key;
            key.add(theme).add(copy_id.view()).add(value.view()).add(std::uint64_t{reg.highlight});
            auto cell = [theme, name = reg.name, value, copy_id, highlight = reg.highlight](Window&, App&) {
                return cpu::register_cell(*theme, name, value, copy_id, highlight);
            };
            row.child(memo(std::move(key), std::move(cell)).width(percent(100)));
        }
        grid.child(std::move(row));
    }
    Element flags = div()
                        .flex_row()
                        .flex_wrap()
                        .gap(rems(0.25f))
                        .items_center()
                        .justify_between()
                        .padding_top(rems(0.5f))
                        .border_top(1)
                        .border_colour(t.border);
    for (const auto& f : view.flags) {
        MemoKey key;
        key.add(theme).add(f.name.view()).add(std::uint64_t{f.set});
        flags.child(memo(std::move(key), [theme, name = f.name, set = f.set](Window&, App&) {
            return primitives::flag_chip(*theme, name, set);
        }));
    }

    Element body = div().flex_col().gap(rems(0.5f)).child(std::move(grid)).child(std::move(flags));
    return header.frame().detail(view.mode).body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
