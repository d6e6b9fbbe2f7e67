/*
 * Covers the collapsible frame around a panel, the conversion of RGBA words to an image, and the
 * cached framebuffer that feeds the screen's texture. A FramebufferImage is a handle to one shared
 * cell of bytes, a dirty flag and an optional texture. update() compares a new frame with the
 * bytes and sets dirty on a difference, upload() carries a dirty frame to the texture, and
 * update_and_upload() does both in one copy. The cell is reached through borrow(), and only one
 * borrow may be alive at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "views_support.hpp"
#include "zelvo/torvel/widgets/graphics/frame.hpp"
#include "zelvo/torvel/widgets/graphics/image.hpp"

namespace zelvo::torvel::widgets {
namespace {

using namespace ui;

TEST(WidgetFrame, CollapsedByOwnIdOrByHiddenHost) {
    const std::set<std::string, std::less<>> hidden{"tileset", "framebuffer"};
    struct Case {
        const char* id;
        std::optional<SharedString> host;
        bool collapsed;
    };
    // Either match is enough: a visible host does not save a panel hidden by its own id, and a
    // hidden host takes down a panel that is not hidden itself.
    for (const Case& c : {Case{"tileset", std::nullopt, true}, Case{"palette", std::nullopt, false},
                          Case{"palette", SharedString("framebuffer"), true},
                          Case{"palette", SharedString("sprites"), false}, Case{"tileset", SharedString("x"), true}})
        EXPECT_EQ(is_collapsed(hidden, c.id, c.host), c.collapsed) << c.id;
}

struct FrameTest : test::ViewHarness {
    bool collapsed = false;
    int toggles = 0;
    void start() {
        // The closure reads collapsed each time it runs, so a test changes the member and calls
        // show() to get the new state. A click only counts; it does not change collapsed.
        build = [this] {
            return frame(info::sprites, collapsed,
                         ui::ClickListener([this](const ClickEvent&, Window&, App&) { ++toggles; }))
                .body(div().id("frame-body").size(px(10)))
                .into_element();
        };
        show();
    }
};

TEST_F(FrameTest, CollapsedFrameSkipsItsBodyAndTheHeaderToggles) {
    start();
    EXPECT_TRUE(h.find("frame-body"));
    EXPECT_EQ(test::texts_of(root()), std::vector<std::string>{"SPRITES"});
    collapsed = true;
    show();
    EXPECT_FALSE(h.find("frame-body"));
    const Bounds b = *h.bounds("root");
    // 60 right and 10 down from the corner lies on the header, the only part left to click while
    // collapsed.
    h.click({b.origin.x + 60, b.origin.y + 10});
    EXPECT_EQ(toggles, 1);
}

std::vector<std::uint8_t> bytes_of(const ui::Image& image) {
    std::vector<std::uint8_t> out;
    const QImage& q = image.qimage();
    // Rows are copied one at a time, width × 4 bytes each, so padding at the end of a scan line
    // would not enter the result.
    for (int y = 0; y < q.height(); ++y) out.insert(out.end(), q.constScanLine(y), q.constScanLine(y) + q.width() * 4);
    return out;
}

TEST(RgbaImage, SwapsRedAndBlueAndPadsOrDropsPixels) {
    // Bytes 11 22 33 44 in memory: red 0x11 in the low byte; the second pixel is opaque red.
    const std::vector<std::uint32_t> px{0x44332211u, 0xff0000ffu, 0x80ff0000u};
    // Two pixels for a 2 × 2 image fill the top row, and the bottom row becomes eight zero bytes.
    // The word 0xff0000ff, opaque red, turns into 00 00 ff ff.
    auto two = image_from_rgba(std::span(px).first(2), 2, 2);
    EXPECT_EQ(two->width(), 2u);
    EXPECT_EQ(bytes_of(*two),
              (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x44, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto one = image_from_rgba(px, 1, 1);
    EXPECT_EQ(bytes_of(*one), (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x44}));
}

TEST(RgbaImage, ZeroSideReadsNothing) {
    // A span over no storage: any read would be caught by the sanitizer.
    const std::uint32_t* nowhere = reinterpret_cast<const std::uint32_t*>(alignof(std::uint32_t));
    for (auto [w, h] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        // The span claims 1000 pixels, so its length gives no reason to stop; only the zero side
        // does.
        auto image = image_from_rgba(std::span(nowhere, 1000), w, h);
        EXPECT_EQ(image->width() * image->height(), 0u);
        EXPECT_TRUE(bytes_of(*image).empty());
    }
}

TEST(FramebufferImage, CopiesUsableFramesOnly) {
    std::vector<std::uint32_t> px(256 * 224, 0x01020304u);
    FramebufferImage image = FrameImage::from_rgba({px, 256, 224});
    EXPECT_EQ(image.borrow()->bytes.size(), 229376u);
    EXPECT_TRUE(image.borrow()->dirty);
    // 256 × 224 is 57344 pixels, so this frame is one short. It keeps its stated size but holds no
    // bytes, which is how an unusable frame is recognised.
    FramebufferImage short_frame = FrameImage::from_rgba({std::span(px).first(57343), 256, 224});
    EXPECT_EQ(short_frame.width(), 256u);
    EXPECT_EQ(short_frame.height(), 224u);
    EXPECT_TRUE(short_frame.borrow()->bytes.empty());
    EXPECT_TRUE(FrameImage::from_rgba({{}, 0, 0}).borrow()->bytes.empty());
}

TEST(FramebufferImage, UpdateKeepsDirtyForAnIdenticalFrameAndRefusesOtherSizes) {
    std::vector<std::uint32_t> px(256 * 224, 0x01020304u);
    FramebufferImage image = FrameImage::from_rgba({px, 256, 224});
    // Copying the handle does not copy the frame: clone sees each change made through image.
    FramebufferImage clone = image;
    image.borrow()->dirty = false;  // as after an upload
    EXPECT_TRUE(image.update({px, 256, 224}));
    EXPECT_FALSE(clone.borrow()->dirty);
    px[1000] = 0xffffffffu;
    EXPECT_TRUE(image.update({px, 256, 224}));
    EXPECT_TRUE(clone.borrow()->dirty);
    EXPECT_EQ(std::memcmp(clone.borrow()->bytes.data() + 4000, "\xff\xff\xff\xff", 4), 0);
    // Cleared so that the refused updates below can be seen to leave both the flag and the bytes
    // alone.
    clone.borrow()->dirty = false;

    std::vector<std::uint32_t> small(240 * 160, 0);
    EXPECT_FALSE(image.update({small, 240, 160}));
    EXPECT_FALSE(image.update({std::span(px).first(1000), 256, 224}));
    EXPECT_FALSE(clone.borrow()->dirty);
    EXPECT_EQ(clone.borrow()->bytes[4000], 0xff);
}

// Whatever lines changed, the cache holds the new frame byte for byte afterwards and is marked for upload.
TEST(FramebufferImage, UpdateHoldsTheWholeNewFrameWhicheverLinesChanged) {
    constexpr std::uint32_t w = 3, h = 5;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> pixels;  // indices of the pixels that change
    } cases[] = {
        {"the first line", {0, 2}},
        {"the last line", {12, 14}},
        {"a line in the middle", {7}},
        {"lines near both ends", {1, 13}},
        {"every pixel", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> px(w * h);
        for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0x01010101u * i;
        FramebufferImage image = FrameImage::from_rgba({px, w, h});
        image.borrow()->dirty = false;
        for (const std::uint32_t i : c.pixels) px[i] = ~px[i];
        EXPECT_TRUE(image.update({px, w, h}));
        const auto cell = image.borrow();
        EXPECT_TRUE(cell->dirty);
        ASSERT_EQ(cell->bytes.size(), px.size() * 4);
        EXPECT_EQ(std::memcmp(cell->bytes.data(), px.data(), cell->bytes.size()), 0);
    }
}

// The screen's texture kept across frames holds what one made fresh from the last frame holds, whichever lines each
// frame changed and whether the frames went in by update then upload or as one copy, and the bytes read the same
// once update is asked again. Each changed frame is one upload, an unchanged one none.
TEST(FramebufferImage, KeptTextureMatchesOneMadeFreshOverChangedFrames) {
    constexpr std::uint32_t w = 4, h = 6;
    struct Change {
        const char* name;
        std::vector<std::uint32_t> pixels;  // indices of the pixels that change
        bool one_copy;                      // update_and_upload, or update then upload
    };
    // The changes build on each other in this order: px and the kept texture carry over from one
    // entry to the next, and the last entry undoes the translucent one.
    const Change changes[] = {
        {"nothing", {}, true},
        {"the first line", {0, 3}, true},
        {"the last line", {20}, true},
        {"a middle line, by update", {9}, false},
        {"lines near both ends", {2, 22}, true},
        {"nothing, by update", {}, false},
        {"every pixel", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, true},
        {"a translucent pixel", {13}, true},
        {"two lines, by update", {5, 17}, false},
        {"the translucent pixel made opaque", {13}, true},
    };
    std::vector<std::uint32_t> px(w * h);
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xff000000u | (0x00010203u * i);
    FramebufferImage kept = FrameImage::from_rgba({px, w, h});
    {
        // The block ends the borrow before the cache is used again, since a second borrow while
        // this one lives would stop the program.
        auto cell = kept.borrow();
        cell->texture = FramebufferTexture{std::make_shared<Texture>(w, h, PixelFormat::Rgba8), 0};
    }
    kept.upload();
    ASSERT_EQ(kept.borrow()->texture->uploads, 1u);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Pixels stay opaque except index 13 when it changes alone. After "every pixel" it holds
        // 0xfff2e5d8; inverted without the mask it becomes 0x000d1a27 with alpha 0, and the last
        // entry inverts it back to 0xfff2e5d8. Without the exception the texture would never stop
        // being opaque.
        for (const std::uint32_t i : c.pixels) px[i] = ~px[i] | (c.pixels.size() == 1 && i == 13 ? 0 : 0xff000000u);
        const std::uint64_t before = kept.borrow()->texture->uploads;
        if (c.one_copy) {
            EXPECT_TRUE(kept.update_and_upload({px, w, h}));
        } else {
            EXPECT_TRUE(kept.update({px, w, h}));
            kept.upload();
        }
        EXPECT_EQ(kept.borrow()->texture->uploads - before, c.pixels.empty() ? 0u : 1u);

        FramebufferImage fresh = FrameImage::from_rgba({px, w, h});
        {
            auto cell = fresh.borrow();
            cell->texture = FramebufferTexture{std::make_shared<Texture>(w, h, PixelFormat::Rgba8), 0};
        }
        fresh.upload();
        const auto kept_cell = kept.borrow();
        const auto fresh_cell = fresh.borrow();
        const Texture& a = *kept_cell->texture->source;
        const Texture& b = *fresh_cell->texture->source;
        // The kept texture's opaque flag has to follow the pixels both ways, to false with the
        // translucent pixel and back to true afterwards.
        EXPECT_EQ(a.opaque(), b.opaque());
        EXPECT_FALSE(kept_cell->dirty);
        for (std::uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::memcmp(a.qimage().constScanLine(static_cast<int>(y)),
                                  b.qimage().constScanLine(static_cast<int>(y)), w * 4),
                      0)
                << "line " << y;
    }
    // The bytes left behind by the one-copy frames read as the frame again when update needs them.
    EXPECT_TRUE(kept.update({px, w, h}));
    const auto cell = kept.borrow();
    EXPECT_FALSE(cell->dirty) << "the same frame again changes nothing";
    ASSERT_EQ(cell->bytes.size(), px.size() * 4);
    EXPECT_EQ(std::memcmp(cell->bytes.data(), px.data(), cell->bytes.size()), 0);
}

TEST(FramebufferImageDeathTest, NestedBorrowStops) {
    std::vector<std::uint32_t> px(4, 0);
    FramebufferImage image = FrameImage::from_rgba({px, 2, 2});
    // Both guards must live in the same block, as a temporary would give its borrow back at the
    // end of its statement. The death check runs in a child process, so the test itself carries
    // on.
    EXPECT_DEATH(
        {
            auto a = image.borrow();
            auto b = image.borrow();
        },
        "already borrowed");
}

}  // namespace
}  // namespace zelvo::torvel::widgets
