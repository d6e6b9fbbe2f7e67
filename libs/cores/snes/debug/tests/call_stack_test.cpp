// Call-stack rows: the current position, the open calls newest first (at most 64), the count of
// the rest, in each processor's address notation.

#include <gtest/gtest.h>

#include "program.hpp"

namespace {

using namespace zelvo;
using snes::cpu::CallKind;
using snes::debug::test::core_with;
using snes::debug::test::gsu_cart;
using snes::debug::test::sa1_cart;

struct Row {
    std::string label, address, detail, note;
    friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(const std::vector<CallFrame>& frames) {
    std::vector<Row> out;
    for (const auto& f : frames) out.push_back({f.label.str(), f.address.str(), f.detail.str(), f.note.str()});
    return out;
}

// Calls nested one inside the other: each one's stack pointer lies below the previous one's.
void push_nested(snes::cpu::CallStack& stack, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        stack.push({0x008000u + i, 0x009000u + i, static_cast<std::uint16_t>(0x1FF - i), CallKind::Jsr});
}

TEST(SnesCallStack, RowsForNoneSixtyFourAndSixtyFiveCalls) {
    auto core = core_with({});
    EXPECT_EQ(rows(core->call_stack("cpu.65c816")), (std::vector<Row>{{"PC", "00:8000", "", ""}}));

    auto& stack = core->machine().cpu.call_stack;
    push_nested(stack, 64);
    auto frames = rows(core->call_stack("cpu.65c816"));
    ASSERT_EQ(frames.size(), 65u);
    EXPECT_EQ(frames[1], (Row{"JSR", "00:903F", "from 00:803F", ""}));  // the newest first
    EXPECT_EQ(frames[64], (Row{"JSR", "00:9000", "from 00:8000", ""}));

    stack.clear();
    push_nested(stack, 65);
    frames = rows(core->call_stack("cpu.65c816"));
    ASSERT_EQ(frames.size(), 66u);
    EXPECT_EQ(frames[64], (Row{"JSR", "00:9001", "from 00:8001", ""}));
    EXPECT_EQ(frames[65], (Row{"\u2026", "", "", "1 older frames"}));
    // An unknown id shows the main CPU's calls.
    EXPECT_EQ(rows(core->call_stack("other")), frames);
}

TEST(SnesCallStack, KindsAndRegisterNamesOfTheMainCpu) {
    auto core = core_with({});
    auto& stack = core->machine().cpu.call_stack;
    stack.push({0x008003, 0x009000, 0x1FD, CallKind::Jsr});
    stack.push({0x009010, 0x7E2100, 0x1FA, CallKind::Jsl});
    stack.push({0x7E2105, 0x00C000, 0x1F6, CallKind::Interrupt});
    core->set_pc("cpu.65c816", 0x002100);  // running in the I/O area's address range
    EXPECT_EQ(rows(core->call_stack("cpu.65c816")), (std::vector<Row>{{"PC", "00:2100", "", "INIDISP"},
                                                                      {"IRQ", "00:C000", "from 7E:2105", ""},
                                                                      {"JSL", "7E:2100", "from 00:9010", "INIDISP"},
                                                                      {"JSR", "00:9000", "from 00:8003", ""}}));
}

TEST(SnesCallStack, SoundCpuSa1AndGsu) {
    auto core = core_with({}, sa1_cart);
    ASSERT_NE(core, nullptr);
    auto& m = core->machine();
    m.apu.call_stack.push_back({0x0410, 0x0500, 0xEF, 0});
    m.apu.call_stack.push_back({0x0510, 0x2100, 0xEC, 2});
    EXPECT_EQ(
        rows(core->call_stack("apu.spc700")),
        (std::vector<Row>{{"PC", "FFC0", "", ""}, {"IRQ", "2100", "from 0510", ""}, {"JSR", "0500", "from 0410", ""}}));

    // The SA-1's calls in its own bus notation, without register names.
    m.sa1.cpu.regs.pb = 0x00;
    m.sa1.cpu.regs.pc = 0x2100;
    m.sa1.cpu.call_stack.push({0x00C010, 0x402100, 0x1FD, CallKind::Jsl});
    EXPECT_EQ(rows(core->call_stack("cart.sa1")),
              (std::vector<Row>{{"PC", "00:2100", "", ""}, {"JSL", "40:2100", "from 00:C010", ""}}));

    // The GSU keeps no calls, on any cartridge.
    EXPECT_TRUE(core->call_stack("cart.gsu").empty());
    auto gsu = core_with({}, gsu_cart);
    EXPECT_TRUE(gsu->call_stack("cart.gsu").empty());
}

}  // namespace
