/*
 * Checks two register tables, the SNES register catalogue and the audio processor's I/O registers,
 * against fixed counts, names and bit fields. The catalogue tests walk `all()` to count
 * descriptors by name, address and block, then look up single entries, where the first match in
 * table order wins. Field tests go on from a descriptor to its field list, and from there to
 * `field_value` and `label_of`. The tests share no state, so their order does not matter.
 */
#include "zelvo/snes/registers/catalogue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

namespace registers = zelvo::snes::registers;
using registers::FieldFormat;

TEST(RegisterCatalogue, HoldsEachOf261DescriptorsOnce) {
    const auto all = registers::all();
    ASSERT_EQ(all.size(), 261u);
    // Neither the name nor the address is unique alone, so the pair is the key. With one name and
    // two addresses used twice, 261 descriptors give 260 names and 259 addresses.
    std::set<std::pair<std::string_view, std::uint16_t>> seen;
    std::map<std::string_view, int> names;
    std::map<std::uint16_t, int> addresses;
    int wide = 0;
    for (const auto& d : all) {
        EXPECT_TRUE(seen.insert({d.name, d.address}).second) << d.name;
        ++names[d.name];
        ++addresses[d.address];
        if (d.width == 16) {
            ++wide;
            EXPECT_EQ(d.address, 0x3030);
        } else {
            EXPECT_EQ(d.width, 8) << d.name;
        }
    }
    EXPECT_EQ(wide, 1);
    // Exactly the three known collisions: two shared addresses and one shared name.
    for (const auto& [name, count] : names) EXPECT_EQ(count, name == "SFR" ? 2 : 1) << name;
    for (const auto& [address, count] : addresses)
        EXPECT_EQ(count, address == 0x210D || address == 0x210E ? 2 : 1) << std::hex << address;
}

// The seven blocks hold 231 descriptors and the CPU range below holds 30, together the 261 of the
// whole catalogue. The ranges do not overlap, so a register moved to another block changes two
// counts.
TEST(RegisterCatalogue, BlocksHoldTheirRegisterCounts) {
    struct Block {
        std::uint16_t first, last;
        int count;
    };
    // $2100-$213F spans 64 addresses: $213E has no descriptor, $210D and $210E have two each, so
    // 64 - 1 + 2 = 65. The 88 at $4300 are eight channels of eleven registers.
    const Block blocks[] = {{0x2100, 0x213F, 65}, {0x2140, 0x2143, 4},  {0x2180, 0x2183, 4}, {0x4016, 0x4017, 2},
                            {0x4300, 0x437A, 88}, {0x2200, 0x230B, 41}, {0x3000, 0x303E, 27}};
    for (const auto& b : blocks) {
        int n = 0;
        for (const auto& d : registers::all()) n += d.address >= b.first && d.address <= b.last;
        EXPECT_EQ(n, b.count) << std::hex << b.first;
    }
    // $4200-$421F without MDMAEN and HDMAEN: 28 CPU registers.
    int cpu = 0;
    for (const auto& d : registers::all()) cpu += d.address >= 0x4200 && d.address <= 0x421F;
    EXPECT_EQ(cpu, 28 + 2);
    EXPECT_EQ(registers::find_by_address(0x437A)->name, "NLTR7");
    EXPECT_EQ(registers::find_by_address(0x4355)->name, "DAS5L");
    EXPECT_EQ(registers::find_by_address(0x4362)->name, "A1T6L");
}

// Address $2300 finds the 8-bit SFR, while the name SFR finds the 16-bit one at $3030, which
// therefore stands first in the table. Reordering the table can change what these lookups return.
TEST(RegisterCatalogue, FirstMatchLookupsFollowTheCollisionOrder) {
    const struct {
        std::uint16_t address;
        const char* name;
    } cases[] = {{0x210D, "M7HOFS"}, {0x210E, "M7VOFS"}, {0x213F, "STAT78"}, {0x2100, "INIDISP"}, {0x2300, "SFR"}};
    for (const auto& c : cases) {
        const auto* d = registers::find_by_address(c.address);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->name, c.name);
    }
    EXPECT_EQ(registers::find_by_address(0x213E), nullptr);
    const auto* sfr = registers::find_by_name("SFR");
    ASSERT_NE(sfr, nullptr);
    EXPECT_EQ(sfr->address, 0x3030);
    EXPECT_EQ(sfr->width, 16);
    EXPECT_EQ(sfr->fields.front().name, "zero");
    EXPECT_EQ(sfr->fields.front().shift, 1u);
}

// Matching is exact: case counts, a trailing space is not trimmed, the empty string is no name,
// and indexes past the end, such as R16 and DMAP8, are refused.
TEST(RegisterCatalogue, KnownNamesAreExact) {
    const struct {
        const char* text;
        bool known;
    } cases[] = {{"INIDISP", true},   {"inidisp", false}, {"R15", true},  {"SFR", true},   {"CCNT", true},
                 {"INIDISP ", false}, {"", false},        {"R16", false}, {"DMAP8", false}};
    for (const auto& c : cases) EXPECT_EQ(registers::is_known_name(c.text), c.known) << c.text;
}

TEST(ApuIoNames, AreTheFourteenExactNames) {
    for (const char* name : {"TEST", "CONTROL", "DSPADDR", "DSPDATA", "CPUIO0", "CPUIO1", "CPUIO2", "CPUIO3",
                             "T0TARGET", "T1TARGET", "T2TARGET", "T0OUT", "T1OUT", "T2OUT"})
        EXPECT_TRUE(zelvo::snes::apu::is_io_name(name)) << name;
    for (const char* name : {"TESTS", "TEST0", "T3OUT", "DSPADDR ", "control", "", "CPUIO4", "INIDISP"})
        EXPECT_FALSE(zelvo::snes::apu::is_io_name(name)) << name;
}

TEST(ApuIoNames, ControlAloneCarriesFieldsAndF8F9AreRam) {
    namespace apu = zelvo::snes::apu;
    EXPECT_EQ(apu::io_register(0xF8), nullptr);
    EXPECT_EQ(apu::io_register(0xF9), nullptr);
    // $1F1 has the low byte of CONTROL, so the lookup must compare the full 16-bit address.
    EXPECT_EQ(apu::io_register(0x1F1), nullptr);
    EXPECT_EQ(apu::io_register(0xEF), nullptr);
    const auto* control = apu::io_register(0xF1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->name, "CONTROL");
    EXPECT_EQ(control->width, 8);
    constexpr std::pair<std::string_view, unsigned> fields[] = {{"enable_timer0", 0}, {"enable_timer1", 1},
                                                                {"enable_timer2", 2}, {"clear_cpuio0", 4},
                                                                {"clear_cpuio1", 5},  {"ipl_rom_enable", 7}};
    // Bits 3 and 6 have no field. The sizes must agree before the loop indexes both lists with one
    // counter.
    ASSERT_EQ(control->fields.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(control->fields[i].name, fields[i].first);
        EXPECT_EQ(control->fields[i].shift, fields[i].second);
        EXPECT_EQ(control->fields[i].width, 1u);
    }
    for (unsigned a = 0xF0; a <= 0xFF; ++a) {
        const auto* reg = apu::io_register(static_cast<std::uint16_t>(a));
        if (reg == nullptr) continue;
        EXPECT_EQ(reg->address, a);
        if (a != 0xF1) {
            EXPECT_TRUE(reg->fields.empty()) << reg->name;
        }
    }
}

TEST(RegisterCatalogue, FieldListsCarryTheirFormats) {
    const auto* inidisp = registers::find_by_name("INIDISP");
    ASSERT_EQ(inidisp->fields.size(), 2u);
    EXPECT_EQ(inidisp->fields[0].name, "brightness");
    EXPECT_EQ(inidisp->fields[0].width, 4u);
    EXPECT_EQ(inidisp->fields[0].format.kind, FieldFormat::Kind::Hex);
    EXPECT_EQ(inidisp->fields[1].format.kind, FieldFormat::Kind::OnOff);
    EXPECT_EQ(registers::field_value(inidisp->fields[0], 0x8F), 0xFu);
    EXPECT_EQ(registers::field_value(inidisp->fields[1], 0x8F), 1u);

    // DMAP = $18: pattern 0 "Pattern0", adjust mode 3 without a label, direction 0 "AToB".
    const auto* dmap = registers::find_by_name("DMAP0");
    ASSERT_EQ(dmap->fields.size(), 4u);
    const auto& pattern = dmap->fields[0];
    // $18 is 0001 1000: bits 0-2 give pattern 0 and bits 3-4 give 3. An empty optional never
    // equals a string, so a missing label fails here too.
    EXPECT_EQ(registers::label_of(*pattern.format.labels, registers::field_value(pattern, 0x18)), "Pattern0");
    const auto& adjust = dmap->fields[1];
    EXPECT_EQ(registers::field_value(adjust, 0x18), 3u);
    EXPECT_FALSE(registers::label_of(*adjust.format.labels, 3).has_value());
    EXPECT_EQ(registers::label_of(*dmap->fields[3].format.labels, 0), "AToB");

    EXPECT_EQ(registers::find_by_name("TIMEUP")->fields[0].format.kind, FieldFormat::Kind::Hex);
    EXPECT_EQ(registers::find_by_name("VMAIN")->fields[0].format.labels->labels.size(), 3u);
    EXPECT_TRUE(registers::find_by_name("BBAD3")->fields.empty());
    EXPECT_EQ(registers::find_by_name("WOBJSEL")->fields.data(), registers::find_by_name("W12SEL")->fields.data());

    // The seventeen label sets, each reached through some field.
    std::set<std::string_view> sets;
    // The label set's name is the key, so a set used by several fields counts once. `labels` is
    // followed for Enum fields and left alone otherwise.
    for (const auto& d : registers::all())
        for (const auto& f : d.fields)
            if (f.format.kind == FieldFormat::Kind::Enum) sets.insert(f.format.labels->name);
    EXPECT_EQ(sets.size(), 17u);
}

TEST(RegisterCatalogue, WideFieldsTakeEveryBitAboveTheShift) {
    // Shift 4 and width 32 reach past bit 31, where a mask built from a 32-bit `1 << 32` would be
    // undefined. The result has to be the plain shift: $FFFFFFF0 >> 4 = $0FFFFFFF.
    const registers::RegisterField all_bits{"all", 4, 32, {}};
    EXPECT_EQ(registers::field_value(all_bits, 0xFFFFFFF0u), 0x0FFFFFFFu);
}

}  // namespace
