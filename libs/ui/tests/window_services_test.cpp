// Window services: anchored layers kept inside the window, minimise, zoom and quit, the clipboard, and the Qt
// bridge from a native window's events into the UI window's dispatch.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <string>
#include <vector>

#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

// Exercises window services at three levels. Most tests use a HeadlessHarness, whose platform
// object records requests such as minimise and quit so they can be read back. One connects a
// NativeWindow to the harness window and sends it Qt events, which must come out as UI events and
// actions. The last two use QtPlatform itself and need ensure_gui_application() first, because the
// clipboard and timers belong to a running Qt application. The frame-loop test makes progress only
// while it pumps Qt events.
TEST(WindowServices, AnchoredLayersStaySixPixelsInsideTheWindow) {
    HeadlessHarness h({400, 300});
    struct Case {
        Point at;
        AnchorCorner corner;
        Bounds expected;  // a 100 x 50 menu
    };
    const Case cases[] = {
        {{100, 100}, AnchorCorner::TopLeft, bounds(100, 100, 100, 50)},  // in the middle: exactly at the anchor
        {{380, 100}, AnchorCorner::TopLeft, bounds(294, 100, 100, 50)},  // 400 - 6 - 100
        {{300, 290}, AnchorCorner::TopLeft, bounds(294, 244, 100, 50)},  // 300 - 6 - 50, and the right edge too
        {{250, 20}, AnchorCorner::TopRight, bounds(150, 20, 100, 50)},   // top-right corner at the anchor
        {{50, 2}, AnchorCorner::TopRight, bounds(6, 6, 100, 50)},        // would start at -50 and -2
    };
    // Each axis is limited on its own. In the third case x = 300 would end at 400, past the limit
    // of 394, so it moves to 294; y = 290 would end at 340, past 294, so it moves to 244.
    for (const Case& c : cases) {
        h.draw(div().size_full().child(anchored().position(c.at).anchor(c.corner).snap_to_window(6).child(
            div().id("menu").width(px(100)).height(px(50)))));
        // The message names the anchor point, which tells the cases apart when one fails.
        EXPECT_EQ(*h.bounds("menu"), c.expected) << c.at.x << "," << c.at.y;
    }
}

// The buttons go through real clicks, so this covers both the listener's access to the window and
// app and the services behind them.
TEST(WindowServices, MinimiseZoomQuitAndTheClipboard) {
    HeadlessHarness h({300, 100});
    h.set_root([](Window&, App&) {
        auto button = [](const char* id, std::function<void(Window&, App&)> f) {
            // The fixed size keeps the three buttons at 3 x 46 = 138 px, inside the 300 px window,
            // so every centre can be clicked.
            return div().id(id).width(px(46)).height(px(36)).flex_none().on_click(
                [f = std::move(f)](const ClickEvent&, Window& w, App& a) { f(w, a); });
        };
        return div()
            .size_full()
            .flex_row()
            .child(button("win-min", [](Window& w, App&) { w.minimize(); }))
            .child(button("win-max", [](Window& w, App&) { w.zoom(); }))
            .child(button("win-close", [](Window&, App& a) { a.quit(); }));
    });
    h.click(h.centre("win-min"));
    EXPECT_TRUE(h.platform().minimized);
    h.click(h.centre("win-max"));
    EXPECT_TRUE(h.window().is_maximized());
    // The same call undoes itself: zoom() toggles between maximised and restored.
    h.click(h.centre("win-max"));
    EXPECT_FALSE(h.window().is_maximized());
    // Checked just before the close button, so the flag that follows can only come from that
    // click.
    EXPECT_FALSE(h.platform().quit_requested);
    h.click(h.centre("win-close"));
    EXPECT_TRUE(h.platform().quit_requested);

    // Reading before anything was written gives no item at all, not an item with empty text.
    EXPECT_FALSE(h.app().read_from_clipboard());
    h.app().write_to_clipboard(ClipboardItem::plain("copied"));
    EXPECT_EQ(h.app().read_from_clipboard()->text(), "copied");
    // An item's parts are joined with nothing between them; the space here belongs to the first
    // part.
    EXPECT_EQ((ClipboardItem{{"two ", "parts"}}.text()), "two parts");
    // No parts means no text, which callers can tell apart from an empty string.
    EXPECT_FALSE(ClipboardItem{}.text());
}

// The name must come from the key and its modifiers, not from the typed text.
TEST(WindowServices, QtKeysBecomeKeystrokes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        const char* expected;
    };
    // Ctrl+A arrives with the control character 0x01 as its text, and Return with a carriage
    // return, yet they must read "ctrl-a" and "enter". Using the text would give unprintable
    // names.
    const Case cases[] = {
        {Qt::Key_A, Qt::ControlModifier, "\x01", "ctrl-a"}, {Qt::Key_Left, Qt::ShiftModifier, "", "shift-left"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "enter"},    {Qt::Key_Backspace, Qt::NoModifier, "\b", "backspace"},
        {Qt::Key_Escape, Qt::NoModifier, "", "escape"},     {Qt::Key_F5, Qt::AltModifier, "", "alt-f5"},
        {Qt::Key_Slash, Qt::NoModifier, "/", "/"},
    };
    for (const Case& c : cases) {
        auto k = keystroke_from_qt(c.key, c.mods, QString::fromUtf8(c.text));
        // Stops before the dereference on the next line when a key has no keystroke.
        ASSERT_TRUE(k) << c.expected;
        EXPECT_EQ(k->to_string(), c.expected);
    }
    // A modifier pressed by itself is no keystroke.
    EXPECT_FALSE(keystroke_from_qt(Qt::Key_Shift, Qt::ShiftModifier, QString()));
}

// Carries no data: the type alone links the key binding to the on_action listener in the next
// test.
struct Submit : SimpleAction<Submit> {
    static constexpr std::string_view action_name = "test::Submit";
};

// The native window is never shown; events are sent straight to it, and the harness window it is
// connected to must react.
TEST(WindowServices, NativeWindowEventsReachTheDispatch) {
    HeadlessHarness h({200, 100});
    NativeWindow native({200, 100}, true);
    Renderer renderer;
    native.connect_ui(h.window(), renderer);
    // The flag follows from the second constructor argument above, which asks for a window without
    // a system frame.
    EXPECT_TRUE(native.flags() & Qt::FramelessWindowHint);
    std::vector<std::string> log;
    FocusHandle focus;
    // The binding holds in the "Field" context, the same name the root sets with key_context, so
    // the key works while the focus is inside that element.
    h.app().bind_keys([] {
        std::vector<KeyBinding> b;
        b.push_back(*KeyBinding::make("enter", Submit{}, "Field"));
        return b;
    }());
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .key_context("Field")
            .track_focus(focus)
            .on_action<Submit>([&](const Submit&, Window&, App&) { log.push_back("submit"); })
            .on_any_mouse_down([&](const MouseDownEvent& e, Window&, App&) {
                log.push_back("press " + std::to_string(static_cast<int>(e.position.x)) + " count " +
                              std::to_string(e.click_count));
            });
    });
    const QPointF at(20, 30);
    // Local and global position are the same point, as only the local one is checked.
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&native, &press);
    // The keystroke starts from the focused element; focusing the root's handle puts the "Field"
    // context on its path.
    focus.focus(h.window());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(&native, &enter);
    // The x of 20 shows that the position passed through unchanged, and the order shows that each
    // event was handled as it was sent.
    EXPECT_EQ(log, (std::vector<std::string>{"press 20 count 1", "submit"}));
    // the window's cursor follows the UI's choice
    h.platform().cursor = CursorStyle::Arrow;
    // Called on the native window directly; the check is that the UI's cursor style becomes the
    // matching Qt shape.
    native.set_cursor(CursorStyle::IBeam);
    EXPECT_EQ(native.cursor().shape(), Qt::IBeamCursor);
}

// A round trip through Qt's clipboard: what is written must be read back as the same text.
TEST(WindowServices, QtPlatformUsesTheSystemClipboard) {
    ensure_gui_application();
    QtPlatform p;
    p.write_clipboard(ClipboardItem::plain("zelvo clipboard"));
    auto back = p.read_clipboard();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), "zelvo clipboard");
    // The value depends on the system, so only its sign is checked.
    EXPECT_GT(p.double_click_interval().count(), 0);
}

// Proves that the platform's timer drives the app: the test never calls the app's run functions,
// it only lets Qt process events.
TEST(WindowServices, QtPlatformRunsTheFrameLoopWhenWorkIsDue) {
    ensure_gui_application();
    QtPlatform p;
    App app(p);
    // Gives the platform the app whose loop it runs. The app needs the platform at construction,
    // so this has to be a second step.
    p.set_app(&app);
    TextSystem text;
    Window window(text, {50, 50});
    window.attach(app);
    int frames = 0;
    bool ran = false;
    window.set_root([&](Window&, App&) {
        // Counting in the root builder counts frames, as the root is built once for each.
        ++frames;
        return div();
    });
    // The root's first frame, run by the timer; waited for first, as a task that came due meanwhile (on a slow
    // machine) would rightly be drawn in the same frame.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return frames >= 1;
        },
        "the root's first frame", {.interval = std::chrono::milliseconds(0)}));
    // Exactly one: a window with nothing to do must not keep drawing while events are pumped.
    ASSERT_EQ(frames, 1);
    // The 20 ms delay leaves the loop idle first, so the timer has to wake it again.
    app.spawn_after(std::chrono::milliseconds(20),
                    [&](App& a) {
                        ran = true;
                        // The task changes nothing in the tree, so it has to ask for the frame
                        // that is awaited below.
                        a.refresh_windows();
                    })
        .detach();
    // the timer, not the test, runs the loop: the frame after the task
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return ran && frames >= 2;
        },
        "the task and the frame after it", {.interval = std::chrono::milliseconds(0)}));
    EXPECT_TRUE(ran);
    // One frame for the root and one for the refresh; a third would mean drawing without cause.
    EXPECT_EQ(frames, 2);
}

}  // namespace
}  // namespace zelvo::ui
