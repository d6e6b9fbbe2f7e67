// Our SA-1 test program in the whole machine: the SA-1 caught up after every S-CPU instruction,
// its registers in the I/O table and its interrupt on the S-CPU's coprocessor line.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes {
namespace {

TEST(Sa1Machine, ArithmeticResultsReachWorkRam) {
    std::ifstream in(std::string(ZELVO_SA1_ROM_DIR) + "/sa1-arith.sfc", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto cart = cartridge::SnesCartridge::load(std::move(bytes));
    ASSERT_TRUE(cart);
    auto core = SnesMachine::create(std::move(*cart));
    for (int frame = 0; frame < 10 && core->bus.wram[0x112] == 0; ++frame) core->run_frame();
    ASSERT_EQ(core->bus.wram[0x112], 1) << "the S-CPU's IRQ handler did not run";
    const std::array<std::uint8_t, 18> expected = {
        0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0xFC, 0xFF, 0x01, 0x00, 0x00, 0x02, 0x00, 0xFE, 0x7F, 0x00, 0x00, 0xA5, 0x05,
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(core->bus.wram[0x100 + i], expected[i]) << "work RAM $" << std::hex << (0x100 + i);
    }
    EXPECT_FALSE(core->io.coprocessor_irq);
    EXPECT_EQ(core->sa1.cpu.regs.run_state, cpu::RunState::Stopped);
    EXPECT_LE(core->sa1.clock, core->scheduler.now + 1);
}

}  // namespace
}  // namespace zelvo::snes
