/*
 * Calls the picture unit's memory and register methods directly, without a bus, and checks the
 * backing arrays and fields afterwards. Memory accesses take a full address and a width in bytes,
 * and the unit reduces the address to an offset itself. The `*_writes` counters go up once per
 * accepted call, whatever its width, and stay put when a write is refused. Register writes take a
 * value and a mask of the bits to replace. The OAM logging test also depends on the shared
 * `logged` list and on a sink it installs and removes.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "zelvo/common/log.hpp"
#include "zelvo/gba/ppu/ppu.hpp"
#include "zelvo/gba/ppu/regs.hpp"

namespace zelvo::gba::ppu {
namespace {

TEST(GbaPpuPalette, MirrorsEveryKibAndByteWritesFillTheHalfword) {
    GbaPpu ppu;
    ppu.write_palette(0x05000000, 0x7FFF, 2);
    EXPECT_EQ(ppu.read_palette(0x05000401, 1), 0x7Fu);
    EXPECT_EQ(ppu.read_palette(0x05FFFC00, 2), 0x7FFFu);
    ppu.write_palette(0x05000003, 0x12, 1);
    EXPECT_EQ(ppu.palette[2], 0x12);
    EXPECT_EQ(ppu.palette[3], 0x12);
    EXPECT_EQ(ppu.palette_writes, 2u);
    // Each byte of a word is reduced on its own: this one wraps to the start of palette RAM.
    ppu.write_palette(0x050003FE, 0xAABBCCDD, 4);
    EXPECT_EQ(ppu.palette[0x3FE], 0xDD);
    EXPECT_EQ(ppu.palette[0x3FF], 0xCC);
    EXPECT_EQ(ppu.palette[0], 0xBB);
    EXPECT_EQ(ppu.palette[1], 0xAA);
    EXPECT_EQ(ppu.read_palette(0x050003FE, 4), 0xAABBCCDDu);
    // The word that wrapped around still counts as one write, like the halfword and the byte
    // before it.
    EXPECT_EQ(ppu.palette_writes, 3u);
}

struct VramByteWrite {
    const char* name;
    std::uint16_t mode;
    std::uint32_t address;
    bool stored;
    // Position in `vram` after mirroring, so address 0x06018000 is listed as 0x10000.
    std::uint32_t offset;
};

class GbaPpuVramByteWrite : public ::testing::TestWithParam<VramByteWrite> {};

TEST_P(GbaPpuVramByteWrite, StoresIntoBothBytesOrIsIgnored) {
    const VramByteWrite& c = GetParam();
    GbaPpu ppu;
    ppu.dispctl = c.mode;
    ppu.write_vram(c.address, 0xAB, 1);
    // A stored byte lands in both halves of its halfword, so the odd offset 0x13FFF is checked at
    // 0x13FFE and 0x13FFF.
    const std::uint32_t aligned = c.offset & ~1u;
    if (c.stored) {
        EXPECT_EQ(ppu.vram[aligned], 0xAB);
        EXPECT_EQ(ppu.vram[aligned + 1], 0xAB);
        EXPECT_EQ(ppu.vram_writes, 1u);
    } else {
        EXPECT_EQ(ppu.vram[aligned], 0);
        EXPECT_EQ(ppu.vram[aligned + 1], 0);
        EXPECT_EQ(ppu.vram_writes, 0u);
    }
}

// Byte writes are dropped in the object area, which begins at 0x10000 in modes 0 and 2 but at
// 0x14000 in modes 3 and 7. That is why 0x06018000 is stored in mode 3: it mirrors to 0x10000,
// still inside the bitmap area.
INSTANTIATE_TEST_SUITE_P(Cases, GbaPpuVramByteWrite,
                         ::testing::Values(VramByteWrite{"Mode0Background", 0, 0x06000001, true, 0x0},
                                           VramByteWrite{"Mode0ObjectArea", 0, 0x06010000, false, 0x10000},
                                           VramByteWrite{"Mode2ObjectArea", 2, 0x0600FFFF + 0x1000, false, 0x10FFF},
                                           VramByteWrite{"Mode3ObjectArea", 3, 0x06014000, false, 0x14000},
                                           VramByteWrite{"Mode3BitmapTail", 3, 0x06012000, true, 0x12000},
                                           VramByteWrite{"Mode3MirrorOfObjectArea", 3, 0x06018000, true, 0x10000},
                                           VramByteWrite{"Mode7LastBitmapByte", 7, 0x06013FFF, true, 0x13FFF}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(GbaPpuVram, UpperMirrorRepeatsTheObjectArea) {
    GbaPpu ppu;
    ppu.vram[0x10000] = 0x34;
    ppu.vram[0x10001] = 0x12;
    ppu.vram[0x17FFF] = 0x77;
    // The top 32 KiB of the 128 KiB window have no memory of their own: offset 0x18000 falls back
    // to 0x10000 and 0x1FFFF to 0x17FFF.
    EXPECT_EQ(ppu.read_vram(0x06018000, 2), 0x1234u);
    EXPECT_EQ(ppu.read_vram(0x0601FFFF, 1), 0x77u);
    EXPECT_EQ(ppu.read_vram(0x06020000 + 0x10000, 2), 0x1234u) << "128 KiB mirror";
    ppu.write_vram(0x0601FFFE, 0xBEEF, 2);
    EXPECT_EQ(ppu.vram[0x17FFE], 0xEF);
    EXPECT_EQ(ppu.vram[0x17FFF], 0xBE);
    ppu.write_vram(0x06000000, 0x11223344, 4);
    EXPECT_EQ(ppu.read_vram(0x06000000, 4), 0x11223344u);
    EXPECT_EQ(ppu.vram_writes, 2u);
}

// Kept at namespace scope because the sink is a plain function with nowhere to hold captured
// state.
std::vector<std::string> logged;
void capture(std::string_view target, zelvo::log::Level level, std::string_view message) {
    if (target == "gba::ppu" && level == zelvo::log::Level::error) logged.emplace_back(message);
}

TEST(GbaPpuOam, ByteWritesAreRefusedAndLoggedEachTime) {
    logged.clear();
    zelvo::log::set_filter("info");
    zelvo::log::set_test_sink(&capture);
    GbaPpu ppu;
    ppu.write_oam(0x07000001, 0xAB, 1);
    ppu.write_oam(0x07000010, 0xCD, 1);
    // Removed before the checks, so an early return from `ASSERT_EQ` cannot leave the sink
    // installed for later tests.
    zelvo::log::set_test_sink(nullptr);
    EXPECT_EQ(ppu.oam_writes, 0u);
    EXPECT_EQ(ppu.read_oam(0x07000000, 4), 0u);
    EXPECT_EQ(ppu.read_oam(0x07000010, 1), 0u);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].starts_with("Attempted to write to OAM with byte width"));
    EXPECT_NE(logged[0].find("07000001"), std::string::npos);
}

TEST(GbaPpuOam, HalfwordAndWordWritesMirrorEveryKib) {
    GbaPpu ppu;
    ppu.write_oam(0x07000402, 0xBEEF, 2);
    ppu.write_oam(0x07FFFFFC, 0x01020304, 4);
    EXPECT_EQ(ppu.oam[2], 0xEF);
    EXPECT_EQ(ppu.oam[3], 0xBE);
    EXPECT_EQ(ppu.read_oam(0x070003FC, 4), 0x01020304u);
    EXPECT_EQ(ppu.oam_writes, 2u);
}

TEST(GbaPpuRegisters, DispstatWriteRecomputesVcounterFlagAndKeepsStatusBits) {
    GbaPpu ppu;
    ppu.vcount = 0x2A;
    ppu.dispstat = dispstat::vblank | dispstat::hblank;  // flag clear: compare 0 against line 0x2A
    ppu.write_dispstat(0x2A00, 0xFF38);
    EXPECT_EQ(ppu.dispstat, 0x2A00 | dispstat::vblank | dispstat::hblank | dispstat::vcounter);
    // Writing all ones cannot touch bits 0-2 or 6-7, and a compare mismatch clears the flag.
    ppu.write_dispstat(0xFFFF, 0xFF38);
    EXPECT_EQ(ppu.dispstat, 0xFF38 | dispstat::vblank | dispstat::hblank);
    // A write to the low lane only keeps the compare value.
    ppu.write_dispstat(0x0000, 0x0038);
    EXPECT_EQ(ppu.dispstat, 0xFF00 | dispstat::vblank | dispstat::hblank);
}

TEST(GbaPpuRegisters, ReferencePointWritesSignExtendFromBit27) {
    GbaPpu ppu;
    ppu.write_bg_ref(0, 0x0FFFFFFF, 0x0FFFFFFF);
    EXPECT_EQ(ppu.bg_ref[0], 0x0FFFFFFFu);
    EXPECT_EQ(ppu.bg_ref_current[0], -1);
    ppu.write_bg_ref(1, 0xF0000100, 0x0FFFFFFF);
    EXPECT_EQ(ppu.bg_ref[1], 0x00000100u);
    EXPECT_EQ(ppu.bg_ref_current[1], 0x100);
    // A halfword write to the upper half of BG3X keeps the lower half.
    ppu.write_bg_ref(2, 0x12345678, 0x0000FFFF);
    // The first write leaves 0x5678. This one replaces bits 16-27 alone, giving 0x08005678, whose
    // set bit 27 then fills the top four bits of the internal point.
    ppu.write_bg_ref(2, 0x08000000, 0x0FFF0000);
    EXPECT_EQ(ppu.bg_ref[2], 0x08005678u);
    EXPECT_EQ(ppu.bg_ref_current[2], static_cast<std::int32_t>(0xF8005678u));
}

TEST(GbaPpuRegisters, RestoreBlendRegistersMasksTheImage) {
    GbaPpu ppu;
    std::array<std::uint8_t, 1024> image{};
    // The image is indexed by register offset, low byte first, so 0x34 then 0x12 form 0x1234.
    image[0x4C] = 0x34;
    image[0x4D] = 0x12;
    image[0x50] = 0xFF;
    image[0x51] = 0xFF;
    image[0x52] = 0xFF;
    image[0x53] = 0xFF;
    image[0x54] = 0xFF;
    image[0x55] = 0xFF;
    ppu.restore_blend_registers(image);
    EXPECT_EQ(ppu.mosaic, 0x1234);
    EXPECT_EQ(ppu.bldcnt, 0x3FFF);
    EXPECT_EQ(ppu.bldalpha, 0x1F1F);
    EXPECT_EQ(ppu.bldy, 0x001F);
}

}  // namespace
}  // namespace zelvo::gba::ppu
