// Frames shown in a real Qt window (offscreen platform) reach its backing store.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>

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
    QElapsedTimer timer;
    timer.start();
    while (!window.isExposed() && timer.elapsed() < 2000) QCoreApplication::processEvents();
    ASSERT_TRUE(window.isExposed());
    EXPECT_EQ(window.logical_size(), (Size{120, 80}));
    ASSERT_TRUE(window.present(h.window().paint_list(), renderer));
    QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(30, 20), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(90, 60), QColor(255, 255, 255));
}

}  // namespace
}  // namespace zelvo::ui
