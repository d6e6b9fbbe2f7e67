// The SuperFX listing: prefix state carried across lines, first-line flags from SFR, the line's
// columns, flow, target and annotation.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "gsu_fixture.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace {

namespace fx = zelvo::snes::superfx;
using zelvo::models::debugger::DisasmLine;
using zelvo::models::debugger::FlowKind;
using zelvo::models::debugger::TokenKind;
using zelvo::snes::test::gsu_cart;
using zelvo::snes::test::put;

// Prefix bits as they sit in the status register. Passing them in lets a listing start in the
// middle of a prefixed sequence.
constexpr std::uint16_t alt1 = 1u << 8;
constexpr std::uint16_t alt2 = 1u << 9;
constexpr std::uint16_t b_flag = 1u << 12;

// Copies the texts into owned strings, so the result can be compared with a list and printed as a
// whole on failure.
std::vector<std::string> texts(const std::vector<DisasmLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.emplace_back(line.text.view());
    return out;
}

using Texts = std::vector<std::string>;

TEST(SuperFxListing, CountZeroIsEmpty) {
    const auto cart = gsu_cart();
    EXPECT_TRUE(fx::disassemble(cart, 0, 0x418000, 0).empty());
}

// Each sequence runs the same few opcodes under different prefixes, so a wrong text points at the
// prefix state and not at the operand formatting.
TEST(SuperFxListing, PrefixesCarryTheirStateToTheNextLines) {
    // The starting status bits, the bytes placed from 41:8000 on, and the expected texts. The
    // number of texts is also the number of lines requested.
    struct Sequence {
        std::uint16_t sfr;
        std::vector<std::uint8_t> bytes;
        Texts listed;
    };
    // Opcode $50 is the probe in many rows: it reads "add r0" without a prefix, "adc r0" after
    // alt1 and "add #0" after alt2. An ordinary instruction, nop included, ends the prefixes,
    // which is why the second $50 in the first row is an add again. In the last row the move
    // clears both B and ALT1.
    const Sequence sequences[] = {
        {0, {0x3D, 0x50, 0x50}, {"alt1", "adc r0", "add r0"}},
        {0, {0x3D, 0x3E, 0xA0, 0x10}, {"alt1", "alt2", "lms r0, ($10*2)"}},  // ALT3 table
        {0, {0x3F, 0xA0, 0x10}, {"alt3", "lms r0, ($10*2)"}},
        {0, {0x3E, 0xA0, 0x10}, {"alt2", "sms ($10*2), r0"}},
        {0, {0x23, 0x14, 0x14}, {"with r3", "move r4", "to r4"}},                 // the move ends the prefix
        {0, {0x23, 0x3D, 0x14}, {"with r3", "alt1", "to r4"}},                    // alt1 drops B
        {0, {0x3D, 0x23, 0x14, 0x50}, {"alt1", "with r3", "move r4", "add r0"}},  // with keeps ALT1
        {0, {0x3D, 0x12, 0x50}, {"alt1", "to r2", "adc r0"}},                     // to keeps it
        {0, {0x3D, 0xB2, 0x50}, {"alt1", "from r2", "adc r0"}},
        {0, {0x3E, 0x12, 0x50}, {"alt2", "to r2", "add #0"}},
        {0, {0x23, 0x12, 0x14}, {"with r3", "move r2", "to r4"}},  // under B, $12 is the move
        {0, {0x3D, 0x01, 0x50}, {"alt1", "nop", "add r0"}},
        {alt1, {0x50, 0x50}, {"adc r0", "add r0"}},
        {alt2, {0x50}, {"add #0"}},
        {alt1 | alt2, {0x60}, {"cmp r0"}},
        {b_flag, {0xB5, 0x15, 0x15}, {"moves r5", "to r5", "to r5"}},
        {b_flag, {0x15}, {"move r5"}},
        {b_flag | alt1, {0x12, 0x50}, {"move r2", "add r0"}},
    };
    for (const Sequence& s : sequences) {
        // A new cartridge for each sequence, so bytes from a longer one cannot show up in the
        // next.
        auto cart = gsu_cart();
        // The helper takes an initializer list, which cannot be made from a vector, so the bytes
        // go in one at a time.
        for (std::size_t i = 0; i < s.bytes.size(); ++i)
            put(cart, 0x41, static_cast<std::uint16_t>(0x8000 + i), {s.bytes[i]});
        EXPECT_EQ(texts(fx::disassemble(cart, s.sfr, 0x418000, s.listed.size())), s.listed) << s.listed.front();
    }
}

TEST(SuperFxListing, LinesCarryColumnsFlowAndTokens) {
    auto cart = gsu_cart();
    // The twelve bytes make nine lines: iwt takes three bytes, the others one each. The final $02
    // lies beyond the last requested line.
    put(cart, 0x41, 0x8000, {0x3D, 0x50, 0xF0, 0xCD, 0xAB, 0x23, 0x14, 0x91, 0x9B, 0x00, 0x3C, 0x02});
    const auto lines = fx::disassemble(cart, 0, 0x418000, 9);
    // The count is asserted first because everything below indexes into the lines.
    ASSERT_EQ(lines.size(), 9u);

    EXPECT_EQ(lines[0].address, 0x418000u);
    EXPECT_EQ(lines[0].address_text.view(), "41:8000");
    EXPECT_EQ(lines[0].bytes_text.view(), "3D");
    EXPECT_EQ(lines[0].tokens.front().kind, TokenKind::MnemonicOther);
    EXPECT_EQ(lines[1].address_text.view(), "41:8001");
    EXPECT_EQ(lines[1].text.view(), "adc r0");
    EXPECT_EQ(lines[1].tokens.front().kind, TokenKind::MnemonicAlu);
    EXPECT_EQ(lines[1].tokens.back().kind, TokenKind::Register);

    // The first byte after the opcode is the low one, so CD AB reads as $abcd while the bytes
    // column keeps memory order.
    EXPECT_EQ(lines[2].text.view(), "iwt r0, #$abcd");
    EXPECT_EQ(lines[2].length, 3);
    EXPECT_EQ(lines[2].bytes_text.view(), "F0 CD AB");
    EXPECT_EQ(lines[2].tokens.front().kind, TokenKind::MnemonicData);

    EXPECT_EQ(lines[3].text.view(), "with r3");
    EXPECT_EQ(lines[3].tokens.front().kind, TokenKind::MnemonicTransfer);
    EXPECT_EQ(lines[4].text.view(), "move r4");
    EXPECT_EQ(lines[4].tokens.front().kind, TokenKind::MnemonicTransfer);

    // Link by itself does not transfer control, so it has no flow and its mnemonic falls into the
    // arithmetic group.
    EXPECT_EQ(lines[5].text.view(), "link #1");
    EXPECT_EQ(lines[5].flow, FlowKind::None);
    EXPECT_EQ(lines[5].tokens.front().kind, TokenKind::MnemonicAlu);

    // The destination is in a register, which the listing cannot know, so the line is a jump
    // without a target.
    EXPECT_EQ(lines[6].text.view(), "jmp r11");
    EXPECT_EQ(lines[6].flow, FlowKind::Jump);
    EXPECT_FALSE(lines[6].target.has_value());
    EXPECT_FALSE(lines[6].conditional);
    EXPECT_EQ(lines[6].tokens.front().kind, TokenKind::MnemonicFlow);

    // Flow and colour differ here: the line ends the run, but its mnemonic is not marked as flow.
    EXPECT_EQ(lines[7].text.view(), "stop");
    EXPECT_EQ(lines[7].flow, FlowKind::Return);
    EXPECT_EQ(lines[7].tokens.front().kind, TokenKind::MnemonicOther);

    // Loop is conditional like most branches, but it has no displacement byte; hence no target and
    // no annotation.
    EXPECT_EQ(lines[8].text.view(), "loop");
    EXPECT_EQ(lines[8].flow, FlowKind::Branch);
    EXPECT_TRUE(lines[8].conditional);
    EXPECT_FALSE(lines[8].target.has_value());
    EXPECT_TRUE(lines[8].annotation.view().empty());
    EXPECT_EQ(lines[8].tokens.front().kind, TokenKind::MnemonicFlow);

    for (const auto& line : lines) {
        if (line.text.view() != "loop") {
            EXPECT_FALSE(line.conditional) << line.text.view();
        }
    }
}

TEST(SuperFxListing, BranchesHaveTargetsWithinTheBank) {
    auto cart = gsu_cart();
    // The branch fills the last two bytes of the bank: $FFFE + 2 + 5 = $10005, which must become
    // 41:0005 and not spill into bank $42.
    put(cart, 0x41, 0xFFFE, {0x05, 0x05});
    const auto bra = fx::disassemble(cart, 0, 0x41FFFE, 2);
    EXPECT_EQ(bra[0].text.view(), "bra $0005");
    ASSERT_TRUE(bra[0].target.has_value());
    EXPECT_EQ(*bra[0].target, 0x410005u);
    EXPECT_EQ(bra[0].annotation.view(), "\u2192 41:0005");
    EXPECT_EQ(bra[0].flow, FlowKind::Branch);
    EXPECT_FALSE(bra[0].conditional);
    EXPECT_EQ(bra[0].tokens.front().kind, TokenKind::MnemonicFlow);
    EXPECT_EQ(bra[1].address, 0x410000u);  // the next line wraps within the bank

    // The displacement $F0 is -16, so the target is $9000 + 2 - $10 = $8FF2. The iwt after it gets
    // its high byte from the filler, which is $01, hence $0110.
    put(cart, 0x40, 0x9000, {0x09, 0xF0, 0xFE, 0x10});
    // All prefix flags are set at the start, so $FE would not read as a plain iwt if any of them
    // survived the branch.
    const auto beq = fx::disassemble(cart, alt1 | alt2 | b_flag, 0x409000, 2);
    EXPECT_EQ(beq[0].text.view(), "beq $8ff2");
    EXPECT_EQ(*beq[0].target, 0x408FF2u);
    EXPECT_EQ(beq[0].annotation.view(), "\u2192 40:8FF2");
    EXPECT_TRUE(beq[0].conditional);
    EXPECT_EQ(beq[1].text.view(), "iwt r14, #$0110");  // the branch ended the prefixes
}

TEST(SuperFxListing, OperandsWrapWithinTheBankAndUnmappedBanksReadZero) {
    auto cart = gsu_cart();
    // Only the opcode fits at 40:FFFF. The helper wraps its offset too, so the operand bytes land
    // at $0000 and $0001 and the next opcode at $0002.
    put(cart, 0x40, 0xFFFF, {0xF2, 0x78, 0x56, 0x50});
    const auto lines = fx::disassemble(cart, 0, 0x40FFFF, 2);
    EXPECT_EQ(lines[0].text.view(), "iwt r2, #$5678");
    EXPECT_EQ(lines[0].bytes_text.view(), "F2 78 56");
    EXPECT_EQ(lines[1].address, 0x400002u);
    EXPECT_EQ(lines[1].text.view(), "add r0");

    // Bank $60 is outside the GSU's map: every byte is 0, so every line is a stop. High bits of
    // the start are ignored.
    const auto unmapped = fx::disassemble(cart, 0, 0xFF601234, 3);
    ASSERT_EQ(unmapped.size(), 3u);
    for (std::size_t i = 0; i < unmapped.size(); ++i) {
        EXPECT_EQ(unmapped[i].text.view(), "stop");
        // The top byte $FF of the start address is dropped, and each one-byte stop moves the
        // address on by one.
        EXPECT_EQ(unmapped[i].address, 0x601234u + i);
        EXPECT_EQ(unmapped[i].bytes_text.view(), "00");
    }
}

// This overload takes the prefix flags from the chip object, where the other tests pass them as a
// number.
TEST(SuperFxListing, TheLiveStatusRegisterDecidesTheFirstLineAndIsNotWritten) {
    auto cart = gsu_cart();
    put(cart, 0x41, 0x8000, {0x50});
    zelvo::snes::superfx::SuperFx gsu;
    // Bit 5 is none of the three prefix flags; it is set so that the comparison below also notices
    // a change outside them.
    gsu.sfr = alt1 | (1u << 5);
    EXPECT_EQ(fx::disassemble(gsu, cart, 0x418000, 1).front().text.view(), "adc r0");
    // Listing alt1's effect must not consume the flag in the chip itself, or opening the listing
    // would change how the program runs on.
    EXPECT_EQ(gsu.sfr, alt1 | (1u << 5));
}

}  // namespace
