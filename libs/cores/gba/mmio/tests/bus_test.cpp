/*
 * Exercises the memory bus end to end: which range answers an address, how reads and writes are
 * split, masked and merged, and what happens when nothing accepts a write. Most tests use a
 * fixture that wires a complete bus to plain test memories and register storage, then compare bus
 * results with that storage directly. Log output goes to a capture list, so refused writes can be
 * counted and their addresses checked. Halfwords and words are little-endian throughout, which
 * fixes the byte order in the expected values. The last tests expect the program to stop when a
 * range or register is set up wrongly.
 */
#include <gtest/gtest.h>

#include <memory>

#include "wired_bus.hpp"

namespace zelvo::gba::mmio {
namespace {

using testing::captured_log;
using testing::WiredBus;

class BusTest : public ::testing::Test {
protected:
    // The log sink is global, so the list is emptied before each test and TearDown removes the
    // sink; otherwise entries from one test would count in the next.
    void SetUp() override {
        captured_log().clear();
        zelvo::log::set_filter("error");
        zelvo::log::set_test_sink(&testing::capture_log);
    }
    void TearDown() override { zelvo::log::set_test_sink(nullptr); }

    // Declared before bus, because members are initialised in declaration order and the reference
    // binds to the object made here.
    std::unique_ptr<WiredBus> wired = std::make_unique<WiredBus>();
    GbaBus& bus = wired->bus;
};

TEST_F(BusTest, EveryBlockButTheRegisterBlockIsDirect) {
    for (unsigned block = 0; block < 256; ++block) {
        // Block 0x04 is the exception because registers, mapped ranges and plain storage share it,
        // so the top address byte alone cannot tell who answers.
        EXPECT_EQ(bus.regions()[block].direct, block != 0x04) << "block " << block;
    }
    EXPECT_EQ(bus.regions()[0x06].handler.context, &wired->vram);
    EXPECT_EQ(bus.regions()[0x08].handler.context, &wired->rom);
    EXPECT_EQ(bus.regions()[0x0F].handler.context, &wired->rom);
    // A block in a gap carries the gap's bounds.
    EXPECT_EQ(bus.regions()[0x02].start, 0x00000000u);
    EXPECT_EQ(bus.regions()[0x02].end, 0x03FFFFFFu);
    EXPECT_EQ(bus.regions()[0x10].start, 0x10000000u);
    EXPECT_EQ(bus.regions()[0x10].end, 0xFFFFFFFFu);
}

// The 57 registers and 4 memory regions give 61 ranges. Comparing each start with the previous end
// proves both the order and the absence of overlap.
TEST_F(BusTest, RangesAreSortedAndCoverFiftySevenRegistersAndFourRegions) {
    EXPECT_EQ(bus.registers().size(), 57u);
    EXPECT_EQ(bus.ranges().size(), 61u);
    for (std::size_t i = 1; i < bus.ranges().size(); ++i) {
        EXPECT_GT(bus.ranges()[i].start, bus.ranges()[i - 1].end);
    }
    for (std::size_t i = 0; i < bus.registers().size(); ++i) {
        // Registers stay in the order of the io_registers() table, so an index means the same
        // register in both.
        EXPECT_EQ(bus.registers()[i].name(), io_registers()[i].name);
    }
}

TEST_F(BusTest, EwramEdges) {
    bus.write16(0x0203FFFE, 0xBEEF);
    // Sets the byte a wrapping read would pick up, so the 0 expected below shows that the word
    // does not continue at EWRAM's start.
    bus.write8(0x02000000, 0x5A);
    EXPECT_EQ(bus.read32(0x0203FFFE), 0u);  // the word would run past EWRAM's end
    EXPECT_EQ(bus.read16(0x0203FFFE), 0xBEEFu);
    EXPECT_EQ(bus.read8(0x02040000), 0x5Au);  // mirror
    // 0xFC0000 is 63 times EWRAM's 0x40000 bytes, so this last mirror shows offset 0 again.
    EXPECT_EQ(bus.read8(0x02FC0000), 0x5Au);
    EXPECT_EQ(bus.ewram()[0x3FFFE], 0xEF);
}

TEST_F(BusTest, WriteRunningPastEwramIsRefusedAndLogged) {
    // The write is refused as a whole: neither the two bytes that would fit nor the two past the
    // end are stored, and one entry is logged, not one for each byte.
    bus.write32(0x0203FFFE, 0x11223344);
    EXPECT_EQ(bus.ewram()[0x3FFFE], 0);
    EXPECT_EQ(bus.ewram()[0], 0);
    ASSERT_EQ(captured_log().size(), 1u);
    EXPECT_EQ(captured_log()[0].target, "gba::mmio");
    EXPECT_EQ(captured_log()[0].message, "Attempted write to read-only or unmapped memory at 0x0203FFFE");
}

TEST_F(BusTest, IwramMirrorsAtTheTopOfItsBlock) {
    bus.write32(0x03007FFC, 0xCAFEF00D);
    // IWRAM repeats every 0x8000 bytes, so 0x03FFFFFC and 0x03007FFC both come to offset 0x7FFC.
    EXPECT_EQ(bus.read32(0x03FFFFFC), 0xCAFEF00Du);
    EXPECT_EQ(bus.peek32(0x03FFFFFC), 0xCAFEF00Du);
}

TEST_F(BusTest, AccessStraddlingTwoBlocksIsSplitAtTheRangeEnd) {
    // Offset 0x7FFE is also what 0x03FFFFFE reaches through the mirror, so these two bytes form
    // the low half of the word read below.
    bus.write16(0x03007FFE, 0x1234);
    wired->reg16(RegisterId::DISPCTL) = 0xABCD;
    // Two bytes of IWRAM (gap ends at 0x03FFFFFF), then the low half of DISPCTL.
    EXPECT_EQ(bus.read32(0x03FFFFFE), 0xABCD1234u);
    // A palette word reaching into VRAM: halfword from each handler.
    wired->palette.bytes[0x3FE] = 0x11;
    wired->palette.bytes[0x3FF] = 0x22;
    wired->vram.bytes[0] = 0x33;
    wired->vram.bytes[1] = 0x44;
    EXPECT_EQ(bus.read32(0x05FFFFFE), 0x44332211u);
}

TEST_F(BusTest, ThreeBytePieceOfARegionIsAHalfwordThenAByte) {
    // Counts are compared with this baseline so that just the GamePak write made by the split is
    // measured.
    unsigned before = wired->rom.writes;
    // OAM ends at 0x07FFFFFF: a word at 0x07FFFFFD is 3 bytes of OAM (2 + 1) and 1 of the GamePak.
    bus.write32(0x07FFFFFD, 0x44332211);
    EXPECT_EQ(wired->oam.bytes[0x3FD], 0x11);
    EXPECT_EQ(wired->oam.bytes[0x3FE], 0x22);
    EXPECT_EQ(wired->oam.bytes[0x3FF], 0x33);
    // Three bytes arrive in two handler calls, a halfword and then a byte.
    EXPECT_EQ(wired->oam.writes, 2u);
    EXPECT_EQ(wired->rom.writes, before + 1);
    EXPECT_EQ(wired->rom.bytes[0], 0x44);
}

TEST_F(BusTest, KeyinputReadsAndByteLanes) {
    wired->keyinput = 0x02F6;
    EXPECT_EQ(bus.read16(0x04000130), 0x02F6u);
    EXPECT_EQ(bus.read8(0x04000130), 0xF6u);
    EXPECT_EQ(bus.read8(0x04000131), 0x02u);
    // KEYINPUT has no writable bits, so the register's write returns before touching storage and
    // the keys stay as they were.
    bus.write16(0x04000130, 0x0000);
    EXPECT_EQ(wired->keyinput, 0x02F6);
}

TEST_F(BusTest, WordWriteAtDispstatSplitsIntoDispstatAndVcount) {
    wired->reg16(RegisterId::VCOUNT) = 0x0042;
    // The low half goes to DISPSTAT, where 0xFFFF under the write mask gives 0xFF38, and the high
    // half goes to VCOUNT, which keeps 0x0042. Reading the word back joins the two.
    bus.write32(0x04000004, 0xFFFFFFFF);
    EXPECT_EQ(wired->reg16(RegisterId::DISPSTAT), 0xFF38);  // write mask
    EXPECT_EQ(wired->reg16(RegisterId::VCOUNT), 0x0042);    // ignores writes
    EXPECT_EQ(bus.read32(0x04000004), 0x0042FF38u);
}

TEST_F(BusTest, ByteWritesReachTheRightLane) {
    // The odd address is the register's high byte, so 0x2A is moved up to bits 8-15 before
    // masking. The low-byte write that follows must keep it: 0xFF passes as 0x38, giving 0x2A38.
    bus.write8(0x04000005, 0x2A);
    EXPECT_EQ(wired->reg16(RegisterId::DISPSTAT), 0x2A00);
    bus.write8(0x04000004, 0xFF);
    EXPECT_EQ(wired->reg16(RegisterId::DISPSTAT), 0x2A38);
    // Byte 2 of BG2X (32-bit).
    bus.write8(0x0400002A, 0xFF);
    EXPECT_EQ(wired->reg32(RegisterId::BG2X), 0x00FF0000u);
    bus.write16(0x0400002E, 0xFFFF);  // BG2Y's high half: bits 28-31 are outside the write mask
    EXPECT_EQ(wired->reg32(RegisterId::BG2Y), 0x0FFF0000u);
    EXPECT_EQ(wired->reg32(RegisterId::BG2X), 0x00FF0000u);
    // Fills the high half of BG2X: 0xFFFF0000 loses its top four bits to the write mask and leaves
    // 0x0FFF0000.
    bus.write16(0x0400002A, 0xFFFF);
    EXPECT_EQ(wired->reg32(RegisterId::BG2X), 0x0FFF0000u);
}

TEST_F(BusTest, WriteOnlyRegistersReadZeroAndPeekZero) {
    // The values do reach storage, after masking: bit 27 of 0x08001234 is dropped, leaving
    // 0x00001234. Reads and peeks still give 0, because the read mask has no bits set.
    bus.write32(0x040000B0, 0x08001234);
    bus.write16(0x04000010, 0x01FF);
    EXPECT_EQ(wired->reg32(RegisterId::DMA0SAD), 0x00001234u);  // 27-bit source on channel 0
    EXPECT_EQ(wired->reg16(RegisterId::BG0HOFS), 0x01FF);
    EXPECT_EQ(bus.read32(0x040000B0), 0u);
    EXPECT_EQ(bus.peek32(0x040000B0), 0u);
    EXPECT_EQ(bus.read16(0x04000010), 0u);
    EXPECT_EQ(bus.peek16(0x04000010), 0u);
}

TEST_F(BusTest, UnclaimedIoAddressesArePlainStorage) {
    // No register claims this address, so the bytes land in the I/O image as written, with no mask
    // and no refusal logged.
    bus.write16(0x04000100, 0xBEEF);
    EXPECT_EQ(bus.read16(0x04000100), 0xBEEFu);
    bus.write32(0x04000100, 0x12345678);
    EXPECT_EQ(bus.read32(0x04000100), 0x12345678u);
    EXPECT_EQ(bus.io()[0x100], 0x78);
    bus.write16(0x04000204, 0x4317);  // WAITCNT
    EXPECT_EQ(bus.read16(0x04000204), 0x4317u);
    bus.write8(0x04000300, 1);  // POSTFLG
    EXPECT_EQ(bus.read8(0x04000300), 1u);
    EXPECT_TRUE(captured_log().empty());
}

TEST_F(BusTest, WordAcrossAGapAndARegisterMergesBothPieces) {
    bus.write16(0x0400012E, 0xAAAA);  // I/O image below KEYINPUT
    wired->keyinput = 0x0155;
    // The plain halfword 0xAAAA supplies the low half and KEYINPUT's 0x0155 the high half.
    EXPECT_EQ(bus.read32(0x0400012E), 0x0155AAAAu);
}

// Reads in the register window go by halfwords; the piecewise walk (which peeks take) is the
// reference. Byte registers, a range mapped into the window and plain storage sit between the
// machine's registers here, and every register holds a different value.
TEST(IoWindow, ReadsAtEveryWidthMatchThePiecewiseWalk) {
    WiredBus wired;
    // One byte register sits in the low half of its halfword and the other, at 0x303, in the high
    // half, each beside a plain byte. The second stores 0xFF but reads as 0x7F, so a path that
    // skipped the read mask would show up.
    static constexpr RegisterSpec byte_low{"B0", "PPU", 0x04000300, 8, 0xFF, 0xFF, {}};
    static constexpr RegisterSpec byte_high{"B1", "PPU", 0x04000303, 8, 0x7F, 0xFF, {}};
    std::uint8_t low = 0xA5, high = 0xFF;
    wired.bus.register_io(IoRegister(byte_low, low));
    wired.bus.register_io(IoRegister(byte_high, high));
    testing::FlatMemory mapped{0x10};
    wired.bus.map_range(0x04000310, 0x0400031F, region_handler(mapped));
    // A fixed seed makes every run use the same values. The shift drops the generator's lowest
    // bits, which repeat after short cycles.
    std::uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (auto& v : wired.r16) v = static_cast<std::uint16_t>(next());
    for (auto& v : wired.r32) v = next();
    wired.keyinput = 0x0155;
    wired.ime = next();
    wired.ie = 0x2F0F;
    wired.if_ = 0x1234;
    for (std::uint32_t offset = 0; offset < GbaBus::io_size; ++offset) {
        // Registers' own bytes are skipped, but the image under the mapped range is filled, so a
        // read that took the image instead of the mapped memory would be likely to differ.
        if (wired.bus.register_at(0x04000000 + offset) == nullptr)
            wired.bus.io()[offset] = static_cast<std::uint8_t>(next());
    }
    for (auto& b : mapped.bytes) b = static_cast<std::uint8_t>(next());
    for (std::uint32_t a = 0x04000000; a < 0x04000400; ++a) {
        // Widths are compared at their natural alignment, so the word reads also cover pairs of
        // neighbouring registers and the joins between registers, plain bytes and the mapped
        // range.
        ASSERT_EQ(wired.bus.read8(a), wired.bus.peek8(a)) << std::hex << a;
        if (a % 2 == 0) {
            ASSERT_EQ(wired.bus.read16(a), wired.bus.peek16(a)) << std::hex << a;
        }
        if (a % 4 == 0) {
            ASSERT_EQ(wired.bus.read32(a), wired.bus.peek32(a)) << std::hex << a;
        }
    }
    wired.bus.io()[0x301] = 0x5A;
    wired.bus.io()[0x132] = 0x07;
    wired.bus.io()[0x133] = 0x40;
    // The plain byte above B0 supplies bits 8-15: 0x5A over 0xA5.
    EXPECT_EQ(wired.bus.read16(0x04000300), 0x5AA5u);      // B0 and the plain byte above it
    EXPECT_EQ(wired.bus.read32(0x04000130), 0x40070155u);  // KEYINPUT and the plain KEYCNT
}

TEST(IoWindow, ARegisterWithAReadHookIsReadThroughIt) {
    WiredBus wired;
    // The hook is set on the register the bus already holds, so later reads must find it without a
    // new registration.
    for (IoRegister& reg : wired.bus.registers()) {
        if (reg.name() == "DISPSTAT") {
            reg.set_read_hook(
                [](const IoRegister&, GbaBus&, std::uint32_t mask) -> std::uint32_t { return 0xABCD & mask; });
        }
    }
    wired.reg16(RegisterId::DISPSTAT) = 0x0008;
    wired.reg16(RegisterId::VCOUNT) = 0x0042;
    EXPECT_EQ(wired.bus.read16(0x04000004), 0xAB0Du);  // the hook's value under the read mask 0xFF3F
    // VCOUNT has no hook, so the upper half comes from its storage while the lower half comes from
    // DISPSTAT's hook.
    EXPECT_EQ(wired.bus.read32(0x04000004), 0x0042AB0Du);
    EXPECT_EQ(wired.bus.read8(0x04000005), 0xABu);
    EXPECT_EQ(wired.bus.peek16(0x04000004), 0x0008u);  // peeks never call hooks
}

TEST_F(BusTest, RefusedWritesChangeNothingAndLogTheAddress) {
    const std::uint32_t bios_before = bus.read32(0);
    // Covers four kinds of refusal: the read-only BIOS, open bus between the BIOS and EWRAM, the
    // first address past the I/O window, and the gap above the GamePak.
    bus.write8(0x00000000, 1);
    bus.write8(0x01000000, 1);
    bus.write16(0x04000400, 1);
    bus.write32(0x10000000, 1);
    EXPECT_EQ(bus.read32(0), bios_before);
    EXPECT_EQ(bus.read32(0x10000000), 0u);
    EXPECT_EQ(bus.read8(0x01000000), 0u);
    ASSERT_EQ(captured_log().size(), 4u);
    EXPECT_EQ(captured_log()[0].message, "Attempted write to read-only or unmapped memory at 0x00000000");
    EXPECT_EQ(captured_log()[1].message, "Attempted write to read-only or unmapped memory at 0x01000000");
    EXPECT_EQ(captured_log()[2].message, "Attempted write to read-only or unmapped memory at 0x04000400");
    EXPECT_EQ(captured_log()[3].message, "Attempted write to read-only or unmapped memory at 0x10000000");
}

TEST_F(BusTest, BiosImageIsServedReadOnly) {
    std::vector<std::uint8_t> image(GbaBus::bios_size);
    // Since 7 is odd, the low byte of i * 7 takes 256 different values before repeating, so a read
    // at a slightly wrong offset is noticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    bus.load_bios(image);
    EXPECT_EQ(bus.read32(0x128), load_le(image, 0x128, Width::word));
    EXPECT_EQ(bus.read8(0x3FFF), image[0x3FFF]);
    // Just past the image's last byte, 0x3FFF, reads give 0 and do not wrap to its start.
    EXPECT_EQ(bus.read8(0x4000), 0u);
    EXPECT_EQ(bus.read32(0x3FFE), 0u);  // runs past the image
    bus.write32(0x128, 0);
    EXPECT_EQ(bus.read32(0x128), load_le(image, 0x128, Width::word));
}

TEST_F(BusTest, AccessAtTheTopOfTheAddressSpaceWraps) {
    EXPECT_EQ(bus.read32(0xFFFFFFFE), 0u);
    // The low half falls on open bus at the top and the high half wraps to address 0 in the BIOS;
    // both refuse, so each logs its own entry.
    bus.write32(0xFFFFFFFE, 0x5A5A0000);
    EXPECT_EQ(captured_log().size(), 2u);  // the two halves of the split
}

TEST_F(BusTest, PowerOnClearsTheMemoriesButNotTheBios) {
    // An image shorter than the BIOS area is accepted, and its last byte, at 0x0F, is the one
    // checked after power-on.
    std::vector<std::uint8_t> image(16, 0x77);
    bus.load_bios(image);
    bus.write8(0x02000001, 9);
    bus.write8(0x03000001, 9);
    bus.write8(0x04000101, 9);
    bus.power_on();
    EXPECT_EQ(bus.read8(0x02000001), 0u);
    EXPECT_EQ(bus.read8(0x03000001), 0u);
    EXPECT_EQ(bus.read8(0x04000101), 0u);
    EXPECT_EQ(bus.read8(0x0000000F), 0x77u);
}

using BusDeathTest = BusTest;

TEST_F(BusDeathTest, OverlappingRangeStopsTheProgram) {
    testing::FlatMemory extra{0x10};
    // EXPECT_DEATH runs the statement in a child process, so the bus here is unchanged for the
    // next check. The range lies inside VRAM's block, among its mirrors.
    EXPECT_DEATH(bus.map_range(0x06800000, 0x06800010, region_handler(extra)),
                 "Mapped range 0x06800000..=0x06800010 overlaps an existing mapping");
    // A range whose end comes before its start stops the program with the same message, although
    // nothing else is mapped there.
    EXPECT_DEATH(bus.map_range(0x20000010, 0x20000000, region_handler(extra)),
                 "Mapped range 0x20000010..=0x20000000 overlaps an existing mapping");
}

TEST_F(BusDeathTest, BadRegisterPlacementStopsTheProgram) {
    static std::uint16_t storage = 0;
    // A 16-bit register at 0x3FF would need a byte at 0x400, past the window. The address is odd
    // as well, so the message expected below shows that the window is checked before the
    // alignment.
    static constexpr RegisterSpec outside{"X", "PPU", 0x040003FF, 16, 0xFFFF, 0xFFFF, {}};
    static constexpr RegisterSpec unaligned{"X", "PPU", 0x04000301, 16, 0xFFFF, 0xFFFF, {}};
    static constexpr RegisterSpec odd_width{"X", "PPU", 0x04000300, 24, 0xFFFF, 0xFFFF, {}};
    EXPECT_DEATH(bus.register_io(IoRegister(outside, storage)), "register is outside the I/O window");
    EXPECT_DEATH(bus.register_io(IoRegister(unaligned, storage)), "unaligned register address");
    static constexpr RegisterSpec wide{"X", "PPU", 0x04000300, 32, 0xFFFF, 0xFFFF, {}};
    // These two stop in the IoRegister constructor, before any bus is involved. Width 24 fails as
    // unsupported, while 32 is a valid width that does not match the 16-bit storage.
    EXPECT_DEATH(IoRegister(odd_width, storage), "unsupported register width");
    EXPECT_DEATH(IoRegister(wide, storage), "register storage width differs");
}

}  // namespace
}  // namespace zelvo::gba::mmio
