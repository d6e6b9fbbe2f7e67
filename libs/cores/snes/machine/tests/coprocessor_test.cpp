// The SA-1 and the SuperFX driven by the machine: the S-CPU starts them through their registers and
// sees their work through the shared memories and the coprocessor interrupt.

#include <gtest/gtest.h>

#include <algorithm>

#include "test_cart.hpp"

namespace zelvo::snes {
namespace {

using test::make_core;

TEST(SnesSa1, ReleasedFromResetRunsBehindTheMainProcessor) {
    // S-CPU: CRV = $A000, CCNT = 0 (out of reset), then wait.
    auto core = make_core({.rom_size = 0x100000, .chipset = 0x35, .sram_size = 3, .map_mode = 0x23},
                          {0x78,                          // SEI
                           0xA9, 0x00, 0x8D, 0x03, 0x22,  // CRV low
                           0xA9, 0xA0, 0x8D, 0x04, 0x22,  // CRV high
                           0xA9, 0x00, 0x8D, 0x00, 0x22,  // CCNT: run
                           0x80, 0xFE});
    ASSERT_TRUE(core);
    // SA-1 at $00:A000: open I-RAM to itself, store $42 at I-RAM 0, stop.
    const std::uint8_t sa1_program[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x42, 0x8D, 0x00, 0x30, 0xDB};
    std::copy(std::begin(sa1_program), std::end(sa1_program), core->bus.cartridge.rom.begin() + 0x2000);
    ASSERT_TRUE(core->sa1.held());
    for (int i = 0; i < 20; ++i) core->step_instruction();
    EXPECT_EQ(core->sa1.iram[0], 0x42);
    EXPECT_EQ(core->read(0x3000, 0x00), 0x42);
    EXPECT_EQ(core->sa1.cpu.regs.run_state, cpu::RunState::Stopped);
    EXPECT_LE(core->sa1.clock, core->scheduler.now);
    EXPECT_EQ(core->peek(0x2203, 0x00), 0x00);
    EXPECT_EQ(core->peek(0x2204, 0x00), 0xA0);
}

TEST(SnesSa1, RegisterDevicesOnlyOnSa1Cartridges) {
    auto plain = make_core({});
    auto sa1 = make_core({.rom_size = 0x100000, .chipset = 0x35, .sram_size = 3, .map_mode = 0x23});
    ASSERT_TRUE(plain && sa1);
    EXPECT_EQ(plain->bus.io.slot_of(0x2200), 0);
    EXPECT_NE(sa1->bus.io.slot_of(0x2200), 0);
    EXPECT_NE(sa1->bus.io.slot_of(0x2300), 0);
    EXPECT_EQ(sa1->bus.io.slot_of(0x2225), 0);  // BMAP belongs to the SA-1 side
    sa1->write(0x2229, 0x00, 0x01);             // SIWP through the register window
    EXPECT_EQ(sa1->sa1.siwp, 0x01);
}

TEST(SnesSuperFx, StopRaisesTheCoprocessorInterrupt) {
    // S-CPU: copy 16 bytes of GSU code into the cache, start at R15 = 0, wait for GO to drop, then
    // store the SFR high byte (reading it acknowledges the interrupt).
    auto core = make_core({.chipset = 0x15},
                          {0x78,                          // SEI
                           0xA2, 0x00,                    // LDX #0
                           0xBD, 0x00, 0x90,              // LDA $9000,X
                           0x9D, 0x00, 0x31,              // STA $3100,X
                           0xE8, 0xE0, 0x10, 0xD0, 0xF5,  // INX; CPX #16; BNE
                           0xA9, 0x00, 0x8D, 0x1E, 0x30,  // R15 low
                           0x8D, 0x1F, 0x30,              // R15 high: GO
                           0xAD, 0x30, 0x30,              // LDA SFR low
                           0x29, 0x20, 0xD0, 0xF9,        // AND #GO; BNE
                           0xAD, 0x31, 0x30,              // LDA SFR high
                           0x8D, 0x00, 0x01,              // STA $0100
                           0x80, 0xFE});
    ASSERT_TRUE(core);
    auto& rom = core->bus.cartridge.rom;
    rom[0x1000] = 0x00;                                                         // STOP
    std::fill(rom.begin() + 0x1001, rom.begin() + 0x1010, std::uint8_t{0x01});  // NOP
    bool irq_seen = false;
    for (int i = 0; i < 200 && core->bus.wram[0x100] == 0; ++i) {
        core->step_instruction();
        irq_seen = irq_seen || core->io.coprocessor_irq;
    }
    EXPECT_TRUE(irq_seen);
    EXPECT_EQ(core->bus.wram[0x100] & 0x80, 0x80);
    EXPECT_FALSE(core->io.coprocessor_irq);
    EXPECT_FALSE(core->superfx.go());
}

}  // namespace
}  // namespace zelvo::snes
