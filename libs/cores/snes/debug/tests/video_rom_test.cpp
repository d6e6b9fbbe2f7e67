// The video inspector over a program of ours that sets up a still picture through the S-CPU's
// register writes; after whole frames the views agree with the rendered frame and the row log.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

#if defined(ZELVO_VIDEO_ROM)

std::unique_ptr<snes::debug::SnesDebugCore> load_video_rom() {
    std::ifstream in(ZELVO_VIDEO_ROM, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = snes::cartridge::SnesCartridge::load(std::move(bytes));
    if (!cart) return nullptr;
    return std::make_unique<snes::debug::SnesDebugCore>(std::move(*cart), "video-test.sfc");
}

TEST(VideoRom, ViewsShowWhatTheProgramWroteAndTheFrameShows) {
    auto core = load_video_rom();
    ASSERT_NE(core, nullptr);
    core->run_frame();
    core->run_frame();
    const VideoInspector& video = *core->video();

    const auto palette = video.palette(SharedString("snes.palette"));
    ASSERT_TRUE(palette.has_value());
    EXPECT_EQ(palette->rows[1][1], (PaletteColor{0x001F, 255, 0, 0}));
    EXPECT_EQ(palette->rows[1][3], (PaletteColor{0x7C00, 0, 0, 255}));
    EXPECT_EQ(palette->caption, "CGADD $14");  // three colours written from 17

    // Entry (0, 0): indices 3, 2, 1, 0 in palette 1 are blue, green, red and colour 16.
    const auto map = video.tilemap(SharedString("snes.map.0"));
    ASSERT_TRUE(map.has_value());
    const auto& pixels = map->entries[0].pixels;
    EXPECT_EQ(pixels[0], rgba(0, 0, 255));
    EXPECT_EQ(pixels[1], rgba(0, 255, 0));
    EXPECT_EQ(pixels[2], rgba(255, 0, 0));
    EXPECT_EQ(pixels[3] >> 24, 0u);
    EXPECT_EQ(row_text(map->entries[0].details), "Tile=$001;Raw=$0401;Palette=1;Priority=Normal;Flip=H=false V=false;");
    // The renderer drew the same colours on the first line, outside the window.
    const FrameView frame = core->frame();
    auto frame_pixel = [&](unsigned x, unsigned y) { return frame.pixels[y * frame.width + x]; };
    EXPECT_EQ(frame_pixel(0, 0), rgba(0, 0, 255));
    EXPECT_EQ(frame_pixel(2, 0), rgba(255, 0, 0));

    EXPECT_EQ(map->viewport, (ViewportRect{0, 0x3FF, 256, 224}));
    EXPECT_EQ(frame_pixel(16, 0), rgba(0, 0, 0));  // masked by the window: the black backdrop

    // The window the frame was drawn with, from the last completed frame's row log.
    const auto shapes = video.overlays(SharedString("snes.map.0"));
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].label, "W1 M");
    EXPECT_EQ(shapes[0].rects, (std::vector<OverlayRect>{{16, 0, 64, 224, false, true}}));

    // A frame without writes keeps every image key; the map's overlay key follows the new log.
    std::vector<ResourceKey> before;
    const auto resources = video.resources();
    for (const auto& r : resources) before.push_back(*video.resource_hash(r.id));
    core->run_frame();
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const ResourceKey now = *video.resource_hash(resources[i].id);
        EXPECT_EQ(now.primary, before[i].primary) << resources[i].id.view();
        if (resources[i].kind == ResourceKind::Map) {
            EXPECT_NE(now.overlay, before[i].overlay) << resources[i].id.view();
        }
    }
}

#else

TEST(VideoRom, ViewsShowWhatTheProgramWroteAndTheFrameShows) {
    GTEST_SKIP() << "the ROM kit (ca65, ld65) is not available, so the video test program was not built";
}

#endif

}  // namespace
