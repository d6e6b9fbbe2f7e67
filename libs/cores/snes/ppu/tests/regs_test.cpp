// Register ports, latches and counters of the picture unit, driven through the register file.

#include <gtest/gtest.h>

#include <memory>

#include "zelvo/snes/ppu/ppu.hpp"

namespace zelvo::snes::ppu {
namespace {

// Drives the picture unit through its register ports and checks the bytes returned and the
// internal state behind them. The fixture gives each test a new SnesPpu and an AccessContext,
// whose time, region and WRIO value a test changes before an access that depends on them. Many
// ports carry hidden state, such as address increments, prefetch buffers, shared latches and byte
// flip-flops, so the order of accesses within a test is part of what it checks. Some tests also
// set memory or addresses directly, to reach a state without the side effects of a port.
class PpuRegs : public ::testing::Test {
protected:
    std::unique_ptr<SnesPpu> ppu = std::make_unique<SnesPpu>();
    AccessContext context{};

    // A write returns true when the address has a handler. The assertion leaves only this helper,
    // so the calling test goes on after a failure.
    void w(std::uint16_t address, std::uint8_t value) { ASSERT_TRUE(ppu->write(address, value, context)); }
    // An address without a read handler fails the test here and then counts as 0. Reads have side
    // effects; peek is used where the state must stay as it is.
    std::uint8_t r(std::uint16_t address) {
        const auto value = ppu->read(address, context);
        EXPECT_TRUE(value.has_value()) << std::hex << address;
        return value.value_or(0);
    }
};

TEST_F(PpuRegs, PowerOnIsForcedBlankWithMosaicOneAndBlackFrame) {
    EXPECT_TRUE(ppu->forced_blank);
    EXPECT_EQ(ppu->brightness, 0);
    EXPECT_EQ(ppu->mosaic_size, 1);
    for (std::uint32_t pixel : ppu->framebuffer) ASSERT_EQ(pixel, 0xFF000000u);
    // Byte 3 is the alpha of the first pixel, the top byte of 0xFF000000 in little-endian order.
    EXPECT_EQ(ppu->frame_bytes()[3], 255);
}

TEST_F(PpuRegs, PowerOnRestoresTheInitialState) {
    w(0x2100, 0x0F);
    w(0x2106, 0x30);
    ppu->vram[5] = 1;
    // Leaves a row snapshot behind, so that the empty check after power_on has something to prove.
    ppu->render_line(0);
    ppu->framebuffer[0] = 0x12345678;
    ppu->power_on();
    EXPECT_TRUE(ppu->forced_blank);
    EXPECT_EQ(ppu->mosaic_size, 1);
    EXPECT_EQ(ppu->vram[5], 0);
    EXPECT_TRUE(ppu->row_snapshots.empty());
    EXPECT_EQ(ppu->framebuffer[0], 0xFF000000u);
}

TEST_F(PpuRegs, VmainHighIncrementWritesOneWordAndAdvancesAfterHighByte) {
    w(0x2115, 0x80);
    w(0x2116, 0x00);
    w(0x2117, 0x10);
    w(0x2118, 0x34);
    // With VMAIN bit 7 set the low byte must not move the address, or the high byte would land in
    // the next word.
    EXPECT_EQ(ppu->vram_address, 0x1000);
    w(0x2119, 0x12);
    EXPECT_EQ(ppu->vram[0x1000], 0x1234);
    EXPECT_EQ(ppu->vram_address, 0x1001);
    // The counter counts port writes, one per byte, not whole words.
    EXPECT_EQ(ppu->vram_write_count, 2u);
}

TEST_F(PpuRegs, VmainLowIncrementSendsHighByteToNextWord) {
    w(0x2115, 0x00);
    w(0x2116, 0x00);
    w(0x2117, 0x10);
    w(0x2118, 0x34);
    // With bit 7 clear the low byte already moves the address, so 0x12 goes into the upper half of
    // word 0x1001 and the two bytes are split.
    EXPECT_EQ(ppu->vram_address, 0x1001);
    w(0x2119, 0x12);
    EXPECT_EQ(ppu->vram[0x1000], 0x0034);
    EXPECT_EQ(ppu->vram[0x1001], 0x1200);
    EXPECT_EQ(ppu->vram_address, 0x1001);
}

struct StepCase {
    std::uint8_t vmain;
    std::uint16_t step;
};
class VmainStep : public PpuRegs, public ::testing::WithParamInterface<StepCase> {};
TEST_P(VmainStep, AddsTheStepToTheUnremappedAddress) {
    w(0x2115, GetParam().vmain);
    w(0x2116, 0xF0);
    w(0x2117, 0xFF);
    w(0x2118, 1);
    // The address register keeps all 16 bits and wraps there: 0xFFF0 + 32 gives 0x0010. Only the
    // access to memory drops bit 15.
    EXPECT_EQ(ppu->vram_address, static_cast<std::uint16_t>(0xFFF0 + GetParam().step));
}
INSTANTIATE_TEST_SUITE_P(Steps, VmainStep,
                         ::testing::Values(StepCase{0x00, 1}, StepCase{0x01, 32}, StepCase{0x02, 128},
                                           StepCase{0x03, 128}));

struct RemapCase {
    std::uint8_t vmain;
    std::uint16_t address;
    std::uint16_t word;
};
class VmainRemap : public PpuRegs, public ::testing::WithParamInterface<RemapCase> {};
TEST_P(VmainRemap, WritesTheRemappedWord) {
    w(0x2115, GetParam().vmain);
    w(0x2116, static_cast<std::uint8_t>(GetParam().address & 0xFF));
    w(0x2117, static_cast<std::uint8_t>(GetParam().address >> 8));
    w(0x2118, 0xAB);
    // The low byte is stored before the address advances, so the word to look at is the one the
    // original address maps to.
    EXPECT_EQ(ppu->vram[GetParam().word], 0x00AB);
}
// VMAIN bits 2-3 move the low three bits of the address up past the next 3 bits. For 0x1234 in
// mode 1, (0x14 << 3) | 1 = 0xA1 with the upper byte kept, which gives 0x12A1.
INSTANTIATE_TEST_SUITE_P(Remaps, VmainRemap,
                         ::testing::Values(RemapCase{0x04, 0x0021, 0x0009}, RemapCase{0x00, 0x0021, 0x0021},
                                           RemapCase{0x08, 0x0041, 0x0009}, RemapCase{0x0C, 0x0081, 0x0009},
                                           RemapCase{0x04, 0x1234, 0x12A1},
                                           // bit 15 of the address is dropped
                                           RemapCase{0x00, 0x8005, 0x0005}));

// Each write to the high address byte refills the buffer, so the second one replaces 0xBEEF from
// word 0x100 with 0xCAFE from word 0x200.
TEST_F(PpuRegs, VmaddWritePrefetchesTheNewWord) {
    ppu->vram[0x0100] = 0xBEEF;
    ppu->vram[0x0200] = 0xCAFE;
    w(0x2115, 0x00);
    w(0x2116, 0x00);
    w(0x2117, 0x01);
    w(0x2117, 0x02);
    EXPECT_EQ(r(0x2139), 0xFE);
    // The read refilled from 0x200 and advanced; the next low read sees that same word again.
    EXPECT_EQ(ppu->vram_address, 0x0201);
    // With bit 7 clear only the low port refills and advances, so this read leaves the address at
    // 0x201.
    EXPECT_EQ(r(0x213A), 0xCA);
    EXPECT_EQ(ppu->vram_address, 0x0201);
}

// The buffer takes 0x1111 when the address is set. The first high read returns 0x11 and refills
// from word 0x10, now 0x3333; the second returns 0x33 and refills from word 0x11, which the last
// low read shows as 0x22.
TEST_F(PpuRegs, VramReadReturnsBufferFromBeforeRefill) {
    ppu->vram[0x10] = 0x1111;
    ppu->vram[0x11] = 0x2222;
    w(0x2115, 0x80);
    w(0x2116, 0x10);
    w(0x2117, 0x00);
    ppu->vram[0x10] = 0x3333;  // changed behind the buffer
    EXPECT_EQ(r(0x2139), 0x11);
    EXPECT_EQ(r(0x213A), 0x11);  // refills from 0x10 now
    EXPECT_EQ(r(0x213A), 0x33);
    EXPECT_EQ(r(0x2139), 0x22);
}

// A colour is stored only when its second byte arrives. 0xFFFF becomes 0x7FFF because bit 15 is
// dropped, and the lone third byte stays in the latch with entry 6 untouched.
TEST_F(PpuRegs, CgramThreeBytesStoreOneColourAndLatchTheThird) {
    w(0x2121, 0x05);
    w(0x2122, 0xFF);
    w(0x2122, 0xFF);
    w(0x2122, 0x12);
    EXPECT_EQ(ppu->cgram[5], 0x7FFF);
    EXPECT_EQ(ppu->cgram[6], 0x0000);
    EXPECT_EQ(ppu->cgram_latch, 0x12);
    EXPECT_TRUE(ppu->cgram_high_next);
    EXPECT_EQ(ppu->cgram_address, 6);
    EXPECT_EQ(ppu->cgram_write_count, 1u);
}

TEST_F(PpuRegs, CgramAddressWrapsAndCgaddResetsTheFlipFlop) {
    w(0x2121, 0xFF);
    w(0x2122, 0x01);
    w(0x2122, 0x02);
    EXPECT_EQ(ppu->cgram[255], 0x0201);
    EXPECT_EQ(ppu->cgram_address, 0);
    // Leaves a half-finished pair, so that the address write has a set flip-flop to clear.
    w(0x2122, 0x09);
    w(0x2121, 0x03);
    EXPECT_FALSE(ppu->cgram_high_next);
}

// Only a read of 0x213B moves the flip-flop. A peek, or a read of the write port 0x2122, shows the
// byte that would come next: 0xBC before the first real read and 0x7A after it.
TEST_F(PpuRegs, RdcgramReadsTheBytePairAndAdvances) {
    ppu->cgram[7] = 0x7ABC;
    ppu->cgram[8] = 0x0123;
    w(0x2121, 7);
    EXPECT_EQ(ppu->peek(0x213B, context), 0xBC);
    EXPECT_EQ(r(0x2122), 0xBC);
    EXPECT_EQ(r(0x213B), 0xBC);
    EXPECT_EQ(r(0x2122), 0x7A);
    EXPECT_EQ(r(0x213B), 0x7A);
    EXPECT_EQ(r(0x213B), 0x23);
    // The address moves on after a high byte only, so the low byte 0x23 leaves it at 8.
    EXPECT_EQ(ppu->cgram_address, 8);
}

// In the low table an even byte goes into the latch, and the odd byte after it stores both at
// once.
TEST_F(PpuRegs, OamEvenLowTableByteWaitsForItsPartner) {
    w(0x2102, 0x00);
    w(0x2103, 0x00);
    w(0x2104, 0x11);
    EXPECT_EQ(ppu->oam[0], 0);
    EXPECT_EQ(ppu->oam_latch, 0x11);
    w(0x2104, 0x22);
    EXPECT_EQ(ppu->oam[0], 0x11);
    EXPECT_EQ(ppu->oam[1], 0x22);
    EXPECT_EQ(ppu->oam_internal_address, 2);
}

// From internal address 0x200 on, bytes are stored without a partner. The 32 bytes repeat up to
// 0x3FF, so 0x220 reaches 0x200 and 0x3FF reaches 0x21F, after which the address wraps to 0.
TEST_F(PpuRegs, OamHighTableTakesBytesAtOnceAndRepeats) {
    w(0x2102, 0x00);
    w(0x2103, 0x01);  // internal address 0x200
    EXPECT_EQ(ppu->oam_internal_address, 0x200);
    w(0x2104, 0xAA);
    EXPECT_EQ(ppu->oam[0x200], 0xAA);
    w(0x2104, 0xBB);
    EXPECT_EQ(ppu->oam[0x201], 0xBB);
    // $220 is the high table again.
    ppu->oam_internal_address = 0x220;
    w(0x2104, 0xCC);
    EXPECT_EQ(ppu->oam[0x200], 0xCC);
    ppu->oam_internal_address = 0x3FF;
    w(0x2104, 0xDD);
    EXPECT_EQ(ppu->oam[0x21F], 0xDD);
    EXPECT_EQ(ppu->oam_internal_address, 0);
}

TEST_F(PpuRegs, RdoamReadsAndIncrementsButPeekAndOamdataReadDoNot) {
    ppu->oam[4] = 0x44;
    ppu->oam[5] = 0x55;
    // OAMADD counts words, so 2 means byte address 4.
    w(0x2102, 0x02);
    w(0x2103, 0x00);
    EXPECT_EQ(ppu->peek(0x2138, context), 0x44);
    EXPECT_EQ(r(0x2104), 0x44);
    EXPECT_EQ(ppu->oam_internal_address, 4);
    EXPECT_EQ(r(0x2138), 0x44);
    EXPECT_EQ(r(0x2138), 0x55);
    EXPECT_EQ(ppu->oam_internal_address, 6);
}

TEST_F(PpuRegs, OamEntryDecodesAllFields) {
    w(0x2101, 0x63);  // name base 3 << 13, gap 0, size 3 (16×16 / 32×32)
    ppu->oam[4 * 5 + 0] = 0xF0;
    ppu->oam[4 * 5 + 1] = 0x20;
    ppu->oam[4 * 5 + 2] = 0x42;
    ppu->oam[4 * 5 + 3] = 0b1110'1011;  // vflip, hflip, priority 2, palette 5, second table
    // Each high table byte serves four objects with two bits apiece: object 5 is in byte 5 / 4 =
    // 1, at bits 2-3.
    ppu->oam[512 + 1] = 0b0000'1100;    // object 5: X bit 8 and large
    const OamEntry e = ppu->oam_entry(5);
    // X is nine bits wide, and values with bit 8 set lie left of the screen: 0x1F0 becomes -16.
    EXPECT_EQ(e.x, 0x1F0 - 512);
    EXPECT_EQ(e.y, 0x20);
    EXPECT_EQ(e.tile, 0x142);
    EXPECT_EQ(e.palette, 5);
    EXPECT_EQ(e.priority, 2);
    EXPECT_TRUE(e.hflip);
    EXPECT_TRUE(e.vflip);
    EXPECT_EQ(e.width, 32u);
    EXPECT_EQ(e.height, 32u);
    // 0x42 × 16 = 0x420, plus the base 0x6000 and 0x1000 for the second table, gives 0x7420. Tile
    // bit 8 acts through the table offset and not through the multiplication.
    EXPECT_EQ(e.name_address, (0x42u * 16 + 0x6000 + 0x1000) & 0x7FFF);
    EXPECT_EQ(r(0x2101), 0x63);
}

TEST(SpriteSizes, TableMatchesTheHardwareSizes) {
    // Each row holds width and height of the small size, then of the large one. The last two rows
    // have sizes that are not square.
    constexpr std::array<std::array<int, 4>, 8> expected{{{8, 8, 16, 16},
                                                          {8, 8, 32, 32},
                                                          {8, 8, 64, 64},
                                                          {16, 16, 32, 32},
                                                          {16, 16, 64, 64},
                                                          {32, 32, 64, 64},
                                                          {16, 32, 32, 64},
                                                          {16, 32, 32, 32}}};
    for (unsigned size = 0; size < 8; ++size) {
        EXPECT_EQ(sprite_sizes[size][0].width, expected[size][0]);
        EXPECT_EQ(sprite_sizes[size][0].height, expected[size][1]);
        EXPECT_EQ(sprite_sizes[size][1].width, expected[size][2]);
        EXPECT_EQ(sprite_sizes[size][1].height, expected[size][3]);
    }
}

// The second write supplies the high byte, the previous write bits 3-7 and the horizontal latch
// bits 0-2: 0x100 | 0x20 | 3 = 0x123.
TEST_F(PpuRegs, Bg1HofsCombinesTheTwoWrites) {
    w(0x210D, 0x23);
    w(0x210D, 0x01);
    EXPECT_EQ(ppu->bg[0].hofs, 0x0123);
}

TEST_F(PpuRegs, VofsWriteBetweenChangesTheLowBitsOfHofs) {
    w(0x210D, 0x23);
    w(0x210E, 0x5C);
    w(0x210D, 0x01);
    // (0x01 << 8) | (0x5C & 0xF8) | (0x23 & 7)
    EXPECT_EQ(ppu->bg[0].hofs, 0x015B);
}

// A vertical scroll takes the whole previous byte from the latch shared by the scroll ports. The
// later HOFS write finds 0x02 there, but uses only its bits 3-7, which are 0.
TEST_F(PpuRegs, VofsTakesTheSharedLatch) {
    w(0x2110, 0x34);
    w(0x2110, 0x02);
    EXPECT_EQ(ppu->bg[1].vofs, 0x0234);
    w(0x2113, 0x07);
    // No HOFS was written before: the horizontal latch still holds 0.
    EXPECT_EQ(ppu->bg[3].hofs, 0x0700);
}

// The BG1 scroll ports also feed the Mode 7 scroll, which has a latch of its own and joins the two
// bytes plainly. The result is sign-extended from bit 12.
TEST_F(PpuRegs, Bg1HofsAlsoWritesTheMode7Scroll) {
    w(0x210D, 0xFF);
    w(0x210D, 0x1F);  // 0x1FFF as 13-bit signed
    EXPECT_EQ(ppu->mode7.m7_hofs, -1);
    w(0x210E, 0x00);
    w(0x210E, 0x10);  // 0x1000
    EXPECT_EQ(ppu->mode7.m7_vofs, -4096);
    EXPECT_EQ(ppu->mode7.m7_latch, 0x10);
}

TEST_F(PpuRegs, SignedProductOfM7aAndHighByteOfM7b) {
    w(0x211C, 0x00);
    w(0x211C, 0xFF);  // M7B high byte 0xFF
    w(0x211B, 0x00);
    w(0x211B, 0x01);  // M7A = 0x0100
    // 256 × -1 = -256, read back as the 24-bit value 0xFFFF00, low byte first.
    EXPECT_EQ(ppu->mode7.mpy_result, -256);
    EXPECT_EQ(r(0x2134), 0x00);
    EXPECT_EQ(r(0x2135), 0xFF);
    EXPECT_EQ(r(0x2136), 0xFF);
    // A write of M7B multiplies by the byte just written.
    w(0x211C, 0x05);
    EXPECT_EQ(ppu->mode7.mpy_result, 0x100 * 5);
    w(0x211B, 0x00);
    w(0x211B, 0x80);  // M7A = −32768
    w(0x211C, 0x00);
    w(0x211C, 0x80);  // × −128
    // The largest product, 0x400000, still fits in 24 signed bits.
    EXPECT_EQ(ppu->mode7.mpy_result, 4194304);
    EXPECT_EQ(r(0x2136), 0x40);
}

TEST_F(PpuRegs, Mode7CentreIsThirteenBitSigned) {
    w(0x211F, 0x00);
    w(0x211F, 0x30);  // 0x3000: bit 12 set → −4096
    EXPECT_EQ(ppu->mode7.m7x, -4096);
    w(0x2120, 0xFF);
    w(0x2120, 0x0F);
    EXPECT_EQ(ppu->mode7.m7y, 0x0FFF);
}

// Bits 5, 6 and 7 select red, green and blue, and the low five bits are the new level; channels
// not selected keep theirs. From 0x7FFF, green 3 gives 0x7C7F, and then red 0 gives 0x7C60.
TEST_F(PpuRegs, ColdataSetsTheChosenChannels) {
    w(0x2132, 0xE0 | 0x1F);
    EXPECT_EQ(ppu->fixed_color, 0x7FFF);
    w(0x2132, 0x40 | 0x03);
    EXPECT_EQ(ppu->fixed_color, 0x7C7F);
    w(0x2132, 0x20 | 0x00);
    EXPECT_EQ(ppu->fixed_color, 0x7C60);
    w(0x2132, 0x11);  // no channel selected
    EXPECT_EQ(ppu->fixed_color, 0x7C60);
}

TEST_F(PpuRegs, RebuiltBytesReadBackAsWritten) {
    for (std::uint16_t address :
         {0x2101, 0x2105, 0x2106, 0x2107, 0x2108, 0x2109, 0x210A, 0x210B, 0x210C, 0x2115, 0x211A}) {
        w(address, 0xA7);
        EXPECT_EQ(r(address), 0xA7) << std::hex << address;
        EXPECT_EQ(ppu->peek(address, context), 0xA7) << std::hex << address;
    }
    w(0x2130, 0xFF);
    // Bits 2-3 of 0x2130 are not kept. The masks differ between ports: below, 0x212C returns six
    // bits and 0x212F five.
    EXPECT_EQ(ppu->peek(0x2130, context), 0xF3);
    w(0x2131, 0xC5);
    EXPECT_EQ(ppu->peek(0x2131, context), 0xC5);
    w(0x212C, 0xFF);
    EXPECT_EQ(ppu->peek(0x212C, context), 0x3F);
    w(0x212F, 0xFF);
    EXPECT_EQ(ppu->peek(0x212F, context), 0x1F);
    w(0x2128, 0x42);
    EXPECT_EQ(ppu->peek(0x2128, context), 0x42);
}

// A port without a handler gives an empty read or a false write, which leaves the default to the
// caller, while peek shows 0xFF.
TEST_F(PpuRegs, DirectionsWithoutAHandlerFallToTheDefault) {
    for (std::uint16_t address : {0x2100, 0x210D, 0x2114, 0x211B, 0x2120, 0x2123, 0x212C, 0x2132, 0x2133, 0x213E}) {
        EXPECT_FALSE(ppu->read(address, context).has_value()) << std::hex << address;
    }
    for (std::uint16_t address : {0x2134, 0x2135, 0x2136, 0x213E, 0x2140, 0x20FF}) {
        EXPECT_FALSE(ppu->write(address, 0x12, context)) << std::hex << address;
    }
    for (std::uint16_t address : {0x2100, 0x210D, 0x211B, 0x2132, 0x2133, 0x2137, 0x213E}) {
        EXPECT_EQ(ppu->peek(address, context), 0xFF) << std::hex << address;
    }
    // Writes to the read-only ports are silently ignored.
    const auto before = *ppu;
    // Unlike the ports in the list of refused writes, these return true, so the caller sees the
    // access as handled.
    for (std::uint16_t address : {0x2137, 0x2138, 0x2139, 0x213A, 0x213B, 0x213C, 0x213D, 0x213F}) {
        EXPECT_TRUE(ppu->write(address, 0x5A, context));
    }
    EXPECT_EQ(ppu->oam_internal_address, before.oam_internal_address);
    EXPECT_EQ(ppu->vram_address, before.vram_address);
}

TEST_F(PpuRegs, InidispLeavingForcedBlankOnLine225ReloadsOamAddress) {
    w(0x2102, 0x10);
    ppu->oam_internal_address = 0x55;
    context.now = 224 * master_cycles_per_line;
    w(0x2100, 0x0F);
    EXPECT_EQ(ppu->oam_internal_address, 0x55);
    w(0x2100, 0x80);
    context.now = 225 * master_cycles_per_line + 100;
    w(0x2100, 0x0F);
    EXPECT_EQ(ppu->oam_internal_address, 0x20);
    EXPECT_FALSE(ppu->forced_blank);
    EXPECT_EQ(ppu->brightness, 15);
}

TEST_F(PpuRegs, VblankStartReloadsOamAndKeepsSnapshots) {
    w(0x2102, 0x08);
    ppu->oam_internal_address = 0x99;
    ppu->vblank_start();  // forced blank: no reload, no snapshots yet
    EXPECT_EQ(ppu->oam_internal_address, 0x99);
    EXPECT_EQ(ppu->snapshot_count, 0u);
    w(0x2100, 0x0F);
    w(0x2126, 0x12);
    // Drawing row 3 alone grows the snapshots to four entries, with rows 0-2 left at their default
    // values.
    ppu->render_line(3);
    ppu->vblank_start();
    EXPECT_EQ(ppu->oam_internal_address, 0x10);
    ASSERT_EQ(ppu->frame_snapshots.size(), 4u);
    EXPECT_EQ(ppu->frame_snapshots[3].wh0, 0x12);
    EXPECT_EQ(ppu->frame_snapshots[0], WindowSnapshot{});
    EXPECT_EQ(ppu->snapshot_count, 1u);
}

struct LatchCase {
    std::uint64_t now;
    std::uint16_t h;
    std::uint16_t v;
};
class CounterLatch : public PpuRegs, public ::testing::WithParamInterface<LatchCase> {};
TEST_P(CounterLatch, SlhvLatchesDotAndLine) {
    context.wrio = 0x80;
    context.now = GetParam().now;
    EXPECT_EQ(r(0x2137), 0xFF);
    EXPECT_EQ(ppu->latched_h, GetParam().h);
    EXPECT_EQ(ppu->latched_v, GetParam().v);
    EXPECT_TRUE(ppu->counter_latched);
}
// Two dots of a line last 6 master cycles instead of 4, so 340 dots fill 1364 cycles. Plain
// division by 4 would give dot 323 at cycle 1292, 327 at 1310 and 340 at 1363. After 262 lines the
// count starts again at 0.
INSTANTIATE_TEST_SUITE_P(Dots, CounterLatch,
                         ::testing::Values(LatchCase{0, 0, 0}, LatchCase{1291, 322, 0}, LatchCase{1292, 322, 0},
                                           LatchCase{1307, 326, 0}, LatchCase{1310, 326, 0}, LatchCase{1363, 339, 0},
                                           LatchCase{1364 * 261 + 4, 1, 261}, LatchCase{1364 * 262, 0, 0}));

TEST_F(PpuRegs, SlhvWithWrioBit7ClearLatchesNothing) {
    context.wrio = 0x00;
    context.now = 1364 * 10 + 400;
    EXPECT_EQ(r(0x2137), 0xFF);
    EXPECT_FALSE(ppu->counter_latched);
    EXPECT_EQ(ppu->latched_v, 0);
}

TEST_F(PpuRegs, PalUsesThreeHundredTwelveLines) {
    context.wrio = 0x80;
    context.pal = true;
    context.now = 1364 * 300;
    r(0x2137);
    EXPECT_EQ(ppu->latched_v, 300);
    EXPECT_EQ(r(0x213F) & 0x10, 0x10);
}

TEST_F(PpuRegs, OphctFlipFlopAndStat78Restart) {
    context.wrio = 0x80;
    context.now = 1364 * 0x105 + 1300;  // dot 324, line 261
    r(0x2137);
    EXPECT_EQ(ppu->peek(0x213C, context), 0x44);
    EXPECT_EQ(ppu->peek(0x213C, context), 0x44);  // peeks do not toggle
    EXPECT_EQ(r(0x213C), 0x44);
    EXPECT_EQ(ppu->peek(0x213C, context), 0x01);
    EXPECT_EQ(r(0x213C), 0x01);
    EXPECT_EQ(r(0x213C), 0x44);
    r(0x213F);
    EXPECT_EQ(r(0x213C), 0x44);
    EXPECT_EQ(r(0x213D), 0x05);
    EXPECT_EQ(r(0x213D), 0x01);
    EXPECT_EQ(r(0x213C), 0x01);
    r(0x213F);
    EXPECT_EQ(r(0x213D), 0x05);
}

// Bit 6 shows whether counters were latched since the last read. Reading clears the flag, while a
// peek leaves it set.
TEST_F(PpuRegs, Stat78ReportsAndClearsTheLatchFlag) {
    context.wrio = 0x80;
    EXPECT_EQ(r(0x213F), 0x00);
    r(0x2137);
    EXPECT_EQ(ppu->peek(0x213F, context), 0x40);
    EXPECT_TRUE(ppu->counter_latched);
    EXPECT_EQ(r(0x213F), 0x40);
    EXPECT_FALSE(ppu->counter_latched);
    EXPECT_EQ(r(0x213F), 0x00);
}

// While WRIO bit 7 is clear, bit 6 reads as 1 whatever the flag holds, and the read does not clear
// the flag. The direct latch_counters call sets it without looking at WRIO.
TEST_F(PpuRegs, Stat78WithWrioBit7ClearAlwaysShowsBit6) {
    context.wrio = 0x00;
    EXPECT_EQ(r(0x213F), 0x40);
    EXPECT_EQ(ppu->peek(0x213F, context), 0x40);
    ppu->latch_counters(context);
    EXPECT_EQ(r(0x213F), 0x40);
    EXPECT_TRUE(ppu->counter_latched);
}

TEST_F(PpuRegs, PeeksNeverChangeAnything) {
    ppu->oam[0] = 1;
    ppu->cgram[0] = 0x1234;
    ppu->vram[0] = 0x5678;
    context.wrio = 0x80;
    ppu->latch_counters(context);
    const SnesPpu before = *ppu;
    // The range includes ports whose reads advance an address, toggle a flip-flop or latch the
    // counters.
    for (std::uint16_t address = 0x2100; address <= 0x213F; ++address) ppu->peek(address, context);
    EXPECT_EQ(ppu->oam_internal_address, before.oam_internal_address);
    EXPECT_EQ(ppu->vram_address, before.vram_address);
    EXPECT_EQ(ppu->vram_prefetch, before.vram_prefetch);
    EXPECT_EQ(ppu->cgram_address, before.cgram_address);
    EXPECT_EQ(ppu->cgram_high_next, before.cgram_high_next);
    EXPECT_EQ(ppu->hcounter_high_next, before.hcounter_high_next);
    EXPECT_EQ(ppu->vcounter_high_next, before.vcounter_high_next);
    EXPECT_EQ(ppu->counter_latched, before.counter_latched);
}

TEST_F(PpuRegs, WindowConfigTakesNibbleAndLogicPerLayer) {
    w(0x2123, 0xA5);
    w(0x2124, 0x3C);
    w(0x2125, 0x96);
    w(0x212A, 0b11'10'01'00);
    w(0x212B, 0b0000'10'01);
    w(0x2126, 1);
    w(0x2127, 2);
    w(0x2128, 3);
    w(0x2129, 4);
    struct Expected {
        bool w1_enabled, w2_enabled, w1_invert, w2_invert;
        std::uint8_t logic;
    };
    // Layer 2 takes the low nibble of 0x3C, 0xC = 1100: window 2 enabled and inverted, window 1
    // off. Its logic is bits 4-5 of 0x212A, which hold 2.
    constexpr std::array<Expected, 6> expected{{{false, false, true, true, 0},
                                                {true, true, false, false, 1},
                                                {false, true, false, true, 2},
                                                {true, false, true, false, 3},
                                                {true, false, false, true, 1},
                                                {false, true, true, false, 2}}};
    for (unsigned layer = 0; layer < 6; ++layer) {
        const WindowConfig config = ppu->window_config(layer);
        EXPECT_EQ(config.w1_enabled, expected[layer].w1_enabled) << layer;
        EXPECT_EQ(config.w2_enabled, expected[layer].w2_enabled) << layer;
        EXPECT_EQ(config.w1_invert, expected[layer].w1_invert) << layer;
        EXPECT_EQ(config.w2_invert, expected[layer].w2_invert) << layer;
        EXPECT_EQ(config.logic, expected[layer].logic) << layer;
        EXPECT_EQ(config.w1_left, 1);
        EXPECT_EQ(config.w2_right, 4);
    }
}

}  // namespace
}  // namespace zelvo::snes::ppu
