#include "zelvo/snes/debug/mmio_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "image.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/test-support/allocations.hpp"

namespace {

using namespace zelvo;
using snes::debug::SnesDebugCore;

using snes::debug::test::make_core;

std::vector<std::pair<std::string, std::size_t>> shape(const std::vector<MmioGroup>& groups) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& g : groups) out.emplace_back(g.name.str(), g.rows.size());
    return out;
}

const MmioRow* row_with_id(const std::vector<MmioGroup>& groups, std::string_view id) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.id == id) return &r;
    return nullptr;
}

struct FieldText {
    std::string name, bits, text;
    std::uint32_t value;
    bool flag;
    friend bool operator==(const FieldText&, const FieldText&) = default;
};

std::vector<FieldText> texts(const std::vector<MmioField>& fields) {
    std::vector<FieldText> out;
    for (const auto& f : fields) out.push_back({f.name.str(), f.bits.str(), f.value_text.str(), f.value, f.is_flag});
    return out;
}

std::ostream& operator<<(std::ostream& os, const FieldText& f) {
    return os << f.name << " " << f.bits << " " << f.text << " " << f.value << (f.flag ? " flag" : "");
}

using Shape = std::vector<std::pair<std::string, std::size_t>>;

TEST(SnesMmioView, GroupsPerCartridge) {
    EXPECT_EQ(shape(make_core()->mmio_registers()),
              (Shape{{"PPU", 65}, {"APU", 4}, {"SPC", 14}, {"DMA", 90}, {"CPU", 28}, {"Other", 6}}));
    EXPECT_EQ(shape(make_core({.map_mode = 0x23, .chipset = 0x34})->mmio_registers()),
              (Shape{{"PPU", 65}, {"APU", 4}, {"SPC", 14}, {"DMA", 90}, {"CPU", 28}, {"SA-1", 41}, {"Other", 6}}));
    EXPECT_EQ(shape(make_core({.chipset = 0x13})->mmio_registers()),
              (Shape{{"PPU", 65}, {"APU", 4}, {"SPC", 14}, {"DMA", 90}, {"CPU", 28}, {"GSU", 27}, {"Other", 6}}));
}

TEST(SnesMmioView, RowsAreSortedByAddressWithinTheirGroup) {
    const auto groups = make_core()->mmio_registers();
    const auto& ppu = groups[0].rows;
    EXPECT_EQ(ppu.front().id, "mmio-2100");
    EXPECT_EQ(ppu.front().name, "INIDISP");
    EXPECT_EQ(ppu.front().address, "$2100");
    EXPECT_EQ(ppu.front().width, 8);
    EXPECT_FALSE(ppu.front().is_flag);
    for (std::size_t i = 1; i < ppu.size(); ++i) EXPECT_LE(ppu[i - 1].address.view(), ppu[i].address.view());
    const auto& spc = groups[2].rows;
    EXPECT_EQ(spc.front().id, "spc-F0");
    EXPECT_EQ(spc.front().name, "TEST");
    EXPECT_EQ(spc.front().address, "$F0");
    EXPECT_EQ(spc[7].name, "CPUIO3");
    EXPECT_EQ(spc[8].id, "spc-FA");  // no rows for $F8 and $F9
    EXPECT_EQ(spc.back().name, "T2OUT");
}

TEST(SnesMmioView, FieldRowsOfTheCatalogueExamples) {
    using snes::debug::mmio::field_rows;
    const auto* inidisp = snes::registers::find_by_name("INIDISP");
    ASSERT_NE(inidisp, nullptr);
    EXPECT_EQ(
        texts(field_rows(inidisp->fields, 0x8F)),
        (std::vector<FieldText>{{"brightness", "[0:3]", "$F", 0xF, false}, {"force_blank", "[7]", "on", 1, true}}));

    const auto* dmap0 = snes::registers::find_by_name("DMAP0");
    ASSERT_NE(dmap0, nullptr);
    const auto dmap = texts(field_rows(dmap0->fields, 0x18));
    ASSERT_GE(dmap.size(), 4u);
    EXPECT_EQ(dmap[0], (FieldText{"transfer_pattern", "[0:2]", "Pattern0", 0, false}));
    EXPECT_EQ(dmap[1], (FieldText{"address_adjust_mode", "[3:4]", "$3", 3, false}));  // no label for 3
    EXPECT_EQ(dmap[dmap.size() - 2], (FieldText{"indirect", "[6]", "off", 0, true}));
    EXPECT_EQ(dmap.back(), (FieldText{"direction", "[7]", "AToB", 0, false}));

    const auto* mosaic = snes::registers::find_by_name("MOSAIC");
    ASSERT_NE(mosaic, nullptr);
    std::vector<std::string> names;
    for (const auto& f : field_rows(mosaic->fields, 0)) names.push_back(f.name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"enable_bg1", "enabled_mask", "enable_bg2", "enable_bg3", "enable_bg4",
                                               "size"}));

    const auto* timeup = snes::registers::find_by_name("TIMEUP");
    ASSERT_NE(timeup, nullptr);
    const auto up = texts(field_rows(timeup->fields, 0x80));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].name, "flag");
    EXPECT_EQ(up[0].text, "$1");
    EXPECT_FALSE(up[0].flag);
}

TEST(SnesMmioView, LiveValuesThroughThePeeks) {
    auto core = make_core();
    auto& m = core->machine();
    m.write(0x2100, 0x00, 0x8F);  // write-only: its peek gives $FF like an open-bus read
    m.write(0x2105, 0x00, 0x09);  // BGMODE, which the picture unit peeks back
    m.write(0x4300, 0x00, 0x18);
    m.apu.timer_out[0] = 0x0A;  // a counter the SPC700's own read would clear
    m.apu.control = 0x81;
    const auto groups = core->mmio_registers();
    const MmioRow* inidisp = row_with_id(groups, "mmio-2100");
    ASSERT_NE(inidisp, nullptr);
    EXPECT_EQ(inidisp->value, 0xFFu);
    const MmioRow* bgmode = row_with_id(groups, "mmio-2105");
    ASSERT_NE(bgmode, nullptr);
    EXPECT_EQ(bgmode->value, 0x09u);
    EXPECT_EQ(bgmode->fields[0].value_text, "Mode1");
    const MmioRow* dmap0 = row_with_id(groups, "mmio-4300");
    ASSERT_NE(dmap0, nullptr);
    EXPECT_EQ(dmap0->value, 0x18u);
    const MmioRow* t0out = row_with_id(groups, "spc-FD");
    ASSERT_NE(t0out, nullptr);
    EXPECT_EQ(t0out->value, 0x0Au);
    const MmioRow* control = row_with_id(groups, "spc-F1");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(texts(control->fields), (std::vector<FieldText>{{"enable_timer0", "[0]", "on", 1, true},
                                                              {"enable_timer1", "[1]", "off", 0, true},
                                                              {"enable_timer2", "[2]", "off", 0, true},
                                                              {"clear_cpuio0", "[4]", "off", 0, true},
                                                              {"clear_cpuio1", "[5]", "off", 0, true},
                                                              {"ipl_rom_enable", "[7]", "on", 1, true}}));
    // Nothing was changed by looking: the counter stands and a second call gives the same rows.
    EXPECT_EQ(m.apu.timer_out[0], 0x0A);
    EXPECT_EQ(core->mmio_registers(), groups);
}

TEST(SnesMmioView, SixteenBitSuperFxStatusAndSa1Registers) {
    auto gsu = make_core({.chipset = 0x13});
    gsu->machine().superfx.sfr = 0x0022;  // GO and Z
    const auto groups = gsu->mmio_registers();
    const MmioRow* sfr = row_with_id(groups, "mmio-3030");
    ASSERT_NE(sfr, nullptr);
    EXPECT_EQ(sfr->name, "SFR");
    EXPECT_EQ(sfr->address, "$3030");
    EXPECT_EQ(sfr->width, 16);
    EXPECT_EQ(sfr->value, 0x0022u);
    ASSERT_FALSE(sfr->fields.empty());
    EXPECT_EQ(sfr->fields[0].bits, "[1]");
    gsu->machine().superfx.sfr = 0x8100;
    const auto again = gsu->mmio_registers();
    EXPECT_EQ(row_with_id(again, "mmio-3030")->value, 0x8100u);  // the high byte from $3031

    auto sa1 = make_core({.map_mode = 0x23, .chipset = 0x34});
    sa1->machine().sa1.sie = 0xA0;  // write-only: the S-CPU's read would not show it
    const auto sa1_groups = sa1->mmio_registers();
    const MmioRow* sie = row_with_id(sa1_groups, "mmio-2201");
    ASSERT_NE(sie, nullptr);
    EXPECT_EQ(sie->value, 0xA0u);
}

// The view asks every running tick: an unchanged register's row comes back with the very texts of the last
// answer, and a register whose value changed between two calls (BGMODE $09 -> $07: mode 1 to mode 7, bit 3 cleared)
// is formatted afresh, fields and all, as a fresh core formats it.
TEST(SnesMmioView, RowsFollowEachChangeAndKeepTheTextsOfUnchangedOnes) {
    auto core = make_core();
    auto& m = core->machine();
    m.write(0x2105, 0x00, 0x09);
    const auto first = core->mmio_registers();
    m.write(0x2105, 0x00, 0x07);
    const auto second = core->mmio_registers();

    const MmioRow* before = row_with_id(first, "mmio-2105");
    const MmioRow* after = row_with_id(second, "mmio-2105");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(before->value, 0x09u);
    EXPECT_EQ(after->value, 0x07u);
    EXPECT_EQ(after->fields[0].value_text, "Mode7");
    EXPECT_EQ(before->fields[1].value, 1u);  // mode1_bg3_priority, bit 3
    EXPECT_EQ(after->fields[1].value, 0u);
    auto fresh = make_core();
    fresh->machine().write(0x2105, 0x00, 0x07);
    EXPECT_EQ(fresh->mmio_registers(), second);

    const MmioRow* dmap_before = row_with_id(first, "mmio-4300");
    const MmioRow* dmap_after = row_with_id(second, "mmio-4300");
    ASSERT_NE(dmap_before, nullptr);
    ASSERT_NE(dmap_after, nullptr);
    EXPECT_EQ(dmap_after->fields.front().value_text.c_str(), dmap_before->fields.front().value_text.c_str())
        << "the unchanged row was formatted again";
}

// What formatting BGMODE's row for the value costs alone, in allocations.
std::uint64_t single_row_allocations(std::uint8_t value) {
    const auto* d = snes::registers::find_by_address(0x2105);
    const std::uint64_t before = test_support::allocation_count();
    { const MmioRow row = snes::debug::mmio::from_descriptor("mmio", 4, *d, value); }
    return test_support::allocation_count() - before;
}

// The shared answer, asked every running tick: the same pointer while no register changed; a new one holding the
// change as soon as one did, equal to the by-value answer and to a fresh core's; and an answer still held is
// never written over, while one nobody holds any more is reused without allocating a copy of the view.
TEST(SnesMmioView, TheSharedAnswerKeepsItsPointerUntilARegisterChanges) {
    auto core = make_core();
    auto& m = core->machine();
    const auto first = core->shared_mmio_registers();
    EXPECT_EQ(core->shared_mmio_registers(), first) << "nothing changed";
    EXPECT_EQ(*first, core->mmio_registers());

    const std::vector<MmioGroup> first_copy = *first;
    std::shared_ptr<const std::vector<MmioGroup>> held = first;
    for (std::uint8_t mode = 1; mode <= 7; ++mode) {
        SCOPED_TRACE(static_cast<int>(mode));
        m.write(0x2105, 0x00, mode);  // BGMODE
        const std::uint64_t allocations = test_support::allocation_count();
        const auto next = core->shared_mmio_registers();
        const std::uint64_t made = test_support::allocation_count() - allocations;
        // The changed row's texts and fields are new; once two answers alternate, the rest is not copied anew.
        const std::uint64_t one_row = single_row_allocations(mode);
        if (mode >= 3) {
            EXPECT_LE(made, one_row) << "formatted " << one_row;
        }
        EXPECT_NE(next, held) << "a changed register gives a new answer";
        const MmioRow* row = row_with_id(*next, "mmio-2105");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->value, mode) << "seen the same tick";
        EXPECT_EQ(*next, core->mmio_registers());
        auto fresh = make_core();
        fresh->machine().write(0x2105, 0x00, mode);
        EXPECT_EQ(*next, fresh->mmio_registers());
        EXPECT_EQ(core->shared_mmio_registers(), next) << "asked again unchanged";
        held = next;  // as the panel holds the last answer, the one before is let go
    }
    EXPECT_EQ(*first, first_copy) << "the first answer, held throughout, is as it was";
}

}  // namespace
