/*
 * Draws the framebuffer widget in test windows and checks where the picture lands, when its
 * texture is uploaded, and what appears without a usable frame. Each draw builds a new widget from
 * a handle to the same cached frame, so the texture and its upload count outlive the widgets. A
 * frame therefore goes through update(), which may mark it dirty, and then through a draw, which
 * uploads it if it is visible.
 */
#include <gtest/gtest.h>

#include "graphics_support.hpp"
#include "views_support.hpp"
#include "zelvo/torvel/widgets/graphics/framebuffer.hpp"

namespace zelvo::torvel::widgets {
namespace {

using namespace ui;

ui::Element screen(std::optional<FramebufferImage> image, bool collapsed = false) {
    // The image is taken by value, but the copy shares the caller's cache, so tests can read the
    // upload count after the draw.
    FramebufferWidget w = FramebufferWidget::make(std::move(image));
    w.header.collapsed = collapsed;
    return std::move(w).into_element();
}

// A window whose content area comes out at exactly `area`: the panel's insets measured in a first window.
test::Window window_with_area(Size area, const FramebufferImage& image) {
    test::Window probe({1000, 1000});
    probe.draw(screen(image));
    const Bounds b = *probe.h->bounds("framebuffer-content");
    // The insets are 1000 minus the measured content size. If the content came out 980 wide, an
    // area of 800 would need a window of 820. This relies on insets that do not grow with the
    // window.
    return test::Window({area.width + 1000 - b.size.width, area.height + 1000 - b.size.height});
}

TEST(FramebufferWidget, FitsTheFrameWholeWithEqualBars) {
    struct Case {
        std::uint32_t w, h;
        Size area;
        Bounds drawn;  // relative to the content area
    };
    // The smaller of the two ratios sets the scale. For 256 × 224 in 800 × 400 that is 400 / 224 =
    // 1.786, giving a width of 457.14 and bars of (800 − 457.14) / 2 = 171.43. For 240 × 160 in
    // 300 × 600 it is 1.25, giving 300 × 200 and bars of 200 above and below.
    for (const Case& c : {Case{256, 224, {800, 400}, {{171.43f, 0}, {457.14f, 400}}},
                          Case{240, 160, {300, 600}, {{0, 200}, {300, 200}}}}) {
        std::vector<std::uint32_t> px(c.w * c.h, 0xff0000ffu);
        FramebufferImage image = FrameImage::from_rgba({px, c.w, c.h});
        test::Window win = window_with_area(c.area, image);
        win.draw(screen(image));
        const Bounds area = *win.h->bounds("framebuffer-content");
        ASSERT_NEAR(area.size.width, c.area.width, 0.01);
        ASSERT_NEAR(area.size.height, c.area.height, 0.01);
        const ImagePrimitive* pic = test::first_picture(win.h->window());
        ASSERT_TRUE(pic);
        EXPECT_NEAR(pic->bounds.origin.x - area.origin.x, c.drawn.origin.x, 0.01) << c.w;
        EXPECT_NEAR(pic->bounds.origin.y - area.origin.y, c.drawn.origin.y, 0.01) << c.w;
        EXPECT_NEAR(pic->bounds.size.width, c.drawn.size.width, 0.01) << c.w;
        EXPECT_NEAR(pic->bounds.size.height, c.drawn.size.height, 0.01) << c.w;
        EXPECT_EQ(pic->texture, image.borrow()->texture->source);
    }
}

TEST(FramebufferWidget, UploadsOnlyChangedFramesAndNoneWhileCollapsed) {
    std::vector<std::uint32_t> px(256 * 224, 0xff00ff00u);
    FramebufferImage kept = FrameImage::from_rgba({px, 256, 224});
    test::Window win({600, 500});
    win.draw(screen(kept));
    win.draw(screen(kept));
    ASSERT_TRUE(kept.update({px, 256, 224}));
    win.draw(screen(kept));
    EXPECT_EQ(kept.borrow()->texture->uploads, 1u);

    px[256 * 10 + 20] = 0xff0000ffu;
    ASSERT_TRUE(kept.update({px, 256, 224}));
    auto texture = kept.borrow()->texture->source;
    // The frame is dirty at this point, but a collapsed draw leaves it so. The change waits in the
    // cache and is uploaded by the next open draw.
    win.draw(screen(kept, true));
    EXPECT_FALSE(win.h->find("framebuffer-screen"));
    EXPECT_EQ(test::detail_text(win.h->find("root")->child_elements()[0].child_elements()[0], Theme::dark()),
              "256×224");
    EXPECT_EQ(kept.borrow()->texture->uploads, 1u) << "collapsed: no upload";
    win.draw(screen(kept));
    EXPECT_EQ(kept.borrow()->texture->uploads, 2u);
    EXPECT_EQ(kept.borrow()->texture->source, texture) << "the texture lives as long as its cache";
    // The single changed pixel reached the texture: red, in RGBA byte order.
    EXPECT_EQ(texture->qimage().pixelColor(20, 10), QColor(255, 0, 0));
    win.save("framebuffer.png");
}

TEST(FramebufferWidget, NoFrameTexts) {
    std::vector<std::uint32_t> px(100, 0);
    struct Case {
        std::optional<FramebufferImage> image;
        std::optional<std::string> meta;
    };
    // 100 pixels are too few for 256 × 224, so the second case has a size but no bytes: the header
    // still names the size while the body says there is no frame.
    for (const Case& c :
         {Case{std::nullopt, std::nullopt}, Case{FrameImage::from_rgba({px, 256, 224}), std::string("256×224")}}) {
        test::Window win({500, 400});
        win.draw(screen(c.image));
        const Element& panel = win.h->find("root")->child_elements()[0];
        EXPECT_EQ(test::texts_of(panel), (c.meta ? std::vector<std::string>{"SCREEN", *c.meta, "No frame"}
                                                 : std::vector<std::string>{"SCREEN", "No frame"}));
        EXPECT_FALSE(win.h->find("framebuffer-screen"));
    }
}

TEST(FramebufferWidget, QuadrantsKeepTheirPlaces) {
    // Quadrants of four colours: the picture must keep their places after scaling.
    std::vector<std::uint32_t> px(256 * 224);
    // Red marks the left half, green the top half and blue the lower right quarter, so the upper
    // left is yellow. A flip, a turn or swapped channels would each change a sampled colour.
    for (std::uint32_t y = 0; y < 224; ++y)
        for (std::uint32_t x = 0; x < 256; ++x)
            px[y * 256 + x] =
                0xff000000u | (x < 128 ? 0xffu : 0) | (y < 112 ? 0xff00u : 0) | (x >= 128 && y >= 112 ? 0xff0000u : 0);
    FramebufferImage image = FrameImage::from_rgba({px, 256, 224});
    test::Window win({600, 500});
    win.draw(screen(image));
    QImage shot = win.h->render(black());
    const Bounds pic = test::first_picture(win.h->window())->bounds;
    // Takes fractions of the drawn picture, so that samples fall in the middle of a quadrant, away
    // from edges blended by scaling.
    auto at = [&](float fx, float fy) {
        return shot.pixelColor(int(pic.origin.x + fx * pic.size.width), int(pic.origin.y + fy * pic.size.height));
    };
    EXPECT_EQ(at(0.25f, 0.25f), QColor(255, 255, 0));
    EXPECT_EQ(at(0.75f, 0.25f), QColor(0, 255, 0));
    EXPECT_EQ(at(0.25f, 0.75f), QColor(255, 0, 0));
    EXPECT_EQ(at(0.75f, 0.75f), QColor(0, 0, 255));
    EXPECT_TRUE(win.matches_kept("graphics-framebuffer.png"));
}

}  // namespace
}  // namespace zelvo::torvel::widgets
