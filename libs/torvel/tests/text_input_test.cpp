/*
 * Exercises a single-line text field without a real window, from its character filters up to
 * painted pixels. Most tests share a fixture that lays out two fields, records the events of the
 * first and has helpers to edit it, click on a character and search the paint list. Input arrives
 * by direct calls on the model, by keys, by mouse or through the text-input handler; results are
 * read from the model, the events and the painted primitives. Offsets in the model are UTF-8 bytes
 * while the handler counts UTF-16 units, so several cases use characters for which the two differ.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvo/torvel/assets/assets.hpp"
#include "zelvo/torvel/components/text_input.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/paint.hpp"

namespace zelvo::torvel {
namespace {

using namespace ui;
using ByteRange = text_offsets::ByteRange;
using Options = std::function<TextInput(TextInput)>;

// Field geometry by hand: the row at (10, 10) is 200 px wide and the field fills it, 24 px high with a 1 px
// border and 0.5 rem (8 px) of padding each side; the line, 1.618034 × 12 px high, is centred in the 22 px inside.
constexpr float line_h = 12 * 1.618034f;
// This comes to 19. Expected x positions in the tests are this value plus a multiple of the font's
// advance.
constexpr float text_left = 10 + 1 + 8;
constexpr float text_top = 10 + 1 + (22 - line_h) / 2;

// Field a is the one under test and the only one whose events are recorded; b stands below it to
// show where focus and typing go. Both are optional because they are made in start(), once the
// test has chosen the options for a.
struct Field : ::testing::Test {
    HeadlessHarness h{{400, 120}};
    std::optional<Entity<TextInput>> a, b;
    std::vector<TextInputEvent> events;
    Subscription sub;
    float em = 0;
    Theme theme = Theme::dark();

    // The font has to be registered before em is measured, since the expected x positions are
    // multiples of it. The bound of 5 also matters to the clipping test, where 40 characters must
    // be wider than the 182 px line.
    void SetUp() override {
        ASSERT_TRUE(assets::register_fonts(h.text_system()));
        theme::install(h.app(), theme);
        TextInput::bind_keys(h.app());
        em = h.text_system().em_advance({"IBM Plex Mono", 400}, 12);
        ASSERT_GT(em, 5);
    }
    Entity<TextInput> make(const Options& options, const char* placeholder) {
        return h.app().make<TextInput>([&](Context<TextInput>& cx) {
            TextInput t = TextInput::make(cx, placeholder);
            // An empty std::function tests false, so a field without options is passed on as made;
            // calling the empty function would throw.
            return options ? options(std::move(t)) : std::move(t);
        });
    }
    void start(const Options& options = {}) {
        a = make(options, "go to...");
        b = make({}, "filter messages...");
        // The subscription is kept in the fixture so that it lasts as long as the test.
        sub = h.app().subscribe<TextInput, TextInputEvent>(
            *a, [this](const Entity<TextInput>&, const TextInputEvent& e, App&) { events.push_back(e); });
        // The field grows to the 200 px of its row, so the bounds of the row are also those of the
        // field, which field_box relies on. With a height of 24 px and a gap of 10 px, b lies 34
        // px below a.
        h.set_root([this](Window& w, App& app) {
            return div()
                .size_full()
                .flex_col()
                .padding(px(10))
                .gap(px(10))
                .child(div().id("row-a").flex_row().width(px(200)).child(TextInput::render(*a, w, app)))
                .child(div().id("row-b").flex_row().width(px(200)).child(TextInput::render(*b, w, app)));
        });
    }
    template <class F>
    void edit(F f) {
        // The harness runs after the update because the tests read the events and the painted line
        // straight afterwards.
        a->update(h.app(), [&](TextInput& t, TextInput::Cx& cx) { f(t, cx); });
        h.run();
    }
    const TextInput& t() const { return a->read(); }
    // The text (filtered, caret at its end), then the selection when one is given.
    void set(std::string_view text, std::optional<ByteRange> sel = std::nullopt, bool at_start = false) {
        // The direction comes from which end is collapsed to first: {1, 3} with at_start puts the
        // caret at 3 and then extends to 1. Events from this preparation are dropped at the end,
        // so a test sees just those of its own steps.
        edit([&](TextInput& f, TextInput::Cx& cx) {
            f.set_text(text, cx);
            if (!sel) return;
            f.collapse_to(at_start ? sel->end : sel->start, cx);
            f.extend_selection_to(at_start ? sel->start : sel->end, cx);
        });
        events.clear();
    }
    // Inside character i of the field's line (monospace cells).
    Point over(std::size_t i) const { return {text_left + (static_cast<float>(i) + 0.3f) * em, text_top + 8}; }
    // The focus comes from a simulated press, which also moves the caret to 0, so a test that
    // needs another selection calls set() after this.
    void focus_a() {
        h.click(over(0));
        ASSERT_TRUE(h.window().is_focused(t().focus_handle()));
    }
    // Shapes are told apart by fill colour alone, in both fields at once: the caret has the accent
    // colour and a selection has accent_selection.
    std::vector<Quad> quads(Hsla colour) {
        std::vector<Quad> out;
        for (const Primitive& p : h.window().paint_list().primitives)
            if (auto* q = std::get_if<Quad>(&p); q && q->background && q->background->solid == colour)
                out.push_back(*q);
        return out;
    }
    // Takes the first text whose top is less than 12 px from y. The lines of the two fields are 34
    // px apart, so one is not taken for the other. The pointer leads into the current paint list
    // and is fetched anew after a step that repaints.
    const TextPrimitive* line_at(float y) {
        for (const Primitive& p : h.window().paint_list().primitives)
            if (auto* tp = std::get_if<TextPrimitive>(&p); tp && tp->origin.y > y - 12 && tp->origin.y < y + 12)
                return tp;
        return nullptr;
    }
    // The 1 px border tells the field's own box from another quad with the same bounds.
    const Quad* field_box(const char* row) {
        Bounds want = *h.bounds(row);
        for (const Primitive& p : h.window().paint_list().primitives)
            if (auto* q = std::get_if<Quad>(&p); q && q->bounds == want && q->border_widths.top == 1) return q;
        return nullptr;
    }
    // A field must have the focus; once it is lost, the window has no handler.
    InputHandler& handler() {
        InputHandler* ih = h.window().input_handler();
        if (!ih) ADD_FAILURE() << "no text-input handler";
        return *ih;
    }
};

// filter_insert is given the text on both sides of the insertion point, so a case needs neither an
// entity nor a selection: 1234 before and 5678 after already fill all eight places.
TEST(TextInputFilter, FiltersAndBudgetDecideWhatMayBeInserted) {
    HeadlessHarness h{{10, 10}};
    struct Case {
        Options options;
        std::string_view before, after, inserted, want;
    };
    auto hex = [](TextInput t) { return std::move(t).with_hex_only(); };
    auto ascii = [](TextInput t) { return std::move(t).with_printable_ascii_only(); };
    auto hex8 = [](TextInput t) { return std::move(t).with_hex_only().with_max_chars(8); };
    auto both = [](TextInput t) { return std::move(t).with_hex_only().with_printable_ascii_only(); };
    auto max3 = [](TextInput t) { return std::move(t).with_max_chars(3); };
    // With both filters a character must pass each one: the space is printable but no hex digit,
    // so aF remains. With a limit of 3 and é before, two more characters fit, here 3 and 4 bytes
    // long, and z is dropped. The literals of the last case are broken after an escape because b
    // is a hex digit and would be read as part of it.
    const Case cases[] = {
        {hex, "", "", "0aG1", "0a1"},  // letter case kept, G dropped
        {hex, "", "", "GHz", ""},
        {ascii, "", "", "\tA\x7F \xC3\xA9~", "A ~"},  // tab, DEL and é dropped, the space kept
        {hex8, "1234", "5678", "9", ""},              // full
        {hex8, "123456", "", "abcdef", "ab"},         // two left
        {hex8, "12", "345", "xyz0f0f", "0f0"},        // skipped characters use no budget
        {both, "", "", "a-F \xC3\xA9", "aF"},
        {max3, "\xC3\xA9", "", "\xE2\x82\xAC\xF0\x9F\x98\x80z",
         "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // characters, not bytes
        {{},
         "",
         "",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // a stray byte becomes U+FFFD: the text stays UTF-8
    };
    for (const Case& c : cases) {
        TextInput t = TextInput::make(h.app(), "");
        // The last case has an empty function and so shows what happens to the text of a field
        // without filters.
        if (c.options) t = c.options(std::move(t));
        EXPECT_EQ(t.filter_insert(c.before, c.after, c.inserted), c.want) << c.inserted;
    }
}

TEST_F(Field, TypingGoesToTheFocusedFieldOnlyAndEveryKeyReportsAnEdit) {
    start([](TextInput t) { return std::move(t).with_hex_only(); });
    h.type_text("12");
    EXPECT_EQ(t().text(), "") << "no focus, no typing";
    focus_a();
    h.type_text("0aG1");
    EXPECT_EQ(t().text(), "0a1");
    EXPECT_EQ(t().selection(), (ByteRange{3, 3}));
    EXPECT_EQ(events, std::vector<TextInputEvent>(4, TextInputEvent::Changed)) << "G changed nothing but is an edit";
    EXPECT_EQ(b->read().text(), "");
    // A listener cannot take Changed as proof that the text differs: xyz is refused by the hex
    // filter, yet gives three events.
    events.clear();
    h.type_text("xyz");
    EXPECT_EQ(t().text(), "0a1");
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(Field, LengthLimitCountsOnlyTheCharactersOutsideTheReplacedRange) {
    start([](TextInput t) { return std::move(t).with_hex_only().with_max_chars(8); });
    set("0123456789");
    EXPECT_EQ(t().text(), "01234567");
    EXPECT_EQ(t().selection(), (ByteRange{8, 8}));
    EXPECT_TRUE(events.empty());
    // With no range given the edit goes to the selection, here the empty one at 8, and a full
    // field takes nothing.
    edit([](TextInput& f, TextInput::Cx& cx) { f.replace_range(std::nullopt, "f", cx); });
    EXPECT_EQ(t().text(), "01234567");
    set("01234567", ByteRange{2, 5});
    h.platform().clipboard = ClipboardItem::plain("abcdef");
    // The limit counts what stays: 01 and 567 make five characters, so three of the six pasted
    // ones fit, and the caret lands after them at 2 + 3 = 5.
    edit([](TextInput& f, TextInput::Cx& cx) { f.paste(cx); });
    EXPECT_EQ(t().text(), "01abc567");
    EXPECT_EQ(t().selection(), (ByteRange{5, 5}));
    set("012345");
    // The clipboard still holds abcdef. Six characters are in the field and none is selected, so
    // two fit.
    edit([](TextInput& f, TextInput::Cx& cx) { f.paste(cx); });
    EXPECT_EQ(t().text(), "012345ab");
}

TEST_F(Field, ThirteenBindingsInTheTextInputContext) {
    start();
    const std::pair<const char*, const char*> want[] = {{"backspace", "input::Backspace"},
                                                        {"delete", "input::Delete"},
                                                        {"left", "input::MoveLeft"},
                                                        {"right", "input::MoveRight"},
                                                        {"shift-left", "input::SelectLeft"},
                                                        {"shift-right", "input::SelectRight"},
                                                        {"cmd-a", "input::SelectAll"},
                                                        {"cmd-c", "input::Copy"},
                                                        {"cmd-x", "input::Cut"},
                                                        {"cmd-v", "input::Paste"},
                                                        {"home", "input::MoveHome"},
                                                        {"end", "input::MoveEnd"},
                                                        {"enter", "input::Submit"}};
    // The list is compared by position and length, so adding, dropping or moving a binding means
    // changing the table above with it.
    auto bindings = h.app().keymap().bindings();
    ASSERT_EQ(bindings.size(), std::size(want));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i].keystroke, *Keystroke::parse(want[i].first)) << i;
        EXPECT_EQ(bindings[i].action->name(), want[i].second) << i;
        ASSERT_TRUE(bindings[i].context);
        EXPECT_EQ(*bindings[i].context, "TextInput");
        // The registry has to build an action from its name alone, with null arguments, and the
        // result must equal the one bound to the key.
        auto built = h.app().actions().build(want[i].second, nlohmann::json());
        ASSERT_TRUE(built) << want[i].second;
        EXPECT_TRUE((*built)->equals(*bindings[i].action));
    }
}

TEST_F(Field, ContainerCarriesContextFocusListenersAndLook) {
    start();
    // The row holds nothing but the field, so its first child is the field's container.
    const Element& box = h.find("row-a")->child_elements()[0];
    const Interactivity* in = box.interactive();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->key_context, "TextInput");
    ASSERT_TRUE(in->focus);
    EXPECT_EQ(*in->focus, t().focus_handle());
    // The order of the listeners is checked too, and it differs from that of the key bindings:
    // here the moves to the start and end come before paste, cut and copy.
    const std::type_index order[] = {typeid(input::Backspace), typeid(input::Delete),     typeid(input::MoveLeft),
                                     typeid(input::MoveRight), typeid(input::SelectLeft), typeid(input::SelectRight),
                                     typeid(input::SelectAll), typeid(input::MoveHome),   typeid(input::MoveEnd),
                                     typeid(input::Paste),     typeid(input::Cut),        typeid(input::Copy),
                                     typeid(input::Submit)};
    ASSERT_EQ(in->actions.size(), std::size(order));
    for (std::size_t i = 0; i < in->actions.size(); ++i) EXPECT_EQ(in->actions[i].type, order[i]) << i;
    // The first listener takes a left press inside the box. The second has no button set, so it
    // takes a press of any button outside the box, which is how the focus is cleared by a right
    // press in a later test.
    ASSERT_EQ(in->mouse_down.size(), 2u);
    EXPECT_EQ(in->mouse_down[0].button, MouseButton::Left);
    EXPECT_EQ(in->mouse_down[0].hit, Hit::Inside);
    EXPECT_EQ(in->mouse_down[1].button, std::nullopt);
    EXPECT_EQ(in->mouse_down[1].phase, DispatchPhase::Capture);
    EXPECT_EQ(in->mouse_down[1].hit, Hit::Outside);
    // A drag may end outside the field, so the release needs an outside listener as well; without
    // it the field would go on selecting after the button is up.
    ASSERT_EQ(in->mouse_up.size(), 2u);
    EXPECT_EQ(in->mouse_up[1].phase, DispatchPhase::Capture);
    EXPECT_EQ(in->mouse_up[1].hit, Hit::Outside);
    EXPECT_EQ(in->mouse_move.size(), 1u);

    const Style& s = box.style_record();
    // Grow, shrink and a zero basis, with a minimum width of 0, let the row decide the width
    // however long the text is; the hidden overflow then cuts off what does not fit.
    EXPECT_EQ(s.flex_grow, 1);
    EXPECT_EQ(s.flex_shrink, 1);
    EXPECT_EQ(s.flex_basis, relative(0));
    EXPECT_EQ(s.min_width, px(0));
    EXPECT_EQ(s.height, px(24));
    EXPECT_EQ(s.padding.left, rems(0.5f));
    EXPECT_EQ(s.padding.right, rems(0.5f));
    EXPECT_EQ(s.overflow_x, Overflow::Hidden);
    EXPECT_EQ(s.overflow_y, Overflow::Hidden);
    EXPECT_EQ(s.corner_radii.top_left, rems(0.375f));
    EXPECT_EQ(s.align_items, Align::Center);
    EXPECT_EQ(box.text_style().font_family, "IBM Plex Mono");
    EXPECT_EQ(box.text_style().font_size, 12);
    EXPECT_EQ(box.text_style().colour, theme.text);
    // The line element: the full content width (200 − 2 − 16) and the line height of 12 px text.
    const Bounds line = box.child_elements()[0].bounds();
    EXPECT_NEAR(line.left(), text_left, 0.01);
    EXPECT_NEAR(line.size.width, 182, 0.01);
    EXPECT_NEAR(line.top(), text_top, 0.01);
    EXPECT_NEAR(line.size.height, 19.416408, 0.001);
}

TEST_F(Field, EachKeyReachesItsAction) {
    start();
    struct Case {
        const char* key;
        ByteRange sel;
        std::string_view text;
        ByteRange want_sel;
        // Whether the caret is the start of the selection. This can stay set when the selection is
        // empty, as it does after backspace.
        bool want_at_start;
        // What the clipboard must hold after the key; for the paste keys that is the text put
        // there before.
        std::optional<std::string> clipboard;
        std::vector<TextInputEvent> want_events;
    };
    using E = TextInputEvent;
    const std::vector<E> changed{E::Changed}, none{};
    // The keymap test lists no binding with ctrl, yet the ctrl keys are expected to act as the cmd
    // ones do. Two of the cases traced: cmd-x on (1, 3) takes out bc, which leaves adef and the
    // caret at 1; ctrl-v over (1, 5) puts XY in place of bcde, and the caret goes to 1 + 2 = 3.
    const Case cases[] = {
        // The step back turned the empty selection round before the deletion: the caret is its start.
        {"backspace", {3, 3}, "abdef", {2, 2}, true, std::nullopt, changed},
        {"delete", {3, 3}, "abcef", {3, 3}, false, std::nullopt, changed},
        {"left", {3, 3}, "abcdef", {2, 2}, false, std::nullopt, none},
        {"right", {3, 3}, "abcdef", {4, 4}, false, std::nullopt, none},
        {"shift-left", {3, 3}, "abcdef", {2, 3}, true, std::nullopt, none},
        {"shift-right", {3, 3}, "abcdef", {3, 4}, false, std::nullopt, none},
        {"cmd-a", {3, 3}, "abcdef", {0, 6}, false, std::nullopt, none},
        {"ctrl-a", {2, 4}, "abcdef", {0, 6}, false, std::nullopt, none},
        {"cmd-c", {1, 3}, "abcdef", {1, 3}, false, "bc", none},
        {"ctrl-c", {2, 5}, "abcdef", {2, 5}, false, "cde", none},
        {"cmd-x", {1, 3}, "adef", {1, 1}, false, "bc", changed},
        {"ctrl-x", {0, 2}, "cdef", {0, 0}, false, "ab", changed},
        {"cmd-v", {3, 3}, "abcXYdef", {5, 5}, false, "XY", changed},
        {"ctrl-v", {1, 5}, "aXYf", {3, 3}, false, "XY", changed},
        {"home", {3, 3}, "abcdef", {0, 0}, false, std::nullopt, none},
        {"end", {3, 3}, "abcdef", {6, 6}, false, std::nullopt, none},
        {"enter", {2, 4}, "abcdef", {2, 4}, false, std::nullopt, {E::Submit}},
    };
    focus_a();
    for (const Case& c : cases) {
        set("abcdef", c.sel);
        // Only the paste keys start with something on the clipboard. For the others it is emptied,
        // so what is found there afterwards comes from this key and not from an earlier case.
        h.platform().clipboard =
            std::string_view(c.key).ends_with("-v") ? std::optional(ClipboardItem::plain("XY")) : std::nullopt;
        EXPECT_TRUE(h.key_down(c.key)) << c.key;
        EXPECT_EQ(t().text(), c.text) << c.key;
        EXPECT_EQ(t().selection(), c.want_sel) << c.key;
        EXPECT_EQ(t().cursor_at_start(), c.want_at_start) << c.key;
        std::optional<std::string> clip;
        if (h.platform().clipboard) clip = h.platform().clipboard->text();
        EXPECT_EQ(clip, c.clipboard) << c.key;
        EXPECT_EQ(events, c.want_events) << c.key;
    }
}

TEST_F(Field, CharacterStepsAndSelectionDirection) {
    start();
    // Backspace before the 4-byte character removes all of it; steps never stop inside one.
    set("a\xF0\x9F\x98\x80"
        "b",
        ByteRange{5, 5});
    // The bytes are a at 0, the 4-byte character from 1 to 5 and b at 5, so one step left goes
    // from 5 to 1 and one step right goes back to 5.
    edit([](TextInput& f, TextInput::Cx& cx) { f.move_left(cx); });
    EXPECT_EQ(t().cursor(), 1u);
    edit([](TextInput& f, TextInput::Cx& cx) { f.move_right(cx); });
    EXPECT_EQ(t().cursor(), 5u);
    edit([](TextInput& f, TextInput::Cx& cx) { f.backspace(cx); });
    EXPECT_EQ(t().text(), "ab");
    EXPECT_EQ(t().cursor(), 1u);

    // Backspace at 0 and Delete at the end change nothing yet report an edit.
    set("ab", ByteRange{0, 0});
    edit([](TextInput& f, TextInput::Cx& cx) { f.backspace(cx); });
    edit([](TextInput& f, TextInput::Cx& cx) {
        f.move_end(cx);
        f.delete_forward(cx);
    });
    EXPECT_EQ(t().text(), "ab");
    EXPECT_EQ(events, std::vector<TextInputEvent>(2, TextInputEvent::Changed));

    // With a selection the moves collapse to its ends without stepping further.
    set("abcdef", ByteRange{1, 4});
    edit([](TextInput& f, TextInput::Cx& cx) { f.move_left(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{1, 1}));
    set("abcdef", ByteRange{1, 4});
    edit([](TextInput& f, TextInput::Cx& cx) { f.move_right(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{4, 4}));

    // (2, 3) with the caret at its end: two SelectLeft give (2, 2), then (1, 2) with the caret at the start.
    set("abcdef", ByteRange{2, 3});
    edit([](TextInput& f, TextInput::Cx& cx) { f.select_left(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{2, 2}));
    edit([](TextInput& f, TextInput::Cx& cx) { f.select_left(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{1, 2}));
    EXPECT_TRUE(t().cursor_at_start());
    // The caret is still the start, so a step right moves that end from 1 to 2 and the selection
    // shrinks to nothing.
    edit([](TextInput& f, TextInput::Cx& cx) { f.select_right(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{2, 2}));

    // Select all: whole text with the caret at the end whatever the direction; nothing on an empty text.
    set("abcdef", ByteRange{1, 3}, true);
    edit([](TextInput& f, TextInput::Cx& cx) { f.select_all(cx); });
    EXPECT_EQ(t().selection(), (ByteRange{0, 6}));
    EXPECT_EQ(t().cursor(), 6u);
    edit([](TextInput& f, TextInput::Cx& cx) {
        f.clear(cx);
        f.select_all(cx);
    });
    EXPECT_EQ(t().selection(), (ByteRange{0, 0}));
    EXPECT_FALSE(t().cursor_at_start()) << "clear resets the direction";
    EXPECT_TRUE(events.empty()) << "set_text and clear emit nothing";
}

TEST_F(Field, ClipboardPaths) {
    start();
    set("abc", ByteRange{1, 1});
    h.platform().clipboard = ClipboardItem::plain("keep");
    // With nothing selected a cut reports no edit, unlike a backspace that finds nothing to
    // delete.
    edit([](TextInput& f, TextInput::Cx& cx) {
        f.copy(cx);
        f.cut(cx);
    });
    EXPECT_EQ(h.platform().clipboard->text(), "keep") << "empty selection: nothing copied";
    EXPECT_EQ(t().text(), "abc");
    EXPECT_TRUE(events.empty());

    struct Paste {
        std::optional<ClipboardItem> item;
        std::string_view want;
    };
    // A line feed becomes a space on paste, so the text stays on one line. Only the line feed is
    // replaced, so a carriage return before it is followed by the space.
    const Paste pastes[] = {
        {ClipboardItem::plain("x\ny"), "ax ybc"},
        {ClipboardItem::plain("x\r\ny"), "ax\r ybc"},  // carriage returns stay
        {ClipboardItem{}, "abc"},                      // an item without text
        {std::nullopt, "abc"},
    };
    for (const Paste& p : pastes) {
        set("abc", ByteRange{1, 1});
        h.platform().clipboard = p.item;
        edit([](TextInput& f, TextInput::Cx& cx) { f.paste(cx); });
        EXPECT_EQ(t().text(), p.want);
        // One paste with text is one event, however many characters it brings in; without text no
        // edit is made and nothing is reported.
        EXPECT_EQ(events.size(), p.item && p.item->text() ? 1u : 0u) << p.want;
    }
}

TEST_F(Field, MaskedFieldShowsStarsAndKeepsItsTextOffTheClipboard) {
    start([](TextInput t) { return std::move(t).with_printable_ascii_only().with_masked(); });
    focus_a();
    set("key", ByteRange{0, 3});
    h.platform().clipboard = ClipboardItem::plain("before");
    // The field still takes both keys, so key_down returns true although the clipboard keeps what
    // it held.
    EXPECT_TRUE(h.key_down("ctrl-c"));
    EXPECT_TRUE(h.key_down("ctrl-x"));
    EXPECT_EQ(h.platform().clipboard->text(), "before");
    EXPECT_EQ(t().text(), "key") << "a cut that cannot copy removes nothing";
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(line_at(text_top));
    EXPECT_EQ(line_at(text_top)->line->text(), "***");
    // The input method sees the stars too.
    std::optional<Utf16Range> used;
    // The range asked for runs past the end of the text. It is cut to 0 to 3, and used reports the
    // part that was answered.
    EXPECT_EQ(handler().text_for_range({0, 9}, used, h.window(), h.app()), "***");
    EXPECT_EQ(used, (Utf16Range{0, 3}));

    // Shown again, the key copies as usual.
    edit([](TextInput& f, TextInput::Cx& cx) { f.set_masked(false, cx); });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(line_at(text_top)->line->text(), "key");
    // The selection (0, 3) made before the mask was taken off is still there, so the key can copy
    // at once.
    EXPECT_TRUE(h.key_down("ctrl-c"));
    EXPECT_EQ(h.platform().clipboard->text(), "key");
}

TEST_F(Field, MaskHasOneStarPerByteAndTheCaretFollowsIt) {
    start([](TextInput t) { return std::move(t).with_masked(); });
    focus_a();
    set("\xC3\xA9", ByteRange{2, 2});
    // One star per byte keeps offsets in the drawn line equal to offsets in the text: é has 2
    // bytes, so the caret at byte 2 stands two cells in.
    EXPECT_EQ(line_at(text_top)->line->text(), "**");
    auto caret = quads(theme.accent);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_NEAR(caret[0].bounds.left(), text_left + 2 * em, 0.01);
    // A press that lands between the two stars is snapped back to the character's start.
    h.click({text_left + 1.4f * em, text_top + 5});
    // The nearest edge to 1.4 cells is the one after the first star. That is byte 1, in the middle
    // of é, so the offset is moved back to 0.
    EXPECT_EQ(t().selection(), (ByteRange{0, 0}));
}

TEST_F(Field, PlaceholderBorderAndCaretFollowFocus) {
    start();
    const TextPrimitive* line = line_at(text_top);
    ASSERT_TRUE(line);
    // An empty field draws its placeholder as its line, in the muted colour, while its text stays
    // empty.
    EXPECT_EQ(line->line->text(), "go to...");
    EXPECT_EQ(line->line->runs()[0].colour, theme.text_muted);
    EXPECT_NEAR(line->origin.x, text_left, 0.01);
    EXPECT_NEAR(line->origin.y, text_top, 0.01);
    ASSERT_TRUE(field_box("row-a"));
    EXPECT_EQ(field_box("row-a")->border_colour, theme.border);
    EXPECT_EQ(field_box("row-a")->background->solid, theme.surface_raised);
    EXPECT_TRUE(quads(theme.accent).empty());
    EXPECT_EQ(h.window().cursor(), CursorStyle::Arrow);

    focus_a();
    EXPECT_EQ(field_box("row-a")->border_colour, theme.accent);
    auto caret = quads(theme.accent);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_EQ(caret[0].bounds.size.width, 1.5f);
    // The caret's place comes from the empty text and not from the length of the placeholder, so
    // it stands at the left edge.
    EXPECT_NEAR(caret[0].bounds.left(), text_left, 0.01);
    EXPECT_NEAR(caret[0].bounds.top(), text_top, 0.01);
    EXPECT_NEAR(caret[0].bounds.size.height, line_h, 0.01);
    EXPECT_EQ(h.window().cursor(), CursorStyle::IBeam);

    // Focus lost: border back, caret gone, no text-input handler.
    h.click({300, 100});
    EXPECT_EQ(field_box("row-a")->border_colour, theme.border);
    EXPECT_TRUE(quads(theme.accent).empty());
    EXPECT_FALSE(h.window().input_handler());
    // With no field focused the TextInput context does not apply, so nothing takes the left key.
    EXPECT_FALSE(h.key_down("left"));
}

TEST_F(Field, SelectionAndCompositionAreDrawnFromTheModel) {
    start();
    focus_a();
    for (bool at_start : {false, true}) {
        set("abcd", ByteRange{1, 3}, at_start);
        // Characters 1 and 2 are covered, so the box starts one cell in and is two cells wide,
        // whichever end the caret is on.
        auto sel = quads(theme.accent_selection);
        ASSERT_EQ(sel.size(), 1u);
        EXPECT_NEAR(sel[0].bounds.left(), text_left + em, 0.01);
        EXPECT_NEAR(sel[0].bounds.size.width, 2 * em, 0.01);
        EXPECT_NEAR(sel[0].bounds.top(), text_top, 0.01);
        EXPECT_NEAR(sel[0].bounds.size.height, line_h, 0.01);
        EXPECT_TRUE(quads(theme.accent).empty()) << "no caret over a selection";
    }
    // The selection is painted under the text.
    const auto& prims = h.window().paint_list().primitives;
    // After the loop sel_at is the last selection quad and text_at the first text, so the
    // comparison places the selection below all the text. Zero in text_at doubles as the mark for
    // nothing found yet.
    std::size_t sel_at = 0, text_at = 0;
    for (std::size_t i = 0; i < prims.size(); ++i) {
        if (auto* q = std::get_if<Quad>(&prims[i]);
            q && q->background && q->background->solid == theme.accent_selection)
            sel_at = i;
        if (std::holds_alternative<TextPrimitive>(prims[i]) && !text_at) text_at = i;
    }
    EXPECT_LT(sel_at, text_at);

    // A composition splits the line into runs, whose byte lengths are listed with the index of the
    // underlined one. In abcd the range (1, 3) gives runs of 1, 2 and 1. A composition at the very
    // start has no empty run before it, so (0, 2) gives 2 and 2 with the first underlined.
    struct Case {
        Utf16Range range;
        std::vector<std::size_t> lengths;
        std::size_t underlined;
    };
    for (const Case& c : {Case{{1, 3}, {1, 2, 1}, 1}, Case{{0, 2}, {2, 2}, 0}}) {
        set("abcd", ByteRange{0, 0});
        // The piece is read and put back unchanged but marked, so the text remains abcd and only
        // the composition is new.
        edit([&](TextInput& f, TextInput::Cx& cx) {
            std::optional<Utf16Range> used;
            std::string piece = f.text_for_utf16_range(c.range, used);
            f.replace_and_mark_range(c.range, piece, std::nullopt, cx);
        });
        auto runs = line_at(text_top)->line->runs();
        ASSERT_EQ(runs.size(), c.lengths.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].len, c.lengths[i]);
            EXPECT_EQ(runs[i].underline.has_value(), i == c.underlined);
            EXPECT_EQ(runs[i].colour, theme.text);
        }
        EXPECT_EQ(runs[c.underlined].underline, theme.text);
    }
}

TEST_F(Field, LongTextIsClippedWithoutScrolling) {
    start();
    focus_a();
    set(std::string(40, 'm'), ByteRange{40, 40});
    // Forty cells of more than 5 px each take over 200 px, more than the 182 px of the line. The
    // line still starts at the left edge, so the text is not shifted to bring the caret into view.
    EXPECT_NEAR(line_at(text_top)->origin.x, text_left, 0.01);
    EXPECT_TRUE(quads(theme.accent).empty()) << "the caret lies beyond the box and is clipped away";
}

TEST_F(Field, MouseSelection) {
    start();
    set("abcdefgh");
    // over() points 0.3 of the way into a cell, so the nearest edge is the left one: a press on
    // cell 3 gives offset 3 and not 4.
    h.click(over(3));
    EXPECT_EQ(t().selection(), (ByteRange{3, 3}));
    EXPECT_FALSE(t().drag_selecting());
    // A shift-press extends from the anchor, across it too.
    h.click(over(6), MouseButton::Left, Modifiers{.shift = true});
    // The anchor is where the plain press put the caret, at 3. It stays there for both
    // shift-presses, so the next one gives (1, 3) and not (1, 6).
    EXPECT_EQ(t().selection(), (ByteRange{3, 6}));
    h.click(over(1), MouseButton::Left, Modifiers{.shift = true});
    EXPECT_EQ(t().selection(), (ByteRange{1, 3}));
    EXPECT_TRUE(t().cursor_at_start());

    // Double and triple presses place the caret as a single one does.
    h.click(over(2));
    h.click(over(2));
    h.click(over(2));
    EXPECT_EQ(t().selection(), (ByteRange{2, 2}));

    // Drag, leave the field, release outside: the drag ends and a later move selects nothing.
    h.mouse_down(over(1));
    h.mouse_move(over(5), MouseButton::Left);
    EXPECT_EQ(t().selection(), (ByteRange{1, 5}));
    // A move outside the field leaves the selection as it was, although the button is still down.
    h.mouse_move({300, 100}, MouseButton::Left);
    EXPECT_EQ(t().selection(), (ByteRange{1, 5}));
    h.mouse_up({300, 100});
    EXPECT_FALSE(t().drag_selecting());
    // The drag has to be over by now, or this move would carry the selection on to 7.
    h.mouse_move(over(7));
    EXPECT_EQ(t().selection(), (ByteRange{1, 5}));

    // Above the line inside the box gives 0, below it the end; the left padding gives 0.
    h.click({text_left + 3 * em, 11});
    // The line runs from about y = 12.29 to 31.71 and the box from 10 to 34, so 11 and the 33 used
    // next are both in the box but off the line. The x position, three cells in, plays no part
    // there.
    EXPECT_EQ(t().cursor(), 0u);
    h.click({text_left + 3 * em, 33});
    EXPECT_EQ(t().cursor(), 8u);
    h.click({12, text_top + 5});
    EXPECT_EQ(t().cursor(), 0u);
}

TEST_F(Field, PressesMoveTheFocusBetweenFieldsAndClearItOutside) {
    start();
    focus_a();
    // The 34 px are the 24 px height of a and the gap of 10 px; the last 8 px lead into the line
    // of b.
    const Point in_b{text_left + 5, text_top + 34 + 8};
    h.click(in_b);
    EXPECT_TRUE(h.window().is_focused(b->read().focus_handle()));
    EXPECT_EQ(field_box("row-a")->border_colour, theme.border);
    EXPECT_EQ(field_box("row-b")->border_colour, theme.accent);
    h.type_text("x");
    EXPECT_EQ(b->read().text(), "x");
    EXPECT_EQ(t().text(), "");
    h.mouse_down({300, 100}, MouseButton::Right);
    EXPECT_FALSE(h.window().focused()) << "any button outside clears the focus";
    EXPECT_FALSE(h.key_down("left"));
}

// "é" before the composition, then a CJK composition grown, moved and committed; every position crossing the
// interface is in UTF-16 units.
TEST_F(Field, InputMethodCompositionInUtf16Units) {
    // The é typed first has 2 bytes but is 1 UTF-16 unit, so from here on positions after it
    // differ between the model and the handler: the caret at byte 2 is reported as 1.
    start();
    focus_a();
    h.type_text("\xC3\xA9");
    EXPECT_EQ(handler().selected_text_range(false, h.window(), h.app())->range, (Utf16Range{1, 1}));
    EXPECT_FALSE(handler().marked_text_range(h.window(), h.app()));

    // The number places the caret within the composed text. The character has 3 bytes, so the
    // composition covers bytes 2 to 5, which the handler reports as 1 to 2.
    h.input_method("\xE3\x81\x8B", 1);  // か, caret after it
    EXPECT_EQ(t().text(), "\xC3\xA9\xE3\x81\x8B");
    EXPECT_EQ(t().composition(), (ByteRange{2, 5}));
    EXPECT_EQ(t().selection(), (ByteRange{5, 5})) << "the preedit caret counts within the composed text";
    EXPECT_EQ(handler().marked_text_range(h.window(), h.app()), (Utf16Range{1, 2}));
    EXPECT_EQ(handler().selected_text_range(false, h.window(), h.app())->range, (Utf16Range{2, 2}));

    // The longer text replaces the earlier composition and is not added to it, so the range now
    // ends at 2 + 6 = 8. A caret of 0 means the start of the composition, byte 2, and not the
    // start of the field.
    h.input_method("\xE3\x81\x8B\xE3\x81\xAA", 0);  // かな, caret at its start
    EXPECT_EQ(t().composition(), (ByteRange{2, 8}));
    EXPECT_EQ(t().selection(), (ByteRange{2, 2}));
    auto runs = line_at(text_top)->line->runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].underline);

    // The commit takes the place of the composed text and ends the composition, with the caret
    // after the new characters at 2 + 6 = 8. The typed é, the two compositions and this commit
    // make the four events.
    h.input_method("", std::nullopt, "\xE4\xBB\xAE\xE5\x90\x8D");  // committed as 仮名
    EXPECT_EQ(t().text(), "\xC3\xA9\xE4\xBB\xAE\xE5\x90\x8D");
    EXPECT_FALSE(t().composition());
    EXPECT_EQ(t().selection(), (ByteRange{8, 8}));
    EXPECT_EQ(events, std::vector<TextInputEvent>(4, TextInputEvent::Changed));

    // Text, bounds and index queries against the painted line.
    std::optional<Utf16Range> used;
    EXPECT_EQ(handler().text_for_range({1, 99}, used, h.window(), h.app()), "\xE4\xBB\xAE\xE5\x90\x8D");
    EXPECT_EQ(used, (Utf16Range{1, 3}));
    auto caret = handler().bounds_for_range({1, 1}, h.window(), h.app());
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->left(), text_left + em, 0.01);
    EXPECT_NEAR(caret->top(), text_top, 0.01);
    EXPECT_NEAR(caret->size.height, line_h, 0.01);
    EXPECT_EQ(handler().character_index_for_point(over(0), h.window(), h.app()), 0u);
    // A press above or below the line still gets an offset, but this query gives none for a point
    // that is not on the text.
    EXPECT_EQ(handler().character_index_for_point({text_left + 100, text_top + 5}, h.window(), h.app()), std::nullopt)
        << "past the end of the line";
    EXPECT_EQ(handler().character_index_for_point({5, 5}, h.window(), h.app()), std::nullopt);
}

TEST_F(Field, ReplaceAndMarkRowsOfTheModel) {
    start();
    // Two ASCII letters, caret at 2: two 3-byte characters marked with the selection (2, 2) of the inserted text.
    set("ab", ByteRange{2, 2});
    // There is no range and no composition yet, so the text goes in at the selection. {2, 2}
    // counts UTF-16 units within the inserted text, which is after both characters, at byte 2 + 6
    // = 8.
    edit([](TextInput& f, TextInput::Cx& cx) {
        f.replace_and_mark_range(std::nullopt, "\xE3\x81\x8B\xE3\x81\xAA", Utf16Range{2, 2}, cx);
    });
    EXPECT_EQ(t().composition(), (ByteRange{2, 8}));
    EXPECT_EQ(t().selection(), (ByteRange{8, 8}));
    // Again no range is given, but now the composition is what gets replaced; an edit at the empty
    // selection would have left the earlier characters in place.
    edit([](TextInput& f, TextInput::Cx& cx) { f.replace_range(std::nullopt, "\xE6\xBC\xA2\xE5\xAD\x97", cx); });
    EXPECT_EQ(t().text(), "ab\xE6\xBC\xA2\xE5\xAD\x97");
    EXPECT_FALSE(t().composition());
    EXPECT_EQ(t().selection(), (ByteRange{8, 8}));

    // After an unmark the composed text stays and a replace acts on the selection again.
    set("ab", ByteRange{1, 1});
    edit([](TextInput& f, TextInput::Cx& cx) {
        // The marked insertion makes the text axyb. unmark keeps it and only forgets the range, so
        // Z goes in at the caret, now at 0, and does not replace xy.
        f.replace_and_mark_range(std::nullopt, "xy", std::nullopt, cx);
        f.unmark();
        f.collapse_to(0, cx);
        f.replace_range(std::nullopt, "Z", cx);
    });
    EXPECT_EQ(t().text(), "Zaxyb");
    // A replace-and-mark with empty text ends the composition; deleting acts on the composed text.
    set("ab", ByteRange{2, 2});
    edit([](TextInput& f, TextInput::Cx& cx) {
        // The caret at 0 has nothing before it to delete, yet xyz goes, because a composition
        // comes before the selection when an edit has no range.
        f.replace_and_mark_range(std::nullopt, "xyz", std::nullopt, cx);
        f.collapse_to(0, cx);
        f.backspace(cx);
    });
    EXPECT_EQ(t().text(), "ab");
    EXPECT_FALSE(t().composition());
    // Submit leaves text, selection and composition as they are.
    edit([](TextInput& f, TextInput::Cx& cx) {
        // An explicit range decides what is replaced, so a becomes q wherever the caret is.
        f.replace_and_mark_range(Utf16Range{0, 1}, "q", std::nullopt, cx);
        f.submit(cx);
    });
    EXPECT_EQ(t().composition(), (ByteRange{0, 1}));
    EXPECT_EQ(events.back(), TextInputEvent::Submit);
    // A reversed range from the platform is refused.
    events.clear();
    // Refusing means no event either, while an accepted edit is reported even if it changes
    // nothing.
    edit([](TextInput& f, TextInput::Cx& cx) { f.replace_range(Utf16Range{2, 1}, "w", cx); });
    EXPECT_EQ(t().text(), "qb");
    EXPECT_TRUE(events.empty());
}

TEST_F(Field, PositionQueriesBeforeAPaintAndOnAnEmptyField) {
    // This field has not been drawn, so there is no line to measure. The first two queries can
    // answer with nothing, while offset_at_position has to return an offset and gives 0.
    TextInput unpainted = TextInput::make(h.app(), "x");
    EXPECT_FALSE(unpainted.bounds_for_utf16_range({0, 0}, 20));
    EXPECT_FALSE(unpainted.utf16_index_for_point({1, 1}));
    EXPECT_EQ(unpainted.offset_at_position({1, 1}), 0u);
    start();
    focus_a();
    // Over the placeholder: the index is converted over the empty text.
    EXPECT_EQ(handler().character_index_for_point(over(3), h.window(), h.app()), 0u);
    // The line on screen is the placeholder. Its cell 3 must not become offset 3, which would lie
    // beyond the end of the empty text.
    EXPECT_EQ(t().offset_at_position(over(3)), 0u);
    auto caret = handler().bounds_for_range({0, 0}, h.window(), h.app());
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->left(), text_left, 0.01);
    // An inserted clipboard item goes in unchanged (line feeds included); one without text inserts nothing.
    handler().insert_item(ClipboardItem::plain("a\nb"), h.window(), h.app());
    // The handler is called directly and not through edit(), so the harness has to be run here.
    // The line feed stays, whereas paste() turns it into a space.
    h.run();
    EXPECT_EQ(t().text(), "a\nb");
    handler().insert_item(ClipboardItem{}, h.window(), h.app());
    h.run();
    EXPECT_EQ(t().text(), "a\nb");
}

TEST(TextInputDeathTest, AnOffsetInsideACharacterStopsTheProgram) {
    HeadlessHarness h{{10, 10}};
    auto field = h.app().make<TextInput>([](Context<TextInput>& cx) { return TextInput::make(cx, ""); });
    field.update(h.app(), [](TextInput& t, TextInput::Cx& cx) { t.set_text("\xC3\xA9", cx); });
    // The boundaries of é are bytes 0 and 2, so 1 lies inside it. A press there is moved to a
    // boundary, but a caller of collapse_to has to pass a valid offset. EXPECT_DEATH runs the
    // statement in a child process, so the test itself goes on.
    EXPECT_DEATH(field.update(h.app(), [](TextInput& t, TextInput::Cx& cx) { t.collapse_to(1, cx); }),
                 "text offset 1 is not on a character boundary");
}

// The field in both themes, written to the test-output folder and probed.
TEST(TextInputPicture, FieldsInBothThemes) {
    HeadlessHarness h({240, 130});
    // The fixture is not used here, so fonts and bindings are registered again; the theme follows
    // in the loop, once for each half of the picture.
    ASSERT_TRUE(assets::register_fonts(h.text_system()));
    TextInput::bind_keys(h.app());
    // Two frames of 240 px fit side by side, the dark theme on the left and the light one on the
    // right.
    QImage img(480, 130, QImage::Format_RGB32);
    auto make = [&](const char* placeholder) {
        return h.app().make<TextInput>([&](Context<TextInput>& cx) { return TextInput::make(cx, placeholder); });
    };
    auto empty = make("go to..."), typed = make(""), selected = make(""),
         masked = h.app().make<TextInput>([](Context<TextInput>&cx) {
             return TextInput::make(cx, "Anonymous").with_printable_ascii_only().with_masked();
         });
    typed.update(h.app(), [](TextInput& t, TextInput::Cx& cx) { t.set_text("7E:0000", cx); });
    // Collapsing to 0 and extending to 6 selects the word filter, with the caret at its end.
    selected.update(h.app(), [](TextInput& t, TextInput::Cx& cx) {
        t.set_text("filter messages", cx);
        t.collapse_to(0, cx);
        t.extend_selection_to(6, cx);
    });
    masked.update(h.app(), [](TextInput& t, TextInput::Cx& cx) { t.set_text("secret", cx); });
    auto rgb = [](Hsla c) {
        Rgba r = to_rgba(c);
        return std::array<float, 3>{r.r * 255, r.g * 255, r.b * 255};
    };
    auto near = [](QColor c, std::array<float, 3> want) {
        return std::abs(c.red() - want[0]) < 8 && std::abs(c.green() - want[1]) < 8 && std::abs(c.blue() - want[2]) < 8;
    };
    for (bool light : {false, true}) {
        const Theme th = Theme::for_mode(light);
        theme::install(h.app(), th);
        // The builder holds th by reference, so it may be run only during this pass of the loop;
        // the next pass sets a new one before it renders.
        h.set_root([&](Window& w, App& app) {
            auto row = [&](const Entity<TextInput>& f) {
                return div().flex_row().width(px(220)).child(TextInput::render(f, w, app));
            };
            return div()
                .size_full()
                .bg(th.background)
                .flex_col()
                .padding(px(10))
                .gap(px(2))
                .child(row(empty))
                .child(row(typed))
                .child(row(selected))
                .child(row(masked));
        });
        // The focus is given directly because a press would move the caret, which set_text left
        // after the seventh character, where the probe below looks for it.
        typed.read().focus_handle().focus(h.window());
        h.run();
        QImage half = h.render(black()).convertToFormat(QImage::Format_RGB32);
        // The temporary painter is destroyed at the end of the statement, which ends the painting
        // before img is used again.
        QPainter(&img).drawImage(light ? 240 : 0, 0, half);

        // Probes from the geometry: field rows 26 px apart from y = 10, each line starting at x = 19.
        auto at = [&](float x, float y) { return half.pixelColor(int(x), int(y)); };
        // x = 12 lies in the padding between border and text, so it shows the plain background.
        // The second row starts at 10 + 26 = 36, so the next probe, at y = 36, hits the top border
        // of the focused field, and the one at y = 10 that of the first.
        EXPECT_TRUE(near(at(12, 22), rgb(th.surface_raised))) << light;
        EXPECT_TRUE(near(at(100, 36), rgb(th.accent))) << "focused border " << light;
        EXPECT_TRUE(near(at(100, 10), rgb(th.border))) << "border " << light;
        const float em = h.text_system().em_advance({"IBM Plex Mono", 400}, 12);
        // The caret starts at a fraction of a pixel after the seventh cell: the pixel it covers most is much
        // nearer the accent than the field's background.
        auto dist = [](QColor c, std::array<float, 3> w) {
            return std::abs(c.red() - w[0]) + std::abs(c.green() - w[1]) + std::abs(c.blue() - w[2]);
        };
        // The caret is 1.5 px wide, so 0.75 px leads to its middle, and 12 px below the top of the
        // row is about half the height of the field.
        const QColor caret = at(19 + 7 * em + 0.75f, 36 + 12);
        EXPECT_LT(4 * dist(caret, rgb(th.accent)), dist(caret, rgb(th.surface_raised))) << "caret " << light;
        // The selection: accent_selection over surface_raised, blended here by its alpha.
        Rgba s = to_rgba(th.accent_selection), f = to_rgba(th.surface_raised);
        std::array<float, 3> blend{(s.r * s.a + f.r * (1 - s.a)) * 255, (s.g * s.a + f.g * (1 - s.a)) * 255,
                                   (s.b * s.a + f.b * (1 - s.a)) * 255};
        // The third row starts at 62. The point is just inside the left and top edges of the
        // selection, to keep off the strokes of the first letter. The focus is on another field,
        // so a selection is drawn without it too.
        EXPECT_TRUE(near(at(19 + 0.05f * em, 62 + 4), blend)) << "selection " << light;
    }
    std::filesystem::path out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "torvel";
    // The folder may be absent on a first run; one that already exists is not an error.
    std::filesystem::create_directories(out);
    EXPECT_TRUE(HeadlessHarness::save_png(img, out / "text_input.png"));
}

}  // namespace
}  // namespace zelvo::torvel
