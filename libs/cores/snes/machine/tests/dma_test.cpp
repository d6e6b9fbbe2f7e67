#include <gtest/gtest.h>

#include "test_cart.hpp"

namespace zelvo::snes {
namespace {

using test::make_core;

struct DmaFixture : testing::Test {
    std::unique_ptr<SnesMachine> core = make_core({}, {0x80, 0xFE});

    void set_channel(unsigned n, std::uint8_t control, std::uint8_t b, std::uint32_t a, std::uint16_t count) {
        const auto base = static_cast<std::uint16_t>(0x4300 + n * 0x10);
        core->write(base + 0, 0x00, control);
        core->write(base + 1, 0x00, b);
        core->write(base + 2, 0x00, static_cast<std::uint8_t>(a));
        core->write(base + 3, 0x00, static_cast<std::uint8_t>(a >> 8));
        core->write(base + 4, 0x00, static_cast<std::uint8_t>(a >> 16));
        core->write(base + 5, 0x00, static_cast<std::uint8_t>(count));
        core->write(base + 6, 0x00, static_cast<std::uint8_t>(count >> 8));
    }
    void set_wram_port(std::uint32_t address) {
        core->write(0x2181, 0x00, static_cast<std::uint8_t>(address));
        core->write(0x2182, 0x00, static_cast<std::uint8_t>(address >> 8));
        core->write(0x2183, 0x00, static_cast<std::uint8_t>(address >> 16));
    }
    // Starts the transfer and returns the master cycles it took.
    std::uint64_t start(std::uint8_t channels) {
        const std::uint64_t before = core->bus.cpu_clock;
        core->general_dma(channels);
        return core->bus.cpu_clock - before;
    }
};

TEST_F(DmaFixture, CountZeroMoves65536Bytes) {
    ASSERT_TRUE(core);
    for (std::size_t i = 0; i < core->bus.cartridge.rom.size(); ++i)
        core->bus.cartridge.rom[i] = static_cast<std::uint8_t>(i * 7);
    set_wram_port(0x10000);
    set_channel(0, 0x00, 0x80, 0x400000, 0);  // $40:0000 -> WMDATA
    // The copy gives way to the DRAM refresh of every line it spans (40 cycles at 534 into each
    // line). Started before the first one, 65536 x 8 + 396 x 40 = 540128 cycles end past the
    // refresh of line 395 (538914) and before that of line 396 (540278): 396 refreshes.
    ASSERT_LT(core->bus.cpu_clock, 534u);
    EXPECT_EQ(start(0x01), 65536u * 8 + 396 * 40);
    for (std::uint32_t a : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
        EXPECT_EQ(core->bus.wram[0x10000 + a], core->bus.cartridge.rom[(0x200000 | (a & 0x7FFF)) & 0x1FFFF]) << a;
    }
    EXPECT_EQ(core->bus.wram_port, 0u);                            // 0x10000 + 65536 wraps the 17-bit port
    EXPECT_EQ(core->dma.channels[0].indirect_address, 0xFF0000u);  // DAS 0, DASB keeps its power-on value
    EXPECT_EQ(core->dma.channels[0].a_address, 0x400000u);
    EXPECT_EQ(core->peek(0x420B, 0x00), 0);
}

TEST_F(DmaFixture, Mode1AlternatesVramDataLowAndHigh) {
    ASSERT_TRUE(core);
    for (std::uint8_t i = 0; i < 8; ++i) core->bus.wram[i] = static_cast<std::uint8_t>(0x10 + i);
    core->write(0x2115, 0x00, 0x80);  // VMAIN: step after the high byte
    core->write(0x2116, 0x00, 0x00);
    core->write(0x2117, 0x00, 0x00);
    set_channel(1, 0x01, 0x18, 0x7E0000, 8);
    EXPECT_EQ(start(0x02), 64u);
    EXPECT_EQ(core->ppu->vram[0], 0x1110);
    EXPECT_EQ(core->ppu->vram[1], 0x1312);
    EXPECT_EQ(core->ppu->vram[3], 0x1716);
    EXPECT_EQ(core->dma.channels[1].a_address, 0x7E0008u);
}

TEST_F(DmaFixture, OddCountStopsInsideAUnit) {
    ASSERT_TRUE(core);
    core->bus.wram[0] = 1;
    core->bus.wram[1] = 2;
    core->bus.wram[2] = 3;
    core->write(0x2115, 0x00, 0x80);
    set_channel(0, 0x01, 0x18, 0x7E0000, 3);  // offsets 0, 1, 0
    start(0x01);
    EXPECT_EQ(core->ppu->vram[0], 0x0201);
    EXPECT_EQ(core->ppu->vram[1] & 0xFF, 0x03);
}

TEST_F(DmaFixture, FixedAndDecrementingSteps) {
    ASSERT_TRUE(core);
    // Bank $40 of a LoROM image: $40:0001 is rom[1], $40:0000 rom[0], $40:FFFF rom[0x7FFF].
    auto& rom = core->bus.cartridge.rom;
    rom[0x0001] = 0xA0;
    rom[0x0000] = 0xA1;
    rom[0x7FFF] = 0xA2;
    set_wram_port(0x18000);
    set_channel(0, 0x08, 0x80, 0x400001, 3);  // fixed address
    start(0x01);
    EXPECT_EQ(core->bus.wram[0x18000], 0xA0);
    EXPECT_EQ(core->bus.wram[0x18002], 0xA0);
    EXPECT_EQ(core->dma.channels[0].a_address, 0x400001u);
    set_channel(0, 0x10, 0x80, 0x400001, 3);  // -1 wraps inside the bank
    start(0x01);
    EXPECT_EQ(core->bus.wram[0x18003], 0xA0);
    EXPECT_EQ(core->bus.wram[0x18004], 0xA1);
    EXPECT_EQ(core->bus.wram[0x18005], 0xA2);
    EXPECT_EQ(core->dma.channels[0].a_address, 0x40FFFEu);
}

// $4210-$421F are the only registers of the window the A bus reaches.
TEST_F(DmaFixture, CpuResultRegistersOnTheABus) {
    ASSERT_TRUE(core);
    core->write(0x4204, 0x00, 0x34);
    core->write(0x4205, 0x00, 0x12);
    core->write(0x4206, 0x00, 0x02);  // quotient $091A
    core->write(0x2121, 0x00, 0x00);
    set_channel(0, 0x00, 0x22, 0x004214, 2);  // RDDIVL, RDDIVH -> CGDATA
    start(0x01);
    EXPECT_EQ(core->ppu->cgram[0], 0x091A);
}

TEST_F(DmaFixture, WmdataAndWorkRamCannotMeet) {
    ASSERT_TRUE(core);
    core->bus.wram[0x1000] = 0x55;
    core->bus.wram[0x1001] = 0x66;
    set_wram_port(0x00200);
    set_channel(0, 0x80, 0x80, 0x7E1000, 2);  // B -> A from $2180 into $7E:1000
    start(0x01);
    EXPECT_EQ(core->bus.wram[0x1000], 0xFF);
    EXPECT_EQ(core->bus.wram[0x1001], 0xFF);
    EXPECT_EQ(core->bus.wram_port, 0x200u);
    core->bus.wram[0x1000] = 0x55;
    core->bus.wram[0x0200] = 0x00;
    set_channel(0, 0x00, 0x80, 0x7E1000, 2);  // A -> B: nothing at all
    EXPECT_EQ(start(0x01), 16u);
    EXPECT_EQ(core->bus.wram[0x0200], 0x00);
    EXPECT_EQ(core->bus.wram_port, 0x200u);
}

TEST_F(DmaFixture, WorkRamThroughWmdataFromRom) {
    ASSERT_TRUE(core);
    core->bus.cartridge.rom[0x100] = 0x12;
    core->bus.cartridge.rom[0x101] = 0x34;
    set_wram_port(0x00300);
    set_channel(2, 0x00, 0x80, 0x008100, 2);
    start(0x04);
    EXPECT_EQ(core->bus.wram[0x300], 0x12);
    EXPECT_EQ(core->bus.wram[0x301], 0x34);
    // B -> A from WMDATA into $7F:2000 is again work RAM on both sides.
    set_wram_port(0x00300);
    set_channel(2, 0x80, 0x80, 0x7F2000, 2);
    EXPECT_EQ(start(0x04), 16u);
    EXPECT_EQ(core->bus.wram[0x12000], 0xFF);  // WRAM destination with WMDATA source
}

TEST_F(DmaFixture, IoWindowSourceSendsFF) {
    ASSERT_TRUE(core);
    set_wram_port(0x00400);
    set_channel(0, 0x00, 0x80, 0x004200, 1);
    start(0x01);
    EXPECT_EQ(core->bus.wram[0x400], 0xFF);
    EXPECT_EQ(core->bus.wram_port, 0x401u);
}

TEST_F(DmaFixture, DmaRecordsEveryByteEvenOutsideAnInstruction) {
    ASSERT_TRUE(core);
    core->bus.tracker.reset(mmio::access::TrackingMode::Full);
    set_wram_port(0x00500);
    set_channel(0, 0x00, 0x80, 0x008000, 4);
    start(0x01);
    auto set = core->bus.tracker.collect();
    // Four ROM reads and four WMDATA writes, all forced; the register writes before were outside
    // an instruction and are not recorded.
    ASSERT_EQ(set.accesses.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(set.accesses[i].forced);
        EXPECT_EQ(set.accesses[i].write, i % 2 == 1);
        EXPECT_EQ(set.accesses[i].region, i % 2 ? mmio::access::AccessRegion::Io : mmio::access::AccessRegion::Rom);
    }
}

struct HdmaFixture : DmaFixture {
    // Runs the master clock to `t` event by event.
    void advance_to(std::uint64_t t) {
        auto& s = core->scheduler;
        while (s.now < t) {
            const std::uint64_t next = std::min(s.next_due, t);
            core->bus.cpu_clock = next;
            s.now = next;
            if (s.is_due()) core->catch_up();
        }
    }
};

TEST_F(HdmaFixture, TableStartingWithZeroEndsAfterOneRead) {
    ASSERT_TRUE(core);
    core->bus.wram[0x2000] = 0x00;
    set_channel(0, 0x00, 0x80, 0x7E2000, 0);
    core->dma.hdma_enable = 0x01;
    advance_to(23);
    const std::uint64_t before = core->bus.cpu_clock;
    advance_to(24);
    EXPECT_EQ(core->bus.cpu_clock - before - 0, 24 - before + 18 + 8);
    EXPECT_EQ(core->dma.hdma_done, 0x01);
    EXPECT_EQ(core->dma.hdma_transfer, 0x00);
    EXPECT_EQ(core->dma.channels[0].table_address, 0x2001);
    // The line events then find no active channel and cost nothing.
    const std::uint64_t line0 = core->bus.cpu_clock;
    advance_to(1112);
    ASSERT_LT(line0, 1112u);
    EXPECT_EQ(core->bus.cpu_clock, 1112u);
}

TEST_F(HdmaFixture, RepeatEntryWritesOncePerLine) {
    ASSERT_TRUE(core);
    // The table lives in ROM ($00:9000): work RAM cannot feed WMDATA.
    const std::uint8_t table[] = {0x83, 0xAA, 0xBB, 0xCC, 0x01, 0xDD, 0x00};
    std::copy(std::begin(table), std::end(table), core->bus.cartridge.rom.begin() + 0x1000);
    set_wram_port(0x05000);
    set_channel(0, 0x00, 0x80, 0x009000, 0);
    core->dma.hdma_enable = 0x01;
    advance_to(1364 * 6);
    EXPECT_EQ(core->bus.wram[0x5000], 0xAA);
    EXPECT_EQ(core->bus.wram[0x5001], 0xBB);
    EXPECT_EQ(core->bus.wram[0x5002], 0xCC);
    EXPECT_EQ(core->bus.wram[0x5003], 0xDD);
    EXPECT_EQ(core->bus.wram_port, 0x5004u);
    EXPECT_EQ(core->dma.hdma_done, 0x01);
}

TEST_F(HdmaFixture, LineCostsAndVisibleLinesOnly) {
    ASSERT_TRUE(core);
    // Indirect mode 0: entry $82 with pointer $A000 in bank $00 transfers on two lines, then ends.
    const std::uint8_t table[] = {0x82, 0x00, 0xA0, 0x00};
    auto& rom = core->bus.cartridge.rom;
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x1000);
    rom[0x2000] = 0x11;
    rom[0x2001] = 0x22;
    set_wram_port(0x06000);
    set_channel(0, 0x40, 0x80, 0x009000, 0);
    core->write(0x4307, 0x00, 0x00);  // DASB: the indirect bank
    core->dma.hdma_enable = 0x01;
    advance_to(1111);
    std::uint64_t before = core->bus.cpu_clock;
    advance_to(1112);
    // 18 + one byte (8) + a counter that does not expire (8).
    EXPECT_EQ(core->bus.cpu_clock - before, (1112 - before) + 18 + 8 + 8);
    EXPECT_EQ(core->bus.wram[0x6000], 0x11);
    advance_to(1364 + 1111);
    before = core->bus.cpu_clock;
    advance_to(1364 + 1112);
    // 18 + one byte + the next table byte (the counter expired): 0 ends the channel.
    EXPECT_EQ(core->bus.cpu_clock - before, (1364 + 1112 - before) + 18 + 8 + 8);
    EXPECT_EQ(core->bus.wram[0x6001], 0x22);
    EXPECT_EQ(core->dma.hdma_done, 0x01);

    // A channel enabled late is not run on line 225 and beyond.
    core->dma.hdma_done = 0;
    core->dma.hdma_transfer = 0x01;
    advance_to(1364 * 225 + 1111);
    before = core->bus.cpu_clock;
    advance_to(1364 * 225 + 1112);
    EXPECT_EQ(core->bus.cpu_clock - before, 1364u * 225 + 1112 - before);
}

// A white backdrop, so a row shows white at brightness 15 and black under forced blank.
void white_backdrop(SnesMachine& core) {
    core.write(0x2121, 0x00, 0x00);
    core.write(0x2122, 0x00, 0xFF);
    core.write(0x2122, 0x00, 0x7F);
}
std::uint32_t row_pixel(const SnesMachine& core, unsigned row) { return core.ppu->framebuffer[row * 256]; }
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t black = 0xFF000000u;

// HDMAEN holds channel 1 (a table into INIDISP) when MDMAEN = $03 starts a copy on channel 0 that
// runs into the next frame: the frame's HDMA init takes channel 1 away from the general DMA
// before it starts, and the table reaches INIDISP on its lines.
TEST_F(HdmaFixture, InitCancelsThePendingGeneralDmaOfItsChannels) {
    ASSERT_TRUE(core);
    // 10 lines at full brightness, 5 in forced blank, 1 at full brightness again.
    const std::uint8_t table[] = {0x0A, 0x0F, 0x05, 0x80, 0x01, 0x0F, 0x00};
    std::copy(std::begin(table), std::end(table), core->bus.cartridge.rom.begin() + 0x1000);
    white_backdrop(*core);
    advance_to(240 * 1364 + 100);
    set_channel(0, 0x01, 0x18, 0x018000, 0x4000);  // 16 KiB to VMDATAL/H
    set_channel(1, 0x00, 0x00, 0x009000, 0x1234);  // the HDMA table, and a count for a general DMA
    core->dma.hdma_enable = 0x02;
    const std::uint64_t frame = core->scheduler.cycles_per_frame;
    const std::uint64_t took = start(0x03);
    ASSERT_GT(core->bus.cpu_clock, frame + 24) << "the copy must cross the HDMA init";
    // 16384 bytes plus the refreshes and HDMA it waited for; far less than channel 1's 4660 more.
    EXPECT_LT(took, 16384u * 8 + 110 * 40 + 16 * 34 + 26);
    EXPECT_EQ(core->dma.channels[0].indirect_address & 0xFFFF, 0u);
    EXPECT_EQ(core->dma.channels[0].a_address, 0x01C000u);
    EXPECT_EQ(core->dma.channels[1].a_address, 0x009000u);
    EXPECT_EQ(core->dma.channels[1].indirect_address, 0xFF1234u);
    EXPECT_EQ(core->peek(0x420B, 0x00), 0);
    advance_to(frame + 20 * 1364);
    for (unsigned row = 0; row < 18; ++row) {
        EXPECT_EQ(row_pixel(*core, row), row >= 10 && row < 15 ? black : white) << row;
    }
}

// A general DMA across several HDMA lines of another channel: each HDMA write lands on its own
// line, and the DMA lasts its bytes plus the HDMA and refresh time it gave way to.
TEST_F(HdmaFixture, GeneralDmaGivesWayToHdmaLines) {
    ASSERT_TRUE(core);
    // Repeat mode for 8 lines: bright, blank, bright, ... then the end of the table.
    const std::uint8_t table[] = {0x88, 0x0F, 0x80, 0x0F, 0x80, 0x0F, 0x80, 0x0F, 0x80, 0x00};
    auto& rom = core->bus.cartridge.rom;
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x1000);
    for (std::size_t i = 0; i < 1024; ++i) rom[0x2000 + i] = static_cast<std::uint8_t>(i * 3 + 1);
    white_backdrop(*core);
    set_channel(1, 0x00, 0x00, 0x009000, 0);
    core->dma.hdma_enable = 0x02;
    advance_to(1364 + 400);  // line 1, before its refresh at 534 and its HDMA at 1112
    ASSERT_EQ(core->bus.cpu_clock, 1364u + 400);
    set_wram_port(0x03000);
    set_channel(0, 0x00, 0x80, 0x00A000, 1024);
    // From 1764 the 8192 cycles of bytes reach 9956; the refreshes of lines 1-6 (6 x 40) and the
    // HDMA lines 1-6 (6 x (18 + one byte + the counter), 34 each) move the end to 10400, past the
    // refresh of line 7 at 10082 (+40), and before its HDMA at 10660.
    EXPECT_EQ(start(0x01), 1024u * 8 + 7 * 40 + 6 * 34);
    for (std::size_t i : {0u, 1u, 511u, 1023u}) EXPECT_EQ(core->bus.wram[0x3000 + i], rom[0x2000 + i]) << i;
    advance_to(12 * 1364);
    for (unsigned row = 0; row < 10; ++row) {
        EXPECT_EQ(row_pixel(*core, row), row < 8 && row % 2 == 0 ? white : black) << row;
    }
}

// An HDMA line takes a running general DMA away from every channel still active in the frame's
// HDMA: the channel keeps the bytes left in DAS and the next address in A1T.
TEST_F(HdmaFixture, HdmaLineStopsARunningGeneralDmaOnItsChannel) {
    ASSERT_TRUE(core);
    // One write of $0F, then 31 lines without transfers: the channel stays active.
    const std::uint8_t table[] = {0x20, 0x0F, 0x00};
    std::copy(std::begin(table), std::end(table), core->bus.cartridge.rom.begin() + 0x1000);
    set_channel(1, 0x00, 0x00, 0x009000, 0);
    core->dma.hdma_enable = 0x02;
    advance_to(3 * 1364 + 200);
    ASSERT_EQ(core->bus.cpu_clock, 3u * 1364 + 200);
    set_wram_port(0x01000);
    set_channel(1, 0x00, 0x80, 0x00A000, 1000);
    // From 4292: the refresh at 4626 falls due after byte 42 (+40); the HDMA line at 5204 after
    // byte 109 (4292 + 109 x 8 + 40 = 5204) and costs 18 + 8 for the counter.
    EXPECT_EQ(start(0x02), 109u * 8 + 40 + 26);
    EXPECT_EQ(core->dma.channels[1].indirect_address & 0xFFFF, 1000u - 109);
    EXPECT_EQ(core->dma.channels[1].a_address, 0x00A000u + 109);
    EXPECT_EQ(core->bus.wram_port, 0x01000u + 109);
    EXPECT_EQ(core->dma.channels[1].table_address, 0x9002);
    EXPECT_EQ(core->dma.channels[1].line_counter, 0x20 - 4);
    EXPECT_EQ(core->peek(0x420B, 0x00), 0);
}

}  // namespace
}  // namespace zelvo::snes
