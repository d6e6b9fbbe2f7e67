/*
 * Checks the machine's memory map and register window by reading, writing and peeking through the
 * bus, without running a program. Each test builds its own core from a small cartridge
 * description, sets bytes or chip registers directly, and compares what the bus returns, where an
 * address resolves, which records appear and how much time passes. Many expectations depend on the
 * access before them, because a read that nothing drives returns the last byte on the bus. The
 * order of the calls inside a test therefore matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_cart.hpp"
#include "zelvo/common/log.hpp"

namespace zelvo::snes {
namespace {

using test::CartLayout;
using test::make_core;

// Collects error records while it lives. The list is static because the sink lambda captures
// nothing; two captures at once would share it, and the first to end would remove the sink for
// both.
struct LogCapture {
    static inline std::vector<std::string> records;
    LogCapture() {
        records.clear();
        log::set_test_sink([](std::string_view target, log::Level level, std::string_view message) {
            if (level == log::Level::error) records.push_back(std::string(target) + ": " + std::string(message));
        });
    }
    ~LogCapture() { log::set_test_sink(nullptr); }
};

// Banks $00-$3F and $80-$BF show the first 8 KiB of work RAM, so $00 and $BF both find the byte
// written through $7E.
TEST(SnesBus, WorkRamMirrors) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    core->write(0x0123, 0x7E, 0x5A);
    EXPECT_EQ(core->read(0x0123, 0x00), 0x5A);
    EXPECT_EQ(core->read(0x0123, 0xBF), 0x5A);
    core->write(0xFFFF, 0x7F, 0x77);
    // Bank $7F is the second 64 KiB: $10000 + $FFFF = $1FFFF, the last byte.
    EXPECT_EQ(core->bus.wram[0x1FFFF], 0x77);
    EXPECT_NE(core->resolve(0x0123, 0x40).region, mmio::map::region::wram);
    EXPECT_EQ(core->resolve(0x0123, 0x80), (Resolved{0, 0x123}));
}

TEST(SnesBus, LoRomViewAndSram) {
    // The size code counts in powers of two from 1 KiB: 3 gives 1024 << 3 = 8 KiB, which is why
    // $70:2000 below meets offset 0 again.
    auto core = make_core({.chipset = 0x02, .sram_size = 3});
    ASSERT_TRUE(core);
    auto& rom = core->bus.cartridge.rom;
    rom[0] = 0x11;
    rom[0x8000] = 0x22;
    EXPECT_EQ(core->read(0x8000, 0x00), 0x11);
    EXPECT_EQ(core->read(0x8000, 0x80), 0x11);
    EXPECT_EQ(core->read(0x0000, 0x40), 0x11);
    // A LoROM bank holds 32 KiB in its upper half, so bank $01 at $8000 begins at ROM offset
    // 0x8000.
    EXPECT_EQ(core->read(0x8000, 0x01), 0x22);
    core->write(0x0000, 0x70, 0x99);
    EXPECT_EQ(core->bus.cartridge.sram[0], 0x99);
    EXPECT_EQ(core->read(0x2000, 0x70), 0x99);  // 8 KiB repeats
    core->write(0x8000, 0x00, 0x00);            // ROM ignores writes
    EXPECT_EQ(rom[0], 0x11);
}

TEST(SnesBus, HiRomViewAndSram) {
    auto core = make_core({.hirom = true, .rom_size = 0x40000, .chipset = 0x02, .sram_size = 1});
    ASSERT_TRUE(core);
    auto& rom = core->bus.cartridge.rom;
    rom[0] = 0x31;
    rom[0x8000] = 0x32;
    EXPECT_EQ(core->read(0x0000, 0xC0), 0x31);
    EXPECT_EQ(core->read(0x0000, 0x40), 0x31);
    // A HiROM bank is 64 KiB of ROM and the low banks show its upper half, so $00:8000 is offset
    // 0x8000 and not 0 as with LoROM.
    EXPECT_EQ(core->read(0x8000, 0x00), 0x32);
    core->write(0x6001, 0x20, 0x44);
    EXPECT_EQ(core->bus.cartridge.sram[1], 0x44);
    EXPECT_EQ(core->read(0x6001, 0xA0), 0x44);
    // Bank $30 is 16 banks of 8 KiB after $20: 16 * 0x2000 + 1 = 0x20001.
    EXPECT_EQ(core->resolve(0x6001, 0x30), (Resolved{2, 1}));  // 0x20001 reduced to 2 KiB
}

TEST(SnesBus, UnmappedReadLogsAndPeekDoesNot) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    // Set up after the core is made, so that records from construction cannot change the counts
    // below.
    LogCapture capture;
    EXPECT_EQ(core->peek(0x6000, 0x00), 0xFF);
    EXPECT_TRUE(LogCapture::records.empty());
    EXPECT_EQ(core->resolve(0x6000, 0x00), (Resolved{255, 0}));
    // Puts a known byte on the data bus for the undriven read that follows.
    core->write(0x0010, 0x00, 0x5A);
    EXPECT_EQ(core->read(0x6000, 0x00), 0x5A);  // nothing drives the bus: the byte last on it
    core->write(0x6000, 0x00, 0xAB);
    ASSERT_EQ(LogCapture::records.size(), 2u);
    EXPECT_EQ(LogCapture::records[0], "snes::mmio: Read from unmapped address addr=00:6000");
    EXPECT_EQ(LogCapture::records[1], "snes::mmio: Write to unmapped address addr=00:6000 value=AB");
}

TEST(SnesBus, AccessTimesChargedByReadAndWrite) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    // One access and its full cost in master cycles, including the 6 that the processor itself
    // charges.
    struct Case {
        std::uint8_t bank;
        std::uint16_t address;
        bool fast;
        std::uint64_t master;
    };
    // The first three rows show that fast ROM needs both the flag and a bank from $80; the old
    // joypad port is the slowest at 12, of which the bus adds 6.
    for (auto c : {Case{0x80, 0x8000, true, 6}, Case{0x00, 0x8000, true, 8}, Case{0x80, 0x8000, false, 8},
                   Case{0x00, 0x4016, false, 12}, Case{0x00, 0x4200, false, 6}, Case{0xC0, 0x0000, true, 6}}) {
        core->bus.fast_rom = c.fast;
        const std::uint64_t before = core->bus.cpu_clock;
        (void)core->read(c.address, c.bank);
        // The processor charges 6 per bus cycle itself; the bus adds the rest.
        EXPECT_EQ(core->bus.cpu_clock - before + 6, c.master) << int(c.bank) << ":" << c.address;
        // An access outside an instruction still has to keep the two clocks equal, or events would
        // be judged by an old time.
        EXPECT_EQ(core->scheduler.now, core->bus.cpu_clock);
    }
    // A peek must leave the clock alone, so that a debugger view does not change the timing.
    const std::uint64_t before = core->bus.cpu_clock;
    (void)core->peek(0x8000, 0x00);
    EXPECT_EQ(core->bus.cpu_clock, before);
}

TEST(SnesBus, OddSizedRomReducesByModulo) {
    // A 96 KiB image: 0x18000 is no power of two.
    auto core = make_core({.rom_size = 0x18000});
    ASSERT_TRUE(core);
    // Bank $01 reaches this offset directly. Bank $04 gives 4 * 0x8000 + 5 = 0x20005, and less
    // 0x18000 that is 0x8005 again; masking with a power of two would miss it.
    core->bus.cartridge.rom[0x8005] = 0x66;
    EXPECT_EQ(core->read(0x8005, 0x01), 0x66);
    EXPECT_EQ(core->read(0x8005, 0x04), 0x66);  // 0x20005 mod 0x18000
}

TEST(SnesBus, AccessReportsFollowTheTrackerMode) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    auto& tracker = core->bus.tracker;
    tracker.reset(mmio::access::TrackingMode::Full);
    // No instruction is stepped here, so the flag that the step would provide is set by hand.
    tracker.set_in_instruction(true);
    core->write(0x0010, 0x00, 1);
    (void)core->read(0x6000, 0x00);  // unmapped: not reported
    (void)core->read(0x4212, 0x00);
    (void)core->peek(0x0010, 0x00);  // peeks are never reported
    auto set = tracker.collect();
    // Four accesses were made, but the unmapped read and the peek leave nothing, so the work RAM
    // write and the register read remain.
    ASSERT_EQ(set.accesses.size(), 2u);
    EXPECT_EQ(set.accesses[0].region, mmio::access::AccessRegion::Wram);
    EXPECT_TRUE(set.accesses[0].write);
    EXPECT_EQ(set.accesses[1].region, mmio::access::AccessRegion::Io);
    EXPECT_EQ(set.accesses[1].offset, 0x4212u);
}

TEST(SnesIo, UnmappedRegistersAndSilentOnes) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    LogCapture capture;
    core->write(0x0010, 0x00, 0x5A);
    EXPECT_EQ(core->read(0x4202, 0x00), 0x5A);  // reads nothing drives give the last byte on the bus
    ASSERT_EQ(LogCapture::records.size(), 1u);
    EXPECT_EQ(LogCapture::records[0], "snes::mmio::device: Read from unmapped I/O register reg=4202");
    // The peek gives the fixed $FF although $5A is still on the bus, and it adds no record.
    EXPECT_EQ(core->peek(0x4202, 0x00), 0xFF);
    core->write(0x4217, 0x00, 0x12);
    ASSERT_EQ(LogCapture::records.size(), 2u);
    EXPECT_EQ(LogCapture::records[1], "snes::mmio::device: Write to unmapped I/O register reg=4217 value=12");
    // These two writes are ignored without a record, yet they leave $12 on the data bus, which the
    // reads below then return.
    core->write(0x4210, 0x00, 0x12);
    core->write(0x4212, 0x00, 0x12);
    EXPECT_EQ(core->read(0x2181, 0x00), 0x12);
    EXPECT_EQ(LogCapture::records.size(), 2u);
    EXPECT_EQ(core->read(0x2144, 0x00), 0x12);  // the audio ports are not mirrored
    EXPECT_EQ(LogCapture::records.size(), 3u);
    EXPECT_EQ(core->read(0x430B, 0x00), 0x12);
    ASSERT_EQ(LogCapture::records.size(), 4u);
    // This record prints the register in decimal: 17163 is $430B.
    EXPECT_EQ(LogCapture::records[3], "snes::mmio::dma: Read from unmapped DMA channel register reg=17163");
}

TEST(SnesIo, ArithmeticThroughTheBus) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    core->write(0x4202, 0x00, 12);
    core->write(0x4203, 0x00, 34);
    // 408 is $0198, so the low byte is $98 and the high byte $01.
    EXPECT_EQ(core->read(0x4216, 0x00), 408 & 0xFF);
    EXPECT_EQ(core->read(0x4217, 0x00), 408 >> 8);
    core->write(0x4204, 0x00, 0x34);
    core->write(0x4205, 0x00, 0x12);
    // Division by zero gives the quotient $FFFF and leaves the dividend $1234 as the remainder.
    core->write(0x4206, 0x00, 0);
    EXPECT_EQ(core->read(0x4214, 0x00), 0xFF);
    EXPECT_EQ(core->read(0x4215, 0x00), 0xFF);
    EXPECT_EQ(core->read(0x4216, 0x00), 0x34);
    EXPECT_EQ(core->read(0x4217, 0x00), 0x12);
}

TEST(SnesIo, WramPort) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    // Three writes build the 17-bit address $1FFFF, the last byte of work RAM, to show the wrap to
    // 0 after one read.
    core->write(0x2181, 0x00, 0xFF);
    core->write(0x2182, 0x00, 0xFF);
    core->write(0x2183, 0x00, 0x01);
    EXPECT_EQ(core->bus.wram_port, 0x1FFFFu);
    core->bus.wram[0x1FFFF] = 0x42;
    // Peeked before the read on purpose: the read below still finds $42 at the same address, so
    // the peek did not move the port.
    EXPECT_EQ(core->peek(0x2180, 0x00), 0x42);
    EXPECT_EQ(core->peek(0x2183, 0x00), 1);
    EXPECT_EQ(core->read(0x2180, 0x00), 0x42);
    EXPECT_EQ(core->bus.wram_port, 0u);
    core->write(0x2180, 0x00, 0x24);
    EXPECT_EQ(core->bus.wram[0], 0x24);
    EXPECT_EQ(core->bus.wram_port, 1u);
}

TEST(SnesIo, SerialJoypad) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    core->io.pad_buttons[0] = 0x8000 | 0x0080;  // B and A
    // Raising and then lowering the strobe takes a copy of the buttons and starts the serial reads
    // at the first bit.
    core->write(0x4016, 0x00, 1);
    core->write(0x4016, 0x00, 0);
    std::uint16_t bits = 0;
    // The first bit out is bit 15, so shifting left rebuilds the word in its own order; reads
    // after the sixteenth give 1.
    for (int i = 0; i < 16; ++i) bits = static_cast<std::uint16_t>((bits << 1) | (core->read(0x4016, 0x00) & 1));
    EXPECT_EQ(bits, 0x8080);
    EXPECT_EQ(core->read(0x4016, 0x00), 1);
    EXPECT_EQ(core->read(0x4017, 0x00) & 0x1C, 0x1C);
}

TEST(SnesIo, MemselAndWrio) {
    auto core = make_core({});
    ASSERT_TRUE(core);
    EXPECT_EQ(core->read(0x4213, 0x00), 0xFF);
    core->write(0x420D, 0x00, 0x01);
    EXPECT_TRUE(core->bus.fast_rom);
    EXPECT_EQ(core->peek(0x420D, 0x00), 1);
    core->scheduler.now = 1364 * 5 + 40;
    core->bus.cpu_clock = core->scheduler.now;
    core->write(0x4201, 0x00, 0x7F);  // bit 7 from 1 to 0: the PPU latches its counters
    EXPECT_TRUE(core->ppu->counter_latched);
    EXPECT_EQ(core->ppu->latched_v, 5);
    EXPECT_EQ(core->read(0x4213, 0x00), 0x7F);
}

TEST(SnesChipMemory, SuperFxOwnsTheBusWhileRunning) {
    auto core = make_core({.chipset = 0x15, .sram_size = 0});
    ASSERT_TRUE(core);
    // The cartridge states no save RAM, yet the SuperFX board gets 32 KiB of work RAM.
    ASSERT_EQ(core->bus.cartridge.sram.size(), 32768u);
    core->bus.cartridge.rom[0x7FEA] = 0x34;
    core->write(0x0000, 0x70, 0x5A);
    EXPECT_EQ(core->read(0x0000, 0x70), 0x5A);
    EXPECT_EQ(core->read(0x6000, 0x00), 0x5A);  // the same RAM at $6000 of the low banks
    EXPECT_EQ(core->read(0xFFEA, 0x00), 0x34);
    // The bits are set directly and not by a register write, so the chip owns the memory without
    // running a program that could change it.
    core->superfx.sfr |= superfx::sfr_bit::go;
    core->superfx.scmr |= 0x18;  // RON and RAN
    // While the chip holds the ROM, the processor sees fixed vector bytes: $08 and $01 make the
    // NMI vector $0108 instead of the $34 stored in ROM.
    EXPECT_EQ(core->read(0xFFEA, 0x00), 0x08);
    EXPECT_EQ(core->read(0xFFEB, 0x00), 0x01);
    EXPECT_EQ(core->read(0xFFE4, 0x00), 0x04);
    EXPECT_EQ(core->read(0xFFEE, 0x00), 0x0C);
    EXPECT_EQ(core->read(0xFFE0, 0x00), 0x00);
    EXPECT_EQ(core->read(0x0000, 0x70), 0xFF);
    // The chip owns the RAM, so this write must be lost; the last read finds the old $5A once the
    // go bit is clear.
    core->write(0x0000, 0x70, 0x11);
    core->superfx.sfr &= static_cast<std::uint16_t>(~superfx::sfr_bit::go);
    EXPECT_EQ(core->read(0x0000, 0x70), 0x5A);
}

TEST(SnesChipMemory, Sa1ProtectionIramAndVectors) {
    auto core = make_core({.rom_size = 0x800000, .chipset = 0x35, .sram_size = 3, .map_mode = 0x23});
    ASSERT_TRUE(core);
    auto& cart = core->bus.cartridge;
    ASSERT_EQ(cart.coprocessor.kind, cartridge::Coprocessor::sa1);
    cart.rom[0] = 0xB0;
    // The SA-1 maps ROM in blocks of 1 MiB, so 5 << 20 is the first byte of block 5.
    cart.rom[5 << 20] = 0xB5;
    auto& sa1 = core->sa1;
    sa1.bwpa = 0;  // 256 protected bytes; the power-on value protects everything
    // With bit 7 clear the low banks keep their standard block whatever the number says; $85 sets
    // the bit and moves them to block 5 as well.
    sa1.map.rom_banks[0] = 0x05;
    EXPECT_EQ(core->read(0x8000, 0x00), 0xB0);
    sa1.map.rom_banks[0] = 0x85;
    EXPECT_EQ(core->read(0x8000, 0x00), 0xB5);
    EXPECT_EQ(core->read(0x0000, 0xC0), 0xB5);

    // I-RAM at $3000: written only where SIWP allows.
    core->write(0x3000, 0x00, 0x42);
    EXPECT_EQ(sa1.iram[0], 0x00);
    // Each bit opens 256 bytes of I-RAM. Bit 0 covers $3000-$30FF, so the write to $3100 is still
    // dropped.
    sa1.siwp = 0x01;
    core->write(0x3000, 0x00, 0x42);
    core->write(0x3100, 0x00, 0x43);
    EXPECT_EQ(core->read(0x3000, 0x00), 0x42);
    EXPECT_EQ(sa1.iram[0x100], 0x00);
    EXPECT_EQ(core->resolve(0x3000, 0x00).region, mmio::map::region::iram);

    // BW-RAM: the first 256 << BWPA bytes are protected while SBWE is clear.
    core->write(0x00FF, 0x40, 0x77);
    EXPECT_EQ(cart.sram[0xFF], 0x00);
    core->write(0x0100, 0x40, 0x78);
    EXPECT_EQ(cart.sram[0x100], 0x78);
    sa1.sbwe = 0x80;
    core->write(0x00FF, 0x40, 0x77);
    EXPECT_EQ(core->read(0x60FF, 0x00), 0x77);  // BMAPS 0: the same bytes at $6000

    // The S-CPU's interrupt vectors from SNV and SIV.
    sa1.snv = 0x1234;
    sa1.siv = 0x5678;
    // Kept before the override is switched on, to prove at the end that clearing SCNT brings the
    // ROM's own vector byte back.
    const std::uint8_t rom_nmi_low = core->read(0xFFEA, 0x00);
    // Bit 4 replaces the NMI vector alone; the IRQ vector follows once bit 6 is set as well, with
    // $50.
    sa1.scnt = 0x10;
    EXPECT_EQ(core->read(0xFFEA, 0x00), 0x34);
    EXPECT_EQ(core->read(0xFFEB, 0x80), 0x12);
    EXPECT_NE(core->read(0xFFEE, 0x00), 0x78);
    sa1.scnt = 0x50;
    EXPECT_EQ(core->read(0xFFEE, 0x00), 0x78);
    EXPECT_EQ(core->read(0xFFEF, 0x00), 0x56);
    cart.rom[(5 << 20) | 0xFFEA] = 0x99;  // bank $01 is not overridden (CXB $85: block 5)
    EXPECT_EQ(core->read(0xFFEA, 0x01), 0x99);
    sa1.scnt = 0x00;
    EXPECT_EQ(core->read(0xFFEA, 0x00), rom_nmi_low);
}

}  // namespace
}  // namespace zelvo::snes
