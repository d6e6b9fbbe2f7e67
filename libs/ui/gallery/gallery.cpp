// The demonstration window, built from the layer's elements: every part of it is ordinary view code.

#include "gallery.hpp"

#include <string>

#include <fmt/format.h>

#include "zelvo/ui/menu_keys.hpp"
#include "zelvo/ui/window.hpp"

namespace zelvo::ui::gallery {

namespace {

// The five action types hold nothing but a name: bind_keys ties each to a key in the GalleryField
// context, and the on_action handlers in field_element do the editing.
struct Backspace : SimpleAction<Backspace> {
    static constexpr std::string_view action_name = "gallery::Backspace";
};
struct MoveLeft : SimpleAction<MoveLeft> {
    static constexpr std::string_view action_name = "gallery::MoveLeft";
};
struct MoveRight : SimpleAction<MoveRight> {
    static constexpr std::string_view action_name = "gallery::MoveRight";
};
struct MoveHome : SimpleAction<MoveHome> {
    static constexpr std::string_view action_name = "gallery::MoveHome";
};
struct MoveEnd : SimpleAction<MoveEnd> {
    static constexpr std::string_view action_name = "gallery::MoveEnd";
};

const Hsla surface = rgb(0x1e2229);
const Hsla surface_raised = rgb(0x2a2f38);
const Hsla border = rgb(0x3a404b);
const Hsla accent = rgb(0x4c9aff);
const Hsla text_colour = rgb(0xe6e9ef);
const Hsla text_muted = rgb(0x8a93a3);

// True for a UTF-8 byte of the form 10xxxxxx, which never starts a character: 0xA9 & 0xC0 is 0x80,
// so it continues, while 0xC3 & 0xC0 is 0xC0, so it leads.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Steps back one code point from byte i. In "aé" (61 C3 A9) index 3 goes to 2, a continuation
// byte, and then to 1. At 0 it stays at 0, so callers need no check for the start of the text.
std::size_t previous(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}
// The mirror of previous: in "aé" index 1 moves to 2, then past the continuation byte to 3. At or
// beyond the end it gives the size, so the caret cannot leave the text.
std::size_t next(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}
// The field keeps byte offsets while the platform's text input counts UTF-16 units; this turns the
// first into the second. For "a😀b", byte 5 gives 1 for "a" plus 2 for the emoji, so 3. An offset
// beyond the end counts the whole text.
std::size_t to_utf16(const std::string& s, std::size_t byte) {
    std::size_t u = 0;
    for (std::size_t i = 0; i < byte && i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A character is counted once, at its lead byte. Leads from 0xF0 up start four-byte
        // sequences, whose code points lie above U+FFFF and take a surrogate pair in UTF-16.
        if (!continuation(c)) u += c >= 0xF0 ? 2 : 1;
    }
    return u;
}
// The way back from UTF-16 units to a byte offset. It moves by whole characters, so the result is
// a character boundary in valid UTF-8: asking for unit 1 of "😀" lands after it, at byte 4. Counts
// past the end give the text's size, which keeps later substr calls in range.
std::size_t from_utf16(const std::string& s, std::size_t units) {
    std::size_t i = 0, u = 0;
    while (i < s.size() && u < units) {
        u += static_cast<unsigned char>(s[i]) >= 0xF0 ? 2 : 1;
        i = next(s, i);
    }
    return i;
}

// The field's answers to the platform's text input, over the gallery entity.
class FieldInput final : public InputHandler {
public:
    // Made anew in the field's paint step, so the bounds and the shaped line belong to that paint
    // while the text is read from the entity at each call. The line is null when the text is
    // empty, since what was shaped then is the placeholder.
    FieldInput(Entity<Gallery> g, Bounds b, std::shared_ptr<const ShapedLine> line)
        : gallery_(std::move(g)), bounds_(b), line_(std::move(line)) {}
    // The field has a caret and no selection, so the range is empty, with both ends at the caret
    // in UTF-16 units.
    std::optional<SelectedRange> selected_text_range(bool, Window&, App&) override {
        const Field& f = gallery_.read().field;
        const std::size_t c = to_utf16(f.text, f.caret);
        return SelectedRange{{c, c}, false};
    }
    // The marked range is stored as a pair of byte offsets and converted here; no mark is reported
    // as nullopt, not as an empty range.
    std::optional<Utf16Range> marked_text_range(Window&, App&) override {
        const Field& f = gallery_.read().field;
        if (!f.marked) return std::nullopt;
        return Utf16Range{to_utf16(f.text, f.marked->first), to_utf16(f.text, f.marked->second)};
    }
    // Both ends are rounded to whole characters and the range really returned is reported through
    // adjusted. Asking for units 1 to 2 of "😀b" gives bytes 4 to 4, so an empty string with
    // adjusted {2, 2}.
    std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted, Window&,
                                              App&) override {
        const Field& f = gallery_.read().field;
        // The max keeps b from falling below a when a range arrives reversed; otherwise b - a
        // would wrap to a huge unsigned length.
        const std::size_t a = from_utf16(f.text, r.start), b = std::max(a, from_utf16(f.text, r.end));
        adjusted = Utf16Range{to_utf16(f.text, a), to_utf16(f.text, b)};
        return f.text.substr(a, b - a);
    }
    // Plain insertion: passing false makes edit drop any mark, so composed text that is replaced
    // here ends as ordinary text.
    void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t, Window& w, App& a) override {
        edit(r, t, false, a);
        (void)w;
    }
    // Text still being composed: it goes into the field like other text, but its bytes are
    // remembered as marked, so the next edit without a range replaces them. The caret goes to the
    // end of the new text.
    void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t, std::optional<Utf16Range>,
                                        Window&, App& a) override {
        edit(r, t, true, a);
    }
    void unmark_text(Window&, App& a) override {
        gallery_.update(a, [](Gallery& g, Context<Gallery>&) { g.field.marked.reset(); });
    }
    std::optional<Bounds> bounds_for_range(Utf16Range r, Window&, App&) override {
        const Field& f = gallery_.read().field;
        if (!line_ || f.marked) return Bounds{bounds_.origin, {1, bounds_.size.height}};
        // The line was shaped at the last paint and the text may have grown since, so the index is
        // capped at the line's length before it is looked up.
        const float x = line_->x_for_index(std::min(from_utf16(f.text, r.start), line_->len()));
        return Bounds{{bounds_.left() + x, bounds_.top()}, {1, bounds_.size.height}};
    }
    // The line measures from its own left edge, so the field's left is taken off first. The byte
    // index it gives is then turned into UTF-16 units, as the platform expects.
    std::optional<std::size_t> character_index_for_point(Point p, Window&, App&) override {
        if (!line_ || !bounds_.contains(p)) return std::nullopt;
        return to_utf16(gallery_.read().field.text, line_->closest_index_for_x(p.x - bounds_.left()));
    }

private:
    // Replaces a range given by the caller, else the marked text, else nothing, which inserts at
    // the caret. With "abc" and the caret at 3, marking "ni" gives "abcni", caret 5, mark {3, 5};
    // then inserting "你" without a range replaces bytes 3 to 5, leaving "abc你", caret 6 and no
    // mark.
    void edit(std::optional<Utf16Range> r, std::string_view t, bool mark, App& app) {
        gallery_.update(app, [&](Gallery& g, Context<Gallery>& cx) {
            Field& f = g.field;
            std::size_t a = f.caret, b = f.caret;
            if (r) {
                a = from_utf16(f.text, r->start);
                b = std::max(a, from_utf16(f.text, r->end));
            } else if (f.marked) {
                std::tie(a, b) = *f.marked;
            }
            // substr throws when its start is past the end, so a and b must not exceed the text's
            // size. from_utf16 ensures that for given ranges; for the caret and the mark it rests
            // on whoever changes the text keeping them in step.
            f.text = f.text.substr(0, a) + std::string(t) + f.text.substr(b);
            f.caret = a + t.size();
            // Marking an empty string clears the mark, so a cancelled composition does not leave
            // an empty marked range behind.
            f.marked = mark && !t.empty() ? std::make_optional(std::pair{a, a + t.size()}) : std::nullopt;
            cx.notify();
        });
    }
    Entity<Gallery> gallery_;
    Bounds bounds_;
    std::shared_ptr<const ShapedLine> line_;
};

// The common look and click handling of the push buttons. It takes no keyboard focus by itself;
// focusable_button adds that on top.
Element button(const char* id, const char* label, ClickListener on_click) {
    return div()
        .id(id)
        .flex_row()
        .items_center()
        .padding_x(px(12))
        .height(px(28))
        .flex_none()
        .rounded(px(6))
        .bg(surface_raised)
        .border(1)
        .border_colour(border)
        .cursor(CursorStyle::PointingHand)
        .hover([](Style& s) { s.background = solid_background(rgb(0x353b46)); })
        .on_click(std::move(on_click))
        .child(text(label));
}

// A button that the keyboard reaches: a tab stop with a ring, pressed by Enter or Space.
Element focusable_button(const char* id, const char* label, const FocusHandle& focus, Listener<ClickEvent> on_click) {
    // The listener is needed twice, and the next statement moves on_click into the button, so the
    // copy for the keyboard has to be taken first.
    Listener<ClickEvent> on_key = on_click;
    return button(id, label, std::move(on_click))
        .track_focus(focus)
        .focus_ring(accent)
        .on_key_down([on_key = std::move(on_key)](const KeyDownEvent& e, Window& w, App& a) {
            // Any held modifier lets the key pass on, so a combination such as Ctrl+Enter stays
            // free for other handlers.
            if (e.keystroke.modifiers != Modifiers{} || (e.keystroke.key != "enter" && e.keystroke.key != "space"))
                return;
            // The key has been used here, so it must not go on to act on the elements around the
            // button.
            w.stop_propagation();
            // The keyboard has no pointer event to hand over, so the listener gets a default
            // ClickEvent; a listener used with this button should not depend on the event's
            // contents.
            on_key(ClickEvent{}, w, a);
        });
}

// Draws the state as it is when the element is built. A toggle flips show_addresses and notifies,
// so that the next render draws the other form.
Element checkbox(const Entity<Gallery>& g) {
    const Gallery& s = g.read();
    // Shared by the mouse and the keyboard so both do the same. It holds the entity by value
    // because the listeners run after this function has returned.
    auto toggle = [g](Window&, App& a) {
        g.update(a, [](Gallery& st, Context<Gallery>& cx) {
            st.show_addresses = !st.show_addresses;
            cx.notify();
        });
    };
    Element mark = div().size(px(14)).flex_none().rounded(px(3)).border(1);
    // The checked square fills the box exactly: 1 of border, 3 of margin, 6 of square, 3 of margin
    // and 1 of border make the 14 of its size.
    if (s.show_addresses)
        mark.bg(accent).border_colour(accent).child(div().size(px(6)).margin(px(3)).rounded(px(1)).bg(surface));
    else
        mark.border_colour(text_muted);
    return div()
        .id("checkbox")
        .flex_row()
        .items_center()
        .gap(px(8))
        .padding_x(px(4))
        .height(px(22))
        .rounded(px(4))
        .cursor(CursorStyle::PointingHand)
        .track_focus(s.checkbox_focus)
        .focus_ring(accent)
        .on_click([toggle](const ClickEvent&, Window& w, App& a) { toggle(w, a); })
        .on_key_down([toggle](const KeyDownEvent& e, Window& w, App& a) {
            if (e.keystroke.modifiers != Modifiers{} || (e.keystroke.key != "enter" && e.keystroke.key != "space"))
                return;
            w.stop_propagation();
            toggle(w, a);
        })
        .child(std::move(mark))
        .child(text("Show addresses"));
}

// The whole bar is a drag area for the window. The group of controls within it blocks the mouse
// and stops left presses, so that pressing a control does not also reach the bar and start a drag.
Element title_bar(Window& window) {
    // Builds one window control, wrapping a plain window action as a click listener. The hover
    // colour is set on the control itself, which fills the bar's full height.
    auto control = [](const char* id, const char* label, std::function<void(Window&, App&)> f) {
        return div()
            .id(id)
            .width(px(46))
            .height(full())
            .flex_none()
            .flex_row()
            .items_center()
            .justify_center()
            .hover([](Style& s) { s.background = solid_background(surface_raised); })
            .on_click([f = std::move(f)](const ClickEvent&, Window& w, App& a) { f(w, a); })
            .child(text(label));
    };
    return div()
        .id("title-bar")
        .flex_row()
        .items_center()
        .height(px(36))
        .flex_none()
        .bg(surface)
        .border_bottom(1)
        .border_colour(border)
        .window_drag_area()
        .child(div().flex_1().padding_x(px(12)).child(text("Zelvo UI gallery").text_colour(text_muted)))
        .child(
            div()
                .id("window-controls")
                .flex_row()
                .height(full())
                .block_mouse()
                .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                .child(control("win-min", "_", [](Window& w, App&) { w.minimize(); }))
                .child(control("win-max", window.is_maximized() ? "o" : "O", [](Window& w, App&) { w.zoom(); }))
                .child(control("win-close", "x", [](Window&, App& a) { a.quit(); })));
}

// The text field: actions edit the entity, and a canvas shapes the text in its first callback and
// paints it in the second. The key context must match the one in bind_keys, or the editing keys do
// not reach the field.
Element field_element(const Entity<Gallery>& self, Window& window) {
    const Field& f = self.read().field;
    const bool focused = f.focus.is_focused(window);
    const Entity<Gallery> g = self;
    return div()
        .id("text-field")
        .key_context("GalleryField")
        .track_focus(f.focus)
        .flex_row()
        .items_center()
        .height(px(28))
        .width(full())
        .padding_x(px(8))
        .rounded(px(6))
        .bg(surface_raised)
        .border(1)
        .border_colour(focused ? accent : border)
        .cursor(CursorStyle::IBeam)
        .overflow_hidden()
        .on_mouse_down(MouseButton::Left,
                       [g](const MouseDownEvent&, Window& w, App&) { g.read().field.focus.focus(w); })
        .on_action<Backspace>([g](const Backspace&, Window&, App& a) {
            g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                // Removes the whole character before the caret: in "aé" with the caret at 3, p is
                // 1 and two bytes go. At the start p equals the caret and nothing is erased. The
                // mark is dropped since its offsets may no longer fit the shortened text.
                const std::size_t p = previous(s.field.text, s.field.caret);
                s.field.text.erase(p, s.field.caret - p);
                s.field.caret = p;
                s.field.marked.reset();
                cx.notify();
            });
        })
        .on_action<MoveLeft>([g](const MoveLeft&, Window&, App& a) {
            g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                s.field.caret = previous(s.field.text, s.field.caret);
                cx.notify();
            });
        })
        .on_action<MoveRight>([g](const MoveRight&, Window&, App& a) {
            g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                s.field.caret = next(s.field.text, s.field.caret);
                cx.notify();
            });
        })
        .on_action<MoveHome>([g](const MoveHome&, Window&, App& a) {
            g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                s.field.caret = 0;
                cx.notify();
            });
        })
        .on_action<MoveEnd>([g](const MoveEnd&, Window&, App& a) {
            g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                // The caret is a byte offset, so the end is the size in bytes, not a count of
                // characters.
                s.field.caret = s.field.text.size();
                cx.notify();
            });
        })
        .child(canvas(
                   [g](const Bounds&, Window& w) {
                       const Field& fl = g.read().field;
                       const bool empty = fl.text.empty();
                       // The placeholder is shaped in place of an empty text and never stored in
                       // the field. Later steps must test the field's own text, not the line, to
                       // tell the two apart.
                       const std::string shown = empty ? std::string("type here") : fl.text;
                       const TextStyle& ts = w.text_style();
                       std::vector<TextRun> runs;
                       // The runs must add up to the length of the shown string. Empty ones are
                       // left out, as happens when the mark touches either end of the text.
                       auto run = [&](std::size_t len, bool underline) {
                           if (len == 0) return;
                           runs.push_back({len, Font{ts.font_family, ts.font_weight}, empty ? text_muted : text_colour,
                                           underline ? std::make_optional(text_colour) : std::nullopt});
                       };
                       // Splits the text around the mark and underlines the middle: "abcni" marked
                       // {3, 5} gives a plain run of 3, an underlined run of 2 and no third run.
                       if (!empty && fl.marked) {
                           run(fl.marked->first, false);
                           run(fl.marked->second - fl.marked->first, true);
                           run(shown.size() - fl.marked->second, false);
                       } else {
                           run(shown.size(), false);
                       }
                       return w.text_system().shape_line(shown, ts.font_size, runs);
                   },
                   [g](const Bounds& b, std::shared_ptr<const ShapedLine>& line, Window& w) {
                       const Field& fl = g.read().field;
                       w.paint_line(line, b.origin, b.size.height);
                       // Without focus the field paints neither a caret nor takes text input, as
                       // both steps come after this return.
                       if (!fl.focus.is_focused(w)) return;
                       // For an empty text the line holds the placeholder, so the caret is put at
                       // 0 without asking the line.
                       const float x = fl.text.empty() ? 0 : line->x_for_index(fl.caret);
                       // The caret is 1.5 wide and stands in by 2 at the top and bottom: on the
                       // canvas's height of 20 it is 16 tall.
                       w.paint_quad(Quad{bounds(b.left() + x, b.top() + 2, 1.5f, b.size.height - 4),
                                         solid_background(accent),
                                         {},
                                         {},
                                         BorderStyle::Solid,
                                         {},
                                         1});
                       // The handler is handed over at each paint while focused, which keeps its
                       // bounds and line current. It gets no line for an empty text, so that
                       // points are not mapped onto the placeholder.
                       w.handle_input(fl.focus, std::make_unique<FieldInput>(g, b, fl.text.empty() ? nullptr : line));
                   })
                   .width(full())
                   .height(px(20)));
}

// The open menu. Choosing an item, pressing outside it and the close callback given to
// keyboard_menu all end the same way, by clearing popover_open and notifying, after which render
// leaves the popover out.
Element popover(const Entity<Gallery>& g) {
    auto close = [g](Window&, App& a) {
        g.update(a, [](Gallery& s, Context<Gallery>& cx) {
            s.popover_open = false;
            cx.notify();
        });
    };
    Element list = div().flex_col().padding_y(px(4)).min_width(px(180));
    const char* entries[] = {"Copy address", "Add breakpoint", "Go to definition"};
    // The bound is written out by hand, so it has to change together with the entries above. The
    // index also makes each item's id distinct.
    for (std::size_t i = 0; i < 3; ++i)
        list.child(div()
                       .id(ElementId("menu-item", i))
                       .padding_x(px(8))
                       .padding_y(px(4))
                       .text_colour(text_muted)
                       .cursor(CursorStyle::PointingHand)
                       .hover([](Style& s) {
                           // The same look as the style handed to keyboard_menu below, so an item
                           // reached by key and one under the pointer appear alike; change both
                           // together.
                           s.background = solid_background(rgba(0x4c9aff33));
                           s.text.colour = accent;
                       })
                       .on_click([g](const ClickEvent&, Window&, App& a) {
                           // The entries are for show: choosing one closes the menu and does
                           // nothing else.
                           g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                               s.popover_open = false;
                               cx.notify();
                           });
                       })
                       .child(text(entries[i])));
    // The position is a constant and not taken from the button, so moving the button in the layout
    // means changing it here too.
    return anchored()
        .position({470, 210})
        .snap_to_window(6)
        .child(div()
                   .id("popover")
                   .block_mouse()
                   .bg(surface)
                   .border(1)
                   .border_colour(rgb(0x59606d))
                   .rounded(px(6))
                   .shadow({BoxShadow{rgba(0x0000001a), {0, 10}, 15, -3}})
                   .on_mouse_down_out([g](const MouseDownEvent&, Window&, App& a) {
                       g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                           s.popover_open = false;
                           cx.notify();
                       });
                   })
                   .child(keyboard_menu("popover-keys", std::move(list),
                                        MenuKeys{[](Style& s) {
                                                     s.background = solid_background(rgba(0x4c9aff33));
                                                     s.text.colour = accent;
                                                 },
                                                 close, true, std::nullopt})))
        .deferred(1);
}

}  // namespace

void bind_keys(App& app) {
    // The result of make is dereferenced without a check, so the key names here must be ones it
    // accepts. The context limits the keys to the text field, leaving Left or Home free elsewhere.
    std::vector<KeyBinding> b;
    b.push_back(*KeyBinding::make("backspace", Backspace{}, "GalleryField"));
    b.push_back(*KeyBinding::make("left", MoveLeft{}, "GalleryField"));
    b.push_back(*KeyBinding::make("right", MoveRight{}, "GalleryField"));
    b.push_back(*KeyBinding::make("home", MoveHome{}, "GalleryField"));
    b.push_back(*KeyBinding::make("end", MoveEnd{}, "GalleryField"));
    app.bind_keys(std::move(b));
    app.actions().register_action<Backspace>();
    app.actions().register_action<MoveLeft>();
    app.actions().register_action<MoveRight>();
    app.actions().register_action<MoveHome>();
    app.actions().register_action<MoveEnd>();
}

// Sets up the three focus handles as tab stops before the gallery is handed to the app: the text
// field, the popover button and the checkbox. The other buttons have no handle and are not reached
// by Tab.
Entity<Gallery> make_gallery(App& app) {
    return app.make<Gallery>([](Context<Gallery>&) {
        Gallery g;
        g.field.focus.tab_stop(true);
        g.popover_button_focus.tab_stop(true);
        g.checkbox_focus.tab_stop(true);
        return g;
    });
}

// Builds the whole tree afresh from the entity's state. Listeners capture the entity handle, not
// this, because they run after render has returned; they change state through update and notify to
// get a new render.
Element Gallery::render(Window& window, App&, const Entity<Gallery>& self) {
    const Entity<Gallery> g = self;
    // The list asks for rows by range, from first up to but not including end, so rows are built
    // on demand. They share a height of 22, as a uniform list needs.
    Element rows_list =
        uniform_list("gallery-list", rows,
                     [g](std::size_t first, std::size_t end, Window&, App&) {
                         std::vector<Element> out;
                         const auto sel = g.read().selected_row;
                         for (std::size_t i = first; i < end; ++i) {
                             // The optional is tested first, so with no selection row 0 is not
                             // taken for the selected one. The selection colour wins over the
                             // stripes, which raise the odd rows.
                             const bool selected = sel && *sel == i;
                             out.push_back(div()
                                               .id(ElementId("row", i))
                                               .flex_row()
                                               .items_center()
                                               .height(px(22))
                                               .width(full())
                                               .padding_x(px(10))
                                               .bg(selected ? rgb(0x23406b)
                                                   : i % 2  ? surface_raised
                                                            : surface)
                                               .hover([](Style& s) { s.background = solid_background(rgb(0x323844)); })
                                               .on_click([g, i](const ClickEvent&, Window&, App& a) {
                                                   g.update(a, [i](Gallery& s, Context<Gallery>& cx) {
                                                       s.selected_row = i;
                                                       cx.notify();
                                                   });
                                               })
                                               .child(text(SharedString(fmt::format("Row {:>5}", i)))));
                         }
                         return out;
                     })
            .track_list_scroll(list)
            .flex_1()
            .border_right(1)
            .border_colour(border);
    auto bump = [g](const ClickEvent&, Window&, App& a) {
        g.update(a, [](Gallery& s, Context<Gallery>& cx) {
            ++s.clicks;
            cx.notify();
        });
    };
    Element right =
        div()
            .flex_col()
            .flex_1()
            .padding(px(16))
            .gap(px(12))
            .child(text("Text field").text_colour(text_muted).text_xs())
            .child(field_element(self, window))
            .child(text("Buttons").text_colour(text_muted).text_xs())
            .child(div()
                       .id("button-row")
                       .flex_row()
                       .gap(px(8))
                       .child(focusable_button("open-popover", "Open popover", popover_button_focus,
                                               [g](const ClickEvent&, Window&, App& a) {
                                                   g.update(a, [](Gallery& s, Context<Gallery>& cx) {
                                                       s.popover_open = !s.popover_open;
                                                       cx.notify();
                                                   });
                                               }))
                       .child(button("count", "Count", bump))
                       .child(button("to-end", "Last row",
                                     [g](const ClickEvent&, Window&, App&) {
                                         // Rows are numbered from 0, so the last one is rows - 1;
                                         // this needs at least one row.
                                         g.read().list->scroll_to_item(g.read().rows - 1);
                                     })))
            .child(text(SharedString(fmt::format("{} clicks", clicks))).id("click-count").text_colour(text_muted))
            .child(text("Checkbox").text_colour(text_muted).text_xs())
            .child(div().flex_row().child(checkbox(g)));
    Element root = div()
                       .size_full()
                       .flex_col()
                       .bg(surface)
                       .text_colour(text_colour)
                       .text_size(px(13))
                       .child(title_bar(window))
                       .child(div().flex_row().flex_1().child(std::move(rows_list)).child(std::move(right)));
    // The popover is added last and only while open, so closing it is a matter of the flag alone
    // and no element has to be removed.
    if (popover_open) root.child(popover(self));
    return root;
}

Element render_root(const Entity<Gallery>& gallery, Window& window, App& app) {
    // Rendering inside update gives the gallery itself together with its context, from which
    // render gets the entity handle that its listeners keep.
    return gallery.update(app, [&](Gallery& g, Context<Gallery>& cx) { return g.render(window, app, cx.entity()); });
}

}  // namespace zelvo::ui::gallery
