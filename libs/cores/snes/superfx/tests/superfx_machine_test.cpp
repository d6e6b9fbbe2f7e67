// Our SuperFX test program in the whole machine: the GSU's slices come from the machine's
// scheduler, its interrupt reaches the S-CPU through the coprocessor line, and the frame shows
// the plotted pattern.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {
namespace {

TEST(SuperFxMachine, FrameShowsThePlottedPattern) {
    std::ifstream in(std::string(ZELVO_SUPERFX_ROM_DIR) + "/superfx-plot.sfc", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = cartridge::SnesCartridge::load(std::move(bytes));
    ASSERT_TRUE(cart);
    auto core = SnesMachine::create(std::move(*cart));
    for (int frame = 0; frame < 30 && core->bus.wram[0x301] == 0; ++frame) core->run_frame();
    ASSERT_EQ(core->bus.wram[0x301], 1) << "the program did not finish";
    EXPECT_FALSE(core->superfx.go());
    EXPECT_FALSE(core->io.coprocessor_irq);
    core->run_frame();
    core->run_frame();
    const auto& frame = core->ppu->framebuffer;
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 32; ++x) {
            const unsigned colour = x < 16 && y < 16 ? (x + y) & 15 : 0;
            const std::uint32_t rgb = ppu::expand_colour(static_cast<std::uint16_t>(colour * 0x0421));
            ASSERT_EQ(frame[y * ppu::frame_width + x] & 0x00FFFFFFu, rgb) << "pixel " << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace zelvo::snes
