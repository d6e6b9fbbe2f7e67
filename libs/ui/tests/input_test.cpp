// Mouse dispatch (phases, stopping, occlusion, clicks and click counts, hover, cursor, drag area), focus and tab
// order, the keymap with key contexts, the action registry and keystroke texts.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "zelvo/ui/harness.hpp"

namespace zelvo::ui {
namespace {

using Log = std::vector<std::string>;

// The window tests share one pattern: a headless harness draws the tree that a root closure
// builds, synthetic mouse, key or focus calls go in, and a log, counter or window state is
// compared with the expected one. The closures capture the test's locals by reference, so a test
// changes a flag and then calls refresh() and run() to have the tree rebuilt from it. Boxes have a
// fixed size and do not flex, which is what lets the tests aim at literal coordinates. The last
// two tests need no window and check keystroke parsing and the action registry directly.
Element box(const char* id, float w, float h) { return div().id(id).width(px(w)).height(px(h)).flex_none(); }

TEST(MouseDispatch, CaptureRunsBeforeBubbleAndStoppingEndsBoth) {
    HeadlessHarness h({200, 200});
    Log log;
    std::string stop_at;
    // Each listener keeps its own copy of the name, because the parameter is gone once logger
    // returns, but refers to the shared log and stop_at. Assigning stop_at therefore affects the
    // next press without a rebuild.
    auto logger = [&](std::string name) {
        return [&log, &stop_at, name](const MouseDownEvent&, Window& w, App&) {
            log.push_back(name);
            // The name is logged before the stop, so the stopping listener is itself the last
            // entry in the expected logs.
            if (name == stop_at) w.stop_propagation();
        };
    };
    // The outer box covers 0 to 200 both ways and the inner one 0 to 100, so (50, 50) hits both
    // and (150, 150) only the outer.
    h.set_root([&](Window&, App&) {
        return div().size_full().child(
            box("outer", 200, 200)
                .mouse_down_listener(MouseButton::Left, DispatchPhase::Capture, Hit::Inside, logger("outer capture"))
                .on_mouse_down(MouseButton::Left, logger("outer bubble"))
                .child(box("inner", 100, 100)
                           .mouse_down_listener(MouseButton::Left, DispatchPhase::Capture, Hit::Inside,
                                                logger("inner capture"))
                           .on_mouse_down(MouseButton::Left, logger("inner bubble"))));
    });
    h.mouse_down({50, 50});
    EXPECT_EQ(log, (Log{"outer capture", "inner capture", "inner bubble", "outer bubble"}));
    // outside the inner box only the outer listeners run
    log.clear();
    h.mouse_down({150, 150});
    EXPECT_EQ(log, (Log{"outer capture", "outer bubble"}));
    // a right press matches no left-button listener
    log.clear();
    h.mouse_down({50, 50}, MouseButton::Right);
    EXPECT_TRUE(log.empty());
    // stopped in the capture phase: no bubble at all
    log.clear();
    stop_at = "inner capture";
    h.mouse_down({50, 50});
    EXPECT_EQ(log, (Log{"outer capture", "inner capture"}));
    log.clear();
    // Bubbling runs from the inside out, so a stop here can only spare the outer bubble listener;
    // both capture listeners have already run.
    stop_at = "inner bubble";
    h.mouse_down({50, 50});
    EXPECT_EQ(log, (Log{"outer capture", "inner capture", "inner bubble"}));
}

// A button under an open popover: the popover blocks the mouse for everything painted below it.
struct PopoverScene {
    // The handlers made in build() capture this and append here, so the scene must stay at one
    // address while a tree built from it can still receive input.
    Log log;
    // Read only while the tree is being built, so a change shows up with the next rebuild.
    bool open = true;
    // The button covers x 0 to 100 and y 0 to 40. The popover covers x 20 to 140 and y 10 to 70,
    // and its row takes y 10 to 30. The presses at (30, 20), (30, 35) and (5, 5) thus meet the
    // row, the popover alone and the button alone.
    Element build() {
        Element root = div().size_full().child(
            box("button", 100, 40).on_click([this](const ClickEvent&, Window&, App&) { log.push_back("button"); }));
        // When closed, the popover is left out of the tree altogether, so neither its blocking nor
        // its mouse-down-out listener remains.
        if (open)
            root.child(anchored()
                           .position({20, 10})
                           .child(div()
                                      .id("popover")
                                      .width(px(120))
                                      .height(px(60))
                                      .block_mouse()
                                      .on_mouse_down_out(
                                          [this](const MouseDownEvent&, Window&, App&) { log.push_back("dismiss"); })
                                      .child(box("row", 120, 20).on_click([this](const ClickEvent&, Window&, App&) {
                                          log.push_back("row");
                                      })))
                           .deferred(1));
        return root;
    }
};

TEST(MouseDispatch, AnOccludingPopoverTakesTheClick) {
    HeadlessHarness h({300, 200});
    PopoverScene scene;
    h.set_root([&](Window&, App&) { return scene.build(); });
    // (30, 20) lies in the button and in the popover's first row: the row gets it
    h.click({30, 20});
    EXPECT_EQ(scene.log, (Log{"row"}));
    // on the popover's padding below the row: neither the row nor the button beneath
    scene.log.clear();
    h.click({30, 35});
    EXPECT_TRUE(scene.log.empty());
    // (5, 5) is on the button but outside the popover: the popover is told first, then the button clicks
    scene.log.clear();
    h.click({5, 5});
    // The order follows from the two halves of a click: dismissing hangs on the press, the
    // button's click on the release.
    EXPECT_EQ(scene.log, (Log{"dismiss", "button"}));
    // closed, the button is hit where the popover was
    scene.open = false;
    // The window does not watch scene.open. A new frame has to be drawn before the click, or the
    // hit test would still meet the old popover.
    h.window().refresh();
    h.run();
    scene.log.clear();
    h.click({30, 20});
    EXPECT_EQ(scene.log, (Log{"button"}));
}

TEST(MouseDispatch, ClickNeedsReleaseOverTheSameElement) {
    HeadlessHarness h({300, 100});
    Log log;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .flex_row()
            .child(box("a", 100, 100).on_click([&](const ClickEvent&, Window&, App&) { log.push_back("a"); }))
            .child(box("b", 100, 100).on_click([&](const ClickEvent&, Window&, App&) { log.push_back("b"); }));
    });
    // Box a spans x 0 to 100 and b 100 to 200. The press begins on a and the release lands on b,
    // so neither of them may report a click.
    h.mouse_down({50, 50});
    h.mouse_up({150, 50});
    EXPECT_TRUE(log.empty());
    h.mouse_down({150, 50});
    // Moving between press and release does not cancel a click as long as the release is still
    // over b.
    h.mouse_move({160, 60});
    h.mouse_up({160, 60});
    EXPECT_EQ(log, (Log{"b"}));
}

TEST(MouseDispatch, ClickCountsFollowTheDoubleClickIntervalAndDistance) {
    HeadlessHarness h({200, 200});
    std::vector<std::uint32_t> counts;
    h.set_root([&](Window&, App&) {
        return div().size_full().on_any_mouse_down(
            [&](const MouseDownEvent& e, Window&, App&) { counts.push_back(e.click_count); });
    });
    // The clock moves on 100 ms after each click, so presses made in a row are 100 ms apart, well
    // within the 400 ms interval.
    auto press = [&](Point p) {
        h.click(p);
        h.advance_clock(std::chrono::milliseconds(100));
    };
    press({10, 10});
    press({11, 10});
    press({12, 11});
    press({12, 11});
    // The count keeps rising past a triple click instead of wrapping round to 1.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // too late after the last press (400 ms interval), or too far away (5 px), starts again at 1
    counts.clear();
    // With the 100 ms that press() has already added, the next press comes 500 ms after the last
    // one.
    h.advance_clock(std::chrono::milliseconds(400));
    press({12, 11});
    // This is 28 px from the previous press, so the count restarts despite the short pause; the
    // repeat at the same spot then gives 2.
    press({40, 11});
    press({40, 11});
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 1, 2}));
    // another button starts its own count
    counts.clear();
    // Same place and only 100 ms after a left press, so the button alone is what resets the count.
    // The press is enough, as the count travels with the mouse-down event.
    h.mouse_down({40, 11}, MouseButton::Right);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1}));
}

TEST(MouseDispatch, HoverFollowsTheHitTestAndTellsEnterAndLeave) {
    HeadlessHarness h({300, 100});
    Log log;
    h.set_root([&](Window&, App&) {
        return div().size_full().child(
            box("field", 100, 50)
                .cursor(CursorStyle::IBeam)
                .bg(rgb(0x101010))
                .hover([](Style& s) { s.background = solid_background(rgb(0x202020)); })
                .on_hover([&](bool in, Window&, App&) { log.push_back(in ? "enter" : "leave"); })
                .child(anchored()
                           .position({50, 0})
                           .child(box("cover", 20, 20).block_mouse().cursor(CursorStyle::PointingHand))
                           .deferred(1)));
    });
    // Reads the colour from what was painted, so it shows whether the hover style reached the
    // frame. The field is recognised by its width of 100; the cover is 20 wide. If no such quad
    // was painted, the result is a default colour, which fails the comparisons.
    auto field_colour = [&] {
        for (const Primitive& p : h.window().paint_list().primitives)
            if (auto* q = std::get_if<Quad>(&p); q && q->bounds.size.width == 100) return q->background->solid;
        return Hsla{};
    };
    // The cover occupies x 50 to 70 and y 0 to 20, so this point lies on the bare field.
    h.mouse_move({10, 10});
    EXPECT_EQ(log, (Log{"enter"}));
    EXPECT_EQ(field_colour(), rgb(0x202020));
    EXPECT_EQ(h.platform().cursor, CursorStyle::IBeam);
    // under the cover the field is occluded: it counts as left, and the cover's cursor shows
    h.mouse_move({55, 5});
    EXPECT_EQ(log, (Log{"enter", "leave"}));
    EXPECT_EQ(field_colour(), rgb(0x101010));
    EXPECT_EQ(h.platform().cursor, CursorStyle::PointingHand);
    // Below the cover, whose lower edge is at 20, but still inside the field, which reaches down
    // to 50: the field is entered a second time.
    h.mouse_move({60, 40});
    // The pointer leaves the window without a move to a new position, and the field must still
    // hear its leave and the cursor must fall back to the arrow.
    h.window().mouse_exit();
    h.run();
    EXPECT_EQ(log, (Log{"enter", "leave", "enter", "leave"}));
    EXPECT_EQ(h.platform().cursor, CursorStyle::Arrow);
}

TEST(MouseDispatch, DragAreaMovesTheWindowExceptUnderBlockingRegions) {
    HeadlessHarness h({400, 100});
    int button_presses = 0;
    h.set_root([&](Window&, App&) {
        return div().size_full().child(
            div()
                .flex_row()
                .height(px(36))
                .width(full())
                .window_drag_area()
                .child(box("title", 100, 36))
                .child(box("controls", 100, 36)
                           .block_mouse()
                           .on_mouse_down(MouseButton::Left,
                                          [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                           .child(box("min", 46, 36).on_any_mouse_down([&](const MouseDownEvent&, Window&, App&) {
                               // A press reaches this listener before the one on "controls" stops
                               // it, because the inner element bubbles first. Stopping in the
                               // parent therefore does not rob the button of its press.
                               ++button_presses;
                           }))));
    });
    // The title covers x 0 to 100, the controls 100 to 200 and "min" 100 to 146. This press falls
    // on the title, which does not block the mouse, so the drag area behind it starts a move.
    h.mouse_down({50, 10});
    EXPECT_EQ(h.platform().moves_started, 1);
    h.mouse_down({120, 10});
    // Past the right edge of "min" at 146 but still within the controls: no button counts it, and
    // the blocking region keeps the window from moving.
    h.mouse_down({180, 10});
    EXPECT_EQ(h.platform().moves_started, 1);
    EXPECT_EQ(button_presses, 1);
    // a right press never drags
    h.mouse_down({50, 10}, MouseButton::Right);
    EXPECT_EQ(h.platform().moves_started, 1);
}

TEST(Focus, TabOrderFollowsIndicesAndSkipsNonStops) {
    HeadlessHarness h({300, 100});
    FocusHandle a, b, c, d;
    // a stands first in the tree but has a higher index than b, so an order taken from the tree
    // alone would start with a and fail below.
    a.tab_stop(true).tab_index(2);
    b.tab_stop(true).tab_index(1);
    c.tab_stop(true).tab_index(2);
    // d is focusable but no tab stop
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .flex_row()
            .child(box("a", 10, 10).track_focus(a))
            .child(box("b", 10, 10).track_focus(b))
            .child(box("c", 10, 10).track_focus(c))
            .child(box("d", 10, 10).track_focus(d));
    });
    std::vector<FocusId> order;
    for (int i = 0; i < 4; ++i) {
        // Nothing is focused at first, so the first step lands on the first stop; the fourth wraps
        // from c back to b.
        h.window().focus_next();
        order.push_back(*h.window().focused());
    }
    // index 1, then the two of index 2 in frame order, then around again
    EXPECT_EQ(order, (std::vector<FocusId>{b.id(), a.id(), c.id(), b.id()}));
    // Focus is on b, the first stop, so going back wraps to the last one.
    h.window().focus_previous();
    EXPECT_TRUE(c.is_focused(h.window()));
    // A handle that is no tab stop can still be focused directly. Tabbing on from it leads to the
    // first stop.
    d.focus(h.window());
    h.window().focus_next();
    EXPECT_TRUE(b.is_focused(h.window()));
}

TEST(Focus, AFocusTrapKeepsTabInsideAndAnInertCopyTakesNoFocus) {
    HeadlessHarness h({300, 100});
    FocusHandle outside, first, second;
    for (FocusHandle* f : {&outside, &first, &second}) f->tab_stop(true);
    bool trapped = true;
    const Hsla ring = rgb(0x00ff00);
    h.set_root([&](Window&, App&) {
        // "second" is drawn twice, as a header lays out a measuring copy: once shown, once off screen and inert.
        auto stop = [&](const char* id, const FocusHandle& f) {
            return box(id, 20, 20).bg(rgb(0x202020)).track_focus(f).focus_ring(ring, 2, 1);
        };
        // The shown element and the copy track the same handle. focus_inert() keeps the copy out
        // of the tab order, so "second" takes one place in it, and the ring belongs to the visible
        // element.
        Element overlay = div()
                              .flex_row()
                              .gap(px(10))
                              .child(stop("first", first))
                              .child(stop("second", second))
                              .child(div().absolute().left(px(-10000)).focus_inert().child(stop("copy", second)));
        if (trapped) overlay.trap_focus();
        return div()
            .size_full()
            .bg(white())
            .flex_row()
            .gap(px(10))
            .padding(px(10))
            .child(stop("outside", outside))
            .child(std::move(overlay));
    });
    std::vector<FocusId> order;
    for (int i = 0; i < 3; ++i) {
        // "outside" comes first in the tree, yet with no focus held the first step already goes
        // into the trap.
        h.window().focus_next();
        order.push_back(*h.window().focused());
    }
    EXPECT_EQ(order, (std::vector<FocusId>{first.id(), second.id(), first.id()})) << "never the control outside";
    // From "first", going back wraps to the last stop within the trap and not to "outside".
    h.window().focus_previous();
    EXPECT_TRUE(second.is_focused(h.window()));

    // The ring is drawn on the shown element, 1 px outside its box.
    h.run();
    // Padding 10, "outside" 20, gap 10, "first" 20 and gap 10 put the left edge at 70 and the top
    // at 10. The pixel tested is (68, 20), just left of the box and halfway down its height. The
    // page is white, so a missing ring would not pass for green.
    const Bounds shown = h.bounds("second").value();
    const QImage picture = h.render();
    EXPECT_EQ(picture.pixelColor(static_cast<int>(shown.left()) - 2, static_cast<int>(shown.top()) + 10),
              QColor(0, 255, 0));

    trapped = false;
    h.window().refresh();
    h.run();
    // Focus is on "second", the last stop. With the trap gone the step wraps to "outside"; inside
    // the trap it would have gone to "first".
    h.window().focus_next();
    EXPECT_TRUE(outside.is_focused(h.window())) << "without the trap Tab reaches every stop";
}

TEST(Focus, FocusOutlivesFramesAndEndsWithItsHandle) {
    HeadlessHarness h({300, 100});
    bool show_field = true;
    // Held by pointer so that the test can end the handle's life while the window lives on.
    auto field = std::make_unique<FocusHandle>();
    FocusHandle panel;
    h.set_root([&](Window&, App&) {
        Element inner = box("field", 10, 10);
        // The closure runs again after field.reset(), so the handle has to be checked before it is
        // dereferenced.
        if (field) inner.track_focus(*field);
        Element p = box("panel", 100, 100).track_focus(panel);
        if (show_field) p.child(std::move(inner));
        return div().size_full().child(std::move(p));
    });
    field->focus(h.window());
    h.run();
    EXPECT_TRUE(field->is_focused(h.window()));
    EXPECT_TRUE(panel.contains_focused(h.window()));
    EXPECT_FALSE(panel.is_focused(h.window()));
    // gone for a frame and back: the handle is still the focused one, the element is rebuilt around it
    show_field = false;
    h.window().refresh();
    h.run();
    EXPECT_TRUE(field->is_focused(h.window()));
    // is_focused() goes by the handle, but contains_focused() depends on the drawn tree: with the
    // field absent from the frame, the panel holds nothing focused.
    EXPECT_FALSE(panel.contains_focused(h.window()));
    show_field = true;
    h.window().refresh();
    h.run();
    EXPECT_TRUE(panel.contains_focused(h.window()));
    h.window().blur();
    EXPECT_FALSE(h.window().focused());
    field->focus(h.window());
    // The id is kept apart because the handle that supplies it is destroyed below.
    FocusId id = field->id();
    EXPECT_EQ(h.window().focused(), id);
    // the last frame holds a copy of the handle until a frame is drawn without it
    field.reset();
    h.window().refresh();
    h.run();
    EXPECT_FALSE(h.window().focused());
}

TEST(Focus, ObserversHearEachUpdateThatMovesTheFocusOnceAfterItEnds) {
    HeadlessHarness h({300, 100});
    FocusHandle a, b;
    a.tab_stop(true);
    b.tab_stop(true);
    h.set_root([&](Window&, App&) {
        return div().size_full().child(box("a", 10, 10).track_focus(a)).child(box("b", 10, 10).track_focus(b));
    });
    h.run();
    Log seen;
    // The handler records who holds the focus when it runs, not which move caused it. The
    // subscription has to be kept, since resetting it ends the watch.
    Subscription watch = h.window().observe_focus([&](Window& w, App&) {
        seen.push_back(a.is_focused(w) ? "a" : b.is_focused(w) ? "b" : "none");
    });
    // Two moves within one update give a single notice, and the handler then sees only the final
    // state, b.
    h.app().update([&](App&) {
        a.focus(h.window());
        EXPECT_TRUE(seen.empty()) << "the handler waits for the update that moved the focus";
        b.focus(h.window());
    });
    EXPECT_EQ(seen, (Log{"b"}));
    struct Case {
        std::function<void()> move;
        // The whole log up to and including this case, since seen is not cleared in between.
        Log expected;
    };
    // The cases build on each other and on b being focused at the start, so they cannot be
    // reordered or removed singly. An unchanged expectation means that the handler was not called.
    const std::vector<Case> cases = {
        {[&] { b.focus(h.window()); }, {"b"}},  // already there: no move
        {[&] { a.focus(h.window()); }, {"b", "a"}},
        {[&] { h.window().blur(); }, {"b", "a", "none"}},
        {[&] { h.window().blur(); }, {"b", "a", "none"}},  // nothing held it
        {[&] { h.window().focus_next(); }, {"b", "a", "none", "a"}},
    };
    for (const Case& c : cases) {
        // Each move gets an update of its own, so its notice has been delivered by the time the
        // log is compared.
        h.app().update([&](App&) { c.move(); });
        EXPECT_EQ(seen, c.expected);
    }
    watch.reset();
    h.app().update([&](App&) { b.focus(h.window()); });
    // The four entries are b, a, none and a. The move from a to b just made would have added a
    // fifth.
    EXPECT_EQ(seen.size(), 4u) << "a cancelled watch hears nothing";
}

// The actions here carry no data, only the name the registry finds them by. Two values of one type
// compare equal, so a fresh Backspace{} can stand for any other in a comparison.
struct Backspace : SimpleAction<Backspace> {
    static constexpr std::string_view action_name = "test::Backspace";
};
struct SelectAll : SimpleAction<SelectAll> {
    static constexpr std::string_view action_name = "test::SelectAll";
};
struct Close : SimpleAction<Close> {
    static constexpr std::string_view action_name = "test::Close";
};

TEST(Keymap, ABindingAppliesOnlyInsideItsKeyContext) {
    HeadlessHarness h({300, 100});
    Log log;
    FocusHandle field, other;
    std::vector<KeyBinding> batch;
    // make() returns a result that can hold an error, and dereferencing it relies on the literal
    // being a valid keystroke.
    batch.push_back(*KeyBinding::make("backspace", Backspace{}, "Field"));
    batch.push_back(*KeyBinding::make("cmd-a", SelectAll{}, "Field"));
    batch.push_back(*KeyBinding::make("ctrl-a", SelectAll{}, "Field"));
    batch.push_back(*KeyBinding::make("escape", Close{}));
    // Added after the Field binding of the same keystroke, so a rule that the last binding wins
    // would choose Close inside the field; the context's depth has to decide.
    batch.push_back(*KeyBinding::make("ctrl-a", Close{}, "Pane"));
    h.app().bind_keys(std::move(batch));
    h.set_root([&](Window&, App&) {
        // The listener takes its action as const auto&, so one helper serves each action type.
        auto take = [&](const char* name) { return [&log, name](const auto&, Window&, App&) { log.push_back(name); }; };
        return div()
            .size_full()
            .key_context("Pane")
            .on_action<Close>(take("pane close"))
            .child(box("field", 100, 20)
                       .key_context("Field")
                       .track_focus(field)
                       .on_action<Backspace>(take("backspace"))
                       .on_action<SelectAll>(take("select all")))
            .child(box("other", 100, 20).track_focus(other).on_action<Backspace>(take("other backspace")));
    });
    // no focus: only the root's path, where "Field" is absent
    EXPECT_FALSE(h.key_down("backspace"));
    field.focus(h.window());
    EXPECT_TRUE(h.key_down("backspace"));
    // "cmd" is Control here; "Field" lies deeper than "Pane", so its binding of ctrl-a wins
    EXPECT_TRUE(h.key_down("ctrl-a"));
    // a binding without context applies anywhere; the action bubbles to the root's listener
    EXPECT_TRUE(h.key_down("escape"));
    EXPECT_EQ(log, (Log{"backspace", "select all", "pane close"}));
    // The contexts are listed from the root down to the focused element.
    EXPECT_EQ(h.window().key_context_path(), (std::vector<SharedString>{"Pane", "Field"}));
    // the other element lies outside "Field": backspace has no binding there, ctrl-a means the pane's Close
    log.clear();
    other.focus(h.window());
    // The element does listen for Backspace, but the binding that would produce the action needs
    // "Field" on the path, so the listener is not reached.
    EXPECT_FALSE(h.key_down("backspace"));
    EXPECT_TRUE(h.key_down("ctrl-a"));
    EXPECT_EQ(log, (Log{"pane close"}));
    // cmd-a and ctrl-a parse to the same keystroke but remain two bindings, and both are counted.
    EXPECT_EQ(h.app().keymap().keystrokes_for(SelectAll{}).size(), 2u);
}

TEST(Keymap, AClickMayDispatchAnActionToTheFocusedPath) {
    HeadlessHarness h({300, 100});
    FocusHandle field;
    int closes = 0;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .flex_row()
            .child(box("field", 100, 20).track_focus(field).on_action<Close>([&](const Close&, Window&, App&) {
                ++closes;
            }))
            .child(box("menu-row", 100, 20).on_click([](const ClickEvent&, Window& w, App&) {
                // The action starts at the focused field, not at the clicked row. The two are
                // siblings, so bubbling up from the row would never pass the field's listener.
                EXPECT_TRUE(w.dispatch_action(Close{}));
            }));
    });
    // without focus the path is the root alone, which does not listen
    EXPECT_FALSE(h.window().dispatch_action(Close{}));
    field.focus(h.window());
    // The row tracks no focus handle and the click leaves the focus on the field. The count also
    // proves that the click handler ran, since the check inside it would otherwise be skipped
    // silently.
    h.click(h.centre("menu-row"));
    EXPECT_EQ(closes, 1);
}

TEST(Keymap, KeyListenersRunInTheirPhasesAndTextGoesToTheInputHandler) {
    HeadlessHarness h({300, 100});
    Log log;
    bool stop_capture = false;
    FocusHandle field;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .capture_key_down([&](const KeyDownEvent& e, Window& w, App&) {
                log.push_back("root capture " + e.keystroke.to_string());
                if (stop_capture) w.stop_propagation();
            })
            .on_key_down([&](const KeyDownEvent&, Window&, App&) { log.push_back("root bubble"); })
            .child(box("field", 100, 20).track_focus(field).on_key_down([&](const KeyDownEvent&, Window&, App&) {
                log.push_back("field bubble");
            }));
    });
    field.focus(h.window());
    h.run();
    // False although three listeners ran: hearing a key does not count as handling it.
    EXPECT_FALSE(h.key_down("shift-left"));
    EXPECT_EQ(log, (Log{"root capture shift-left", "field bubble", "root bubble"}));
    log.clear();
    stop_capture = true;
    // Stopping the key makes it count as handled, and the stop in the capture phase keeps both
    // bubble listeners from running.
    EXPECT_TRUE(h.key_down("x", "x"));
    EXPECT_EQ(log, (Log{"root capture x"}));
}

TEST(Keystroke, ParsesModifiersAndNamedKeys) {
    struct Case {
        const char* text;
        Modifiers mods;
        const char* key;
    };
    // A hyphen at the end is the key itself: "ctrl--" is Control with "-", and "-" alone has no
    // modifier. "ctrl-" has a separator with no key after it and is refused below.
    const Case cases[] = {
        {"a", {}, "a"},
        {"cmd-a", {.control = true}, "a"},
        {"ctrl-shift-left", {.control = true, .shift = true}, "left"},
        {"alt-backspace", {.alt = true}, "backspace"},
        {"shift-home", {.shift = true}, "home"},
        {"delete", {}, "delete"},
        {"enter", {}, "enter"},
        {"tab", {}, "tab"},
        {"escape", {}, "escape"},
        {"ctrl--", {.control = true}, "-"},
        {"-", {}, "-"},
        {"f12", {}, "f12"},
    };
    for (const Case& c : cases) {
        auto k = Keystroke::parse(c.text);
        // Stops the test on a failed parse, as the lines below dereference the result.
        ASSERT_TRUE(k) << c.text << ": " << k.error().message;
        EXPECT_EQ(k->modifiers, c.mods) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
    }
    EXPECT_EQ(*Keystroke::parse("cmd-c"), *Keystroke::parse("ctrl-c"));
    EXPECT_EQ(Keystroke::parse("hyper-a").error().message, "unknown modifier \"hyper\" in \"hyper-a\"");
    EXPECT_EQ(Keystroke::parse("ctrl-enterr").error().message, "unknown key \"enterr\" in \"ctrl-enterr\"");
    // Named keys and letters are lower case; a capital is refused and not read as Shift with the
    // letter.
    EXPECT_EQ(Keystroke::parse("A").error().message, "unknown key \"A\" in \"A\"");
    EXPECT_EQ(Keystroke::parse("").error().message, "empty keystroke");
    // make() passes on the parse failure instead of building a binding without a key.
    EXPECT_FALSE(KeyBinding::make("ctrl-", Close{}));
}

TEST(Actions, RegistryBuildsByNameIgnoringTheArgument) {
    ActionRegistry r;
    r.register_action<Backspace>();
    r.register_action<Close>();
    r.register_action<Close>();  // the same type again is harmless
    // The type has no fields to fill, so the extra JSON is neither used nor reported as an error.
    auto a = r.build("test::Backspace", nlohmann::json{{"ignored", 1}});
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)->name(), "test::Backspace");
    EXPECT_EQ((*a)->type(), std::type_index(typeid(Backspace)));
    EXPECT_TRUE((*a)->equals(Backspace{}));
    EXPECT_FALSE((*a)->equals(Close{}));
    // The first star unwraps the result and the second the pointer to the action; the clone must
    // equal the original through the base interface.
    EXPECT_TRUE((*a)->clone()->equals(**a));
    EXPECT_EQ(r.build("test::Missing", nullptr).error().message, "unknown action \"test::Missing\"");
    // Close is listed once despite being registered twice.
    EXPECT_EQ(r.names(), (std::vector<std::string_view>{"test::Backspace", "test::Close"}));
}

}  // namespace
}  // namespace zelvo::ui
