/*
 * Checks the debugger's view of GBA memory: the region table, side-effect-free peeks, bus
 * transactions, patches into the backing stores, and the access flags shown over a memory window.
 * Two addresses matter throughout, the bus address asked for and the canonical one that mirrors
 * fold to. Tests seed memory through the core's own patch and bus calls, then compare against
 * single-byte peeks, the machine's arrays or the tracker's map. Access flags are recorded only
 * after tracking is switched on, so that call comes first.
 */
#include "zelvo/gba/debug/memory.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/mmio/bus.hpp"

namespace {

using namespace zelvo;
using gba::debug::GbaDebugCore;

// The first 4 KiB hold the low byte of their own offset, so a peeked byte tells where it came
// from; the rest stays zero. The image needs at least 4 bytes with the loop and 0x100 without it,
// because those bytes are overwritten unconditionally.
std::unique_ptr<GbaDebugCore> core_with_rom(std::size_t length, bool loop = true) {
    std::vector<std::uint8_t> rom(length);
    for (std::size_t i = 0; i < length && i < 0x1000; ++i) rom[i] = static_cast<std::uint8_t>(i);
    // b . at the entry keeps the processor at 0x08000000; else it runs on through andeq words.
    if (loop)
        rom[0] = 0xFE, rom[1] = 0xFF, rom[2] = 0xFF, rom[3] = 0xEA;
    else
        std::fill(rom.begin(), rom.begin() + 0x100, 0);
    return std::make_unique<GbaDebugCore>(std::move(rom), SharedString("memory.gba"));
}

std::uint32_t rom_size_of(const GbaDebugCore& core) {
    for (const auto& r : core.memory_regions())
        if (r.id == "gba.rom") return r.size;
    // No region has size 0, so a table without a ROM row fails the comparison in the caller.
    return 0;
}

TEST(GbaMemory, RegionTableAndTheRomRow) {
    auto core = core_with_rom(0x400000);
    const auto regions = core->memory_regions();
    // The order is part of the check, since regions are also picked by position: 6 is VRAM and 8
    // the ROM.
    const char* ids[] = {"gba.bus",     "gba.bios", "gba.ewram", "gba.iwram", "gba.io",
                         "gba.palette", "gba.vram", "gba.oam",   "gba.rom",   "gba.sram"};
    ASSERT_EQ(regions.size(), std::size(ids));
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_EQ(regions[i].id, ids[i]);
        ASSERT_EQ(regions[i].cpus.size(), 1u);
        EXPECT_EQ(regions[i].cpus[0], Accessor::processor(SharedString("gba.arm7tdmi")));
    }
    EXPECT_EQ(regions[0].size, 0x10000000u);
    EXPECT_EQ(regions[6].base, 0x06000000u);
    EXPECT_EQ(regions[6].size, 0x18000u);
    EXPECT_EQ(rom_size_of(*core), 0x400000u);
    // A 48 MiB image: the window holds 32 MiB.
    EXPECT_EQ(gba::debug::memory_regions_for(48u << 20)[8].size, 0x2000000u);
    // The ROM window ends at 0x08000000 + 0x02000000 = 0x0A000000. One byte is left at 0x09FFFFFF,
    // however many are asked for, and at the end itself there is no window at all.
    EXPECT_EQ(gba::debug::region_window("gba.rom", 0x09FFFFFF, 16, 48u << 20), 1u);
    EXPECT_EQ(gba::debug::region_window("gba.rom", 0x0A000000, 1, 48u << 20), std::nullopt);
    // The sum 0x0FFFFFFF + 0xFFFFFFFF does not fit in 32 bits and would wrap to 0x0FFFFFFE, so the
    // length has to be limited before it is added.
    EXPECT_EQ(gba::debug::region_window("gba.bus", 0x0FFFFFFF, 0xFFFFFFFFull, 0), 1u);
    EXPECT_EQ(gba::debug::region_window("GBA.BUS", 0, 1, 0), std::nullopt);
}

TEST(GbaMemory, PeeksStopAtTheRegionEnd) {
    auto core = core_with_rom(0x1000);
    const auto tail = core->peek_memory("gba.rom", 0x08000FFE, 16);
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, (std::vector<std::uint8_t>{0xFE, 0xFF}));
    // An address outside the region and an unknown region both give an empty vector, not an empty
    // optional, so dereferencing the result is allowed here.
    EXPECT_TRUE(core->peek_memory("gba.oam", 0x06000000, 4)->empty());
    EXPECT_TRUE(core->peek_memory("snes.wram", 0, 4)->empty());
    EXPECT_EQ(*core->peek_memory("gba.bus", 0x08000004, 2), (std::vector<std::uint8_t>{4, 5}));
}

TEST(GbaMemory, ABulkPeekReadsWhatBytePeeksRead) {
    // The odd length makes the image end inside a word, at 0x08002345, and one of the spans below
    // crosses that point.
    auto core = core_with_rom(0x2345);
    // Every writable memory holds a pattern, and the processor ran a while so the registers hold values.
    for (const std::uint32_t base : {0x02000000u, 0x03000000u, 0x05000000u, 0x06000000u, 0x07000000u, 0x0E000000u}) {
        std::vector<std::uint8_t> pattern(0x400);
        // The pattern depends on the block as well as the offset, so bytes taken from the wrong
        // memory show up. At offset 1 it is 7 + 2 = 9 in EWRAM and 7 + 3 = 10 in IWRAM.
        for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + (base >> 24));
        const char* region = base == 0x0E000000u ? "gba.sram" : "gba.bus";
        ASSERT_GT(core->patch_memory(region, base + 0x10, pattern), 0u) << std::hex << base;
    }
    for (int i = 0; i < 200; ++i) core->step_instruction();
    // The reference is peek8 on the bus, one byte at a time; the bulk form must agree however it
    // splits the span.
    const zelvo::gba::mmio::GbaBus& bus = core->machine().bus;
    // Around the start and the end of every 16 MiB block, at every alignment, and the whole I/O window.
    struct Span {
        std::uint32_t address, length;
    };
    std::vector<Span> spans{{0x04000000, 0x400}, {0x0FFFFFF0, 0x10}};
    for (std::uint32_t block = 0; block < 16; ++block) {
        for (std::uint32_t skew = 0; skew < 4; ++skew) {
            spans.push_back({(block << 24) + skew, 0x800 + skew});
            // The length is 0x7F0 and not 0x800 so that the last block fits with every skew:
            // 0x0FFFF800 + 3 + 0x7F0 = 0x0FFFFFF3. A span past 0x10000000 would come back short
            // and fail the size check. The final 16 bytes have their own span above.
            spans.push_back({(block << 24) + 0x00FFF800 + skew, 0x7F0});
        }
    }
    spans.push_back({0x06017FF0, 0x20});  // where VRAM's 96 KiB end in its 128 KiB mirror
    spans.push_back({0x08002340, 0x10});  // past the image's end
    for (const Span& span : spans) {
        const auto bulk = core->peek_memory("gba.bus", span.address, span.length);
        ASSERT_TRUE(bulk);
        ASSERT_EQ(bulk->size(), span.length);
        for (std::uint32_t i = 0; i < span.length; ++i)
            ASSERT_EQ((*bulk)[i], static_cast<std::uint8_t>(bus.peek8(span.address + i)))
                << std::hex << span.address + i;
    }
}

TEST(GbaMemory, TransactionsRefusedOutsideOrMisaligned) {
    auto core = core_with_rom(0x1000);
    struct Case {
        const char* region;
        std::uint32_t address;
        BusWidth width;
        std::optional<TransactionError::Kind> error;
    };
    // The first row is both too long for the region and misaligned, and OutOfRange is what comes
    // back: range is tested before alignment. An unknown region counts as out of range too.
    const Case cases[] = {
        {"gba.io", 0x040003FE, BusWidth::Word, TransactionError::Kind::OutOfRange},
        {"gba.io", 0x040003FE, BusWidth::Half, std::nullopt},
        {"gba.bus", 0x04000002, BusWidth::Word, TransactionError::Kind::Misaligned},
        {"gba.vram", 0x05000000, BusWidth::Byte, TransactionError::Kind::OutOfRange},
        {"gba.nope", 0x02000000, BusWidth::Byte, TransactionError::Kind::OutOfRange},
        {"gba.ewram", 0x02000001, BusWidth::Half, TransactionError::Kind::Misaligned},
        {"gba.ewram", 0x02000004, BusWidth::Word, std::nullopt},
    };
    // Reads and writes go through the same table, so both directions have to refuse with the same
    // kind of error.
    for (const Case& c : cases) {
        const auto r = core->bus_read(c.region, c.address, c.width);
        const auto w = core->bus_write(c.region, c.address, c.width, 0);
        if (c.error) {
            ASSERT_FALSE(r) << c.region << std::hex << c.address;
            EXPECT_EQ(r.error().kind, *c.error);
            ASSERT_FALSE(w);
            EXPECT_EQ(w.error().kind, *c.error);
        } else {
            EXPECT_TRUE(r) << c.region << std::hex << c.address;
            EXPECT_TRUE(w);
        }
    }
    EXPECT_EQ(core->bus_read("gba.bus", 0x04000002, BusWidth::Word).error().message(),
              "address 0x4000002 is not aligned for a 4-byte transaction");
    // A value wider than the transaction is cut to its low bits: 0x1234 is stored, with byte 0x34
    // first, and the untouched upper half of the word still reads as zero.
    ASSERT_TRUE(core->bus_write("gba.ewram", 0x02000010, BusWidth::Half, 0xABCD1234));
    EXPECT_EQ(core->bus_read("gba.bus", 0x02000010, BusWidth::Word), 0x1234u);  // the low half only
    EXPECT_EQ(core->bus_read("gba.bus", 0x02000010, BusWidth::Byte), 0x34u);
    EXPECT_EQ(core->format_address("gba.vram", 0x6000010), "06000010");
}

TEST(GbaMemory, PatchesLandInTheBackingStoreAndRestartTheMachine) {
    auto core = core_with_rom(0x1000);
    auto& m = core->machine();
    const std::uint8_t four[] = {1, 2, 3, 4};
    // ROM and I/O registers cannot be patched; the call reports 0 bytes written.
    EXPECT_EQ(core->patch_memory("gba.rom", 0x08000000, four), 0u);
    EXPECT_EQ(core->patch_memory("gba.io", 0x04000000, four), 0u);
    // Two of the four bytes fit before VRAM ends at 0x06018000. They are written, and the count
    // tells the caller the patch was cut.
    EXPECT_EQ(core->patch_memory("gba.vram", 0x06017FFE, four), 2u);
    EXPECT_EQ(m.ppu.vram[0x17FFE], 1);
    EXPECT_EQ(m.ppu.vram[0x17FFF], 2);
    // A mirror through the whole bus folds as the hardware does.
    const std::uint8_t two[] = {0xAA, 0xBB};
    // The last 32 KiB of the 128 KiB VRAM window repeat the 32 KiB from 0x10000, so offset 0x18000
    // lands at 0x10000.
    EXPECT_EQ(core->patch_memory("gba.bus", 0x06018000, two), 2u);
    EXPECT_EQ(m.ppu.vram[0x10000], 0xAA);
    EXPECT_EQ(m.ppu.vram[0x10001], 0xBB);
    // EWRAM repeats after 256 KiB, so 0x02040000 is its first byte.
    EXPECT_EQ(core->patch_memory("gba.bus", 0x02040000, two), 2u);
    EXPECT_EQ(m.bus.ewram()[0], 0xAA);
    // The region named bounds the patch: 0x07000000 is not in "gba.palette".
    EXPECT_EQ(core->patch_memory("gba.palette", 0x07000000, two), 0u);

    // Counters, pipeline, r15 and the debug state after a patch that wrote.
    core->set_access_tracking(TrackingMode::Sets);
    core->debug_step();
    core->debug_step();
    ASSERT_TRUE(core->bus_read("gba.bus", 0x02000000, BusWidth::Byte));
    // Makes sure there is an access to forget; otherwise the check for no last access after the
    // patch would prove nothing.
    ASSERT_TRUE(core->last_access());
    // Copied before the patch, since the machine's own counters are about to move.
    const std::uint64_t palette = m.ppu.palette_writes, vram = m.ppu.vram_writes, oam = m.ppu.oam_writes;
    const std::uint32_t pc = core->pc("gba.arm7tdmi");
    EXPECT_EQ(core->patch_memory("gba.oam", 0x07000000, two), 2u);
    EXPECT_EQ(m.ppu.oam[0], 0xAA);
    // All three counters go up although only OAM was patched, so whatever watches any one of them
    // sees a change.
    EXPECT_EQ(m.ppu.palette_writes, palette + 1);
    EXPECT_EQ(m.ppu.vram_writes, vram + 1);
    EXPECT_EQ(m.ppu.oam_writes, oam + 1);
    // Instructions fetched before the patch may be stale, so the pipeline is emptied. r15 must
    // then move back from the fetch address to the next instruction, or the words between would be
    // skipped; pc() stays the same.
    for (const auto& slot : m.cpu.pipeline) EXPECT_EQ(slot.valid, 0u);
    EXPECT_EQ(m.cpu.regs[15], pc & ~3u);
    EXPECT_EQ(core->pc("gba.arm7tdmi"), pc);
    EXPECT_EQ(core->last_access(), std::nullopt);
    // The call stack is debug state like the last access, and is dropped with it.
    EXPECT_TRUE(m.call_stack().empty());
    // A patch that wrote nothing leaves the counters.
    EXPECT_EQ(core->patch_memory("gba.sram", 0x0E00FFFF + 0, {}), 0u);
    EXPECT_EQ(m.ppu.palette_writes, palette + 1);
}

// The forms that fill a caller's buffer give what the forms that return one give: the bytes and flags of the
// window, as many as the region holds from the address, none for a region the core does not know.
TEST(GbaMemory, BufferFormsMatchTheReturnedForms) {
    auto core = core_with_rom(0x1000, false);
    core->set_access_tracking(TrackingMode::Sets);
    // The palette is 0x400 bytes long, so this write at 0x05000400 flags the palette's first word.
    // The cases below find it there.
    ASSERT_TRUE(core->bus_write("gba.bus", 0x05000400, BusWidth::Word, 0x7FFF7FFF));
    ASSERT_TRUE(core->bus_read("gba.bus", 0x02000010, BusWidth::Half));
    ASSERT_TRUE(core->bus_write("gba.bus", 0x01000001, BusWidth::Byte, 1));  // open bus, tracked all the same
    struct Case {
        const char* region;
        std::uint32_t address;
        std::size_t length;
    };
    // The windows include some that run past their region: the palette row at 0x3F8 yields 8 of 64
    // bytes, the ROM and bus-end rows 16. The OAM row starts outside its region and the unknown
    // region has no bytes, so both give none.
    const Case cases[] = {
        {"gba.palette", 0x05000000, 16}, {"gba.palette", 0x050003F8, 64},
        {"gba.ewram", 0x02000000, 64},   {"gba.rom", 0x08000FF0, 64},
        {"gba.bus", 0x0FFFFFF0, 64},     {"gba.bus", 0x08000000, 16},
        {"gba.oam", 0x06000000, 4},      {"snes.wram", 0, 4},
        {"gba.bus", 0x01000000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {:08X}", c.region, c.address));
        // 0xAA is none of the flag values used here, so a byte counted as filled but left alone is
        // noticed.
        std::vector<std::uint8_t> bytes(c.length, 0xAA), flags(c.length, 0xAA);
        const std::optional<std::vector<std::uint8_t>> peeked = core->peek_memory(c.region, c.address, c.length);
        ASSERT_TRUE(peeked);
        const std::optional<std::size_t> read = core->peek_memory_into(c.region, c.address, bytes);
        ASSERT_EQ(read, peeked->size());
        // Only the counted part is compared; what lies behind it in the caller's buffer is not
        // checked.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*read)),
                  *peeked);
        const std::vector<std::uint8_t> map =
            core->access_map(c.region, c.address, static_cast<std::uint32_t>(c.length));
        const std::size_t marked = core->access_map_into(c.region, c.address, flags);
        ASSERT_EQ(marked, map.size());
        EXPECT_EQ(std::vector<std::uint8_t>(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(marked)), map);
    }
    // Written at 0x05000400, the palette's first word shows as written; the halfword read at 0x02000010 as read.
    std::vector<std::uint8_t> flags(4);
    ASSERT_EQ(core->access_map_into("gba.palette", 0x05000000, flags), 4u);
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{2, 2, 2, 2}));
    // The window starts one byte before the halfword, so the flags 1, 1 must sit at offsets 1 and
    // 2.
    ASSERT_EQ(core->access_map_into("gba.ewram", 0x0200000F, flags), 4u);
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(GbaMemory, TrackingFlagsFoldMirrorsAndTheMapMarksThePc) {
    auto core = core_with_rom(0x1000, false);
    core->set_access_tracking(TrackingMode::Sets);
    ASSERT_TRUE(core->bus_write("gba.bus", 0x05000400, BusWidth::Word, 0x7FFF7FFF));  // a palette mirror
    ASSERT_TRUE(core->bus_read("gba.bus", 0x06018000, BusWidth::Byte));               // VRAM mirror of 0x10000
    // The last access keeps the address as it was used, 0x06018000, while the flags below are kept
    // at the folded address 0x06010000.
    EXPECT_EQ(core->last_access(), (std::pair{SharedString("gba.bus"), std::uint32_t{0x06018000}}));
    // Flag 2 means written and 1 read. A word access flags its four bytes, and the two after it
    // stay 0.
    EXPECT_EQ(core->access_map("gba.palette", 0x05000000, 6), (std::vector<std::uint8_t>{2, 2, 2, 2, 0, 0}));
    EXPECT_EQ(core->access_map("gba.vram", 0x06010000, 2), (std::vector<std::uint8_t>{1, 0}));
    // The same mode again keeps the flags; another mode empties them.
    core->set_access_tracking(TrackingMode::Sets);
    EXPECT_EQ(core->access_map("gba.palette", 0x05000000, 1), (std::vector<std::uint8_t>{2}));
    core->set_access_tracking(TrackingMode::LastAccess);
    EXPECT_EQ(core->access_map("gba.palette", 0x05000000, 1), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(core->last_access(), std::nullopt);

    // The pc markers: the instruction that executes next, then the one at r15.
    core->debug_step();
    core->debug_step();
    const std::uint32_t next = core->pc("gba.arm7tdmi");
    const std::uint32_t fetch = core->machine().cpu.regs[15];
    // The two markers can be told apart only while the pipeline is filled. If both addresses were
    // equal, the loop below would expect 4 everywhere.
    ASSERT_NE(next, fetch);
    // The window runs from the next instruction to the end of the word at r15. With r15 8 bytes
    // ahead that is 12 bytes: four of 4, four of 0, four of 5.
    const auto map = core->access_map("gba.bus", next, fetch + 4 - next);
    for (std::uint32_t i = 0; i < map.size(); ++i) {
        const std::uint32_t a = next + i;
        const std::uint8_t want = a < next + 4 ? 4 : a >= fetch ? 5 : 0;
        EXPECT_EQ(map[i], want) << std::hex << a;
    }
    // Thumb state with an empty pipeline: both markers cover the same 2 bytes and 4 wins.
    auto& cpu = core->machine().cpu;
    cpu.pipeline = {};
    // Bit 5 of the status register is the Thumb bit, which makes instructions and markers 2 bytes
    // long.
    cpu.cpsr |= 0x20;
    cpu.regs[15] = 0x02000100;
    // The window starts 2 bytes before r15, so the marker appears at offsets 2 and 3.
    EXPECT_EQ(core->access_map("gba.ewram", 0x020000FE, 6), (std::vector<std::uint8_t>{0, 0, 4, 4, 0, 0}));
    EXPECT_TRUE(core->access_map("gba.nope", 0x020000FE, 6).empty());
}

// The flags of a window copied run by run give, byte by byte, what the map holds at each byte's canonical address,
// with the pc markers over them: across KiB and mirror boundaries, in the cartridge's folded windows and where
// the map keeps its table (a work RAM mirror past the flat window).
TEST(GbaMemory, AccessMapWindowsMatchTheMapByteByByte) {
    auto core = core_with_rom(0x1000, false);
    core->set_access_tracking(TrackingMode::Sets);
    // The list mixes plain and mirrored addresses. 0x02040400 folds to 0x02000400, 0x050007FE to
    // 0x050003FE, and 0x0601FFFC to 0x06017FFC, the same word the row before it writes.
    const std::pair<std::uint32_t, BusWidth> writes[] = {
        {0x020003FC, BusWidth::Word}, {0x02040400, BusWidth::Half}, {0x03007FFC, BusWidth::Word},
        {0x050007FE, BusWidth::Half}, {0x06017FFC, BusWidth::Word}, {0x0601FFFC, BusWidth::Word},
        {0x07000400, BusWidth::Word}, {0x0E000003, BusWidth::Byte},
    };
    for (const auto& [address, width] : writes)
        ASSERT_TRUE(core->bus_write("gba.bus", address, width, 0x11)) << std::hex << address;
    ASSERT_TRUE(core->bus_read("gba.bus", 0x0A0003FF, BusWidth::Byte));  // a wait-state mirror of the ROM
    ASSERT_TRUE(core->bus_read("gba.bus", 0x06010400, BusWidth::Half));
    core->debug_step();
    core->debug_step();
    const auto& m = core->machine();
    const std::uint32_t next = core->pc("gba.arm7tdmi"), fetch = m.cpu.regs[15];
    struct Window {
        const char* region;
        std::uint32_t address, length;
    };
    // Several windows cross a point where the memory repeats: the one at 0x0203FF00 passes
    // 0x02040000, and the one at 0x0601FC00 passes 0x06020000. The last starts 0x3FE bytes before
    // the pc, which puts the four marker bytes at offsets 0x3FE to 0x401, across the window's
    // first KiB.
    const Window windows[] = {
        {"gba.ewram", 0x02000000, 0x1000},  {"gba.bus", 0x0203FF00, 0x800}, {"gba.iwram", 0x03007E01, 0x1FF},
        {"gba.palette", 0x05000000, 0x400}, {"gba.bus", 0x05000700, 0x200}, {"gba.vram", 0x06017C00, 0x400},
        {"gba.bus", 0x0601FC00, 0x800},     {"gba.oam", 0x07000000, 0x400}, {"gba.bus", 0x0A000000, 0x1000},
        {"gba.rom", 0x08000000, 0x1000},    {"gba.sram", 0x0E000000, 0x10}, {"gba.bus", next - 0x3FE, 0x800},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(fmt::format("{} {:08X}", w.region, w.address));
        std::vector<std::uint8_t> flags(w.length, 0xAA);
        const std::size_t n = core->access_map_into(w.region, w.address, flags);
        // With no bytes returned the loop would check nothing and the case would pass.
        ASSERT_GT(n, 0u);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = w.address + i;
            std::uint8_t want = 0;
            // The subtraction is unsigned, so one comparison tests both ends: one byte below next
            // gives 0xFFFFFFFF, which is not under 4. The pc marker is tried first and wins over
            // the fetch marker, and both win over a recorded access. They compare the bus address
            // itself, so a mirror of the pc is not marked; only the recorded flags go through the
            // canonical address.
            if (a - next < 4)
                want = access_at_pc;
            else if (a - fetch < 4)
                want = access_at_fetch;
            else if (const auto kind = m.bus.access_tracker.address_map.find(gba::mmio::canonical_address(a)))
                want = static_cast<std::uint8_t>(*kind);
            ASSERT_EQ(flags[i], want) << std::hex << a;
        }
    }
}

TEST(GbaMemory, FlagMapIsEmptiedAtItsCap) {
    // The loop version of the ROM will do, as the processor is never stepped; the accesses all
    // come from the bus calls below.
    auto core = core_with_rom(0x1000);
    core->set_access_tracking(TrackingMode::Sets);
    // 16,384 word writes flag 65,536 bytes; the next access starts the map again.
    for (std::uint32_t i = 0; i < 0x4000; ++i)
        ASSERT_TRUE(core->bus_write("gba.ewram", 0x02000000 + 4 * i, BusWidth::Word, 0));
    // The writes stay within the first 64 KiB of EWRAM's 256, so no two fold to the same byte and
    // the map holds 0x4000 * 4 entries.
    EXPECT_EQ(core->machine().bus.access_tracker.address_map.size(), 65536u);
    ASSERT_TRUE(core->bus_read("gba.iwram", 0x03000000, BusWidth::Byte));
    // The read that finds the map full empties it and then records itself, so one entry is left
    // and the earlier write flags are gone.
    EXPECT_EQ(core->machine().bus.access_tracker.address_map.size(), 1u);
    EXPECT_EQ(core->access_map("gba.ewram", 0x02000000, 1), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(core->access_map("gba.iwram", 0x03000000, 1), (std::vector<std::uint8_t>{1}));
}

TEST(GbaMemory, RegionOfABusAddress) {
    struct Case {
        std::uint32_t bus;
        const char* region;
        std::uint32_t canonical;
    };
    // Palette and OAM repeat every 0x400 bytes, so 0x05000402 becomes 0x05000002. VRAM repeats
    // every 0x20000 with its last 0x8000 folded back: offset 0x1FFFF - 0x8000 = 0x17FFF.
    // 0x0C000010 is in a later ROM window and maps to the first.
    const Case cases[] = {
        {0x00003FFF, "gba.bios", 0x00003FFF}, {0x05000402, "gba.palette", 0x05000002},
        {0x07FFFFFF, "gba.oam", 0x070003FF},  {0x0601FFFF, "gba.vram", 0x06017FFF},
        {0x06020000, "gba.vram", 0x06000000}, {0x0C000010, "gba.rom", 0x08000010},
        {0x0E00FFFF, "gba.sram", 0x0E00FFFF}, {0x040003FF, "gba.io", 0x040003FF},
    };
    for (const Case& c : cases) {
        const auto r = gba::debug::region_of(c.bus);
        ASSERT_TRUE(r) << std::hex << c.bus;
        EXPECT_EQ(r->region, c.region);
        EXPECT_EQ(r->address, c.canonical);
    }
    // Mirrors of EWRAM and IWRAM belong to no region here, unlike those of palette, VRAM and OAM,
    // although patches through the bus do fold EWRAM mirrors. The other addresses lie just past
    // the I/O registers, the 64 KiB of SRAM and the bus.
    for (const std::uint32_t none : {0x02040000u, 0x03008000u, 0x04000400u, 0x0E010000u, 0x10000000u})
        EXPECT_EQ(gba::debug::region_of(none), std::nullopt) << std::hex << none;
}

}  // namespace
