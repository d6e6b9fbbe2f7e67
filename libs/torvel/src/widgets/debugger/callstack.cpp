// The call stack panel: index, copyable address, kind chip and the two notes of each frame.

#include "zelvo/torvel/widgets/debugger/callstack.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include "zelvo/torvel/components/copyable.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/ui/view.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace callstack {

// Converts the core's call frames to display rows and draws them as a panel inside the header's
// frame. rows_from_core copies the texts of each frame, and render turns the resulting rows into
// one frame_row each. A row is a memo that nests four smaller memos, so a change in one value
// rebuilds the row but leaves the parts whose keys still match. That only holds while each key
// lists every value its closure draws. The closures capture by value, so they own what they read.
std::vector<CallStackRow> rows_from_core(std::span<const CallFrame> frames) {
    std::vector<CallStackRow> rows;
    rows.reserve(frames.size());
    // The braces fill CallStackRow by position, so the order here has to follow the order of its
    // members.
    for (const CallFrame& f : frames) rows.push_back({f.label, f.address, f.detail, f.note});
    return rows;
}

// The first row is not counted as a frame: one row gives 0 and four rows give 3. The test for zero
// keeps an empty list from wrapping the unsigned result to a huge number.
std::size_t frame_count(std::size_t rows) { return rows == 0 ? 0 : rows - 1; }

}  // namespace callstack

namespace {

// A row's parts, each a memo of what it shows: while a game runs the current frame's address changes every few
// instructions, and only that part is built, laid out and shaped again.
Element index_part(const std::shared_ptr<const Theme>& theme, std::size_t i) {
    // The address is deliberately no part of this key: a row whose address changes keeps its
    // number as built.
    MemoKey key;
    key.add(theme).add(std::uint64_t{i});
    return memo(std::move(key), [theme, i](Window&, App&) {
        const Theme& t = *theme;
        return div()
            .width(px(16))
            .flex_grow(0)
            .flex_shrink(0)
            .flex()
            .justify_end()
            .font_family(t.mono_font)
            .text_size(rems(0.75f))
            .text_colour(t.text_faint)
            .child(text(SharedString(std::to_string(i))));
    });
}

Element address_part(const std::shared_ptr<const Theme>& theme, const SharedString& panel_id, std::size_t i,
                     const SharedString& address) {
    // The panel id and index belong in the key because they form the id of the copy target, such
    // as "cs-frame-2" for row 2 of panel "cs". Two rows can show the same address, as in a
    // recursive call, and still need different ids.
    MemoKey key;
    key.add(theme).add(panel_id.view()).add(std::uint64_t{i}).add(address.view());
    return memo(std::move(key), [theme, panel_id, i, address](Window&, App&) {
        const Theme& t = *theme;
        return div().flex_grow(0).flex_shrink(0).child(
            Copyable::make(SharedString(panel_id.str() + "-frame-" + std::to_string(i)), address)
                .child(div()
                           .font_family(t.mono_font)
                           .text_size(rems(0.75f))
                           .text_colour(t.text)
                           .whitespace_nowrap()
                           .child(text(address)))
                .into_element());
    });
}

// The key holds neither index nor panel id, because the chip carries no id and looks the same in
// each row with this label.
Element kind_part(const std::shared_ptr<const Theme>& theme, const SharedString& label) {
    MemoKey key;
    key.add(theme).add(label.view());
    return memo(std::move(key), [theme, label](Window&, App&) {
        const Theme& t = *theme;
        return div()
            .flex_grow(0)
            .flex_shrink(0)
            .padding_x(px(3))
            .rounded(rems(0.25f))
            .bg(t.surface_raised)
            .font_family(t.mono_font)
            .text_size(px(9))
            .text_colour(t.text_muted)
            .whitespace_nowrap()
            .child(text(label));
    });
}

// Lays the detail and the origin side by side in the width the other parts leave over. With both
// empty the box is still built and still fills the rest of the row.
Element notes_part(const std::shared_ptr<const Theme>& theme, const SharedString& detail, const SharedString& origin) {
    MemoKey key;
    key.add(theme).add(detail.view()).add(origin.view());
    return memo(std::move(key), [theme, detail, origin](Window&, App&) {
        const Theme& t = *theme;
        // The zero basis and zero minimum width let this box become narrower than its texts, which
        // is what makes their truncation take effect.
        Element notes =
            div().flex_row().flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_width(px(0)).items_center().gap(
                rems(0.5f));
        // An empty note is left out rather than drawn blank, since its grow factor and the gap
        // would take width from the other one.
        if (!detail.empty())
            notes.child(div()
                            .flex_grow(1)
                            .flex_shrink(1)
                            .min_width(px(0))
                            .truncate()
                            .text_size(rems(0.75f))
                            .font_family(t.ui_font)
                            .text_colour(t.text_muted)
                            .child(text(detail)));
        if (!origin.empty())
            notes.child(div()
                            .flex_grow(1)
                            .flex_shrink(1)
                            .min_width(px(0))
                            .truncate()
                            .font_family(t.mono_font)
                            .text_size(rems(0.75f))
                            .text_colour(t.text_faint)
                            .child(text(origin)));
        return notes;
    });
}

// One frame's row, a memo of what it shows: the frames that stayed are kept whole.
Element frame_row(const std::shared_ptr<const Theme>& theme, const SharedString& panel_id, std::size_t i,
                  const CallStackRow& r) {
    // The nested parts are only reached when this closure runs, so the key has to cover all of
    // their inputs too.
    MemoKey key;
    key.add(theme).add(panel_id.view()).add(std::uint64_t{i}).add(r.label.view()).add(r.address.view());
    // If detail or origin were missing here, a changed note would stay hidden behind the old row,
    // although notes_part has both in its own key.
    key.add(r.detail.view()).add(r.origin.view());
    return memo(std::move(key), [theme, panel_id, i, r](Window&, App&) {
        return div()
            .flex_row()
            .flex_grow(0)
            .flex_shrink(0)
            .width(percent(100))
            .min_width(px(0))
            .overflow_hidden()
            .items_center()
            .gap(rems(0.5f))
            .padding_y(px(3))
            .padding_x(rems(0.25f))
            .child(index_part(theme, i))
            .child(address_part(theme, panel_id, i, r.address))
            .child(kind_part(theme, r.label))
            .child(notes_part(theme, r.detail, r.origin));
    });
}

}  // namespace

// Moves the widget into the component, so the object must not be used for drawing again.
Element CallStackWidget::into_element() && { return ui::component(std::move(*this)); }

// Picks the rows, builds the list body, wraps it in a scroll shadow if it scrolls, and passes it
// to the header's frame. Unset rows draw the same as an empty list.
Element CallStackWidget::render(Window& window, App& app) && {
    auto theme = GlobalTheme::get(app);
    const Theme& t = *theme;
    // Being static, the empty vector outlives the call and gives the reference below something to
    // bind to when rows is unset.
    static const std::vector<CallStackRow> none;
    const std::vector<CallStackRow>& list = rows ? *rows : none;
    // A handle is made when the caller gave none, so the list and the shadow below always share
    // one scroll state.
    if (!scroll_handle) scroll_handle = std::make_shared<ScrollState>();
    // A panel that takes its height from the column scrolls its rows; a natural one shows them all.
    const bool fill = header.height != HeightMode::Natural;

    Element body =
        div().id(ElementId(SharedString(header.id.str() + "-list"))).flex_col().width(percent(100)).min_width(px(0));
    // The zero minimum height lets the body shrink below the height of its rows; without it there
    // would be nothing to scroll.
    if (fill) {
        body.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0)).overflow_y_scroll().track_scroll(
            scroll_handle);
    }
    // The message is centred both ways, and the body grows so that there is room to centre it in.
    if (list.empty()) {
        body.flex_grow(1).flex_shrink(1).flex_basis(px(0)).min_height(px(0)).items_center().justify_center().child(
            div()
                .padding(rems(0.25f))
                .text_size(rems(0.75f))
                .text_colour(t.text_faint)
                .child(text(SharedString(widgets::info::callstack.empty))));
    }
    // Row 0 is drawn with the others, although the count in the header leaves it out. For an empty
    // list the loop does nothing and the message stays the only child.
    for (std::size_t i = 0; i < list.size(); ++i) body.child(frame_row(theme, header.id, i, list[i]));
    // The shadow wrapper replaces the body as the frame's child, so the flex settings are given
    // again to the wrapper.
    if (fill)
        body = scroll_shadow::scroll_shadow(std::move(body), scroll_handle, t)
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(px(0));

    return header.frame()
        .detail(SharedString(std::to_string(callstack::frame_count(list.size()))))
        .body(std::move(body))
        .render(window, app);
}

}  // namespace zelvo::torvel
