/*
 * Pins down the arithmetic and matching rules of the debugger's plain records: hex formatting,
 * region ends, breakpoint hits, flat indexes and pixel addresses. Most tests run a table of inputs
 * and expected results through one function, with the rows placed on both sides of a boundary.
 * Several rows sit at the top of the 32-bit address space, where a sum or product must be capped
 * or refused instead of wrapping.
 */
#include "zelvo/models/debugger/records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zelvo::models::debugger;

TEST(FormatHex, FillsToTheWidthAndGrowsEvenly) {
    // The minimum digit count is the bit width divided by four, rounded up: 12 bits give three
    // digits, so 5 prints as $005. A value too large for that is written in full with an even
    // digit count: 0x12345 at 16 bits needs five digits and gets six, and 0xABC at 8 bits needs
    // three and gets four.
    const struct {
        std::uint32_t value;
        std::uint8_t bits;
        const char* text;
    } cases[] = {
        {0x1F, 8, "$1F"},
        {5, 8, "$05"},
        {0x1234, 16, "$1234"},
        {0x12345, 16, "$012345"},
        {0xABC, 8, "$0ABC"},
        {0x10, 1, "$10"},
        {0, 0, "$0"},
        {0x100, 8, "$0100"},
        {0xFF, 8, "$FF"},
        {7, 4, "$7"},
        {0x12345678, 32, "$12345678"},
        {5, 12, "$005"},
        {0xE005, 16, "$E005"},
        {0xFFFFFFFF, 8, "$FFFFFFFF"},
        {1, 64, "$01"} /* shift (67 & 0x3C) is 0 */,
    };
    for (const auto& c : cases) EXPECT_EQ(format_hex(c.value, c.bits), c.text) << c.value << "/" << int(c.bits);
    // The entry's own width sets the padding: 0x12 in a 16-bit register shows four digits.
    EXPECT_EQ((RegisterEntry{"A", 0x12, 16, 0}.value_text()), "$0012");
}

TEST(MemoryRegion, EndIsCappedAtFourGigabytes) {
    // The plain sum is 0x1'0001'0000, so the cap cuts it back to one past the last 32-bit address.
    // The end is exclusive and needs 64 bits to hold that value.
    EXPECT_EQ(MemoryRegion::make("r", "R", 0xFFFF0000u, 0x20000u).end(), 0x1'0000'0000ull);
    EXPECT_EQ(MemoryRegion::make("r", "R", 0x2100, 0x40).end(), 0x2140u);
    // One below the cap, so the sum must come back unchanged.
    EXPECT_EQ(MemoryRegion::make("r", "R", 0, 0xFFFFFFFFu).end(), 0xFFFFFFFFull);
    auto region =
        MemoryRegion::with_cpus(MemoryRegion::make("wram", "WRAM", 0, 0x20000), {Accessor::processor("cpu.65c816")});
    ASSERT_EQ(region.cpus.size(), 1u);
    EXPECT_EQ(region.cpus[0].id, "cpu.65c816");
}

// The range includes both first and last, so a one-byte breakpoint passes the same address twice.
Breakpoint bp(const char* cpu, AccessKind kind, std::uint32_t first, std::uint32_t last, const char* region = "bus") {
    return {cpu, region, first, last, kind};
}

TEST(Breakpoint, MatchesByKindRegionRangeAndForExecuteTheProcessor) {
    const auto read = bp("a", AccessKind::Read, 0x10, 0x10);
    const auto exec = bp("a", AccessKind::Execute, 0x8000, 0x8003);
    const struct {
        const Breakpoint* breakpoint;
        AccessKind kind;
        const char* cpu;
        const char* region;
        std::uint32_t address, width;
        bool match;
    } cases[] = {
        {&read, AccessKind::Read, "a", "bus", 0x0D, 4, true},   // bytes 0D-10 reach the range
        {&read, AccessKind::Read, "a", "bus", 0x0C, 4, false},  // bytes 0C-0F stop short
        {&read, AccessKind::Read, "a", "bus", 0x10, 0, true},   // width 0 counts as 1
        {&read, AccessKind::Read, "a", "bus", 0x0F, 0, false},
        {&read, AccessKind::Read, "b", "bus", 0x10, 1, true},    // data breakpoints ignore the processor
        {&read, AccessKind::Write, "a", "bus", 0x10, 1, false},  // kind differs
        {&read, AccessKind::Read, "a", "spc", 0x10, 1, false},   // region differs
        {&exec, AccessKind::Execute, "a", "bus", 0x8003, 1, true},
        {&exec, AccessKind::Execute, "a", "bus", 0x8004, 1, false},
        {&exec, AccessKind::Execute, "b", "bus", 0x8000, 1, false},  // another processor
    };
    // The stream text is printed only on failure and identifies the row, with the address in hex.
    for (const auto& c : cases)
        EXPECT_EQ(c.breakpoint->matches(c.kind, c.cpu, c.region, c.address, c.width), c.match)
            << std::hex << c.address << " " << c.cpu << " " << c.region;

    // The accessed bytes are counted in 64 bits: a 4-byte read at the top does not wrap to 0.
    const auto low = bp("a", AccessKind::Read, 0, 1);
    EXPECT_FALSE(low.matches(AccessKind::Read, "a", "bus", 0xFFFFFFFEu, 4));

    // A Word covers four bytes, 0E to 11, and so reaches the breakpoint at 10. Narrowed to a Half
    // it covers 0E to 0F and stops one byte short, which shows that the record's width is used and
    // not just its address.
    AccessRecord access{Accessor::processor("a"), "a", "bus", 0x0E, 0, 0, AccessKind::Read, AccessWidth::Word};
    EXPECT_TRUE(read.matches_access(access));
    access.width = AccessWidth::Half;
    EXPECT_FALSE(read.matches_access(access));
}

TEST(Breakpoint, KindAtScansInOrderByFilter) {
    // The order of this list matters, because the first entry that passes the processor, region,
    // range and filter decides the result. At 0x180 on A, the Write entry comes before the Read
    // entry, so only the Read filter brings out Read.
    const std::vector<Breakpoint> list = {
        bp("B", AccessKind::Execute, 0x100, 0x1FF), bp("A", AccessKind::Write, 0x100, 0x1FF),
        bp("A", AccessKind::Read, 0x180, 0x180), bp("A", AccessKind::Execute, 0x100, 0x100)};
    // None has two meanings here: as a filter it accepts any kind, as a result it says that
    // nothing matched.
    const struct {
        const char* cpu;
        std::uint32_t address;
        AccessKind filter, result;
    } cases[] = {
        {"A", 0x150, AccessKind::None, AccessKind::Write},  // execute on B is skipped
        {"B", 0x150, AccessKind::None, AccessKind::Execute}, {"A", 0x100, AccessKind::Execute, AccessKind::Execute},
        {"A", 0x101, AccessKind::Execute, AccessKind::None}, {"A", 0x180, AccessKind::Read, AccessKind::Read},
        {"A", 0x181, AccessKind::Read, AccessKind::None},    {"A", 0x200, AccessKind::None, AccessKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Breakpoint::kind_at(list, c.cpu, "bus", c.address, c.filter), c.result)
            << c.cpu << " " << std::hex << c.address;
    EXPECT_EQ(Breakpoint::kind_at({}, "A", "bus", 0x100, AccessKind::None), AccessKind::None);
    EXPECT_EQ(Breakpoint::kind_at(list, "A", "spc", 0x150, AccessKind::None), AccessKind::None);
}

TEST(TransactionError, Texts) {
    EXPECT_EQ(TransactionError::unsupported().message(), "this region does not support bus transactions");
    EXPECT_EQ(TransactionError::out_of_range().message(), "address lies outside the selected region");
    // The message gives the width as a byte count and the address in hex without padding, so 0x6
    // stays one digit.
    EXPECT_EQ(TransactionError::misaligned(AccessWidth::Half, 0x2001).message(),
              "address 0x2001 is not aligned for a 2-byte transaction");
    EXPECT_EQ(TransactionError::misaligned(AccessWidth::Word, 0x6).message(),
              "address 0x6 is not aligned for a 4-byte transaction");
}

TEST(ItemGroups, FlatIndexCountsEarlierGroups) {
    // The flat index is the sizes of the earlier groups plus the position in the group: group 2,
    // item 3 gives 3 + 0 + 3 = 6. Without a bounds check, group 1, item 0 would give 3, which
    // belongs to the first item of group 2.
    const ItemGroups<int> groups{{{1, 2, 3}, {}, {4, 5, 6, 7}}};
    EXPECT_EQ(groups.flat_index(2, 0), 3u);
    EXPECT_EQ(groups.flat_index(2, 3), 6u);
    EXPECT_EQ(groups.flat_index(0, 2), 2u);
    EXPECT_EQ(groups.flat_index(1, 0), std::nullopt);  // the empty group
    EXPECT_EQ(groups.flat_index(2, 4), std::nullopt);
    EXPECT_EQ(groups.flat_index(3, 0), std::nullopt);
}

TEST(PixelSource, AddressOfStaysWithin32Bits) {
    PixelSource source;
    EXPECT_EQ(source.address_of(0), std::nullopt);  // no backing
    source.backing = PixelBacking{"sram", 0xFFFFFFF0u, 2};
    // The address is the base plus index times stride: 0xFFFFFFF0 + 7 * 2 = 0xFFFFFFFE still fits,
    // while index 8 lands exactly on 0x1'0000'0000.
    const auto seventh = source.address_of(7);
    ASSERT_TRUE(seventh.has_value());
    EXPECT_EQ(seventh->first, "sram");
    EXPECT_EQ(seventh->second, 0xFFFFFFFEu);
    EXPECT_EQ(source.address_of(8), std::nullopt);                 // carry out of the sum
    EXPECT_EQ(source.address_of(0x1'0000'0000ull), std::nullopt);  // index too large
    source.backing = PixelBacking{"vram", 0, 0x10000};
    // The largest index that fits this stride: 0xFFFF * 0x10000 = 0xFFFF0000. One more makes the
    // product 2^32, which would wrap to address 0.
    EXPECT_EQ(source.address_of(0xFFFF)->second, 0xFFFF0000u);
    EXPECT_EQ(source.address_of(0x10000), std::nullopt);  // the product overflows
}

TEST(Records, BuildersReplaceTheirLists) {
    auto cpu = CpuInfo::with_modes(CpuInfo::make("gba.arm7tdmi", "ARM7TDMI", "gba.bus"),
                                   {LabeledId::make("arm", "ARM"), LabeledId::make("thumb", "Thumb")});
    EXPECT_EQ(cpu.modes.size(), 2u);
    // An empty list clears the modes instead of leaving the old ones, and the other fields, such
    // as region, survive the round trip.
    cpu = CpuInfo::with_modes(std::move(cpu), {});
    EXPECT_TRUE(cpu.modes.empty());
    EXPECT_EQ(cpu.region, "gba.bus");
    const auto view = RegisterView::make();
    EXPECT_TRUE(view.registers.empty() && view.flags.empty() && view.mode.empty());
    EXPECT_EQ(FieldRow::make("ROM size", "1 MB").flag, 0);
    EXPECT_EQ(FieldRow::from_strs("Mapper", "LoROM").value, "LoROM");
}

}  // namespace
