// The picture unit as the processor reaches it through the bus: its registers with their masks and
// hooks, and the three video-memory blocks.

#include <gtest/gtest.h>

#include <memory>

#include "zelvo/gba/mmio/bus.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {
namespace {

// Members are built in declaration order before the constructor body runs, so `register_io` works
// on a finished picture unit and a finished bus.
struct Wired {
    GbaPpu ppu;
    mmio::GbaBus bus;
    Wired() { ppu.register_io(bus); }
};

class PpuOnTheBus : public ::testing::Test {
protected:
    // The two references below bind into this object, so it must stay declared ahead of them.
    std::unique_ptr<Wired> machine = std::make_unique<Wired>();
    GbaPpu& ppu = machine->ppu;
    mmio::GbaBus& bus = machine->bus;
};

TEST_F(PpuOnTheBus, DispstatStatusBitsAreOutOfReach) {
    bus.write16(0x04000004, 0xFFFF);
    EXPECT_EQ(ppu.dispstat & 0x00C7, 0) << "bits 0-2 and 6-7 are not written; VCOUNT 0 is not 0xFF";
    EXPECT_EQ(ppu.dispstat & 0xFF38, 0xFF38);
    ppu.dispstat |= 0x00C3;
    // The field holds 0xFF38 | 0xC3 = 0xFFFB here, and the read drops bits 6-7 to give 0xFF3B.
    EXPECT_EQ(bus.read16(0x04000004), 0xFF3Bu & 0xFF3F) << "bits 6-7 never read";
    ppu.vcount = 0x2A;
    // The high byte is the line to compare with. 0x2A now equals `vcount`, so the write itself
    // raises the flag without a line being drawn.
    bus.write16(0x04000004, 0x2A00);
    EXPECT_NE(ppu.dispstat & dispstat::vcounter, 0);
    EXPECT_NE(ppu.dispstat & dispstat::vblank, 0) << "the vblank flag keeps its value";
}

TEST_F(PpuOnTheBus, VcountIsReadOnly) {
    ppu.vcount = 0x1234;
    // Just the low byte comes back; the oversized value put straight into the field makes the cut
    // visible.
    EXPECT_EQ(bus.read16(0x04000006), 0x34u);
    bus.write16(0x04000006, 0x0055);
    EXPECT_EQ(ppu.vcount, 0x1234);
}

TEST_F(PpuOnTheBus, ReferencePointWritesReachTheInternalPoint) {
    bus.write32(0x04000028, 0x0FFFFFFF);
    EXPECT_EQ(ppu.bg_ref[0], 0x0FFFFFFFu);
    // Bit 27 is the sign of the 28-bit value, so 0x0FFFFFFF becomes -1 in the internal point while
    // `bg_ref` keeps the raw bits.
    EXPECT_EQ(ppu.bg_ref_current[0], -1);
    EXPECT_EQ(bus.read32(0x04000028), 0u) << "write-only";
    bus.write32(0x0400002C, 0xF0000100);
    EXPECT_EQ(ppu.bg_ref[1], 0x100u);
    EXPECT_EQ(ppu.bg_ref_current[1], 0x100);
    bus.write16(0x0400003A, 0x0800);  // upper half of BG3X only
    EXPECT_EQ(ppu.bg_ref[2], 0x08000000u);
    EXPECT_EQ(ppu.bg_ref_current[2], static_cast<std::int32_t>(0xF8000000u));
}

TEST_F(PpuOnTheBus, PlainRegistersStoreThroughTheirMasks) {
    bus.write16(0x04000000, 0x1403);
    EXPECT_EQ(ppu.dispctl, 0x1403);
    // The console reads back every BGxCNT bit but the wraparound bit BG0 and BG1 lack.
    bus.write16(0x04000008, 0xFFFF);
    EXPECT_EQ(ppu.bgcnt[0], 0xDFFF);
    EXPECT_EQ(bus.read16(0x04000008), 0xDFFFu);
    bus.write16(0x0400000C, 0xFFFF);
    EXPECT_EQ(bus.read16(0x0400000C), 0xFFFFu);
    bus.write16(0x04000010, 0xFFFF);
    EXPECT_EQ(ppu.hofs[0], 0x01FF);
    EXPECT_EQ(bus.read16(0x04000010), 0u);
    bus.write16(0x04000020, 0xFF00);
    EXPECT_EQ(ppu.bg2_params[0], -256);
    bus.write16(0x04000036, 0x8000);
    EXPECT_EQ(ppu.bg3_params[3], -32768);
    bus.write32(0x04000048, 0xFFFFFFFF);  // WININ and WINOUT
    EXPECT_EQ(ppu.winin, 0x3F3F);
    EXPECT_EQ(ppu.winout, 0x3F3F);
    bus.write16(0x04000054, 0xFFFF);
    EXPECT_EQ(ppu.bldy, 0x001F);
}

TEST_F(PpuOnTheBus, VideoMemoryBlocks) {
    bus.write16(0x05000000, 0x7FFF);
    // Offset 0x401 wraps at 1 KiB to byte 1, the high half of 0x7FFF.
    EXPECT_EQ(bus.read8(0x05000401), 0x7Fu);
    bus.write8(0x05000003, 0x12);
    EXPECT_EQ(ppu.palette[2], 0x12);
    EXPECT_EQ(ppu.palette[3], 0x12);
    bus.write8(0x06000001, 0xAB);
    EXPECT_EQ(bus.read16(0x06000000), 0xABABu);
    bus.write16(0x06010000, 0x5678);
    EXPECT_EQ(bus.read16(0x06018000), 0x5678u);
    // OAM refuses a byte write, so its counter stays at 0, whereas the palette and VRAM bytes
    // above filled a whole halfword.
    bus.write8(0x07000000, 0x99);
    EXPECT_EQ(ppu.oam_writes, 0u);
    bus.write32(0x07000000, 0x11223344);
    EXPECT_EQ(bus.read32(0x07000400), 0x11223344u);
    EXPECT_EQ(bus.peek16(0x07000002), 0x1122u);
}

}  // namespace
}  // namespace zelvo::gba::ppu
