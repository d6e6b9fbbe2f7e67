// The demonstration window on a real X display: shown frameless, driven through Qt events (typed text, a wheel
// turn over the list, a button that scrolls it by code, Tab to the checkbox and its ring, the popover opened
// and used from the keyboard, a press outside that dismisses it), grabbed from the screen and probed. The grabs
// are kept as test output.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>

#include <cstdlib>
#include <filesystem>

#include "exposure.hpp"
#include "gallery.hpp"
#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

QImage grab(NativeWindow& native) {
    return native.screen()->grabWindow(native.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Turns Qt's event loop until the frames after the input are on the screen: the picture differs from `before`,
// two grabs in a row agree, and the application has nothing due soon (an animation's next step; a caret's blink is
// further off). The last grab.
QImage drawn_after(NativeWindow& native, const App& app, const Platform& platform, const QImage& before) {
    QImage last = grab(native), now;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            now = grab(native);
            const std::optional<Instant> due = app.next_wake();
            const bool settled =
                now != before && now == last && (!due || *due > platform.now() + std::chrono::milliseconds(100));
            last = now;
            return settled;
        },
        "the frames drawn after the input", {.interval = std::chrono::milliseconds(0)}));
    return now;
}

TEST(GalleryWindow, ShowsTheListFieldButtonsAndPopover) {
    if (!std::getenv("DISPLAY") || QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "no X display (xvfb-run is not installed)";
    ensure_gui_application();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the window test needs the xcb platform";
    QtPlatform platform;
    App app(platform);
    platform.set_app(&app);
    TextSystem text;
    Window window(text, {900, 560});
    window.attach(app);
    gallery::bind_keys(app);
    Entity<gallery::Gallery> g = gallery::make_gallery(app);
    window.set_root([g](Window& w, App& a) { return gallery::render_root(g, w, a); });
    NativeWindow native({900, 560}, true);
    Renderer renderer;
    native.connect_ui(window, renderer);
    native.show();
    ASSERT_TRUE(test::wait_exposed(native));
    app.run_until_idle();
    ASSERT_TRUE(window.find("open-popover"));
    const QImage at_start = grab(native);

    auto send_click = [&](const char* id) {
        const Bounds b = window.find(id)->bounds();
        const QPointF at(b.left() + b.size.width / 2, b.top() + b.size.height / 2);
        QMouseEvent down(QEvent::MouseButtonPress, at, native.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, at, native.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(&native, &down);
        QCoreApplication::sendEvent(&native, &up);
    };
    send_click("text-field");
    for (const char* ch : {"z", "e", "l", "v", "o"}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (ch[0] - 'a'), Qt::NoModifier, QString::fromLatin1(ch));
        QCoreApplication::sendEvent(&native, &key);
    }
    EXPECT_EQ(g.read().field.text, "zelvo");
    const QImage after_typing = drawn_after(native, app, platform, at_start);
    {
        // the focused field has the accent border (its top edge falls between pixel rows) and its text inside
        const Bounds field = window.find("text-field")->bounds();
        auto at = [&](float dx, float dy) {
            return after_typing.pixelColor(static_cast<int>(field.left() + dx), static_cast<int>(field.top() + dy));
        };
        const QColor edge = at(field.size.width / 2, 0.5f);
        EXPECT_GT(edge.blue(), edge.red() + 60);
        int text_pixels = 0;
        for (int x = 0; x < 40; ++x)
            for (int y = 6; y < 22; ++y)
                if (at(9 + x, y).lightness() > 128) ++text_pixels;
        EXPECT_GT(text_pixels, 20);
    }
    send_click("count");
    EXPECT_EQ(g.read().clicks, 1);
    const QPointF over_list(100, 200);
    QWheelEvent wheel(over_list, native.mapToGlobal(over_list), QPoint(0, -44), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&native, &wheel);
    EXPECT_EQ(g.read().list->scroll->offset.y, -44);
    // the button only moves the list's scroll handle; the frame that shows the last row follows by itself
    send_click("to-end");
    EXPECT_TRUE(window.find(ElementId("row", 9999)));
    QWheelEvent back(over_list, native.mapToGlobal(over_list), QPoint(0, 1000000), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&native, &back);
    QCoreApplication::sendEvent(&native, &wheel);
    EXPECT_EQ(g.read().list->scroll->offset.y, -44);

    auto send_key = [&](int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& typed = {}) {
        QKeyEvent press(QEvent::KeyPress, key, m, typed);
        QKeyEvent release(QEvent::KeyRelease, key, m, typed);
        QCoreApplication::sendEvent(&native, &press);
        QCoreApplication::sendEvent(&native, &release);
    };
    // from the field: the popover button, then the checkbox, which Space ticks
    const QImage before_tabs = grab(native);
    send_key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(window.is_focused(g.read().popover_button_focus));
    send_key(Qt::Key_Tab, Qt::NoModifier, "\t");
    ASSERT_TRUE(window.is_focused(g.read().checkbox_focus));
    send_key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(g.read().show_addresses);
    const QImage focused = drawn_after(native, app, platform, before_tabs);
    EXPECT_TRUE(HeadlessHarness::save_png(
        focused, std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "ui" / "gallery-window-focus.png"));
    {
        // the ring: 2 px of accent 1 px outside the checkbox row, not around the field that lost the focus
        const Bounds box = window.find("checkbox")->bounds();
        const QColor ring =
            focused.pixelColor(static_cast<int>(box.left() + box.size.width / 2), static_cast<int>(box.bottom() + 2));
        EXPECT_EQ(ring, QColor(0x4c, 0x9a, 0xff));
        const int mid = static_cast<int>(box.left() + box.size.width / 2);
        EXPECT_EQ(focused.pixelColor(mid, static_cast<int>(box.bottom())), QColor(0x1e, 0x22, 0x29)) << "the gap";
        EXPECT_EQ(focused.pixelColor(mid, static_cast<int>(box.bottom() + 4)), QColor(0x1e, 0x22, 0x29));
        const Bounds field_box = window.find("text-field")->bounds();
        EXPECT_EQ(focused.pixelColor(static_cast<int>(field_box.left() + 40), static_cast<int>(field_box.bottom() + 2)),
                  QColor(0x1e, 0x22, 0x29));
    }
    // back to the popover button; Enter opens the menu, which takes the focus, and Down highlights its first row
    const QImage before_menu = grab(native);
    send_key(Qt::Key_Backtab, Qt::ShiftModifier);
    send_key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(g.read().popover_open);
    app.run_until_idle();
    ASSERT_TRUE(window.find("popover"));
    EXPECT_FALSE(window.is_focused(g.read().popover_button_focus));
    send_key(Qt::Key_Down);
    app.run_until_idle();
    const QImage shown = drawn_after(native, app, platform, before_menu);
    ASSERT_EQ(shown.size(), QSize(900, 560));
    const auto out = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "test-output" / "ui" / "gallery-window.png";
    EXPECT_TRUE(HeadlessHarness::save_png(shown, out));
    auto at = [&](const Bounds& b, float dx, float dy) {
        return shown.pixelColor(static_cast<int>(b.left() + dx), static_cast<int>(b.top() + dy));
    };
    // the list rows alternate their backgrounds; row 2 (the first fully shown after 44 px) is on surface
    const Bounds row2 = window.find(ElementId("row", 2))->bounds();
    EXPECT_EQ(at(row2, row2.size.width - 4, 2), QColor(0x1e, 0x22, 0x29));
    const Bounds row3 = window.find(ElementId("row", 3))->bounds();
    EXPECT_EQ(at(row3, row3.size.width - 4, 2), QColor(0x2a, 0x2f, 0x38));
    // the field, no longer focused, has its plain border
    const Bounds field = window.find("text-field")->bounds();
    const QColor edge = at(field, field.size.width / 2, 0.5f);
    EXPECT_LT(edge.blue(), edge.red() + 30);
    // the popover sits above the rest, on its own background with its border
    const Bounds pop = window.find("popover")->bounds();
    EXPECT_EQ(pop.left(), 470);
    EXPECT_EQ(at(pop, pop.size.width - 4, pop.size.height - 3), QColor(0x1e, 0x22, 0x29));
    EXPECT_EQ(at(pop, 0, pop.size.height / 2), QColor(0x59, 0x60, 0x6d));
    // the highlighted row: the accent at a fifth over the surface (0x1e2229 + 0.2 × (0x4c9aff − 0x1e2229))
    const Bounds first = window.find(ElementId("menu-item", 0))->bounds();
    const QColor lit = at(first, first.size.width - 4, 2);
    EXPECT_NEAR(lit.red(), 0x1e + 0.2 * (0x4c - 0x1e), 2);
    EXPECT_NEAR(lit.green(), 0x22 + 0.2 * (0x9a - 0x22), 2);
    EXPECT_NEAR(lit.blue(), 0x29 + 0.2 * (0xff - 0x29), 2);
    const Bounds second = window.find(ElementId("menu-item", 1))->bounds();
    EXPECT_EQ(at(second, second.size.width - 4, 2), QColor(0x1e, 0x22, 0x29));
    // Escape closes it and gives the focus back to the button, whose Enter opens it again
    send_key(Qt::Key_Escape);
    EXPECT_FALSE(g.read().popover_open);
    app.run_until_idle();
    EXPECT_TRUE(window.is_focused(g.read().popover_button_focus));
    send_key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(g.read().popover_open);
    app.run_until_idle();
    // a press outside dismisses it
    send_click("count");
    EXPECT_FALSE(g.read().popover_open);
    native.close();
}

// A box drawn again in the same place frame after frame, each grabbed from the screen: once the server has answered
// for the frame before, the next is drawn without the store's own round trip first, and each reaches the screen
// whole, the rest of the window untouched.
TEST(NativeWindowOnX, RedrawnAreasReachTheScreenWithoutARoundTripEach) {
    if (!std::getenv("DISPLAY") || QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "no X display (xvfb-run is not installed)";
    ensure_gui_application();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the window test needs the xcb platform";
    HeadlessHarness h({120, 80});
    NativeWindow native({120, 80}, true);
    Renderer renderer;
    native.show();
    ASSERT_TRUE(test::wait_exposed(native));
    const auto frame = [&](std::uint32_t colour) {
        h.draw(div().size_full().child(div().width(px(60)).height(px(40)).bg(rgb(colour))));
    };
    frame(0xff0000);
    ASSERT_TRUE(native.present(h.window().paint_list(), renderer));
    const Bounds box{{0, 0}, {60, 40}};
    const std::uint32_t colours[] = {0x00ff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffff00, 0x808080};
    for (const std::uint32_t colour : colours) {
        frame(colour);
        ASSERT_TRUE(native.present_areas(h.window().paint_list(), std::span(&box, 1), renderer, white()));
        const QImage shown = grab(native);
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(QRgb(colour)));
        EXPECT_EQ(shown.pixelColor(59, 39), QColor(QRgb(colour)));
        EXPECT_EQ(shown.pixelColor(60, 20), QColor(255, 255, 255));
        EXPECT_EQ(shown.pixelColor(90, 60), QColor(255, 255, 255));
    }
    // The first redraw finds whether the store shares its pixels with the server (Xvfb's does unless Qt is told not
    // to); with shared pixels none after it waits, without them there is no wait to spare.
    const bool shared = !std::getenv("QT_XCB_NO_MITSHM");
    EXPECT_EQ(native.round_trips_spared(), shared ? std::size(colours) - 1 : 0);
    native.close();
}

// A list that keeps a highlighted row third from the top as it scrolls by whole rows, as a listing follows the
// running instruction, each frame presented by its copies and damage once the server has answered for the frame
// before: the screen shows what a full raster of the frame shows, the highlight drawn over moved rows included.
TEST(NativeWindowOnX, AScrolledListReachesTheScreenAsAFullRasterShowsIt) {
    if (!std::getenv("DISPLAY") || QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "no X display (xvfb-run is not installed)";
    ensure_gui_application();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the window test needs the xcb platform";
    HeadlessHarness h({240, 200});
    auto scroll = std::make_shared<UniformListState>();
    std::size_t highlighted = 2;
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .bg(rgb(0xffffff))
            .child(uniform_list(ElementId("rows"), 200,
                                [&](std::size_t first, std::size_t end, Window&, App&) {
                                    std::vector<Element> rows;
                                    for (std::size_t r = first; r < end; ++r) {
                                        Element row = div().height(px(20)).flex_row().child(
                                            div()
                                                .width(px(static_cast<float>(20 + (r * 37) % 180)))
                                                .height(px(12))
                                                .bg(r % 3 == 0 ? rgb(0xc03020) : rgb(0x2050c0)));
                                        if (r == highlighted) row.bg(rgb(0x40e080));
                                        rows.push_back(std::move(row));
                                    }
                                    return rows;
                                })
                       .track_list_scroll(scroll)
                       .size_full());
    });
    h.run();
    NativeWindow native({240, 200}, true);
    Renderer renderer;
    native.show();
    ASSERT_TRUE(test::wait_exposed(native));
    ASSERT_TRUE(native.present(h.window().paint_list(), renderer));
    // The tops shown, in rows: the first frames move the highlight alone, then the list scrolls back and forth.
    const float tops[] = {0, 0, 1, 2, 1, 3, 1, 0, 2, 2, 5, 4};
    std::size_t frame = 0;
    for (const float top : tops) {
        SCOPED_TRACE(frame++);
        scroll->scroll->offset.y = -top * 20;
        highlighted = frame < 3 ? frame + 2 : static_cast<std::size_t>(top) + 2;
        h.window().refresh();
        h.run();
        ASSERT_TRUE(native.present_areas(h.window().paint_list(), h.window().last_frame_damage(), renderer, white(),
                                         h.window().last_frame_copies()));
        EXPECT_EQ(grab(native), h.render(white()).convertToFormat(QImage::Format_RGB32));
    }
    native.close();
}

}  // namespace
}  // namespace zelvo::ui
