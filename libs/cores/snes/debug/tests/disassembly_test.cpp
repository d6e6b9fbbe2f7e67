// The listings by processor id through the core: the dispatch, the SPC700 lines assembled around
// their texts, and the 65C816 listings over the main bus and the SA-1's own space.

#include <gtest/gtest.h>

#include "program.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace {

using namespace zelvo;
using snes::debug::test::core_with;
using snes::debug::test::gsu_cart;
using snes::debug::test::sa1_cart;

DisasmRequest lines(std::uint64_t count, std::uint32_t start) { return {std::nullopt, count, start}; }

TEST(SnesDisassembly, DispatchTakesOnlyTheExactIdsAndNoMode) {
    auto core = core_with({}, gsu_cart);
    EXPECT_EQ(core->disassemble("cpu.65c816", lines(3, 0x008000)).size(), 3u);
    EXPECT_TRUE(core->disassemble("cpu.65c816", {SharedString("arm"), 3, 0x008000}).empty());
    EXPECT_TRUE(core->disassemble("cpu.65c816", {SharedString(""), 3, 0x008000}).empty());
    for (const char* id : {"CPU.65C816", "cart.sa1 ", "gba.arm7tdmi", ""})
        EXPECT_TRUE(core->disassemble(id, lines(3, 0x008000)).empty()) << id;
    for (const char* id : {"cpu.65c816", "cart.sa1", "apu.spc700", "cart.gsu"}) {
        EXPECT_TRUE(core->disassemble(id, lines(0, 0x008000)).empty()) << id;
        EXPECT_EQ(core->disassemble(id, lines(4, 0x008000)).size(), 4u) << id;
    }
    // The GSU's listing is its disassembler's, from its live status register.
    auto& m = core->machine();
    EXPECT_EQ(core->disassemble("cart.gsu", lines(5, 0x018000)),
              snes::superfx::disassemble(m.superfx, m.bus.cartridge, 0x018000, 5));
}

TEST(SnesDisassembly, MainCpuWidthsComeFromOneRegisterCopy) {
    // rep #$20 ; lda #$12 ; lda #$34 with the CPU in emulation mode: every immediate stays one byte.
    auto core = core_with({0xC2, 0x20, 0xA9, 0x12, 0xA9, 0x34});
    const auto listing = core->disassemble("cpu.65c816", lines(3, 0x008000));
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].text, "rep #$20");
    EXPECT_EQ(listing[1].text, "lda #$12");
    EXPECT_EQ(listing[1].length, 2);
    EXPECT_EQ(listing[2].address, 0x008004u);
    EXPECT_EQ(listing[2].length, 2);
    EXPECT_EQ(listing[2].address_text, "00:8004");
    EXPECT_EQ(listing[2].bytes_text, "A9 34");
    // The listing reads; it does not change the processor.
    EXPECT_EQ(core->pc("cpu.65c816"), 0x008000u);

    // Native mode with M clear: from $8002 the immediate takes two bytes.
    auto& r = core->machine().cpu.regs;
    r.emulation = false;
    r.p = 0x10;
    const auto wide = core->disassemble("cpu.65c816", lines(2, 0x008002));
    EXPECT_EQ(wide[0].text, "lda #$a912");
    EXPECT_EQ(wide[0].length, 3);
}

TEST(SnesDisassembly, MainCpuListingWrapsWithinItsBank) {
    // $80:FFFF holds the reset vector's high byte $80, a bra whose displacement is read from
    // $80:0000, the work RAM mirror (0 after power-on); the next line stays in bank $80.
    auto core = core_with({});
    const auto listing = core->disassemble("cpu.65c816", lines(2, 0x80FFFF));
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].address_text, "80:FFFF");
    EXPECT_EQ(listing[0].bytes_text, "80 00");
    EXPECT_EQ(listing[1].address, 0x800001u);
    EXPECT_EQ(listing[1].address_text, "80:0001");
}

TEST(SnesDisassembly, Sa1ListsItsOwnSpaceWithItsOwnRegisters) {
    auto core = core_with({}, sa1_cart);
    ASSERT_NE(core, nullptr);
    // I-RAM at $3000 of the SA-1's space; the SA-1 in native mode with a 16-bit accumulator.
    ASSERT_EQ(core->patch_memory("iram", 0, std::vector<std::uint8_t>{0xA9, 0x12, 0x34, 0x60}), 4u);
    auto& r = core->machine().sa1.cpu.regs;
    r.emulation = false;
    r.p = 0x00;
    const auto listing = core->disassemble("cart.sa1", lines(2, 0x003000));
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].text, "lda #$3412");
    EXPECT_EQ(listing[0].address_text, "00:3000");
    EXPECT_EQ(listing[1].text, "rts");
    EXPECT_EQ(listing[1].flow, FlowKind::Return);
    // The main CPU, still in emulation mode, reads the same bytes as an 8-bit immediate.
    EXPECT_EQ(core->disassemble("cpu.65c816", lines(1, 0x003000))[0].text, "lda #$12");
}

struct SpcCase {
    const char* name;
    std::vector<std::uint8_t> bytes;  // at $0200
    const char* text;
    FlowKind flow;
    bool conditional;
    std::optional<std::uint32_t> target;
    TokenKind mnemonic;
};

class SnesSpcLines : public ::testing::TestWithParam<SpcCase> {};

TEST_P(SnesSpcLines, FlowTargetAndMnemonicKind) {
    const SpcCase& c = GetParam();
    auto core = core_with({});
    ASSERT_EQ(core->patch_memory("spc", 0x0200, c.bytes), c.bytes.size());
    const auto listing = core->disassemble("apu.spc700", lines(1, 0x0200));
    ASSERT_EQ(listing.size(), 1u);
    const DisasmLine& line = listing[0];
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.length, c.bytes.size());
    EXPECT_EQ(line.flow, c.flow);
    EXPECT_EQ(line.conditional, c.conditional);
    EXPECT_EQ(line.target, c.target);
    ASSERT_FALSE(line.tokens.empty());
    EXPECT_EQ(line.tokens[0].kind, c.mnemonic);
    const std::string arrow = c.target ? "\u2192 $" + core->format_address("spc", *c.target) : "";
    EXPECT_EQ(line.annotation, arrow);
}

// Targets by hand: a relative branch counts from the next instruction ($0200 + length).
INSTANTIATE_TEST_SUITE_P(
    Instructions, SnesSpcLines,
    ::testing::Values(
        SpcCase{"bra", {0x2F, 0x04}, "bra $0206", FlowKind::Branch, false, 0x0206, TokenKind::MnemonicFlow},
        SpcCase{"beq", {0xF0, 0xFE}, "beq $0200", FlowKind::Branch, true, 0x0200, TokenKind::MnemonicFlow},
        SpcCase{"bbs", {0x03, 0x10, 0x05}, "bbs $10.0, $0208", FlowKind::Branch, true, 0x0208, TokenKind::MnemonicFlow},
        SpcCase{"dbnz_y", {0xFE, 0x80}, "dbnz y, $0182", FlowKind::Branch, true, 0x0182, TokenKind::MnemonicFlow},
        SpcCase{"call", {0x3F, 0x34, 0x12}, "call $1234", FlowKind::Call, false, 0x1234, TokenKind::MnemonicFlow},
        SpcCase{"pcall", {0x4F, 0x10}, "pcall $10", FlowKind::Call, false, 0xFF10, TokenKind::MnemonicFlow},
        SpcCase{"tcall", {0x51}, "tcall 5", FlowKind::Call, false, std::nullopt, TokenKind::MnemonicFlow},
        SpcCase{"ret", {0x6F}, "ret", FlowKind::Return, false, std::nullopt, TokenKind::MnemonicFlow},
        SpcCase{"stop", {0xFF}, "stop", FlowKind::Return, false, std::nullopt, TokenKind::MnemonicOther},
        SpcCase{"sleep", {0xEF}, "sleep", FlowKind::None, false, std::nullopt, TokenKind::MnemonicOther},
        SpcCase{"brk", {0x0F}, "brk", FlowKind::None, false, std::nullopt, TokenKind::MnemonicOther},
        SpcCase{"jmp", {0x5F, 0x00, 0x04}, "jmp $0400", FlowKind::Jump, false, 0x0400, TokenKind::MnemonicFlow},
        SpcCase{
            "jmp_x", {0x1F, 0x00, 0x04}, "jmp [$0400+x]", FlowKind::Jump, false, std::nullopt, TokenKind::MnemonicFlow},
        SpcCase{"mov", {0xE8, 0x12}, "mov a, #$12", FlowKind::None, false, std::nullopt, TokenKind::MnemonicData},
        SpcCase{"addw", {0x7A, 0x20}, "addw ya, $20", FlowKind::None, false, std::nullopt, TokenKind::MnemonicAlu},
        SpcCase{"set1", {0x02, 0x20}, "set1 $20.0", FlowKind::None, false, std::nullopt, TokenKind::MnemonicOther}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SnesDisassembly, SpcListingWrapsAndNamesItsRegisters) {
    auto core = core_with({});
    auto& apu = core->machine().apu;
    apu.control = 0;  // boot ROM off, so $FFC0-$FFFF read RAM
    // $FFFE: bra +4 (target $0004); $0000: mov a, $f1; $0002: nop.
    apu.ram[0xFFFE] = 0x2F;
    apu.ram[0xFFFF] = 0x04;
    apu.ram[0x0000] = 0xE4;
    apu.ram[0x0001] = 0xF1;
    apu.ram[0x0002] = 0x00;
    const auto listing = core->disassemble("apu.spc700", lines(3, 0x12FFFE));
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].address, 0xFFFEu);
    EXPECT_EQ(listing[0].address_text, "FFFE");
    EXPECT_EQ(listing[0].bytes_text, "2F 04");
    EXPECT_EQ(listing[0].target, 0x0004u);
    EXPECT_EQ(listing[0].annotation, "\u2192 $0004");
    EXPECT_EQ(listing[1].address, 0x0000u);
    EXPECT_EQ(listing[1].text, "mov a, CONTROL");
    const auto symbol = std::ranges::find(listing[1].tokens, SharedString("CONTROL"), &Token::text);
    ASSERT_NE(symbol, listing[1].tokens.end());
    EXPECT_EQ(symbol->kind, TokenKind::Symbol);
    EXPECT_EQ(listing[2].address, 0x0002u);
    EXPECT_EQ(listing[2].bytes_text, "00");

    // A line that starts at $FFFF takes its operand from $0000.
    const auto edge = core->disassemble("apu.spc700", lines(2, 0xFFFF));
    EXPECT_EQ(edge[0].address_text, "FFFF");
    EXPECT_EQ(edge[0].bytes_text, "04 E4");
    EXPECT_EQ(edge[1].address, 0x0001u);
}

}  // namespace
