// The editor's render: the focusable scrolling box with its key context, action and pointer listeners around
// the text element, and the completion popup or the hover documentation card floating over the text.

#include <fmt/format.h>

#include "element.hpp"
#include "zelvo/torvel/components/code_editor.hpp"
#include "zelvo/torvel/components/scroll_shadow.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace code_editor {

// Used both as the height of a completion row and to work out the popup's height before layout, so
// the two stay in step.
inline constexpr float row_height = 18;
inline constexpr float card_padding_total = 8;  // 0.25 rem above and below at the default rem
// An assumed height used only to place the hover card. The card itself is sized by its content.
inline constexpr float hover_card_height = 44;

// Shared frame of both popups. The position is absolute, so x and y count from the root box of
// render, which is positioned relative for this purpose.
Element popup_card(const Theme& theme, float x, float y) {
    return div()
        .absolute()
        .left(px(x))
        .top(px(y))
        .flex_col()
        .padding(rems(0.25f))
        .bg(theme.surface_alt)
        .border(1)
        .border_colour(theme.border_strong)
        .rounded(rems(0.375f))
        .shadow(
            {BoxShadow{black().with_alpha(0.1f), {0, 4}, 6, -1}, BoxShadow{black().with_alpha(0.1f), {0, 2}, 4, -2}})
        .font_family(theme.mono_font)
        .text_size(rems(0.75f))
        // The text beneath must not take presses meant for the card's rows.
        .block_mouse();
}

// The index in the id keeps the rows distinct even when two items have the same label.
Element completion_row(const CompletionItem& item, std::size_t index, std::size_t selected, const Theme& theme) {
    const bool is_selected = index == selected;
    Element row = div()
                      .id(ElementId(SharedString(fmt::format("completion-{}", index))))
                      .flex_row()
                      .items_center()
                      .gap(rems(0.5f))
                      .height(px(row_height))
                      .padding_x(rems(0.25f))
                      .rounded(rems(0.25f))
                      .cursor(CursorStyle::PointingHand);
    if (is_selected) row.bg(theme.accent_selection);
    row.child(div().text_colour(is_selected ? theme.accent : theme.text).whitespace_nowrap().child(text(item.label)));
    // The detail takes the space left by the label. The zero minimum width lets it shrink below
    // its content, which truncation needs.
    row.child(div().flex_1().min_width(px(0)).truncate().text_colour(theme.text_faint).child(text(item.detail)));
    return row;
}

// Places the popup under the anchor's line, or above it when there is no room below. With anchor y
// 200, scroll -54, 18 px lines and a 180 px viewport, the line is at 146 and below is 164. A 44 px
// card would end at 208, so it goes above at 102.
Point popup_position(Point anchor, float popup_height, float line_height, const ScrollState& scroll) {
    // The line height can still be 0 before the first paint, so at least 1 px is used.
    const float h = line_height > 1 ? line_height : 1;
    const float x = std::max(0.0f, anchor.x + scroll.offset.x);
    // The anchor is in content coordinates, and the offset turns it into a position in the visible
    // box.
    const float top = anchor.y + scroll.offset.y;
    const float below = top + h;
    const float visible = scroll.viewport.size.height;
    // With no known viewport height the popup stays below. It also stays below when it would not
    // fit above, since its first rows matter more than its last.
    if (visible > 0 && below + popup_height > visible) {
        const float above = top - popup_height;
        if (above > 0) return {x, above};
    }
    return {x, std::max(0.0f, below)};
}

namespace {

// Routes action A to an editor method through a weak handle, so the listener does not keep the
// editor alive. The callable is copied into the listener, which outlives this call.
template <class A, class F>
void on(Element& e, const WeakEntity<CodeEditor>& weak, F f) {
    e.on_action<A>([weak, f](const A&, Window&, App& app) {
        weak.update(app, [&](CodeEditor& ed, CodeEditor::Cx& cx) { f(ed, cx); });
    });
}

}  // namespace
}  // namespace code_editor

// Builds the scrolling box around the text element, then puts it in a root that also holds the
// popup. The popup is a sibling of the box, not its child, so it neither scrolls with the text nor
// is clipped by the box, and popup_position has to add the scroll offset itself.
Element CodeEditor::render(const Entity<CodeEditor>& entity, Window& window, App& app) {
    using namespace code_editor;
    const auto theme = GlobalTheme::get(app);
    const CodeEditor& ed = entity.read();
    const bool focused = ed.focus_handle.is_focused(window);
    const WeakEntity<CodeEditor> weak = entity.downgrade();

    // The zero minimum height lets the box shrink below its content in the flex column, so that it
    // scrolls and does not grow with the text. The same scroll handle is read by prepaint for the
    // lines in view and written by it to follow the caret.
    Element box = div()
                      .id("code-editor")
                      .key_context(SharedString(key_context))
                      .track_focus(ed.focus_handle)
                      .cursor(CursorStyle::IBeam)
                      .overflow_y_scroll()
                      .track_scroll(ed.scroll_handle)
                      .flex_1()
                      .min_height(px(0))
                      .width(full())
                      .bg(theme->surface_raised)
                      .border(1)
                      .border_colour(focused ? theme->border_strong : theme->border)
                      .rounded(rems(0.375f))
                      .font_family(theme->mono_font)
                      .text_size(px(12))
                      .text_colour(theme->text);
    // Each line ties one action type to one editor method. A new editor action needs its own line
    // here to be handled by this box.
    on<Backspace>(box, weak, [](CodeEditor& e, Cx& cx) { e.backspace(cx); });
    on<Delete>(box, weak, [](CodeEditor& e, Cx& cx) { e.delete_forward(cx); });
    on<MoveLeft>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_left(cx); });
    on<MoveRight>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_right(cx); });
    on<MoveUp>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_up(cx); });
    on<MoveDown>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_down(cx); });
    on<MoveHome>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_home(cx); });
    on<MoveEnd>(box, weak, [](CodeEditor& e, Cx& cx) { e.move_end(cx); });
    on<SelectLeft>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_left(cx); });
    on<SelectRight>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_right(cx); });
    on<SelectUp>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_up(cx); });
    on<SelectDown>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_down(cx); });
    on<SelectHome>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_home(cx); });
    on<SelectEnd>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_end(cx); });
    on<SelectAll>(box, weak, [](CodeEditor& e, Cx& cx) { e.select_all(cx); });
    on<Newline>(box, weak, [](CodeEditor& e, Cx& cx) { e.newline(cx); });
    on<Indent>(box, weak, [](CodeEditor& e, Cx& cx) { e.indent(cx); });
    on<Copy>(box, weak, [](CodeEditor& e, Cx& cx) { e.copy(cx); });
    on<Cut>(box, weak, [](CodeEditor& e, Cx& cx) { e.cut(cx); });
    on<Paste>(box, weak, [](CodeEditor& e, Cx& cx) { e.paste(cx); });
    on<Undo>(box, weak, [](CodeEditor& e, Cx& cx) { e.undo(cx); });
    on<Redo>(box, weak, [](CodeEditor& e, Cx& cx) { e.redo(cx); });
    on<Save>(box, weak, [](CodeEditor& e, Cx& cx) { e.save(cx); });
    on<SaveAs>(box, weak, [](CodeEditor& e, Cx& cx) { e.save_as(cx); });
    on<Run>(box, weak, [](CodeEditor& e, Cx& cx) { e.run(cx); });
    on<Dismiss>(box, weak, [](CodeEditor& e, Cx& cx) { e.dismiss(cx); });
    box.on_mouse_down(MouseButton::Left, [weak](const MouseDownEvent& ev, Window& w, App& a) {
        weak.update(a, [&](CodeEditor& e, Cx& cx) { e.on_mouse_down(ev, w, cx); });
    });
    // One listener serves releases inside and outside the box, so a drag that ends elsewhere still
    // ends for the editor.
    auto release = [weak](const MouseUpEvent&, Window&, App& a) {
        weak.update(a, [](CodeEditor& e, Cx&) { e.on_mouse_up(); });
    };
    box.on_mouse_up(MouseButton::Left, release);
    box.on_mouse_up_out(MouseButton::Left, release);
    box.on_mouse_move([weak](const MouseMoveEvent& ev, Window&, App& a) {
        weak.update(a, [&](CodeEditor& e, Cx& cx) { e.on_pointer_move(ev.position, cx); });
    });
    box.child(custom(std::make_unique<CodeEditorElement>(entity)));

    Element root = div().relative_position().flex_col().flex_1().min_height(px(0)).child(
        scroll_shadow::scroll_shadow(std::move(box), ed.scroll_handle, *theme).flex_1());
    // Only one popup shows at a time, and completion wins over hover.
    if (ed.completion) {
        const auto& c = *ed.completion;
        // Worked out from the item count because the place is chosen before layout: five items
        // give 5 × 18 + 8 = 98 px.
        const float h = row_height * static_cast<float>(c.items.size()) + card_padding_total;
        // The caret position and line height are those stored by the last paint.
        const Point at = popup_position(ed.cursor_origin, h, ed.line_height, *ed.scroll_handle);
        Element card = popup_card(*theme, at.x, at.y).width(px(360));
        for (std::size_t i = 0; i < c.items.size(); ++i)
            card.child(completion_row(c.items[i], i, c.selected, *theme)
                           .on_click([weak, i](const ClickEvent&, Window&, App& a) {
                               // The list may have closed between render and click, hence the
                               // check. accept_completion takes no index, so the clicked row is
                               // made the selected one first.
                               weak.update(a, [&](CodeEditor& e, Cx& cx) {
                                   if (e.completion) e.completion->selected = i;
                                   e.accept_completion(cx);
                               });
                           }));
        root.child(std::move(card));
    } else if (ed.hover) {
        // Anchored at the position saved with the hover, not at the caret.
        const Point at = popup_position(ed.hover->offset, hover_card_height, ed.line_height, *ed.scroll_handle);
        root.child(popup_card(*theme, at.x, at.y)
                       .max_width(px(420))
                       .child(div().text_colour(theme->accent).child(ui::text(ed.hover->item.detail)))
                       .child(div()
                                  .padding_top(px(2))
                                  .font_family(theme->ui_font)
                                  .text_colour(theme->text_muted)
                                  .child(ui::text(ed.hover->item.documentation).wrap_text())));
    }
    return root;
}

}  // namespace zelvo::torvel
