// The demonstration window on a real X display: shown frameless, driven through Qt events (a click that opens
// the popover, typed text, a wheel turn over the list), grabbed from the screen and probed. The grab is kept
// as test output.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>

#include <cstdlib>
#include <filesystem>

#include "gallery.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    QElapsedTimer timer;
    timer.start();
    while (!native.isExposed() && timer.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(native.isExposed());
    app.run_until_idle();
    ASSERT_TRUE(window.find("open-popover"));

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
    send_click("count");
    EXPECT_EQ(g.read().clicks, 1);
    const QPointF over_list(100, 200);
    QWheelEvent wheel(over_list, native.mapToGlobal(over_list), QPoint(0, -44), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&native, &wheel);
    EXPECT_EQ(g.read().list->scroll->offset.y, -44);
    send_click("open-popover");
    ASSERT_TRUE(g.read().popover_open);
    app.run_until_idle();
    pump(300);
    ASSERT_TRUE(window.find("popover"));

    QImage shown = native.screen()->grabWindow(native.winId()).toImage().convertToFormat(QImage::Format_RGB32);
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
    // the focused field has the accent border (its top edge falls between pixel rows) and its text inside
    const Bounds field = window.find("text-field")->bounds();
    const QColor edge = at(field, field.size.width / 2, 0.5f);
    EXPECT_GT(edge.blue(), edge.red() + 60);
    int text_pixels = 0;
    for (int x = 0; x < 40; ++x)
        for (int y = 6; y < 22; ++y)
            if (at(field, 9 + x, y).lightness() > 128) ++text_pixels;
    EXPECT_GT(text_pixels, 20);
    // the popover sits above the rest, on its own background with its border
    const Bounds pop = window.find("popover")->bounds();
    EXPECT_EQ(pop.left(), 470);
    EXPECT_EQ(at(pop, pop.size.width - 4, pop.size.height - 3), QColor(0x1e, 0x22, 0x29));
    EXPECT_EQ(at(pop, 0, pop.size.height / 2), QColor(0x59, 0x60, 0x6d));
    // a press outside dismisses it
    send_click("count");
    EXPECT_FALSE(g.read().popover_open);
    native.close();
}

}  // namespace
}  // namespace zelvo::ui
