// Whole frames through the whole core: a test ROM of ours copies a scene into video memory with
// DMA and writes its registers, and the frame the core draws must equal the frame the picture
// unit draws when the same scene is written into it directly and its events are handed to it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_roms.hpp"
#include "zelvo/common/png.hpp"
#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/renderer.hpp"

namespace {

using zelvo::gba::core::GbaCore;

struct SceneImage {
    std::vector<std::uint8_t> vram = std::vector<std::uint8_t>(0x18000);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(0x400);
    std::vector<std::uint8_t> oam = std::vector<std::uint8_t>(0x400);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> registers;

    void reg(std::uint32_t address, std::uint16_t value) { registers.emplace_back(address, value); }
    void reg32(std::uint32_t address, std::uint32_t value) {
        reg(address, static_cast<std::uint16_t>(value));
        reg(address + 2, static_cast<std::uint16_t>(value >> 16));
    }
};

void put16(std::vector<std::uint8_t>& memory, std::size_t at, std::uint16_t v) {
    memory[at] = static_cast<std::uint8_t>(v);
    memory[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& memory, std::size_t at, std::uint32_t v) {
    put16(memory, at, static_cast<std::uint16_t>(v));
    put16(memory, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Noise in every memory, so each layer and object shows varied pixels.
SceneImage noisy_scene(std::uint32_t seed) {
    SceneImage s;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (auto& b : s.vram) b = static_cast<std::uint8_t>(next());
    for (std::size_t i = 0; i < s.palette.size(); i += 2)
        put16(s.palette, i, static_cast<std::uint16_t>(next() & 0x7FFF));
    for (unsigned n = 0; n < 128; ++n) {
        // Every fourth object shown, square or wide, at a spread of positions and priorities.
        const std::uint16_t hidden = n % 4 == 0 ? 0 : 0x0200;
        put16(s.oam, n * 8, static_cast<std::uint16_t>(hidden | ((n * 37) % 200) | ((n % 2) << 14)));
        put16(s.oam, n * 8 + 2, static_cast<std::uint16_t>(((n * 53) % 300) | ((n % 3) << 14)));
        put16(s.oam, n * 8 + 4, static_cast<std::uint16_t>(((n * 8) % 1024) | ((n % 4) << 10) | ((n % 16) << 12)));
    }
    return s;
}

std::vector<std::uint8_t> scene_rom(const SceneImage& s) {
    auto rom = zelvo::gba::core::testing::test_rom("scene.gba");
    EXPECT_LE(rom.size(), 0x1000u);
    rom.resize(0x2000 + 0x18000, 0);
    put32(rom, 0x1000, static_cast<std::uint32_t>(s.registers.size()));
    EXPECT_LE(s.registers.size(), 127u);
    for (std::size_t i = 0; i < s.registers.size(); ++i) {
        put32(rom, 0x1004 + 8 * i, s.registers[i].first);
        put32(rom, 0x1008 + 8 * i, s.registers[i].second);
    }
    std::copy(s.palette.begin(), s.palette.end(), rom.begin() + 0x1400);
    std::copy(s.oam.begin(), s.oam.end(), rom.begin() + 0x1800);
    std::copy(s.vram.begin(), s.vram.end(), rom.begin() + 0x2000);
    return rom;
}

// The picture unit alone: the scene written through a bus of its own, then one frame of events.
std::vector<std::uint32_t> direct_frame(const SceneImage& s) {
    zelvo::gba::mmio::GbaBus bus;
    zelvo::gba::ppu::GbaPpu ppu;
    ppu.register_io(bus);
    ppu.vram = s.vram;
    ppu.palette = s.palette;
    ppu.oam = s.oam;
    for (const auto& [address, value] : s.registers) bus.write16(address, value);
    std::uint16_t if_ = 0;
    std::array<std::uint16_t, 4> cnt_h{};
    std::array<bool, 4> active{};
    const zelvo::gba::ppu::VideoEventTargets targets{
        &if_, std::span<const std::uint16_t, 4>(cnt_h), {&active[0], &active[1], &active[2], &active[3]}};
    using Kind = zelvo::gba::ppu::VideoEventKind;
    // From the vblank before the frame, as the core reaches it, through the whole frame.
    while ((ppu.vcount & 0xFF) != 160) ppu.handle_event(targets, Kind::Scanline);
    ppu.handle_event(targets, Kind::Vblank);
    for (unsigned line = 0; line < 228; ++line) {
        ppu.handle_event(targets, Kind::Hblank);
        ppu.handle_event(targets, Kind::Scanline);
        const unsigned v = ppu.vcount & 0xFF;
        if (v == 160) ppu.handle_event(targets, Kind::Vblank);
        if (v == 227) ppu.handle_event(targets, Kind::VblankEnd);
    }
    return ppu.frame;
}

struct SceneCase {
    const char* name;
    std::function<void(SceneImage&)> setup;
};

class WholeCoreScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(WholeCoreScene, FrameMatchesThePictureUnitDrivenDirectly) {
    SceneImage s = noisy_scene(0xC0FFEE);
    GetParam().setup(s);
    auto core = GbaCore::create(scene_rom(s), zelvo::SharedString("scene.gba"));
    for (int frame = 0; frame < 3; ++frame) core->run_frame();
    const std::vector<std::uint32_t> got(core->frame().pixels.begin(), core->frame().pixels.end());
    const std::vector<std::uint32_t> want = direct_frame(s);

    const std::filesystem::path folder = std::filesystem::path(ZELVO_TEST_BINARY_DIR) / "gba_core_scenes";
    std::filesystem::create_directories(folder);
    zelvo::png::write_rgba(folder / (std::string(GetParam().name) + ".png"), core->frame().bytes(), 240, 160);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << GetParam().name;
    // The scene is not blank: several colours show.
    std::vector<std::uint32_t> colours(got.begin(), got.end());
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 16);
}

const SceneCase scene_cases[] = {
    {"mode0_text_layers_and_objects",
     [](SceneImage& s) {
         s.reg(0x04000000, 0x1F40);  // mode 0, every background, objects, 1D tiles
         for (unsigned bg = 0; bg < 4; ++bg) {
             s.reg(0x04000008 + 2 * bg, static_cast<std::uint16_t>(bg | (bg << 2 & 0x4) | ((24 + 2 * bg) << 8) |
                                                                   (bg == 1 ? 0x80 : 0) | (bg << 14)));
             s.reg(0x04000010 + 4 * bg, static_cast<std::uint16_t>(bg * 37));
             s.reg(0x04000012 + 4 * bg, static_cast<std::uint16_t>(bg * 11));
         }
     }},
    {"mode1_affine_with_window_and_blend",
     [](SceneImage& s) {
         s.reg(0x04000000, 0x3740);  // mode 1, BG0-2, objects, window 0
         s.reg(0x04000008, 0x1800);  // BG0 text
         s.reg(0x0400000A, 0x1A01);
         s.reg(0x0400000C, 0x7C82);  // BG2 affine, 256x256 map at block 28, wrap
         s.reg(0x04000020, 0x00F0);  // PA
         s.reg(0x04000022, static_cast<std::uint16_t>(-0x0040));
         s.reg(0x04000024, 0x0040);
         s.reg(0x04000026, 0x00F0);
         s.reg32(0x04000028, 0x00001234);  // reference point
         s.reg32(0x0400002C, 0x0FFFF800);  // negative y
         s.reg(0x04000040, 0x2080);        // WIN0H 32..128
         s.reg(0x04000044, 0x1060);        // WIN0V 16..96
         s.reg(0x04000048, 0x0015);        // inside: BG0, BG2, OBJ
         s.reg(0x0400004A, 0x003E);        // outside: BG1-3, OBJ, effects
         s.reg(0x04000050, 0x2A44);        // BG2 over BG1, BG3 and backdrop, alpha
         s.reg(0x04000052, 0x0A06);
     }},
    {"mode3_bitmap_with_mosaic",
     [](SceneImage& s) {
         s.reg(0x04000000, 0x1403);  // mode 3, BG2, objects
         s.reg(0x0400000C, 0x0040);  // mosaic on
         s.reg(0x0400004C, 0x0032);  // 3x4 background mosaic
     }},
    {"mode4_second_page_with_brightness",
     [](SceneImage& s) {
         s.reg(0x04000000, 0x1414);  // mode 4, page 1, BG2, objects
         s.reg(0x04000050, 0x00C4);  // BG2 darkened
         s.reg(0x04000054, 0x0009);
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, WholeCoreScene, ::testing::ValuesIn(scene_cases),
                         [](const ::testing::TestParamInfo<SceneCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The bitmap modes are BG2 seen through its affine transform: a mode-5 picture (160x128) scaled
// to the whole screen, mode 3 turned half round, and mode 4 moved off the screen's top left. The
// colour of bitmap pixel (bx, by) is bx + 32 * (by & 31) + 0x400 * (by >> 5) (distinct for all
// of mode 5, its lowest 8 bits the colour index in mode 4), so each probe names the source pixel
// the hardware shows; nullopt where the transform points off the bitmap (the backdrop, black).
TEST(BitmapModes, DrawThroughTheBg2Transform) {
    struct Probe {
        unsigned x, y;
        std::optional<std::pair<unsigned, unsigned>> source;
    };
    struct Case {
        const char* name;
        std::uint16_t dispctl;
        std::int16_t pa, pb, pc, pd;
        std::int32_t ref_x, ref_y;
        std::vector<Probe> probes;
    };
    // 160 / 240 and 128 / 160 in 8.8 fixed point, rounded up so the last pixels reach the edges.
    const Case cases[] = {
        {"mode 5 stretched to the screen",
         0x0405,
         0xAB,
         0,
         0,
         0xCD,
         0,
         0,
         {{0, 0, {{0, 0}}}, {239, 159, {{159, 127}}}, {120, 80, {{80, 64}}}, {200, 10, {{133, 8}}}}},
        {"mode 3 turned half round",
         0x0403,
         -0x100,
         0,
         0,
         -0x100,
         239 << 8,
         159 << 8,
         {{0, 0, {{239, 159}}}, {239, 159, {{0, 0}}}, {10, 150, {{229, 9}}}}},
        {"mode 4 moved right and down",
         0x0404,
         0x100,
         0,
         0,
         0x100,
         -(20 << 8),
         -(10 << 8),
         {{0, 0, std::nullopt}, {19, 50, std::nullopt}, {21, 11, {{1, 1}}}, {239, 159, {{219, 149}}}}},
        {"mode 5 unscaled, outside its 160x128",
         0x0405,
         0x100,
         0,
         0,
         0x100,
         0,
         0,
         {{159, 127, {{159, 127}}}, {160, 0, std::nullopt}, {0, 128, std::nullopt}}},
    };
    auto colour_of = [](unsigned bx, unsigned by) {
        return static_cast<std::uint16_t>(bx + 32 * (by & 31) + 0x400 * (by >> 5));
    };
    for (const Case& c : cases) {
        SceneImage s;
        const unsigned mode = c.dispctl & 7;
        const unsigned width = mode == 5 ? 160 : 240, height = mode == 5 ? 128 : 160;
        for (unsigned by = 0; by < height; ++by) {
            for (unsigned bx = 0; bx < width; ++bx) {
                if (mode == 4) {
                    s.vram[by * width + bx] = static_cast<std::uint8_t>(colour_of(bx, by));
                } else {
                    put16(s.vram, 2 * (by * width + bx), colour_of(bx, by));
                }
            }
        }
        // Mode 4's palette maps index i to colour i; index 0 is transparent there.
        for (unsigned i = 1; i < 256; ++i) put16(s.palette, 2 * i, static_cast<std::uint16_t>(i));
        s.reg(0x04000000, c.dispctl);
        s.reg(0x04000020, static_cast<std::uint16_t>(c.pa));
        s.reg(0x04000022, static_cast<std::uint16_t>(c.pb));
        s.reg(0x04000024, static_cast<std::uint16_t>(c.pc));
        s.reg(0x04000026, static_cast<std::uint16_t>(c.pd));
        s.reg32(0x04000028, static_cast<std::uint32_t>(c.ref_x) & 0x0FFFFFFF);
        s.reg32(0x0400002C, static_cast<std::uint32_t>(c.ref_y) & 0x0FFFFFFF);
        auto core = GbaCore::create(scene_rom(s), zelvo::SharedString("scene.gba"));
        for (int frame = 0; frame < 3; ++frame) core->run_frame();
        const auto pixels = core->frame().pixels;
        for (const Probe& p : c.probes) {
            std::uint16_t want = 0;  // the backdrop: palette entry 0
            if (p.source) {
                want = colour_of(p.source->first, p.source->second);
                if (mode == 4) want &= 0xFF;
            }
            EXPECT_EQ(pixels[p.y * 240 + p.x], zelvo::gba::ppu::rgba_pixel(want))
                << c.name << " at " << p.x << ", " << p.y;
        }
    }
}

}  // namespace
