// The DMA panel against hand-written dumps: every row, the summaries and the active count.

#include <gtest/gtest.h>

#include "panel_dump.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::dump;
using snes::debug::test::make_core;

// Stores raw register state straight into the channel, without bus writes. The addresses carry
// their bank in bits 16-23, but the table has 16 bits and is shown in the bank of a_address. The
// low 16 bits of the indirect address double as the byte count in the group summary: 0x120800
// gives both "$0800" and "$12:0800".
void set_channel(snes::SnesMachine& m, unsigned n, std::uint8_t dmap, std::uint8_t bbad, std::uint32_t a_address,
                 std::uint16_t table, std::uint32_t indirect, std::uint8_t nltr) {
    auto& ch = m.dma.channels[n];
    ch.control = dmap;
    ch.b_address = bbad;
    ch.a_address = a_address;
    ch.table_address = table;
    ch.indirect_address = indirect;
    ch.line_counter = nltr;
}

// The eight channels together show pattern codes 0, 1 and 3 to 7, the four step codes, both
// directions, both table modes and B-bus registers with and without a name. Pattern 2 has a test
// of its own below.
TEST(DmaPanel, ChannelsSummariesAndActiveCount) {
    auto core = make_core();
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    // The line counter splits into a repeat flag in bit 7 and seven bits of count: 0x0C is 12
    // lines, 0x80 on the next channel is "0 (repeat)" and 0x7F on channel 2 is 127.
    set_channel(m, 0, 0x01, 0x18, 0x7E1234, 0x5678, 0x120800, 0x0C);
    set_channel(m, 1, 0x80, 0x0D, 0x000000, 0x0000, 0x000010, 0x80);  // B to A, general DMA only
    set_channel(m, 2, 0x18, 0x0E, 0x001000, 0x0001, 0x000000, 0x7F);  // step code 3
    set_channel(m, 3, 0x43, 0xFF, 0xC08000, 0x9000, 0x7F2000, 0x03);  // indirect: two banks
    // Step code 1 reads "fixed", the same as code 3 on channel 2.
    set_channel(m, 4, 0x0C, 0x22, 0x7E0000, 0x0000, 0x000200, 0x00);
    // 0x15 is step code 2, decrement, with pattern 5.
    set_channel(m, 5, 0x15, 0x04, 0x7E0220, 0x0000, 0x000220, 0x00);
    set_channel(m, 6, 0x06, 0x80, 0x7F0000, 0x0000, 0x00FFFF, 0x00);
    // Channel 7 keeps its power-on registers: all ones.
    m.dma.hdma_enable = 0x09;
    // The count is taken over the union, 0x09 | 0x03 = 0x0B, so channels 0, 1 and 3 make three and
    // channel 0 is not counted twice. The HDMA tag follows the HDMA mask alone, which is why
    // channel 1 is active without it.
    m.dma.dma_enable = 0x03;  // channel 0 is in both masks

    const std::string expected = R"dump(summary "3 active"
section
  group dma-0 "Channel 0" "$7E:1234 -> $2118  $0800 HDMA" active
    field "B-bus" "$2118 VMDATAL"
    field "Pattern" "1 (+0 +1)"
    field "Step" "increment"
    field "HDMA mode" "direct"
    field "HDMA table" "$7E:5678"
    field "HDMA lines" "12"
    field "Indirect address" "$12:0800"
  group dma-1 "Channel 1" "$210D -> $00:0000  $0010" active
    field "B-bus" "$210D M7HOFS"
    field "Pattern" "0 (+0)"
    field "Step" "increment"
    field "HDMA mode" "direct"
    field "HDMA table" "$00:0000"
    field "HDMA lines" "0 (repeat)"
    field "Indirect address" "$00:0010"
  group dma-2 "Channel 2" "$00:1000 -> $210E  $0000"
    field "B-bus" "$210E M7VOFS"
    field "Pattern" "0 (+0)"
    field "Step" "fixed"
    field "HDMA mode" "direct"
    field "HDMA table" "$00:0001"
    field "HDMA lines" "127"
    field "Indirect address" "$00:0000"
  group dma-3 "Channel 3" "$C0:8000 -> $21FF  $2000 HDMA" active
    field "B-bus" "$21FF"
    field "Pattern" "3 (+0 +0 +1 +1)"
    field "Step" "increment"
    field "HDMA mode" "indirect"
    field "HDMA table" "$C0:9000"
    field "HDMA lines" "3"
    field "Indirect address" "$7F:2000"
  group dma-4 "Channel 4" "$7E:0000 -> $2122  $0200"
    field "B-bus" "$2122 CGDATA"
    field "Pattern" "4 (+0 +1 +2 +3)"
    field "Step" "fixed"
    field "HDMA mode" "direct"
    field "HDMA table" "$7E:0000"
    field "HDMA lines" "0"
    field "Indirect address" "$00:0200"
  group dma-5 "Channel 5" "$7E:0220 -> $2104  $0220"
    field "B-bus" "$2104 OAMDATA"
    field "Pattern" "5 (+0 +1 +0 +1)"
    field "Step" "decrement"
    field "HDMA mode" "direct"
    field "HDMA table" "$7E:0000"
    field "HDMA lines" "0"
    field "Indirect address" "$00:0220"
  group dma-6 "Channel 6" "$7F:0000 -> $2180  $FFFF"
    field "B-bus" "$2180 WMDATA"
    field "Pattern" "6 (+0 +0)"
    field "Step" "increment"
    field "HDMA mode" "direct"
    field "HDMA table" "$7F:0000"
    field "HDMA lines" "0"
    field "Indirect address" "$00:FFFF"
  group dma-7 "Channel 7" "$21FF -> $FF:FFFF  $FFFF"
    field "B-bus" "$21FF"
    field "Pattern" "7 (+0 +0 +1 +1)"
    field "Step" "fixed"
    field "HDMA mode" "indirect"
    field "HDMA table" "$FF:FFFF"
    field "HDMA lines" "127 (repeat)"
    field "Indirect address" "$FF:FFFF"
)dump";
    EXPECT_EQ(dump(core->structured_panel("dma", std::nullopt)), expected);
}

// Pattern 2 reads like pattern 6, two writes to the same register. With both enable masks at their
// power-on zero the summary still appears, as "0 active", and the group is not highlighted.
TEST(DmaPanel, PatternTwoAndNoChannelEnabled) {
    auto core = make_core();
    auto& m = core->machine();
    set_channel(m, 0, 0x02, 0x18, 0x7E0000, 0, 0, 0);
    const auto content = core->structured_panel("dma", std::nullopt);
    ASSERT_TRUE(content.summary);
    EXPECT_EQ(*content.summary, "0 active");
    const auto& group = std::get<models::debugger::entry::Group>(content.sections.at(0).entries.at(0).value);
    EXPECT_FALSE(group.highlight);
    EXPECT_EQ(std::get<FieldRow>(group.children.at(1).value).value, "2 (+0 +0)");
}

// The panel is asked every running tick: a channel whose registers and enable bits are as before comes back with
// the very texts of the last answer, and a channel that changed between two calls is formatted afresh, as a fresh
// core formats it, whichever of its inputs changed.
TEST(DmaPanel, UnchangedChannelsKeepTheirTextsAndChangedOnesFollow) {
    using models::debugger::entry::Group;
    // The lambdas capture nothing, so they convert to the plain function pointer. Each one changes
    // a single input of the panel, and the two enable cases set the bit of the channel named
    // beside them.
    struct Case {
        const char* name;
        void (*change)(snes::SnesMachine&);
        int channel;  // the channel formatted afresh; -1 for none
    } cases[] = {
        {"nothing", [](snes::SnesMachine&) {}, -1},
        {"a register", [](snes::SnesMachine& m) { m.dma.channels[2].b_address = 0x22; }, 2},
        {"the HDMA enable", [](snes::SnesMachine& m) { m.dma.hdma_enable = 0x20; }, 5},
        {"the DMA enable", [](snes::SnesMachine& m) { m.dma.dma_enable = 0x80; }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The core is new for each case, so the earlier answer that gets reused can only be the
        // one taken below.
        auto core = make_core();
        auto& m = core->machine();
        set_channel(m, 2, 0x01, 0x18, 0x7E1234, 0x5678, 0x120800, 0x0C);
        // This answer must be taken before the change and stay alive to the end of the loop. Its
        // texts hold their storage, so new text cannot land at the same address by chance.
        const auto first = core->structured_panel("dma", std::nullopt);
        c.change(m);
        const auto second = core->structured_panel("dma", std::nullopt);
        auto fresh = make_core();
        // The copy carries over the registers and both enable masks. This core has not answered
        // before, so its texts are built from scratch and serve as the reference.
        fresh->machine().dma = m.dma;
        EXPECT_EQ(dump(second), dump(fresh->structured_panel("dma", std::nullopt)));
        for (unsigned n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            const auto& before = std::get<Group>(first.sections.at(0).entries.at(n).value);
            const auto& after = std::get<Group>(second.sections.at(0).entries.at(n).value);
            // Compares addresses, not characters: the same pointer means the text was reused,
            // while equal text at another address counts as formatted again. The summary and the
            // first row stand for the whole group.
            const bool kept = after.summary.c_str() == before.summary.c_str() &&
                              std::get<FieldRow>(after.children.at(0).value).value.c_str() ==
                                  std::get<FieldRow>(before.children.at(0).value).value.c_str();
            // The cast makes the comparison signed, so -1 matches no channel and all eight must be
            // kept.
            EXPECT_EQ(kept, static_cast<int>(n) != c.channel) << "kept texts of the last answer";
        }
        // Works because the enable cases use channels 5 and 7 and the others -1 and 2. A new case
        // that sets an enable bit on a lower channel needs another test here.
        EXPECT_EQ(second.summary->c_str() == first.summary->c_str(), c.channel < 5)
            << "the count is formatted again only when an enable bit changed";
    }
}

}  // namespace
