// The SNES SuperFX bitmap view: layouts, depths, Game Pak RAM reduction and the STOP latch.

#include "video_fixture.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::snes::debug::test;

class SuperFxBitmapTest : public VideoTest {
protected:
    void SetUp() override { open({.chipset = 0x13}); }
    snes::superfx::SuperFx& fx() { return core->machine().superfx; }
    std::vector<std::uint8_t>& ram() { return core->machine().bus.cartridge.sram; }
    PixelSource bitmap() {
        auto b = video->bitmap(SharedString("snes.gsu.bitmap"));
        EXPECT_TRUE(b.has_value());
        return b.value_or(PixelSource{});
    }
    // The STOP instruction latches the screen registers.
    void stop() {
        bool irq = false;
        fx().pipeline = 0x00;
        fx().step(core->machine().bus.cartridge, irq);
    }
};

TEST_F(SuperFxBitmapTest, LayoutsAndDepthsFollowScmrAndPor) {
    struct Case {
        std::uint8_t scmr, por;
        std::uint32_t height;
        std::string depth;
    };
    for (const Case& c : std::vector<Case>{{0x00, 0, 128, "2bpp"},
                                           {0x21, 0, 192, "4bpp"},
                                           {0x04, 0, 160, "2bpp"},
                                           {0x02, 0, 128, "4bpp"},
                                           {0x27, 0, 256, "8bpp"},
                                           {0x01, 0x10, 256, "4bpp"}}) {
        fx().scmr = c.scmr;
        fx().por = c.por;
        const PixelSource b = bitmap();
        EXPECT_EQ(b.width, 256u);
        EXPECT_EQ(b.height, c.height) << int{c.scmr};
        ASSERT_NE(b.pixels, nullptr);
        EXPECT_EQ(b.pixels->size(), 256u * c.height);
        EXPECT_FALSE(b.backing.has_value());
        EXPECT_EQ(b.indices, nullptr);
        EXPECT_EQ(row_text(b.details), "Source=Game Pak RAM;Depth=" + c.depth + ";") << int{c.scmr};
    }
}

TEST_F(SuperFxBitmapTest, PixelsComeFromTheCharacterOfTheirLayout) {
    for (unsigned i = 0; i < 256; ++i) core->machine().ppu->cgram[i] = static_cast<std::uint16_t>(i);
    auto red = [](const PixelSource& b, unsigned x, unsigned y) { return (*b.pixels)[y * 256 + x] & 0xFF; };
    // 128 lines at 2 bits, base 1 KiB: pixel (8, 9) is in character 1 × 16 + 1 = 17, row 1:
    // bytes 1024 + 17 × 16 + 2 and + 3.
    fx().scbr = 1;
    fx().scmr = 0x00;
    ram()[1024 + 17 * 16 + 2] = 0x80;
    ram()[1024 + 17 * 16 + 3] = 0x80;
    PixelSource b = bitmap();
    EXPECT_EQ(red(b, 8, 9), (3u << 3) | (3u >> 2));
    EXPECT_EQ((*b.pixels)[0], 0xFF000000u);  // index 0 is opaque, in CGRAM entry 0's colour

    // The OBJ layout: pixel (128, 0) is character 256; at 4 bits its plane 2 sits 16 bytes on.
    fx().scmr = 0x01;
    fx().por = 0x10;
    ram()[1024 + 256 * 32 + 16] = 0x80;
    b = bitmap();
    EXPECT_EQ(red(b, 128, 0), (4u << 3) | (4u >> 2));
    EXPECT_EQ(red(b, 0, 0), 0u);
    // (7, 128) is in character 512; at 8 bits plane 7 of row 0 is byte 49.
    fx().scmr = 0x03;
    ram()[(1024 + 512 * 64 + 49) & 0x7FFF] = 0x01;  // beyond the 32 KiB: reduced by the mask
    b = bitmap();
    EXPECT_EQ(core->machine().ppu->cgram[128], 128u);
    EXPECT_EQ((*b.pixels)[128 * 256 + 7], 0xFF000000u | ((128u >> 5) * 8 + (128u >> 5) / 4) << 8);
}

TEST_F(SuperFxBitmapTest, AddressesWrapIntoGamePakRamAndNoRamReadsZero) {
    auto& cgram = core->machine().ppu->cgram;
    cgram[0] = bgr(0, 31, 0);
    cgram[1] = bgr(31, 0, 0);
    auto& cart = core->machine().bus.cartridge;
    ASSERT_EQ(ram().size(), 32768u);
    // Base 31 KiB, 2 bits: pixel (64, 0) is character 128, at 31744 + 2048 = 33792 → & $7FFF = 1024.
    fx().scbr = 31;
    ram()[1024] = 0x80;
    EXPECT_EQ((*bitmap().pixels)[64], rgba(255, 0, 0));

    // A length that is no power of two reduces by the remainder: base 2 KiB, (64, 0) at 4096 →
    // 4096 mod 3000 = 1096.
    cart.sram.assign(3000, 0);
    cart.sram_is_power_of_two = false;
    cart.sram_mask = 2999;
    fx().scbr = 2;
    cart.sram[1096] = 0x80;
    EXPECT_EQ((*bitmap().pixels)[64], rgba(255, 0, 0));
    EXPECT_EQ((*bitmap().pixels)[65], rgba(0, 255, 0));

    cart.sram.clear();
    cart.sram_mask = 0;
    const PixelSource empty = bitmap();
    for (const std::uint32_t p : *empty.pixels) ASSERT_EQ(p, rgba(0, 255, 0));
}

TEST_F(SuperFxBitmapTest, TheScreenRegistersLatchedAtStopWinOverLaterWrites) {
    fx().scbr = 1;
    fx().scmr = 0x21;
    stop();
    ASSERT_TRUE(fx().stop_snapshot.taken);
    const ResourceKey latched = key("snes.gsu.bitmap");
    // The game moves the screen while the GSU is stopped.
    core->machine().write(0x3038, 0x00, 0x05);
    core->machine().write(0x303A, 0x00, 0x00);
    ASSERT_EQ(fx().scbr, 5);
    EXPECT_EQ(bitmap().height, 192u);
    EXPECT_EQ(key("snes.gsu.bitmap"), latched);
    core->machine().ppu->cgram[1] = bgr(4, 2, 0);
    ram()[1024] = 0x80;  // inside the latched screen
    EXPECT_NE(key("snes.gsu.bitmap"), latched);
    EXPECT_EQ((*bitmap().pixels)[0], rgba(8 * 4 + 1, 8 * 2, 0));
    stop();
    EXPECT_EQ(bitmap().height, 128u);
}

}  // namespace
