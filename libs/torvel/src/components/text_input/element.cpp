// The field's render and its line: the container carries the key context, focus, listeners and look; the
// element shapes the display text (the text, its mask of stars, or the placeholder) with the composition
// underlined, paints selection, text and caret, and keeps the painted line for the pointer and input-method
// queries. There is no horizontal scrolling: text beyond the right edge is clipped by the box.

#include "element.hpp"

#include <string>

#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::torvel {

using namespace ui;

namespace {

// Connects the text field's model to the window. render builds the container, whose listeners
// reach the model through a weak reference, and puts a TextInputElement inside. That element runs
// in stages: request_layout reserves one line, prepaint shapes the display text and prepares the
// quads, and paint draws them and registers for platform input while focused. At the end, paint
// hands the shaped line and its bounds back to the model, which needs them to turn later pointer
// positions into offsets.
constexpr float caret_width = 1.5f;

Quad filled(Bounds b, Hsla colour) {
    Quad q;
    q.bounds = b;
    q.background = solid_background(colour);
    q.border_colour = transparent_black();
    return q;
}

// Runs over the display text: one, or three around the composition with its middle underlined.
void build_runs(std::vector<TextRun>& runs, std::size_t len, const Font& font, Hsla colour,
                std::optional<text_offsets::ByteRange> composition) {
    // Empty stretches produce no run, so a composition at the very start or end of the text gives
    // two runs, or one if it covers everything.
    auto add = [&](std::size_t a, std::size_t b, bool underline) {
        if (b > a) runs.push_back({b - a, font, colour, underline ? std::optional<Hsla>(colour) : std::nullopt});
    };
    if (!composition) {
        add(0, len, false);
        return;
    }
    // Clamped so that the run lengths add up to the display length. With 10 bytes and a
    // composition from 3 to 6, the runs are 3, 3 and 4 long.
    const std::size_t s = std::min(composition->start, len), e = std::min(composition->end, len);
    add(0, s, false);
    add(s, e, true);
    add(e, len, false);
}

// Ties one action type to one model method. The action itself carries nothing the method needs, so
// it is dropped.
template <class A>
void route(Element& root, const WeakEntity<TextInput>& weak, void (TextInput::*handler)(TextInput::Cx&)) {
    root.on_action<A>([weak, handler](const A&, Window&, App& app) {
        weak.update(app, [handler](TextInput& t, TextInput::Cx& cx) { (t.*handler)(cx); });
    });
}

}  // namespace

Element TextInput::render(const Entity<TextInput>& view, Window& window, App& app) {
    auto theme = GlobalTheme::get(app);
    const TextInput& t = view.read();
    // Listeners take the weak reference so that the element tree does not keep the field alive
    // through them.
    const WeakEntity<TextInput> weak = view.downgrade();

    Element root = div();
    // The key bindings apply only under this context, and the focus handle is the one that
    // mouse_press focuses.
    root.key_context(SharedString(text_input_key_context)).track_focus(t.focus_handle_);
    route<input::Backspace>(root, weak, &TextInput::backspace);
    route<input::Delete>(root, weak, &TextInput::delete_forward);
    route<input::MoveLeft>(root, weak, &TextInput::move_left);
    route<input::MoveRight>(root, weak, &TextInput::move_right);
    route<input::SelectLeft>(root, weak, &TextInput::select_left);
    route<input::SelectRight>(root, weak, &TextInput::select_right);
    route<input::SelectAll>(root, weak, &TextInput::select_all);
    route<input::MoveHome>(root, weak, &TextInput::move_home);
    route<input::MoveEnd>(root, weak, &TextInput::move_end);
    route<input::Paste>(root, weak, &TextInput::paste);
    route<input::Cut>(root, weak, &TextInput::cut);
    route<input::Copy>(root, weak, &TextInput::copy);
    route<input::Submit>(root, weak, &TextInput::submit);

    // Used for releases both inside and outside the box; otherwise a drag that ended elsewhere
    // would go on selecting when the pointer came back.
    auto release = [weak](const MouseUpEvent&, Window&, App& a) {
        weak.update(a, [](TextInput& f, Cx&) { f.mouse_release(); });
    };
    root.on_mouse_down(MouseButton::Left,
                       [weak](const MouseDownEvent& e, Window& w, App& a) {
                           weak.update(
                               a, [&](TextInput& f, Cx& cx) { f.mouse_press(e.position, e.modifiers.shift, w, cx); });
                       })
        .on_mouse_up(MouseButton::Left, release)
        .on_mouse_up_out(MouseButton::Left, release)
        .on_mouse_move([weak](const MouseMoveEvent& e, Window&, App& a) {
            weak.update(a, [&](TextInput& f, Cx& cx) { f.mouse_drag(e.position, cx); });
        })
        .on_mouse_down_out([](const MouseDownEvent&, Window& w, App&) { w.blur(); });

    const bool focused = window.is_focused(t.focus_handle_);
    // The zero minimum width lets the field shrink below the width of its text inside a flex row.
    root.flex_row()
        .items_center()
        .flex_1()
        .min_width(px(0))
        .height(px(24))
        .padding_x(rems(0.5f))
        .overflow_hidden()
        .border(1)
        .rounded(rems(0.375f))
        .bg(theme->surface_raised)
        .border_colour(focused ? theme->accent : theme->border)
        .cursor(CursorStyle::IBeam)
        .font_family(theme->mono_font)
        .text_size(px(12))
        .text_colour(theme->text);
    root.child(custom(std::make_unique<TextInputElement>(view)));
    return root;
}

// The field holds a single line, so its height is known without shaping the text.
char TextInputElement::request_layout(Style& style, Window& window) {
    style.width = full();
    style.height = px(window.line_height());
    return 0;
}

TextInputPrepaint TextInputElement::prepaint(const Bounds& b, char&, Window& window) {
    auto theme = GlobalTheme::get(window.app());
    const TextInput& t = view_.read();
    const TextStyle& style = window.text_style();

    // The mask has as many bytes as the text, so every offset of the model is valid in it too.
    std::string mask;
    // The view may point into the mask, which is why the mask is declared outside the branch and
    // lives until shaping is done.
    std::string_view display = t.text();
    if (t.masked()) {
        mask.assign(t.text().size(), '*');
        display = mask;
    }
    Hsla colour = style.colour;
    std::optional<text_offsets::ByteRange> composition = t.composition();
    // Tests the display text, so an empty masked field shows its placeholder too. The composition
    // is dropped because its offsets refer to the text, not to the placeholder.
    if (display.empty()) {
        display = t.placeholder();
        colour = theme->text_muted;
        composition.reset();
    }
    std::vector<TextRun> runs;
    build_runs(runs, display.size(), Font{style.font_family, style.font_weight}, colour, composition);

    TextInputPrepaint out;
    out.shaped_line = window.text_system().shape_line(display, style.font_size, runs);
    const ShapedLine& line = *out.shaped_line;
    const float h = b.size.height;
    const text_offsets::ByteRange sel = t.selection();
    if (sel.empty()) {
        auto caret = line.caret_bounds(t.cursor(), h);
        // If the line has no position for the caret, it is put at the line's end.
        const float x = caret ? caret->left() : line.width();
        // Prepared whether or not the field has focus; paint decides if it is shown.
        out.cursor_quad = filled({{b.left() + x, b.top()}, {caret_width, b.bottom() - b.top()}}, theme->accent);
    } else {
        // The line measures from its own origin, so each box is shifted to where the element lies
        // in the window.
        for (const Bounds& r : line.range_bounds(sel.start, sel.end, h))
            out.selection_quads.push_back(filled({b.origin + r.origin, r.size}, theme->accent_selection));
    }
    return out;
}

void TextInputElement::paint(const Bounds& b, char&, TextInputPrepaint& p, Window& window) {
    const bool focused = window.is_focused(view_.read().focus_handle());
    // Registered on each paint while focused, with the current bounds, so that input-method
    // queries match the frame on screen.
    if (focused) window.handle_input(view_.read().focus_handle(), make_text_input_handler(view_, b));
    // Painting order is stacking order: the selection lies under the text and the caret on top.
    for (Quad& q : p.selection_quads) window.paint_quad(std::move(q));
    window.paint_line(p.shaped_line, b.origin, window.line_height());
    if (focused && p.cursor_quad) window.paint_quad(std::move(*p.cursor_quad));
    // Comes last because it moves the shaped line away, and paint_line above still needs it.
    view_.update(window.app(), [&](TextInput& t, TextInput::Cx&) { t.set_laid_out(std::move(p.shaped_line), b); });
}

}  // namespace zelvo::torvel
