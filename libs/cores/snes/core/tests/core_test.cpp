/*
 * Runs the whole core through its public calls, on a generated 64 KiB ROM and on ROM files whose
 * paths come from build macros. The generated ROM just loops, which is enough for input, save
 * memory, tags and audio counts. The ROM files serve for picture and sound: the tests run frames,
 * then read the framebuffer, video memory or drained samples. Screenshots are written to the test
 * binary directory along the way.
 */
#include "zelvo/snes/core/core.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zelvo/common/png.hpp"

namespace {

using namespace zelvo;

// A path that cannot be opened yields an empty vector; the loader then finds no header and the
// failure shows up in make().
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A LoROM image of 64 KiB whose code is an endless loop, with the chipset and SRAM bytes given.
std::vector<std::uint8_t> tiny_rom(std::uint8_t chipset, std::uint8_t sram_size, std::uint8_t region = 1) {
    std::vector<std::uint8_t> rom(0x10000, 0);
    rom[0] = 0x80;  // bra -2
    rom[1] = 0xFE;
    const std::size_t h = 0x7FC0;
    for (std::size_t i = 0; i < 21; ++i) rom[h + i] = 'T';
    rom[h + 0x15] = 0x20;
    rom[h + 0x16] = chipset;
    rom[h + 0x18] = sram_size;
    rom[h + 0x19] = region;
    // One word of the checksum pair is 0xFFFF and the other zero, which score_header does not
    // credit. The title, map byte and a region below 18 still give 6 points, against 2 for the
    // zero bytes at 0xFFC0.
    rom[h + 0x1C] = 0xFF;
    rom[h + 0x1D] = 0xFF;
    // In LoROM, $8000 of bank 0 is ROM offset 0, where the loop stands.
    rom[0x7FFC] = 0x00;  // reset vector $8000
    rom[0x7FFD] = 0x80;
    return rom;
}

// A failed load is recorded with its message and returned as null, so callers assert on the
// pointer before using it.
std::unique_ptr<snes::SnesCore> make(std::vector<std::uint8_t> rom) {
    auto core = snes::SnesCore::create(std::move(rom), "test.sfc");
    EXPECT_TRUE(core) << (core ? "" : core.error().message());
    return core ? std::move(*core) : nullptr;
}

TEST(SnesCore, ButtonsSetTheirPadBitsOnTwoPorts) {
    auto core = make(tiny_rom(0, 0));
    ASSERT_TRUE(core);
    auto& pads = core->machine().io.pad_buttons;
    core->set_button(0, Button::B, true);
    EXPECT_EQ(pads[0], 0x8000);
    core->set_button(0, Button::Start, true);
    // Releasing B must clear its own bit and leave Start's 0x1000 in place.
    core->set_button(0, Button::B, false);
    EXPECT_EQ(pads[0], 0x1000);
    core->set_button(1, Button::L, true);
    EXPECT_EQ(pads[1], 0x0020);
    core->set_button(2, Button::A, true);  // no third port
    // 12 is one past Select, the last button id, so the call must change nothing.
    core->set_button(0, static_cast<Button>(12), true);
    EXPECT_EQ(pads[0], 0x1000);
    EXPECT_EQ(pads[1], 0x0020);

    const auto ports = core->controllers();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].name, "Controller 2");
    EXPECT_EQ(ports[1].port, 1u);
    EXPECT_EQ(ports[0].buttons.size(), 12u);
    EXPECT_EQ(ports[0].buttons.back(), Button::Select);
}

TEST(SnesCore, SaveRamOnlyForBatteryChipsetsAndExactLengths) {
    auto no_battery = make(tiny_rom(0x01, 3));
    ASSERT_TRUE(no_battery);
    EXPECT_FALSE(no_battery->save_ram());
    EXPECT_FALSE(no_battery->load_save_ram(std::vector<std::uint8_t>(8192, 1)));

    auto battery = make(tiny_rom(0x02, 3));
    ASSERT_TRUE(battery);
    ASSERT_TRUE(battery->save_ram());
    EXPECT_EQ(battery->save_ram()->size(), 8192u);
    EXPECT_FALSE(battery->load_save_ram(std::vector<std::uint8_t>(8191, 1)));
    // Byte 0 is still zero, which shows that the refused load of 8191 bytes copied nothing.
    EXPECT_EQ((*battery->save_ram())[0], 0);
    EXPECT_TRUE(battery->load_save_ram(std::vector<std::uint8_t>(8192, 7)));
    EXPECT_EQ((*battery->save_ram())[8191], 7);
    battery->reset();  // the cartridge's save memory survives a power cycle
    EXPECT_EQ((*battery->save_ram())[0], 7);
}

TEST(SnesCore, FactsTagsAndTiming) {
    auto ntsc = make(tiny_rom(0, 0, 1));
    ASSERT_TRUE(ntsc);
    // 16639358 ns is about 60.1 frames a second; the PAL value below is about 50.0.
    EXPECT_EQ(ntsc->frame_interval(), std::chrono::nanoseconds(16639358));
    EXPECT_EQ(ntsc->audio_spec(), (AudioSpec{32000, 2}));
    const auto info = ntsc->system_info();
    ASSERT_EQ(info.tags.size(), 3u);
    EXPECT_EQ(info.tags[0], "LoROM");
    EXPECT_EQ(info.tags[1], "NTSC");
    EXPECT_EQ(info.tags[2], "64 KB");
    EXPECT_EQ(info.name, "SNES");
    EXPECT_EQ(info.rom_name, "test.sfc");
    EXPECT_EQ(ntsc->cartridge_info()->video_standard, VideoStandard::Ntsc);

    auto pal = make(tiny_rom(0, 0, 2));
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->frame_interval(), std::chrono::nanoseconds(19997208));
    EXPECT_EQ(pal->system_info().tags[1], "PAL");
    EXPECT_EQ(snes::map_mode_tag(0x24), "LoROM");
    EXPECT_EQ(snes::map_mode_tag(0x31), "HiROM");
    const auto state = pal->save_state();
    ASSERT_TRUE(state) << state.error().message();
    EXPECT_TRUE(savestate::is_savestate(*state));

    // The image is one byte too short for the first header candidate, and the message shows the
    // loader's text behind the core's prefix.
    EXPECT_EQ(snes::SnesCore::create(std::vector<std::uint8_t>(0x7FDF), "x").error().message(),
              "Invalid SNES cartridge: Invalid ROM header");
}

TEST(SnesCore, OneFrameOfAudioAndADrainThatEmpties) {
    auto core = make(tiny_rom(0, 0));
    ASSERT_TRUE(core);
    std::vector<std::int16_t> samples = {42};
    core->run_frame();
    core->drain_audio(samples);
    EXPECT_EQ(samples.front(), 42);  // what the list held stays in front
    const std::size_t drained = samples.size() - 1;
    // 32000 Hz times 16.639 ms is about 532.5 stereo pairs, so one frame yields 532 or 533 pairs,
    // which is 1064 or 1066 samples.
    EXPECT_TRUE(drained == 1064 || drained == 1066) << drained;
    const std::size_t before = samples.size();
    core->drain_audio(samples);
    EXPECT_EQ(samples.size(), before);
}

// The ball's fill colour in the demo (BGR555 $033F) as the frame shows it.
bool is_ball(std::uint32_t pixel) {
    // Red is in the low byte. $033F has red 31, green 25 and blue 0 out of 31, and green 25 scales
    // to about 206, inside the band tested below.
    const auto r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
    return r > 200 && g > 150 && g < 230 && b < 40;
}

struct Box {
    // The edges start inverted so that the first ball pixel replaces all four. With no ball, right
    // stays at -1, which the demo test checks for.
    int left = 1000, right = -1, top = 1000, bottom = -1;
};

Box ball_box(const FrameView& view) {
    Box box;
    for (std::uint32_t y = 0; y < view.height; ++y) {
        for (std::uint32_t x = 0; x < view.width; ++x) {
            if (!is_ball(view.pixels[y * view.width + x])) continue;
            box.left = std::min<int>(box.left, static_cast<int>(x));
            box.right = std::max<int>(box.right, static_cast<int>(x));
            box.top = std::min<int>(box.top, static_cast<int>(y));
            box.bottom = std::max<int>(box.bottom, static_cast<int>(y));
        }
    }
    return box;
}

TEST(SnesCore, DemoShowsTheBallAndThePadMovesIt) {
    auto core = make(read_file(ZELVO_DEMO_SNES));
    ASSERT_TRUE(core);
    for (int i = 0; i < 10; ++i) core->run_frame();
    const Box start = ball_box(core->frame());
    png::write_rgba(ZELVO_TEST_BINARY_DIR "/snes-demo-start.png", core->frame().bytes(), 256, 224);
    ASSERT_GE(start.right, 0) << "no ball on screen";
    // The edges are inclusive, so a difference of 13 means a ball 14 pixels wide.
    EXPECT_NEAR(start.right - start.left, 13, 2);
    EXPECT_NEAR(start.left, 121, 2);

    core->set_button(0, Button::Right, true);
    core->set_button(0, Button::Down, true);
    // The ball is expected to move one pixel a frame on both axes, so 30 held frames give a shift
    // of 30, with 2 pixels of slack.
    for (int i = 0; i < 30; ++i) core->run_frame();
    core->set_button(0, Button::Right, false);
    core->set_button(0, Button::Down, false);
    core->run_frame();
    const Box moved = ball_box(core->frame());
    png::write_rgba(ZELVO_TEST_BINARY_DIR "/snes-demo-moved.png", core->frame().bytes(), 256, 224);
    EXPECT_NEAR(moved.left - start.left, 30, 2);
    EXPECT_NEAR(moved.top - start.top, 30, 2);

    // The background scrolls on its own: two frames apart, the picture differs outside the ball.
    const std::vector<std::uint32_t> before(core->frame().pixels.begin(), core->frame().pixels.end());
    // The earlier picture was copied into a vector because frame() returns a view of the live
    // buffer; comparing two views would compare the buffer with itself.
    core->run_frame();
    core->run_frame();
    const auto after = core->frame().pixels;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GT(changed, 1000u);
}

}  // namespace

namespace {

// Rising zero crossings of the left channel per second.
double left_frequency(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to) {
    // The bounds count stereo pairs, so the left sample of pair i is at 2 * i. The caller must
    // keep to within the pairs available and above from. Over 4400 pairs one crossing is worth
    // 32000 / 4400, about 7.3 Hz, so the 15 Hz tolerance used below allows for about two
    // crossings.
    std::size_t rising = 0;
    for (std::size_t i = from + 1; i < to; ++i) rising += stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0;
    return static_cast<double>(rising) * 32000.0 / static_cast<double>(to - from);
}

TEST(SnesCore, DemoBeepsOnTheAButton) {
    auto core = make(read_file(ZELVO_DEMO_SNES));
    ASSERT_TRUE(core);
    std::vector<std::int16_t> quiet;
    for (int i = 0; i < 30; ++i) core->run_frame();
    // This drain also empties the queue, so the beep list starts with the frame in which A is
    // pressed.
    core->drain_audio(quiet);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::int16_t s) { return s == 0; }));

    core->set_button(0, Button::A, true);
    core->run_frame();
    core->set_button(0, Button::A, false);
    std::vector<std::int16_t> beep;
    // With the press frame this makes 13 frames, roughly 6900 pairs at the NTSC rate, enough for
    // the window that ends at pair 6000.
    for (int i = 0; i < 12; ++i) core->run_frame();
    core->drain_audio(beep);
    const std::size_t frames = beep.size() / 2;
    ASSERT_GT(frames, 6000u);
    // Well after the key-on: a 1 kHz tone.
    EXPECT_NEAR(left_frequency(beep, 1600, 6000), 1000.0, 15.0);
    const auto loudest = *std::max_element(beep.begin(), beep.end());
    EXPECT_GT(loudest, 4000);
}

}  // namespace

namespace {

TEST(SnesCore, DmaFillsVideoMemoryAndTheFrameShowsIt) {
    auto core = make(read_file(ZELVO_DMA_VIDEO_ROM));
    ASSERT_TRUE(core);
    for (int i = 0; i < 3; ++i) core->run_frame();
    const auto& ppu = *core->machine().ppu;
    const std::uint16_t palette[9] = {0x0000, 0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0210, 0x4010, 0x1084, 0x56B5};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ppu.cgram[i], palette[i]) << i;
    // Tile 1, row 0: planes 0 and 1 of colours 1..8 across the row.
    EXPECT_EQ(ppu.vram[16], 0x66AA);  // plane 1 = 01100110, plane 0 = 10101010
    // A tile with four planes takes 16 words, so tile 1 starts at word 16 and its planes 2 and 3
    // follow 8 words later. Colour 8 in the last column sets plane 3 alone, hence the 0x01 in the
    // high byte.
    EXPECT_EQ(ppu.vram[24], 0x011E);  // plane 3 = 00000001, plane 2 = 00011110
    // These are the first and last words of a 1024-word tile map, both naming tile 1.
    EXPECT_EQ(ppu.vram[0x0400], 0x0001);
    EXPECT_EQ(ppu.vram[0x07FF], 0x0001);

    const auto view = core->frame();
    png::write_rgba(ZELVO_TEST_BINARY_DIR "/snes-dma-video.png", view.bytes(), 256, 224);
    for (const std::uint32_t y : {0u, 100u, 223u}) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            // Columns repeat every 8 pixels: x = 0 shows palette[1], x = 7 shows palette[8] and x
            // = 8 starts again. The OR sets the opaque alpha byte that the frame's pixels carry.
            const std::uint32_t expected = snes::ppu::expand_colour(palette[(x % 8) + 1]) | 0xFF000000u;
            ASSERT_EQ(view.pixels[y * 256 + x], expected) << x << "," << y;
        }
    }
}

}  // namespace
