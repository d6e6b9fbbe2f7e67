// Input as a real window receives it: Qt events in the order Qt sends them, delivered to a shown NativeWindow
// (offscreen platform) whose frames run on the Qt platform's clock and timer.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exposure.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

using Log = std::vector<std::string>;

// Linux input event codes (KEY_X = 45, …); X11 and Wayland add 8.
constexpr std::uint32_t x11(std::uint32_t evdev) { return evdev + 8; }

// Drives a shown NativeWindow with synthetic Qt events and checks what the UI tree makes of them:
// click counts, focus, key positions, file drops and scrolling. A fixture test first passes a root
// builder to start(), which wires platform, app, window and native window together and runs the
// app until idle. Only after that do centre(), mouse(), key() and grab() have a laid-out window to
// work on. Events are sent synchronously, so listeners have already written to the test's local
// log when the helper returns. Tests about timers or tasks pump the Qt event loop themselves until
// the awaited state shows.
struct RealWindow : ::testing::Test {
    void SetUp() override { ensure_gui_application(); }
    // The order matters here: App takes the platform by reference, so the platform exists first
    // and gets its back pointer afterwards. The window is attached and given its root before the
    // native window is connected to it and shown.
    void start(std::function<Element(Window&, App&)> root, Size size = {240, 160}) {
        platform = std::make_unique<QtPlatform>();
        app = std::make_unique<App>(*platform);
        platform->set_app(app.get());
        text = std::make_unique<TextSystem>();
        window = std::make_unique<Window>(*text, size);
        window->attach(*app);
        window->set_root(std::move(root));
        native = std::make_unique<NativeWindow>(size);
        native->connect_ui(*window, renderer);
        native->show();
        // Exposure is awaited before the app runs, so the frames that follow belong to a window
        // that is really on the (offscreen) screen.
        ASSERT_TRUE(test::wait_exposed(*native));
        // Runs the pending frame work, which gives the elements their bounds; centre() needs them.
        app->run_until_idle();
    }
    // The native window goes before the UI window it was connected to. The remaining members
    // follow in reverse order of declaration, so the app is destroyed before the platform it was
    // built on.
    void TearDown() override {
        native.reset();
        window.reset();
    }
    // The id must be in the tree as last drawn, because the result of find() is dereferenced
    // unchecked. A 100 px box in the window's corner gives (50, 50).
    QPointF centre(const ElementId& id) const {
        const Bounds b = window->find(id)->bounds();
        return {b.left() + b.size.width / 2, b.top() + b.size.height / 2};
    }
    void mouse(QEvent::Type type, QPointF at) {
        // Qt's buttons() is the state after the event: a press or double click still holds the
        // left button, while a release of the only button leaves none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, native->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QCoreApplication::sendEvent(native.get(), &e);
    }
    void key(QEvent::Type type, int qt_key, Qt::KeyboardModifiers m, std::uint32_t scan, const QString& typed,
             bool repeat = false) {
        // The two zeros are the native virtual key and the native modifiers. Only the scan code
        // tells the window which physical key was used, so a test can pair any Qt key with any
        // position.
        QKeyEvent e(type, qt_key, m, scan, 0, 0, typed, repeat);
        QCoreApplication::sendEvent(native.get(), &e);
    }
    // Reads the pixels back from the screen's copy of the window, so a colour check covers what
    // was presented and not just what the tree asked for.
    QImage grab() const { return native->screen()->grabWindow(native->winId()).toImage(); }

    // Declared first and so destroyed last, after the native window that was connected to it.
    Renderer renderer;
    std::unique_ptr<QtPlatform> platform;
    std::unique_ptr<App> app;
    std::unique_ptr<TextSystem> text;
    std::unique_ptr<Window> window;
    std::unique_ptr<NativeWindow> native;
};

// The counts must rise with the presses alone. Seven events go in and six entries come out, as the
// double-click event adds nothing of its own.
TEST_F(RealWindow, DoubleAndTripleClicksAreCountedFromQtsEventOrder) {
    Log log;
    start([&](Window&, App&) {
        return div().size_full().child(
            div()
                .id("target")
                .size(px(100))
                .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent& e, Window&,
                                                      App&) { log.push_back("down " + std::to_string(e.click_count)); })
                .on_click([&](const ClickEvent& c, Window&, App&) {
                    log.push_back("click " + std::to_string(c.click_count()));
                }));
    });
    const QPointF at = centre("target");
    // What Qt sends for three quick presses: the double-click event follows the second press.
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    mouse(QEvent::MouseButtonPress, at);
    // The second press has already been logged as "down 2" by now; counting this event too would
    // turn the third press into "down 4".
    mouse(QEvent::MouseButtonDblClick, at);
    mouse(QEvent::MouseButtonRelease, at);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_EQ(log, (Log{"down 1", "click 1", "down 2", "click 2", "down 3", "click 3"}));
}

// Covers the order of tab stops, wrapping in both directions, and the difference between keyboard
// and pointer focus as seen in pixels.
TEST_F(RealWindow, TabMovesTheFocusInTreeOrderAndTheRingShowsOnlyForKeyboardFocus) {
    // The handles live outside the root builder, so focus keeps its identity however often the
    // tree is rebuilt. The fourth one is left without a tab stop on purpose.
    FocusHandle a, b, c, not_a_stop;
    for (FocusHandle* f : {&a, &b, &c}) f->tab_stop(true);
    const Hsla ring = rgb(0x00ff00);
    start(
        [&](Window&, App&) {
            // The three stops share one look, so any pixel that differs between them comes from
            // the ring. The last two arguments of focus_ring are its width and its distance from
            // the box.
            auto stop = [&](const char* id, const FocusHandle& f) {
                return div().id(id).size(px(40)).flex_none().bg(rgb(0x202020)).track_focus(f).focus_ring(ring, 2, 1);
            };
            return div()
                .size_full()
                .bg(white())
                .flex_row()
                .gap(px(20))
                .padding(px(20))
                .child(stop("a", a))
                .child(div().id("plain").size(px(40)).flex_none().track_focus(not_a_stop))
                .child(div().flex_col().child(stop("b", b)))
                .child(stop("c", c));
        },
        {300, 160});
    auto focused = [&]() -> std::string {
        // Only the first entry spells out std::pair: the list's element type is deduced from it,
        // and the braced entries after it convert to that type. If several handles counted as
        // focused, the first in this list would be reported.
        for (auto [name, h] : {std::pair{"a", &a}, {"b", &b}, {"c", &c}, {"plain", &not_a_stop}})
            if (window->is_focused(*h)) return name;
        return "none";
    };
    // Nothing has been focused yet, so the first Tab enters at the first stop in the tree.
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, x11(15), "\t");
    EXPECT_EQ(focused(), "a");
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, x11(15), "\t");
    EXPECT_EQ(focused(), "b") << "the non-stop element is skipped, the nested one is next in tree order";
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, x11(15), "\t");
    EXPECT_EQ(focused(), "c");
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, x11(15), "\t");
    EXPECT_EQ(focused(), "a") << "wraps around";
    // Qt names Shift+Tab Backtab.
    key(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, x11(15), "");
    // Going back from the first stop wraps to the last one, the mirror of the step before.
    EXPECT_EQ(focused(), "c");

    // The ring: 2 px wide, 1 px outside the 40 px box at (200, 20)..(240, 60), in the shown window.
    QImage shown = grab();
    const Bounds cb = window->find("c")->bounds();
    // The pixel positions below are worked out from this box, so the test stops here if the layout
    // differs. The left edge is 20 px of padding plus three 40 px boxes and three 20 px gaps
    // before "c": 20 + 120 + 60 = 200.
    ASSERT_EQ(cb, (Bounds{{200, 20}, {40, 40}}));
    // Counting left from the box edge at 200, column 199 is the gap and columns 198 and 197 are
    // the ring. Below the box, which ends at 60, row 60 is the gap, 61 and 62 are the ring, and 63
    // is background again.
    EXPECT_EQ(shown.pixelColor(197, 40), QColor(0, 255, 0)) << "left ring edge";
    EXPECT_EQ(shown.pixelColor(198, 40), QColor(0, 255, 0)) << "left ring edge";
    EXPECT_EQ(shown.pixelColor(220, 62), QColor(0, 255, 0)) << "bottom ring edge";
    EXPECT_EQ(shown.pixelColor(220, 63), QColor(255, 255, 255)) << "outside the ring";
    EXPECT_EQ(shown.pixelColor(199, 40), QColor(255, 255, 255)) << "the 1 px gap";
    EXPECT_EQ(shown.pixelColor(25, 40), QColor(0x20, 0x20, 0x20));
    // Box "a" starts at 20, so a ring around it would cover columns 17 and 18.
    EXPECT_EQ(shown.pixelColor(18, 40), QColor(255, 255, 255)) << "no ring around the unfocused box";

    // A press focuses the focusable element under the pointer, and pointer focus shows no ring.
    mouse(QEvent::MouseButtonPress, centre("plain"));
    // "plain" is no tab stop, yet a press may focus it: being focusable and being reachable by Tab
    // are separate properties.
    mouse(QEvent::MouseButtonRelease, centre("plain"));
    EXPECT_EQ(focused(), "plain");
    mouse(QEvent::MouseButtonPress, centre("a"));
    mouse(QEvent::MouseButtonRelease, centre("a"));
    EXPECT_EQ(focused(), "a");
    shown = grab();
    // Column 18 was checked while "a" had no focus; now "a" has it, but from the pointer, so the
    // pixel must still be white.
    EXPECT_EQ(shown.pixelColor(18, 40), QColor(255, 255, 255));
    // Tab carries on from wherever the pointer put the focus: from "a" it passes over "plain" and
    // lands on "b".
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, x11(15), "\t");
    EXPECT_EQ(focused(), "b");
}

// Checks three things about a key event: its keystroke name, its physical position and its held
// flag.
TEST_F(RealWindow, KeysCarryTheirPositionAndRepeatedReleasesAreDropped) {
    Log log;
    start([&](Window&, App&) {
        return div()
            .size_full()
            .on_key_down([&](const KeyDownEvent& e, Window&, App&) {
                // A missing position is written as "-", so that its absence shows in the expected
                // strings.
                log.push_back("down " + e.keystroke.to_string() + " " + std::string(e.code.value_or("-")) +
                              (e.is_held ? " held" : ""));
            })
            .on_key_up([&](const KeyUpEvent& e, Window&, App&) {
                log.push_back("up " + e.keystroke.to_string() + " " + std::string(e.code.value_or("-")));
            });
    });
    // 45 + 8 = 53 is the scan code Qt would report, and it must come back as KeyX.
    key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, x11(45), "x");
    key(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, x11(45), "x");
    EXPECT_EQ(log, (Log{"down x KeyX", "up x KeyX"}));
    // A held key: Qt repeats releases and presses, all flagged, and ends with a plain release.
    log.clear();
    key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, x11(44), "z");
    key(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, x11(44), "z", true);
    key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, x11(44), "z", true);
    key(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, x11(44), "z", true);
    key(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, x11(44), "z", true);
    key(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, x11(44), "z");
    // Six events leave four entries: both flagged releases vanish, the flagged presses become held
    // ones, and only the plain release at the end ends the hold.
    EXPECT_EQ(log, (Log{"down z KeyZ", "down z KeyZ held", "down z KeyZ held", "up z KeyZ"}));
    // The position is the key's, not the layout's: an AZERTY "a" sits where "q" does. A shift key alone has
    // no binding name but its position; a scan code outside the table has none.
    log.clear();
    // Position 16 is Q on a US board while Qt reports the key as A. The log must show both, "a" as
    // the name and KeyQ as the position.
    key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, x11(16), "a");
    // (X reports the modifier state before the event; Qt's event flips the key's own modifier.)
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, x11(54), "");
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, x11(54), "");
    key(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, 0, "");
    // The two spaces in "up  ShiftRight" are intended: the keystroke's text is empty on the
    // release, so the separators before and after it meet.
    EXPECT_EQ(log, (Log{"down a KeyQ", "down shift- ShiftRight", "up  ShiftRight", "down f5 -"}));
}

// The table is tried directly, without a window, including inputs that have no name.
TEST(PhysicalKey, ScanCodesMapThroughTheEvdevTable) {
    // Codes from the kernel's input-event-codes.h, plus 8.
    const std::pair<std::uint32_t, PhysicalKey> cases[] = {
        {x11(45), "KeyX"},       {x11(44), "KeyZ"},        {x11(103), "ArrowUp"},  {x11(108), "ArrowDown"},
        {x11(28), "Enter"},      {x11(96), "NumpadEnter"}, {x11(14), "Backspace"}, {x11(63), "F5"},
        {x11(88), "F12"},        {x11(11), "Digit0"},      {x11(2), "Digit1"},     {x11(57), "Space"},
        {x11(1), "Escape"},      {x11(125), "MetaLeft"},   {0, std::nullopt},      {7, std::nullopt},
        {x11(84), std::nullopt}, {x11(240), std::nullopt}, {100000, std::nullopt},
    };
    // 0 and 7 lie below the offset of 8, where an unsigned subtraction would wrap to a huge index.
    // 84 and 240 have no name either, and 100000 is far outside the range. A failure prints the
    // scan code with the offset already added.
    for (const auto& [scan, name] : cases) EXPECT_EQ(physical_key_from_scan_code(scan), name) << scan;
}

// Follows a drag from enter to drop and checks which URLs count and which element receives them.
TEST_F(RealWindow, DroppedLocalFilesReachTheElementUnderTheDrop) {
    std::vector<std::vector<std::string>> drops;
    Log log;
    start([&](Window&, App&) {
        return div()
            .size_full()
            .on_drop([&](const FileDropEvent&, Window&, App&) { log.push_back("root"); })
            .child(div().id("well").size(px(100)).on_drop([&](const FileDropEvent& e, Window& w, App&) {
                drops.push_back(e.paths);
                log.push_back("well");
                // The inner element hears the drop first. Without this call the root would log it
                // as well, and the later check for a lone "well" would fail.
                w.stop_propagation();
            }));
    });
    // The drag and drop events only point at the data, so the returned owner must stay alive as
    // long as any event built on it. "web" and "files" are therefore kept to the end of the test.
    auto mime = [](std::initializer_list<const char*> urls) {
        auto* m = new QMimeData;
        QList<QUrl> list;
        for (const char* u : urls) list.push_back(QUrl(QString::fromUtf8(u)));
        m->setUrls(list);
        return std::unique_ptr<QMimeData>(m);
    };
    const QPointF at = centre("well");
    // A drag of web addresses only is refused; one with local files is taken.
    auto web = mime({"https://example.com/rom.sfc"});
    // QDragEnterEvent takes whole pixels and QDropEvent takes a QPointF, hence the conversion here
    // and not further down.
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    auto files = mime({"file:///tmp/zelvo%20a.sfc", "https://example.com/b.sfc", "file:///tmp/c.gba"});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(drops.size(), 1u);
    // The web address between the two files is left out, the order of the rest is kept, and %20
    // arrives as a plain space.
    EXPECT_EQ(drops[0], (std::vector<std::string>{"/tmp/zelvo a.sfc", "/tmp/c.gba"}));
    EXPECT_EQ(log, (Log{"well"})) << "stopped at the well";
    // A drop of web addresses only reaches nobody.
    QDropEvent web_drop(at, Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &web_drop);
    EXPECT_EQ(drops.size(), 1u);
    // Outside the well the root takes it.
    QDropEvent outside(QPointF(200, 150), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native.get(), &outside);
    // Comparing the whole log also proves that the web-only drop did not reach the root.
    EXPECT_EQ(log, (Log{"well", "root"}));
}

// Handles moved by code must lead to a new frame by themselves, once from a click listener and
// once from a timer.
TEST_F(RealWindow, AScrollHandleMovedByCodeIsShownWithoutAnotherEvent) {
    // Both states are owned by the test and shared with the tree, so they can be moved from
    // outside while the elements are rebuilt around them.
    auto list = std::make_shared<UniformListState>();
    auto box = std::make_shared<ScrollState>();
    start([&](Window&, App&) {
        // The columns take 40 + 100 + 100 px, exactly the default window width of 240.
        return div()
            .size_full()
            .flex_row()
            .child(div().id("to-end").size(px(40)).flex_none().on_click(
                [&](const ClickEvent&, Window&, App&) { list->scroll_to_item(999); }))
            .child(uniform_list("list", 1000,
                                [](std::size_t first, std::size_t end, Window&, App&) {
                                    // The list asks for the half-open range [first, end). With 20
                                    // px rows in a 160 px window about eight are in view, so row
                                    // 999 can only exist after a scroll.
                                    std::vector<Element> rows;
                                    for (std::size_t i = first; i < end; ++i)
                                        rows.push_back(div().id(ElementId("row", i)).height(px(20)));
                                    return rows;
                                })
                       .track_list_scroll(list)
                       .width(px(100))
                       .height(full()))
            .child(div().id("box").width(px(100)).height(full()).overflow_y_scroll().track_scroll(box).child(
                div().id("tall").height(px(1000)).flex_none()));
    });
    ASSERT_TRUE(window->find(ElementId("row", 0)));
    mouse(QEvent::MouseButtonPress, centre("to-end"));
    mouse(QEvent::MouseButtonRelease, centre("to-end"));
    // No Qt events are pumped between the release and this lookup; the new rows must already be
    // there.
    EXPECT_TRUE(window->find(ElementId("row", 999))) << "the click listener only moved the handle";
    EXPECT_FALSE(window->find(ElementId("row", 0)));
    // Moved from a timer of the application, outside any event.
    auto task = app->spawn_after(std::chrono::milliseconds(1), [&](App&) { box->set_offset({0, -300}); });
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // The box starts at the top of the window, so the child's top equals the scroll
            // offset. 1000 px of content in 160 px can scroll by 840, so -300 is well within
            // range.
            return window->find("tall")->bounds().top() == -300;
        },
        "the frame that shows the moved scroll handle"));
    EXPECT_EQ(window->find("tall")->bounds().top(), -300);
}

// A task that is due again as soon as it has run (a run loop that is always behind its schedule) must not hold
// input back: the frame loop hands control to Qt after the tasks that were due when it began, so a press that
// arrives while the task runs is delivered before the task's next run or the one after it.
TEST_F(RealWindow, InputIsDeliveredWhileATaskKeepsReschedulingItself) {
    Log log;
    start([&](Window&, App&) {
        return div().size_full().child(div().id("target").size(px(100)).on_click(
            [&](const ClickEvent&, Window&, App&) { log.push_back("click"); }));
    });
    const QPointF at = centre("target");
    int runs = 0;
    // Both stay empty until their moment comes, so run numbers cannot be mistaken for defaults.
    std::optional<int> runs_at_post;
    std::optional<int> runs_at_click;
    std::function<void(App&)> again;
    Task next;
    // The function refers to itself and to the test's locals by reference, so it must not run
    // after they are gone; the cancel below sees to that.
    again = [&](App& a) {
        ++runs;
        if (runs == 3) {
            runs_at_post = runs;
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
                // Posted and not sent: the events wait in Qt's queue until the frame loop hands
                // back control. postEvent takes ownership, so they must come from the heap.
                QCoreApplication::postEvent(native.get(), new QMouseEvent(type, at, native->mapToGlobal(at),
                                                                          Qt::LeftButton, held, Qt::NoModifier));
            }
        }
        // Recorded at the first run that finds the click logged. Posted in run 3 and delivered
        // before run 4, it gives 4, a distance of 1.
        if (!log.empty() && !runs_at_click) runs_at_click = runs;
        // Each run queues the next one, so the app always has work due.
        next = a.spawn(again);
    };
    next = app->spawn(again);
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return runs_at_click.has_value();
        },
        "the click's delivery", {.interval = std::chrono::milliseconds(0)}));
    next.cancel();
    ASSERT_EQ(log, (Log{"click"}));
    // Both must hold values before they are dereferenced below.
    ASSERT_TRUE(runs_at_post && runs_at_click);
    // With the events posted in run 3, run 6 is the latest that may first see the click.
    EXPECT_LE(*runs_at_click - *runs_at_post, 3)
        << "the task ran " << *runs_at_click - *runs_at_post << " times before the press was delivered";
}

}  // namespace
}  // namespace zelvo::ui
