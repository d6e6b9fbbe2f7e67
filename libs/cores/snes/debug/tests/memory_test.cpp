// The SNES memory spaces through the debugger core: the region lists per cartridge, peeks and
// patches clamped to the memory, bus transactions refused before any byte moves, and the access
// marks and last access of a tracked step.

#include "zelvo/snes/debug/memory.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "program.hpp"
#include "zelvo/common/log.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::core_with;
using snes::debug::test::gsu_cart;
using snes::debug::test::sa1_cart;

// Keeps the order of the list, so a comparison with the result checks the order of the regions as
// well as their presence.
std::vector<std::string> ids(const std::vector<MemoryRegion>& regions) {
    std::vector<std::string> out;
    for (const auto& r : regions) out.push_back(r.id.str());
    return out;
}

// Returns a reference into the caller's vector, so it may be used on a temporary only within the
// same full expression. An id that is not found records a failure without stopping the test. The
// caller then gets a static empty region, which outlives the call, so its own comparison can still
// run.
const MemoryRegion& region(const std::vector<MemoryRegion>& regions, std::string_view id) {
    for (const auto& r : regions)
        if (r.id == id) return r;
    static const MemoryRegion none;
    ADD_FAILURE() << "no region " << id;
    return none;
}

// A peek reads without effects, and a log record is one: every region of each cartridge kind,
// the whole I/O page of the bus included, is peeked with every level captured.
std::vector<std::string> peek_records;

TEST(SnesMemoryRegions, PeeksWriteNoLogRecords) {
    auto& records = peek_records;
    // The vector outlives the test body, so records left by an earlier run in the same process are
    // dropped first.
    records.clear();
    // The lambda captures nothing and reaches the records through the namespace-scope vector.
    log::set_test_sink([](std::string_view target, log::Level, std::string_view message) {
        peek_records.push_back(fmt::format("{}: {}", target, message));
    });
    for (const auto& header : {snes::debug::test::Header{}, sa1_cart, gsu_cart}) {
        auto core = core_with({}, header);
        for (const MemoryRegion& r : core->memory_regions()) {
            // A region that reports size 0 is peeked over 64 KiB, and a larger one is cut to its
            // first 64 KiB: WRAM with 0x20000 bytes gets 0x10000, as does the 16 MiB bus.
            const std::size_t length = std::min<std::size_t>(r.size == 0 ? 0x10000 : r.size, 0x10000);
            EXPECT_TRUE(core->peek_memory(r.id, r.base, length)) << r.id.view();
        }
        // Eight DMA channels of 16 register bytes each, $4300 to $437F.
        EXPECT_TRUE(core->peek_memory("bus", 0x4300, 128));
        EXPECT_TRUE(core->peek_memory("bus", 0x002000, 0x4000));
    }
    // The sink is taken out before the check, so no later test writes into these records.
    log::set_test_sink(nullptr);
    // Comparing with an empty vector, not just asking whether it is empty, makes a failure print
    // the records themselves.
    EXPECT_EQ(records, std::vector<std::string>{});
}

TEST(SnesMemoryRegions, ListsFollowTheCartridge) {
    auto plain = core_with({});
    const auto regions = plain->memory_regions();
    EXPECT_EQ(ids(regions), (std::vector<std::string>{"wram", "vram", "rom", "ppu", "cpu", "bus", "spc"}));
    const std::vector<Accessor> main_bus = {Accessor::processor(SharedString("cpu.65c816")),
                                            snes::debug::dma_accessor()};
    EXPECT_EQ(region(regions, "wram"),
              MemoryRegion::with_cpus(MemoryRegion::make("wram", "WRAM", 0, 0x20000), main_bus));
    // Equal to a plain make() result, so video memory names no accessor, unlike the regions on the
    // main bus.
    EXPECT_EQ(region(regions, "vram"), MemoryRegion::make("vram", "VRAM", 0, 0x10000));
    EXPECT_EQ(region(regions, "rom"), MemoryRegion::with_cpus(MemoryRegion::make("rom", "ROM", 0, 0x100000), main_bus));
    // The base is the bus address itself: 256 bytes from $2100 end at $21FF, and the 512 of "cpu"
    // below run from $4200 to $43FF. Peeks and transactions on these two regions take such
    // addresses, not offsets from zero.
    EXPECT_EQ(region(regions, "ppu"),
              MemoryRegion::with_cpus(MemoryRegion::make("ppu", "PPU/APU", 0x2100, 256), main_bus));
    EXPECT_EQ(region(regions, "cpu"),
              MemoryRegion::with_cpus(MemoryRegion::make("cpu", "CPU/DMA", 0x4200, 512), main_bus));
    EXPECT_EQ(region(regions, "bus"),
              MemoryRegion::with_cpus(MemoryRegion::make("bus", "CPU Bus", 0, 0x1000000), main_bus));
    EXPECT_EQ(region(regions, "spc"), MemoryRegion::with_cpus(MemoryRegion::make("spc", "SPC RAM", 0, 0x10000),
                                                              {Accessor::processor(SharedString("apu.spc700"))}));
    EXPECT_EQ(snes::debug::dma_accessor().tag, snes::debug::dma_accessor_tag);
    EXPECT_NE(snes::debug::dma_accessor().tag, 0);  // not a processor

    auto sa1 = core_with({}, sa1_cart);
    ASSERT_NE(sa1, nullptr);
    const auto sa1_regions = sa1->memory_regions();
    // The extra memories go in right after "wram", while the chip's own register region comes
    // last.
    EXPECT_EQ(ids(sa1_regions),
              (std::vector<std::string>{"wram", "iram", "sram", "vram", "rom", "ppu", "cpu", "bus", "spc", "sa1"}));
    EXPECT_EQ(region(sa1_regions, "iram").size, 2048u);
    EXPECT_EQ(region(sa1_regions, "sram").name, "SA-1 BW-RAM");
    EXPECT_EQ(region(sa1_regions, "sram").size, 8192u);
    EXPECT_TRUE(region(sa1_regions, "sa1").cpus.empty());

    auto gsu = core_with({}, gsu_cart);
    ASSERT_NE(gsu, nullptr);
    const auto gsu_regions = gsu->memory_regions();
    EXPECT_EQ(ids(gsu_regions),
              (std::vector<std::string>{"wram", "sram", "vram", "rom", "ppu", "cpu", "bus", "spc", "gsu", "gsucache"}));
    EXPECT_EQ(region(gsu_regions, "sram").name, "Game Pak RAM");
    EXPECT_EQ(region(gsu_regions, "gsu"), MemoryRegion::make("gsu", "GSU Bus", 0, 0x800000));
    EXPECT_EQ(region(gsu_regions, "gsucache"), MemoryRegion::make("gsucache", "GSU Cache", 0, 512));

    // The id "sram" is shared by three kinds of cartridge memory; only the display name tells them
    // apart.
    auto with_sram = core_with({}, {.chipset = 0x02, .sram_size = 1});
    EXPECT_EQ(region(with_sram->memory_regions(), "sram").name, "Cartridge SRAM");
}

using Bytes = std::vector<std::uint8_t>;

TEST(SnesMemoryPeek, ClampedToTheMemoryWithZerosBeyond) {
    auto core = core_with({}, gsu_cart);
    auto& m = core->machine();
    auto& rom = m.bus.cartridge.rom;
    rom[rom.size() - 2] = 0x11;
    rom[rom.size() - 1] = 0x22;
    const auto size = static_cast<std::uint32_t>(rom.size());
    // Two bytes are left in the ROM, so the other two of the four asked for come back as zero and
    // the length stays as requested.
    EXPECT_EQ(core->peek_memory("rom", size - 2, 4), (Bytes{0x11, 0x22, 0, 0}));
    // In 32 bits 0xFFFFFFFF + 1 wraps to 0, which would land on the start of the ROM; the expected
    // zeros rule that out.
    EXPECT_EQ(core->peek_memory("rom", 0xFFFFFFFF, 3), (Bytes{0, 0, 0}));
    EXPECT_EQ(core->peek_memory("wram", 0, 0), Bytes{});

    // Byte by byte through the regions' own reads.
    EXPECT_EQ(core->peek_memory("ppu", 0x20FF, 2), (Bytes{0, m.peek(0x2100, 0)}));
    m.apu.ports_out[1] = 0x5A;
    EXPECT_EQ(core->peek_memory("ppu", 0x2141, 1), Bytes{0x5A});
    // Banks $7E and $7F hold the 128 KiB of WRAM, so offset 0x1FFFF is $7E0000 + $1FFFF = $7FFFFF
    // on the bus.
    m.bus.wram[0x1FFFF] = 0x77;
    EXPECT_EQ(core->peek_memory("bus", 0x7FFFFF, 1), Bytes{0x77});
    EXPECT_EQ(core->peek_memory("bus", 0xFFFFFF, 2), (Bytes{m.peek(0xFFFF, 0xFF), 0}));
    // Video memory is stored as 16-bit words but addressed here in bytes, low byte first: byte 2
    // is the low half of word 1, $EF, and byte 3 the high half, $BE.
    m.ppu->vram[1] = 0xBEEF;
    EXPECT_EQ(core->peek_memory("vram", 2, 2), (Bytes{0xEF, 0xBE}));
    m.superfx.cache[511] = 0x44;
    EXPECT_EQ(core->peek_memory("gsucache", 511, 2), (Bytes{0x44, 0}));
    m.apu.ram[0xFFFF] = 0x99;
    // The boot ROM, while enabled, covers the top 64 bytes of the SPC700's address space, $FFFF
    // included, and would hide the RAM byte set above.
    m.apu.control = 0;  // boot ROM off
    EXPECT_EQ(core->peek_memory("spc", 0xFFFF, 2), (Bytes{0x99, 0}));
    EXPECT_EQ(core->peek_memory("gsu", 0x7FFFFF, 2), (Bytes{0, 0}));  // bank $7F reads 0, then past the space
    EXPECT_EQ(core->peek_memory("gsu", 0x000000, 1), Bytes{rom[0]});
    // An unknown region id is answered with zeros of the requested length, not with an empty
    // optional.
    EXPECT_EQ(core->peek_memory("somewhere", 0, 3), (Bytes{0, 0, 0}));

    // A length beyond what the region holds is cut at the region's size.
    EXPECT_EQ(core->peek_memory("wram", 0, std::size_t{1} << 40)->size(), 0x20000u);
    EXPECT_EQ(core->peek_memory("gsucache", 0, 100000)->size(), 512u);
}

TEST(SnesMemoryPatch, WritesBackingMemoryUpToItsEnd) {
    auto core = core_with({});
    auto& m = core->machine();
    // The result is the number of bytes written: from 0x1FFFE only two of the four fit, and the
    // rest are dropped without wrapping to the start.
    EXPECT_EQ(core->patch_memory("wram", 0x1FFFE, Bytes{1, 2, 3, 4}), 2u);
    EXPECT_EQ(m.bus.wram[0x1FFFE], 1);
    EXPECT_EQ(m.bus.wram[0x1FFFF], 2);
    EXPECT_EQ(core->patch_memory("wram", 0x20000, Bytes{1}), 0u);
    // Video memory and the bus take no patches even at a valid address, and report that as zero
    // bytes written.
    EXPECT_EQ(core->patch_memory("vram", 0, Bytes{1}), 0u);
    EXPECT_EQ(core->patch_memory("bus", 0, Bytes{1}), 0u);
    EXPECT_EQ(core->patch_memory("spc", 0x0300, Bytes{0xAB, 0xCD}), 2u);
    EXPECT_EQ(m.apu.ram[0x0301], 0xCD);
    // The ROM the machine reads: the main bus sees the patched byte at $00:8000.
    EXPECT_EQ(core->patch_memory("rom", 0, Bytes{0x42}), 1u);
    EXPECT_EQ(m.peek(0x8000, 0x00), 0x42);
    // The patch reaches the SA-1's internal RAM although this plain cartridge does not list an
    // "iram" region. Offset 0x7FF is the last of its 2048 bytes, so one of the two is written.
    EXPECT_EQ(core->patch_memory("iram", 0x7FF, Bytes{5, 6}), 1u);
    EXPECT_EQ(m.sa1.iram[0x7FF], 5);
    EXPECT_EQ(core->patch_memory("sram", 0, Bytes{5}), 0u);  // this cartridge has no RAM
}

TEST(SnesBusTransactions, RefusedBeforeAnyByteMoves) {
    auto core = core_with({});
    auto& m = core->machine();
    struct Case {
        const char* region;
        std::uint32_t address;
        BusWidth width;
        std::optional<TransactionError::Kind> error;
    };
    using enum TransactionError::Kind;
    // A transaction must fit whole between the region's first and last byte. A Word is four bytes,
    // so from $43FE it would reach $4401, past $43FF; a Half at $41FF starts one byte too low even
    // though its second byte is inside. Region ids match exactly, hence "bus " with a space is
    // Unsupported, and a width of 3 counts as OutOfRange.
    const Case cases[] = {
        {"cpu", 0x43FE, BusWidth::Word, OutOfRange},     {"cpu", 0x4200, BusWidth::Byte, std::nullopt},
        {"cpu", 0x41FF, BusWidth::Half, OutOfRange},     {"wram", 0, BusWidth::Byte, Unsupported},
        {"bus ", 0, BusWidth::Byte, Unsupported},        {"bus", 0xFFFFFF, BusWidth::Half, OutOfRange},
        {"bus", 0xFFFFFE, BusWidth::Half, std::nullopt}, {"spc", 0xFFFF, BusWidth::Half, OutOfRange},
        {"ppu", 0x21FF, BusWidth::Byte, std::nullopt},   {"ppu", 0x21FF, BusWidth::Half, OutOfRange},
        {"ppu", 0x20FF, BusWidth::Byte, OutOfRange},     {"bus", 0, static_cast<BusWidth>(3), OutOfRange},
    };
    for (const Case& c : cases) {
        const auto read = core->bus_read(c.region, c.address, c.width);
        EXPECT_EQ(read.has_value(), !c.error) << c.region << " " << c.address;
        // The error may be read only when there is one; a read that wrongly succeeded has already
        // failed the check above.
        if (c.error && !read) {
            EXPECT_EQ(read.error().kind, *c.error) << c.region << " " << c.address;
        }
    }
    EXPECT_EQ(core->bus_read("wram", 0, BusWidth::Byte).error().message(),
              "this region does not support bus transactions");
    EXPECT_EQ(core->bus_read("bus", 0xFFFFFF, BusWidth::Half).error().message(),
              "address lies outside the selected region");

    // A refused transaction moves no byte and takes no time.
    m.apu.ram[0xFFFF] = 0x55;
    const std::uint64_t clock = m.bus.cpu_clock;
    EXPECT_FALSE(core->bus_write("spc", 0xFFFF, BusWidth::Half, 0x1111).has_value());
    EXPECT_FALSE(core->bus_write("bus", 0xFFFFFF, BusWidth::Word, 0x1111).has_value());
    EXPECT_EQ(m.apu.ram[0xFFFF], 0x55);
    EXPECT_EQ(m.apu.ram[0x0000], 0x00);
    EXPECT_EQ(m.bus.cpu_clock, clock);
}

TEST(SnesBusTransactions, LittleEndianWithTheSideEffectsOfACpuAccess) {
    auto core = core_with({});
    auto& m = core->machine();
    ASSERT_TRUE(core->bus_write("bus", 0x7E0000, BusWidth::Half, 0x1234).has_value());
    EXPECT_EQ(m.bus.wram[0], 0x34);
    EXPECT_EQ(m.bus.wram[1], 0x12);
    // The Word covers four bytes; the upper two are still zero in this fresh core.
    ASSERT_EQ(core->bus_read("bus", 0x7E0000, BusWidth::Word), 0x00001234u);

    // The WRAM port: its address, then a data byte at $2180 that advances the port address, whose
    // low byte the second byte ($2181) then replaces.
    const std::uint64_t before = m.bus.cpu_clock;
    ASSERT_TRUE(core->bus_write("ppu", 0x2181, BusWidth::Byte, 0x40).has_value());
    ASSERT_TRUE(core->bus_write("ppu", 0x2182, BusWidth::Half, 0x0000).has_value());
    // The low byte $AA goes to $2180 and is stored at WRAM 0x40, moving the port address to 0x41.
    // The high byte $BB then goes to $2181 and turns 0x41 into 0xBB.
    ASSERT_TRUE(core->bus_write("ppu", 0x2180, BusWidth::Half, 0xBBAA).has_value());
    EXPECT_EQ(m.bus.wram[0x40], 0xAA);
    EXPECT_EQ(m.bus.wram_port, 0xBBu);
    // Every byte took its access time: five bytes in the I/O area at 6 master cycles or more.
    EXPECT_GE(m.bus.cpu_clock - before, 5u * 6u);

    // The SPC700's side: a write to $F4 is the port byte the main CPU reads at $2140.
    ASSERT_TRUE(core->bus_write("spc", 0x00F4, BusWidth::Byte, 0x5C).has_value());
    EXPECT_EQ(m.apu.ports_out[0], 0x5C);
    EXPECT_EQ(core->bus_read("ppu", 0x2140, BusWidth::Byte), 0x5Cu);
}

TEST(SnesAccessMarks, FollowTheBackingByteThroughEveryAddress) {
    // sta $7e0010 (long) ; inc $0030 ; lda $0040 ; sta $2118 ; sta $4016, in emulation mode.
    auto core =
        core_with({0x8F, 0x10, 0x00, 0x7E, 0xEE, 0x30, 0x00, 0xAD, 0x40, 0x00, 0x8D, 0x18, 0x21, 0x8D, 0x16, 0x40});
    core->set_access_tracking(TrackingMode::Sets);
    EXPECT_EQ(core->last_access(), std::nullopt);
    core->debug_step();
    // A mark of 0 means untouched, 1 read and 2 written. The three bytes start at 0x0F, so the
    // middle one is the stored byte at 0x10.
    EXPECT_EQ(core->access_map("wram", 0x0F, 3), (Bytes{0, 2, 0}));
    // The first 8 KiB of WRAM also appear at the bottom of bank $00, so the store through $7E0010
    // marks this address too. $7F0010 is offset 0x10010, another byte, and stays clear.
    EXPECT_EQ(core->access_map("bus", 0x000010, 1), Bytes{2});
    EXPECT_EQ(core->access_map("bus", 0x7E0010, 1), Bytes{2});
    EXPECT_EQ(core->access_map("bus", 0x7F0010, 1), Bytes{0});
    EXPECT_EQ(core->access_map("vram", 0x10, 1), Bytes{0});  // no tracker sees video memory
    EXPECT_EQ(core->last_access(), (std::pair{SharedString("wram"), std::uint32_t{0x10}}));

    core->debug_step();  // inc: read then written, shown as written
    EXPECT_EQ(core->access_map("wram", 0x30, 1), Bytes{2});
    EXPECT_EQ(core->access_map("wram", 0x10, 1), Bytes{0});  // the set of the earlier step is gone
    core->debug_step();                                      // lda
    // Bank $80 mirrors bank $00, so the read of $0040 shows here as well, as mark 1.
    EXPECT_EQ(core->access_map("bus", 0x800040, 1), Bytes{1});
    core->debug_step();
    EXPECT_EQ(core->last_access(), (std::pair{SharedString("ppu"), std::uint32_t{0x2118}}));
    EXPECT_EQ(core->access_map("ppu", 0x2118, 1), Bytes{2});
    EXPECT_EQ(core->access_map("bus", 0x002118, 1), Bytes{2});
    core->debug_step();
    // $4016 lies outside both register windows, $2100 to $21FF and $4200 to $43FF, so the access
    // is reported under "bus" with its full address.
    EXPECT_EQ(core->last_access(), (std::pair{SharedString("bus"), std::uint32_t{0x4016}}));

    // Mode 0 leaves nothing to mark; asking again changes nothing.
    core->set_access_tracking(TrackingMode::Off);
    // One more instruction runs with tracking off; neither its accesses nor the last access of the
    // tracked steps may show up afterwards.
    core->set_pc("cpu.65c816", 0x008000);
    core->debug_step();
    EXPECT_EQ(core->access_map("wram", 0, 0x100), Bytes(0x100, 0));
    EXPECT_EQ(core->last_access(), std::nullopt);
    EXPECT_EQ(core->access_map("wram", 0, 0x100), Bytes(0x100, 0));
    // A map is never longer than its region.
    EXPECT_EQ(core->access_map("cpu", 0x4200, 0xFFFFFFFF).size(), 512u);
}

TEST(SnesAccessMarks, RegionOfABackingByte) {
    using snes::mmio::access::AccessRegion;
    struct Case {
        AccessRegion kind;
        std::uint32_t offset;
        std::string_view region;
    };
    // I/O offsets are matched with their bank: 0x2118 belongs to "ppu", but 0x7E2118 falls back to
    // "bus" although its low 16 bits are the same. The other kinds of memory each map to one
    // region whatever these offsets are.
    const Case cases[] = {
        {AccessRegion::AudioRam, 0xF4, "spc"}, {AccessRegion::Io, 0x2118, "ppu"}, {AccessRegion::Io, 0x21FF, "ppu"},
        {AccessRegion::Io, 0x43FF, "cpu"},     {AccessRegion::Io, 0x4016, "bus"}, {AccessRegion::Io, 0x7E2118, "bus"},
        {AccessRegion::Wram, 0x10, "wram"},    {AccessRegion::Iram, 0, "iram"},   {AccessRegion::SaveRam, 0, "sram"},
        {AccessRegion::Rom, 0, "rom"},
    };
    for (const Case& c : cases) EXPECT_EQ(snes::debug::region_of_backing(c.kind, c.offset), c.region) << c.offset;
}

}  // namespace
