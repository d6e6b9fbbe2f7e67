// Frames shown in a real Qt window (offscreen platform) reach its backing store.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QScreen>

#include "zelvo/test-support/wait.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

TEST(NativeWindow, PresentsFramesOnceExposed) {
    HeadlessHarness h({120, 80});
    NativeWindow window({120, 80});
    Renderer renderer;
    h.draw(div().size_full().child(div().width(px(60)).height(px(40)).bg(rgb(0xff0000))));
    EXPECT_FALSE(window.present(h.window().paint_list(), renderer));
    window.show();
    ASSERT_TRUE(test_support::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return window.isExposed();
        },
        "the window's exposure"));
    EXPECT_EQ(window.logical_size(), (Size{120, 80}));
    ASSERT_TRUE(window.present(h.window().paint_list(), renderer));
    QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(30, 20), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(90, 60), QColor(255, 255, 255));
}

}  // namespace
}  // namespace zelvo::ui
