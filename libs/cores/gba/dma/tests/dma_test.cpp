/*
 * Drives the DMA unit through a small wired machine and checks the latches, registers, memory,
 * interrupt flags and cycle count it leaves behind. A test usually programs a channel with bus
 * writes, fires a trigger if the start is timed, and then calls step, which moves the data and
 * adds its cost to the clock. Nothing is copied before step, so the state between enabling and
 * running can be checked too. A few cases set latches or control values directly, to reach
 * addresses or states without going through the enable edge.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zelvo/gba/dma/dma.hpp"
#include "zelvo/gba/dma/system_bus.hpp"
#include "zelvo/gba/gamepak/gamepak.hpp"
#include "zelvo/gba/mmio/interrupts.hpp"

namespace zelvo::gba::dma {
namespace {

// The low byte of i alone would repeat every 256 bytes; adding 31 for each 512-byte block makes
// neighbouring blocks differ, so a copy from the wrong block shows. Byte 0 is 0, byte 0x200 is 31.
std::vector<std::uint8_t> patterned_rom(std::size_t size) {
    std::vector<std::uint8_t> rom(size);
    for (std::size_t i = 0; i < size; ++i) rom[i] = static_cast<std::uint8_t>((i >> 9) * 31 + i);
    return rom;
}

// The parts of the machine a DMA transfer touches, wired as the core wires them.
struct Machine {
    mmio::GbaBus bus;
    gamepak::GamePak pak{patterned_rom(0x40000)};
    DmaUnit dma;
    std::uint16_t keyinput = 0x3FF;
    std::uint32_t ime = 0;
    std::uint16_t ie = 0;
    std::uint16_t if_ = 0;
    std::uint64_t cycles = 0;
    // Holds references to the members above, so it must be declared after them, and a test that
    // sets ime, ie or if_ directly changes what irq_requested sees.
    SystemBus system{bus, dma, ime, ie, if_, cycles};

    Machine() {
        pak.map_into(bus);
        mmio::register_keypad_and_interrupts(bus, keyinput, ime, ie, if_);
        dma.register_io(bus);
    }

    // What a processor step does when a latch is active.
    void step() {
        if (system.dma_active()) system.add_cycles(system.run_dma());
    }

    // Each channel's registers take 12 bytes, so channel 3 starts at 0x040000D4. Control must be
    // written last: its enable edge loads the latch from the three values before it. On a channel
    // that is already enabled there is no edge, and the latch stays as it was.
    void program(unsigned n, std::uint32_t sad, std::uint32_t dad, std::uint16_t count, std::uint16_t control) {
        const std::uint32_t base = 0x040000B0 + 12 * n;
        bus.write32(base, sad);
        bus.write32(base + 4, dad);
        bus.write16(base + 8, count);
        bus.write16(base + 10, control);
    }
    // Takes a byte offset and joins two bytes, low one first, straight from memory without a bus
    // read.
    std::uint16_t ewram16(std::uint32_t offset) const {
        return static_cast<std::uint16_t>(bus.ewram()[offset] | bus.ewram()[offset + 1] << 8);
    }
};

class DmaTest : public ::testing::Test {
protected:
    // Each test gets a fixture of its own, and with it a fresh machine.
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
};

TEST_F(DmaTest, Channel3CopiesAFullCountFromRomToEwramInOneStep) {
    m->program(3, 0x08000000, 0x02000000, 0, 0x8000);
    EXPECT_TRUE(m->dma.latches[3].active);
    EXPECT_EQ(m->dma.latches[3].count, 0x10000u);
    m->step();
    // 0x10000 halfwords at 2 cycles each; the same number, 0x20000, is also the bytes copied and
    // how far both addresses move.
    EXPECT_EQ(m->cycles, 0x20000u);
    EXPECT_TRUE(std::equal(m->bus.ewram().begin(), m->bus.ewram().begin() + 0x20000, m->pak.rom().begin()));
    EXPECT_EQ(m->bus.ewram()[0x20000], 0);
    EXPECT_EQ(m->dma.cnt_h[3] & 0x8000, 0);
    EXPECT_EQ(m->dma.latches[3], (DmaLatch{0x08020000, 0x02020000, 0x10000, false}));
    EXPECT_FALSE(m->system.dma_active());
}

TEST_F(DmaTest, ZeroCountOnChannelsZeroToTwoMeans0x4000) {
    m->program(1, 0x08000000, 0x02000000, 0, 0x8400);  // words
    EXPECT_EQ(m->dma.latches[1].count, 0x4000u);
    m->step();
    // The cost is per unit, not per byte: 0x4000 words cost 0x8000 cycles, though they move
    // 0x10000 bytes.
    EXPECT_EQ(m->cycles, 0x8000u);
    EXPECT_EQ(m->dma.latches[1].destination, 0x02010000u);
    // CNT_L keeps 14 bits on channels 0-2.
    m->program(0, 0x08000000, 0x02000000, 0xC003, 0x8000);
    EXPECT_EQ(m->dma.cnt_l[0], 0x0003);
    EXPECT_EQ(m->dma.latches[0].count, 3u);
}

TEST_F(DmaTest, EnableEdgeLoadsTheLatchOnlyOnce) {
    m->program(2, 0x08000100, 0x02000000, 4, 0x9000);  // VBlank: enabled, waiting
    EXPECT_EQ(m->dma.latches[2].source, 0x08000100u);
    // Writing again while enabled changes only the register.
    m->bus.write32(0x040000C8, 0x08000200);
    // Sets the word bit while enable stays set, so write_control stores the value and returns
    // before touching the latch.
    m->bus.write16(0x040000D2, 0x9400);
    EXPECT_EQ(m->dma.cnt_h[2], 0x9400);
    EXPECT_EQ(m->dma.latches[2].source, 0x08000100u);
    // Dropping enable and setting it again makes a new edge, which picks up the SAD written
    // earlier.
    m->bus.write16(0x040000D2, 0x0000);
    m->bus.write16(0x040000D2, 0x8000);
    EXPECT_TRUE(m->dma.latches[2].active);
    EXPECT_EQ(m->dma.latches[2].source, 0x08000200u);
    m->step();
    // 4 units at 2 cycles; the block ran once, after the second edge.
    EXPECT_EQ(m->cycles, 8u);
}

TEST_F(DmaTest, TimedChannelWaitsForItsTrigger) {
    m->program(0, 0x02000000, 0x03000000, 1, 0x9000);  // VBlank
    EXPECT_FALSE(m->dma.latches[0].active);
    // The wrong trigger must leave the channel waiting: HBlank looks for timing 2 and this channel
    // has 1.
    m->dma.trigger_hblank();
    EXPECT_FALSE(m->dma.latches[0].active);
    m->dma.trigger_vblank();
    EXPECT_TRUE(m->dma.latches[0].active);
    m->program(1, 0x02000000, 0x03000000, 1, 0xB000);  // Special: never started here
    m->dma.trigger_vblank();
    m->dma.trigger_hblank();
    EXPECT_FALSE(m->dma.latches[1].active);
}

TEST_F(DmaTest, RepeatingHBlankChannelCopiesOneBlockPerTriggerAndStaysEnabled) {
    for (std::uint32_t i = 0; i < 8; ++i) m->bus.write16(0x03000000 + 2 * i, 0x1000 + i);
    // Destination increment-and-reload, repeat, HBlank, 4 halfwords.
    m->program(0, 0x03000000, 0x02000000, 4, 0xA260);
    // 0xA260 is enable 0x8000, HBlank 0x2000, repeat 0x0200 and destination control 3 in 0x0060.
    // Each pass moves 4 units, so two passes cost 2 * 4 * 2 = 16 cycles, and the second block
    // lands on top of the first.
    for (int line = 0; line < 2; ++line) {
        m->dma.trigger_hblank();
        m->step();
        EXPECT_EQ(m->dma.cnt_h[0] & 0x8000, 0x8000);
        EXPECT_EQ(m->dma.latches[0].count, 4u);
        EXPECT_EQ(m->dma.latches[0].destination, 0x02000000u);  // reloaded from DAD
        EXPECT_FALSE(m->dma.latches[0].active);
    }
    EXPECT_EQ(m->cycles, 16u);
    // The source carried on: the second block is the next four halfwords.
    EXPECT_EQ(m->ewram16(0), 0x1004);
    EXPECT_EQ(m->ewram16(6), 0x1007);
}

TEST_F(DmaTest, WithoutRepeatTheChannelDisablesAfterItsBlock) {
    m->program(0, 0x08000000, 0x02000000, 2, 0xA000);
    m->dma.trigger_hblank();
    m->step();
    EXPECT_EQ(m->dma.cnt_h[0] & 0x8000, 0);
    EXPECT_FALSE(m->dma.latches[0].active);
    EXPECT_EQ(m->dma.latches[0].count, 2u);  // the latch keeps its count
    // Enable is now clear, so a second HBlank finds nothing to start.
    m->dma.trigger_hblank();
    EXPECT_FALSE(m->dma.latches[0].active);
    // Only the enable bit was cleared; the HBlank timing still reads back.
    EXPECT_EQ(m->bus.read16(0x040000BA), 0x2000u);
}

// One control value and the latch addresses expected after four units; the name becomes the test's
// suffix.
struct StepCase {
    const char* name;
    std::uint16_t control;
    std::uint32_t source_after;
    std::uint32_t destination_after;
};

class DmaSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DmaSteps, AddressesMoveByTheControlBits) {
    auto m = std::make_unique<Machine>();
    // Both addresses are misaligned for words and the source is odd, so alignment is tested along
    // with the steps. Decrementing halfwords give 0x02001002 - 4 * 2 = 0x02000FFA; words give
    // 0x02001000 + 4 * 4 = 0x02001010. The source lies outside ROM, where its control bits count.
    m->program(3, 0x02001003, 0x03000102, 4, GetParam().control);
    m->step();
    EXPECT_EQ(m->dma.latches[3].source, GetParam().source_after);
    EXPECT_EQ(m->dma.latches[3].destination, GetParam().destination_after);
}

// Halfword units align the addresses to 2 first (0x02001002, 0x03000102); word units to 4.
INSTANTIATE_TEST_SUITE_P(Controls, DmaSteps,
                         ::testing::Values(StepCase{"IncrementBoth", 0x8000, 0x0200100A, 0x0300010A},
                                           StepCase{"SourceDecrement", 0x8080, 0x02000FFA, 0x0300010A},
                                           StepCase{"SourceFixed", 0x8100, 0x02001002, 0x0300010A},
                                           StepCase{"SourceProhibitedIsFixed", 0x8180, 0x02001002, 0x0300010A},
                                           StepCase{"DestinationDecrement", 0x8020, 0x0200100A, 0x030000FA},
                                           StepCase{"DestinationFixed", 0x8040, 0x0200100A, 0x03000102},
                                           StepCase{"DestinationReloadIncrementsWithoutRepeat", 0x8060, 0x0200100A,
                                                    0x0300010A},
                                           StepCase{"Words", 0x8400, 0x02001010, 0x03000110}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DmaTest, FromGamePakRomTheSourceCountsUpWhateverItsControl) {
    // Fixed (0x0100) and decrement (0x0080) sources in ROM read on like increment; the same in
    // EWRAM stays put. Halfword units.
    for (const std::uint16_t source_control : {std::uint16_t{0x0100}, std::uint16_t{0x0080}}) {
        // A new machine for each control value, so that bytes copied in the first pass can't
        // satisfy the second.
        auto machine = std::make_unique<Machine>();
        machine->program(3, 0x08000100, 0x02000000, 4, static_cast<std::uint16_t>(0x8000 | source_control));
        machine->step();
        EXPECT_TRUE(std::equal(machine->bus.ewram().begin(), machine->bus.ewram().begin() + 8,
                               machine->pak.rom().begin() + 0x100))
            << source_control;
        EXPECT_EQ(machine->dma.latches[3].source, 0x08000108u) << source_control;
    }
    m->program(3, 0x02001000, 0x02002000, 4, 0x8100);
    m->step();
    EXPECT_EQ(m->dma.latches[3].source, 0x02001000u);
}

TEST_F(DmaTest, AddressesWrapWithinEachChannelsMask) {
    // Channel 0's destination keeps 27 bits: counting down from 0 wraps to 0x07FFFFFE.
    m->program(0, 0x02000000, 0x03000000, 1, 0x8000);
    // Setting the latch and control directly skips the enable edge, which would load the latch
    // from SAD and DAD again.
    m->dma.latches[0] = {0x02000000, 0x00000000, 2, true};
    m->dma.cnt_h[0] = 0x8020;
    m->step();
    // Two units down: 0 to 0x07FFFFFE to 0x07FFFFFC.
    EXPECT_EQ(m->dma.latches[0].destination, 0x07FFFFFCu);
    // Channel 3 keeps 28 bits.
    m->dma.latches[3] = {0x0FFFFFFE, 0x02000000, 1, true};
    m->dma.cnt_h[3] = 0x8000;
    m->step();
    // 0x0FFFFFFE + 2 = 0x10000000, whose bit 28 the mask drops. This source is above the ROM range
    // that transfer checks, so the increment comes from the control bits.
    EXPECT_EQ(m->dma.latches[3].source, 0x00000000u);
}

TEST_F(DmaTest, CompletionRaisesTheChannelsInterruptRequest) {
    m->program(2, 0x08000000, 0x02000000, 1, 0xC000);
    m->step();
    // 0xC000 is enable plus the interrupt bit, and channel 2 answers with IF bit 8 + 2.
    EXPECT_EQ(m->if_, 1u << 10);
    m->ime = 1;
    m->ie = 1u << 10;
    EXPECT_TRUE(m->system.irq_requested());
}

TEST_F(DmaTest, ActiveChannelsRunLowestFirst) {
    m->bus.write16(0x03000000, 0xAAAA);
    m->bus.write16(0x03000002, 0xBBBB);
    // Both channels are set up disabled and aim at the same halfword, so whichever runs last
    // leaves its value there.
    m->program(2, 0x03000002, 0x02000000, 1, 0x0000);
    m->program(1, 0x03000000, 0x02000000, 1, 0x0000);
    // Channel 2 is enabled before channel 1, so the result shows that run order follows the
    // channel number and not the order of enabling.
    m->bus.write16(0x040000D2, 0x8000);  // enable both before a step
    m->bus.write16(0x040000C6, 0x8000);
    m->step();
    EXPECT_EQ(m->ewram16(0), 0xBBBB);  // channel 2 wrote last
    EXPECT_EQ(m->cycles, 4u);
}

TEST_F(DmaTest, RegistersAreWriteOnlyExceptControl) {
    m->program(3, 0x08000000, 0x02000000, 5, 0x0000);
    EXPECT_EQ(m->bus.read32(0x040000D4), 0u);
    EXPECT_EQ(m->bus.read32(0x040000D8), 0u);
    EXPECT_EQ(m->bus.read16(0x040000DC), 0u);
    // Bit 15 is left clear, so this tests which bits stick without starting a transfer. The two
    // results differ in bit 11.
    m->bus.write16(0x040000DE, 0x7FFF);
    EXPECT_EQ(m->bus.read16(0x040000DE), 0x7FE0u);
    m->bus.write16(0x040000BA, 0x7FFF);
    EXPECT_EQ(m->bus.read16(0x040000BA), 0x77E0u);  // no GamePak DRQ bit on channels 0-2
    // The value is stored even though the bus reads it as 0.
    EXPECT_EQ(m->dma.sad[3], 0x08000000u);
}

TEST_F(DmaTest, PowerOnClearsLatchesAndRegisters) {
    m->program(3, 0x08000000, 0x02000000, 5, 0x8000);
    m->dma.power_on();
    EXPECT_FALSE(m->dma.any_active());
    EXPECT_EQ(m->dma.sad[3], 0u);
    // Shows that the control callback and its storage still work after power_on, with no second
    // register_io.
    m->bus.write16(0x040000DE, 0x8000);  // the registers stay wired after power-on
    EXPECT_EQ(m->dma.cnt_h[3], 0x8000);
}

}  // namespace
}  // namespace zelvo::gba::dma
