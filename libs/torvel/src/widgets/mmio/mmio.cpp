// The register view: the group list flattened into one virtualised list of group headers, registers and the
// fields of expanded registers, every line 22 px high.

#include <algorithm>

#include <fmt/format.h>

#include "widgets/colours.hpp"
#include "zelvo/common/fatal.hpp"
#include "zelvo/torvel/components/panel.hpp"
#include "zelvo/torvel/components/primitives.hpp"
#include "zelvo/torvel/components/rows.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/widgets/mmio/mmio.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {

using namespace ui;
using models::debugger::MmioField;
using models::debugger::MmioGroup;
using models::debugger::MmioRow;
namespace vc = view_colours;

namespace mmio {

// Makes a row report `key` when clicked. The row is moved in and handed back, and an empty
// callback leaves the click without effect.
Element clickable_row(Element row, const Theme& theme, SharedString key, KeyCallback callback) {
    // Copied out, so that the hover closure holds no reference to the theme.
    const Hsla hover_bg = theme.surface_raised;
    return std::move(row)
        .cursor(CursorStyle::PointingHand)
        .hover([hover_bg](Style& s) { s.background = solid_background(hover_bg); })
        .on_click([key = std::move(key), callback = std::move(callback)](const ClickEvent&, Window& w, App& a) {
            if (callback) (*callback)(key, w, a);
        });
}

// States 1 and 5 share a colour, as do 2 and 3; 0 and any state not listed fall back to the normal
// text colour.
Hsla value_colour(const Theme& theme, std::uint8_t value_state) {
    switch (value_state) {
        case 1:
        case 5: return theme.info;
        case 2:
        case 3: return vc::error_soft(theme);
        case 4: return theme.accent;
        default: return theme.text;
    }
}

}  // namespace mmio

MmioWidget MmioWidget::make(MmioGroups list) {
    MmioWidget w;
    w.groups = std::move(list);
    return w;
}

// The setters work only on a temporary and return the widget moved, so they chain straight after
// `make`; a widget held in a variable has to be passed through std::move.
MmioWidget MmioWidget::set_list_state(UniformListScrollHandle handle) && {
    scroll_handle = std::move(handle);
    return std::move(*this);
}

// The keys are register ids, as `entries` looks them up; fields have no expansion of their own.
MmioWidget MmioWidget::set_expansion(KeySet keys) && {
    expanded = std::move(keys);
    return std::move(*this);
}

// Matched against the group names by text. A name that no group has changes nothing.
MmioWidget MmioWidget::set_focus_group(std::optional<SharedString> group) && {
    focus_group = std::move(group);
    return std::move(*this);
}

Element MmioWidget::into_element() && { return component(std::move(*this)); }

// Walks the fields depth first, so each field is followed directly by its children. `path` holds
// the indices from the register down to the current field: the second child of the first field is
// {0, 1}. It is one scratch vector for the whole walk, and every push is matched by a pop, so the
// caller gets it back as it was.
void MmioWidget::push_field_entries(std::vector<MmioEntry>& out, std::size_t group, std::size_t reg,
                                    const std::vector<MmioField>& fields, std::vector<std::size_t>& path) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        path.push_back(i);
        out.push_back({MmioEntry::Kind::Field, group, reg, false, path});
        push_field_entries(out, group, reg, fields[i].children, path);
        path.pop_back();
    }
}

// Flattens the groups into the lines of the view. The entries hold indices and no data, so they
// are valid only together with the list they were made from.
std::vector<MmioEntry> MmioWidget::entries(const std::vector<MmioGroup>& list, const std::optional<SharedString>& focus,
                                           const KeySet& keys) {
    // Indices are sorted instead of groups: an entry keeps the group's place in `list`, whatever
    // the order on screen.
    std::vector<std::size_t> order(list.size());
    for (std::size_t g = 0; g < list.size(); ++g) order[g] = g;
    if (focus && list.size() > 1) {
        // Comparing the two matches with `>` puts the focused group first, and the stable sort
        // leaves the others in their order: groups A, B, C with focus B give the order 1, 0, 2.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return (list[a].name.view() == focus->view()) > (list[b].name.view() == focus->view());
        });
    }
    std::vector<MmioEntry> out;
    std::vector<std::size_t> path;
    for (std::size_t g : order) {
        // A group gets its header even when it has no registers.
        out.push_back({MmioEntry::Kind::Group, g, 0, false, {}});
        const auto& rows = list[g].rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool e = !keys.empty() && keys.contains(rows[r].id);
            out.push_back({MmioEntry::Kind::Register, g, r, e, {}});
            if (e) push_field_entries(out, g, r, rows[r].fields, path);
        }
    }
    return out;
}

namespace {

// Entries are plain indices, so one that does not fit this list is stopped here before it reads
// outside a vector.
const MmioRow& register_at(const std::vector<MmioGroup>& list, std::size_t g, std::size_t r) {
    if (g >= list.size() || r >= list[g].rows.size()) fatal("register entry outside the register list");
    return list[g].rows[r];
}

// Follows the path one level at a time: {0, 1} takes field 0 of the register, then child 1 of that
// field. Each index is checked against its own level.
const MmioField& field_at(const MmioRow& reg, const std::vector<std::size_t>& path) {
    const std::vector<MmioField>* level = &reg.fields;
    const MmioField* f = nullptr;
    for (std::size_t i : path) {
        if (i >= level->size()) fatal("field entry outside the register's fields");
        f = &(*level)[i];
        level = &f->children;
    }
    // An empty path names no field; render_rows also relies on a depth of at least 1 for its
    // indent.
    if (!f) fatal("field entry with an empty path");
    return *f;
}

Element mono(const Theme& t, SharedString s, Hsla colour) {
    return div().font_family(t.mono_font).text_xs().text_colour(colour).child(text(std::move(s)));
}

}  // namespace

// Each row is a memo of what it shows, its key built of plain values without formatting any text: while a game
// runs, the rows whose register kept its value are kept with their layout and paint. A row that opens fields
// calls the toggle through `on_toggle_row`, which stays the same from frame to frame (see render).
std::vector<Element> MmioWidget::render_rows(const std::vector<MmioEntry>& list, const std::vector<MmioGroup>& regs,
                                             const KeyCallback& on_toggle_row, std::size_t first, std::size_t end,
                                             App& app) {
    std::shared_ptr<const Theme> theme = GlobalTheme::get(app);
    std::vector<Element> out;
    out.reserve(end - first);
    for (std::size_t k = first; k < end; ++k) {
        const MmioEntry& e = list.at(k);
        MemoKey key;
        // The kind goes in ahead of the contents, so a header, a register and a field differ in
        // their keys even when their texts are equal.
        key.add(theme).add(static_cast<std::uint64_t>(e.kind));
        switch (e.kind) {
            case MmioEntry::Kind::Group: {
                if (e.group >= regs.size()) fatal("group entry outside the register list");
                // Only a reference here; the builder below captures a copy of the name, so it does
                // not depend on the group list.
                const SharedString& name = regs[e.group].name;
                key.add(name.view());
                out.push_back(memo(std::move(key), [theme, name](Window&, App&) {
                    const Theme& t = *theme;
                    return div()
                        .flex_row()
                        .items_center()
                        .height(px(22))
                        .padding_y(px(2))
                        .padding_x(rems(0.25f))
                        .bg(t.surface_raised)
                        .text_xs()
                        .font_weight(600)
                        .text_colour(vc::text_faint(t))
                        .child(text(name));
                }));
                break;
            }
            case MmioEntry::Kind::Register: {
                const MmioRow& reg = register_at(regs, e.group, e.reg);
                const bool has_fields = !reg.fields.empty();
                // A register without fields has nothing to open, so it gets no callback, and the
                // builder then leaves out the pointer cursor, the hover colour and the click.
                const KeyCallback toggle = has_fields ? on_toggle_row : nullptr;
                key.add(toggle)
                    .add(std::uint64_t{reg.value} | std::uint64_t{reg.width} << 32 |
                         std::uint64_t{reg.value_state} << 40 | std::uint64_t{has_fields} << 48 |
                         std::uint64_t{e.expanded} << 49)
                    .add(reg.id.view())
                    .add(reg.name.view())
                    .add(reg.address.view());
                // Everything shown is captured by value, and the value is turned into text only in
                // the builder, so a kept row costs no formatting. Whatever the builder uses has to
                // be in the key above, or a kept row would go on showing the old state.
                out.push_back(memo(std::move(key), [theme, id = reg.id, name = reg.name, address = reg.address,
                                                    value = reg.value, width = reg.width, state = reg.value_state,
                                                    has_fields, expanded = e.expanded, toggle](Window&, App&) {
                    const Theme& t = *theme;
                    Element row = div()
                                      .id(id)
                                      .flex_row()
                                      .items_center()
                                      .height(px(22))
                                      .gap(rems(0.5f))
                                      .padding_y(px(3))
                                      .padding_x(rems(0.25f))
                                      .child(rows::expander(t, has_fields, expanded))
                                      .child(div().text_xs().text_colour(vc::text_muted(t)).child(text(name)))
                                      .child(mono(t, address, vc::text_disabled(t)))
                                      .child(div().flex_1())
                                      .child(mono(t, SharedString(models::debugger::format_hex(value, width)),
                                                  mmio::value_colour(t, state)));
                    if (toggle) row = mmio::clickable_row(std::move(row), t, id, toggle);
                    return row;
                }));
                break;
            }
            case MmioEntry::Kind::Field: {
                const MmioField& f = field_at(register_at(regs, e.group, e.reg), e.path);
                // The value counts only as zero or not, since the row prints `value_text` and
                // needs the number just for the flag colour. A set flag at depth 2 gives
                // 0x300000002.
                key.add(std::uint64_t{e.path.size()} | std::uint64_t{f.is_flag} << 32 |
                        std::uint64_t{f.value != 0} << 33)
                    .add(f.bits.view())
                    .add(f.name.view())
                    .add(f.value_text.view());
                out.push_back(memo(
                    std::move(key), [theme, depth = e.path.size(), bits = f.bits, name = f.name,
                                     value_text = f.value_text, is_flag = f.is_flag, on = f.value != 0](Window&, App&) {
                        const Theme& t = *theme;
                        // Depth 1 starts at 24 px and each level adds 12, so depth 2 is at 36.
                        const float indent = 24.0f + 12.0f * static_cast<float>(depth - 1);
                        // Only flags change colour with their value; other fields stay muted
                        // whatever they hold.
                        const Hsla colour = is_flag ? (on ? t.accent : vc::text_faint(t)) : vc::text_muted(t);
                        return div()
                            .flex_row()
                            .items_center()
                            .height(px(22))
                            .gap(rems(0.5f))
                            .padding_y(px(2))
                            .padding_right(rems(0.25f))
                            .padding_left(px(indent))
                            .child(mono(t, bits, vc::text_disabled(t)).flex_none().width(px(44)))
                            .child(primitives::label(t, name))
                            .child(div().flex_1())
                            .child(mono(t, value_text, colour));
                    }));
                break;
            }
        }
    }
    return out;
}

namespace {

// The toggle the kept rows call: the latest one the widget was given.
struct RowToggle {
    // Kept as element state between frames, so the callback made from it can stay the same while
    // the function behind it is replaced.
    LatestCallback<void(const SharedString&, Window&, App&)> latest;
};

}  // namespace

// Counts the registers, then shows either the empty state or the flattened list inside the
// header's frame. The widget is consumed by the call.
Element MmioWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    std::size_t n = 0;
    if (groups)
        for (const MmioGroup& g : *groups) n += g.rows.size();

    Element body;
    // Also covers a missing group list, which is why the other branch can dereference `groups`.
    // Groups without a single register count as empty too, so their headers do not appear.
    if (n == 0) {
        body = primitives::empty_state_fill(*theme, SharedString(widgets::info::mmio.empty));
    } else {
        // Flattened anew on each render, then shared with the list's closure, which is called for
        // a range of lines at a time.
        auto list = std::make_shared<const std::vector<MmioEntry>>(entries(*groups, focus_group, expanded));
        const std::size_t count = list->size();
        // A callback passed on as it came could differ in every frame and change the key of each
        // register that has fields; `forward` stores the newest one and returns the one the rows
        // keep.
        const KeyCallback toggle =
            window.element_state_handle<RowToggle>(ElementId("mmio-list"), [] { return RowToggle{}; })
                ->latest.forward(on_toggle_row);
        Element l =
            uniform_list("mmio-list", count,
                         [list, regs = groups, cb = toggle](std::size_t first, std::size_t end, Window&, App& a) {
                             // `regs` is the same group list the entries were made from, so their
                             // indices fit. The range counts lines, headers and fields included.
                             return render_rows(*list, *regs, cb, first, end, a);
                         })
                .track_list_scroll(scroll_handle)
                .flex_1()
                .min_height(px(0));
        // The shadow gets the same scroll handle as the list, so it follows the list's own
        // position.
        body = scroll_shadow::scroll_shadow(std::move(l), scroll_handle, *theme).flex_1();
    }

    // The detail shows the number of registers, not of lines: opening a register does not change
    // it.
    return header.frame().detail(SharedString(fmt::format("{}", n))).body(std::move(body)).render(window, app);
}

}  // namespace zelvo::torvel
