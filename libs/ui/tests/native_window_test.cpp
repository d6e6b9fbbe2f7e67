// Frames shown in a real Qt window (offscreen platform) reach its backing store.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QScreen>

#include "exposure.hpp"
#include "zelvo/ui/harness.hpp"
#include "zelvo/ui/native_window.hpp"

namespace zelvo::ui {
namespace {

// Elements drawn in a headless harness yield a paint list, which a Renderer paints into a real
// window; a screen grab then reads the pixels back. Each test shows the window and waits for
// exposure before a present is expected to succeed. The scrolling test also needs one whole
// present first, because later frames only move pixels already in the store and repaint the
// damage.
TEST(NativeWindow, PresentsFramesOnceExposed) {
    HeadlessHarness h({120, 80});
    NativeWindow window({120, 80});
    Renderer renderer;
    h.draw(div().size_full().child(div().width(px(60)).height(px(40)).bg(rgb(0xff0000))));
    EXPECT_FALSE(window.present(h.window().paint_list(), renderer));
    window.show();
    ASSERT_TRUE(test::wait_exposed(window));
    EXPECT_EQ(window.logical_size(), (Size{120, 80}));
    ASSERT_TRUE(window.present(h.window().paint_list(), renderer));
    QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    // (30, 20) is the centre of the 60x40 red box; (90, 60) lies outside it, where no element
    // paints a background.
    EXPECT_EQ(shown.pixelColor(30, 20), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(90, 60), QColor(255, 255, 255));
}

// A scrolled list presented by its copies and damage alone shows what a full raster of the frame shows: the store
// moves the pixels the list still shows.
TEST(NativeWindow, PresentsAScrolledListByItsCopiesAndDamage) {
    HeadlessHarness h({200, 160});
    auto scroll = std::make_shared<UniformListState>();
    h.set_root([&](Window&, App&) {
        return div()
            .size_full()
            .bg(rgb(0xffffff))
            .child(uniform_list(ElementId("rows"), 100,
                                [](std::size_t first, std::size_t end, Window&, App&) {
                                    std::vector<Element> rows;
                                    // Widths differ between neighbouring rows (20, 57, 94 for rows
                                    // 0 to 2), so content moved by a wrong number of rows shows up
                                    // in the comparison.
                                    for (std::size_t r = first; r < end; ++r)
                                        rows.push_back(div().height(px(16)).flex_row().child(
                                            div()
                                                .width(px(static_cast<float>(20 + (r * 37) % 150)))
                                                .height(px(10))
                                                .bg(r % 3 == 0 ? rgb(0xc03020) : rgb(0x2050c0))));
                                    return rows;
                                })
                       .track_list_scroll(scroll)
                       .size_full());
    });
    h.run();
    NativeWindow window({200, 160});
    Renderer renderer;
    window.show();
    ASSERT_TRUE(test::wait_exposed(window));
    ASSERT_TRUE(window.present(h.window().paint_list(), renderer));
    // Offsets of -48, -80 and -64 scroll down, further down, then back up. Each step is under the
    // ten rows that fit in 160 px, so some rows stay visible.
    for (float top : {3.0f, 5.0f, 4.0f}) {
        SCOPED_TRACE(top);
        scroll->scroll->offset.y = -top * 16;
        h.window().refresh();
        h.run();
        // Without copies, damage covering the whole list could pass the comparison without moving
        // any pixels.
        ASSERT_FALSE(h.window().last_frame_copies().empty());
        ASSERT_TRUE(window.present_areas(h.window().paint_list(), h.window().last_frame_damage(), renderer, white(),
                                         h.window().last_frame_copies()));
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // QImage equality also depends on the format, so both sides are converted to RGB32.
        EXPECT_EQ(shown, h.render(white()).convertToFormat(QImage::Format_RGB32));
    }
}

}  // namespace
}  // namespace zelvo::ui
