// The annotation on its own: register pieces from the symbol tokens, the effective-address piece and
// the target piece, and which of them suppresses which.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "disasm_fixture.hpp"
#include "zelvo/snes/cpu/disasm.hpp"

namespace zelvo::snes::cpu::disasm {
namespace {

using models::debugger::Token;
using models::debugger::TokenKind;
using testing::at;

// Runs annotation() on a token list, a hand-filled DecodedLine and an optional effective address,
// and compares the joined string with a literal. A row's text goes through the tokenizer first, so
// its register piece comes from symbol tokens, while target, flow class and operand address are
// given by hand. Two further tests leave the rows aside: one builds the tokens directly, the other
// checks the tokenizer configuration that the rows rely on.
struct AnnotationCase {
    const char* name;
    const char* text;  // tokenized with the 65C816 configuration
    // Bank in bits 16 to 23 and address below it, so 0x039000 is printed as 03:9000.
    std::optional<std::uint32_t> target;
    // Rows that transfer control hold 0 and the others 1. With 1 a target is left out: lda $9000
    // has the target 0x009000 and still expects an empty annotation.
    std::uint8_t flow_class;
    std::optional<EffectiveAddress> effective;
    // Settles which register a shared name means: SFR with 0x2300 prints $2300, and with no value
    // it prints $3030.
    std::optional<std::uint16_t> operand_address;
    const char* annotation;
};

const AnnotationCase cases[] = {
    {"Register", "sta INIDISP", {}, 1, {}, 0x2100, "INIDISP = $2100"},
    {"RegisterThenEffectiveAddress",
     "lda INIDISP,x",
     {},
     1,
     at(0x00, 0x2105),
     0x2100,
     "INIDISP = $2100  \u2192 00:2105 = BGMODE"},
    {"EffectiveAddressWithoutRegister", "lda $10,x", {}, 1, at(0x7E, 0x0010), {}, "\u2192 7E:0010"},
    {"BankDoesNotHideTheRegister", "lda $10,x", {}, 1, at(0x7E, 0x2100), {}, "\u2192 7E:2100 = INIDISP"},
    {"FirstRegisterAtTheAddress", "lda $10,x", {}, 1, at(0x00, 0x210D), {}, "\u2192 00:210D = M7HOFS"},
    {"BranchTarget", "bra $8000", 0x008000, 0, {}, 0x8000, "\u2192 00:8000"},
    {"CallTargetInItsBank", "jsr $9000", 0x039000, 0, {}, 0x9000, "\u2192 03:9000"},
    {"LongTarget", "jmp $c08000", 0xC08000, 0, {}, 0x8000, "\u2192 C0:8000"},
    {"RegisterHidesTheTarget", "jmp NMITIMEN", 0x004200, 0, {}, 0x4200, "NMITIMEN = $4200"},
    {"EffectiveAddressHidesTheTarget", "jmp $9000", 0x009000, 0, at(0x00, 0x1234), 0x9000, "\u2192 00:1234"},
    {"TargetOnlyForTransfersOfControl", "lda $9000", 0x009000, 1, {}, 0x9000, ""},
    {"Immediate", "lda #$12", {}, 1, {}, {}, ""},
    {"Return", "rts", {}, 0, {}, {}, ""},
    // The name "SFR" is the SA-1's at $2300 and the SuperFX's at $3030: the operand decides.
    {"Sa1StatusRegister", "sta SFR", {}, 1, {}, 0x2300, "SFR = $2300"},
    {"SuperFxStatusRegister", "sta SFR", {}, 1, {}, 0x3030, "SFR = $3030"},
    {"NameWithoutAnOperandTakesTheFirstOfItsName", "sta SFR", {}, 1, {}, {}, "SFR = $3030"},
};

class Annotation : public ::testing::TestWithParam<AnnotationCase> {};

TEST_P(Annotation, JoinsItsPieces) {
    const AnnotationCase& c = GetParam();
    // The mnemonic gets MnemonicFlow even for lda and sta, so what lets a target through must be
    // flow_class and not the token's colour.
    const auto tokens = models::debugger::tokenize::tokenize_line(c.text, TokenKind::MnemonicFlow, tokenizer_config());
    const DecodedLine line{c.text, c.target, c.flow_class, 0, 3, c.operand_address};
    EXPECT_EQ(annotation(tokens, line, c.effective), c.annotation);
}

INSTANTIATE_TEST_SUITE_P(Disasm, Annotation, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(AnnotationTokens, EverySymbolTokenNamingARegisterAddsAPiece) {
    // FOO is a symbol but no register, and the fourth token has a register's name but the wrong
    // kind, so neither adds a piece. The two that remain are equal and both are kept, joined by
    // two spaces.
    const std::vector<Token> tokens = {{"sta", TokenKind::MnemonicData},
                                       {"INIDISP", TokenKind::Symbol},
                                       {"FOO", TokenKind::Symbol},
                                       {"INIDISP", TokenKind::Other},
                                       {"INIDISP", TokenKind::Symbol}};
    EXPECT_EQ(annotation(tokens, DecodedLine{}, std::nullopt), "INIDISP = $2100  INIDISP = $2100");
}

TEST(AnnotationTokens, TheConfigurationKnowsTheCpuRegistersAndTheCatalogue) {
    const auto& config = tokenizer_config();
    ASSERT_EQ(config.registers.size(), 4u);
    EXPECT_EQ(config.registers[0], "A");
    EXPECT_EQ(config.registers[3], "S");
    EXPECT_TRUE(config.is_symbol("INIDISP"));
    // Symbol lookup is case-sensitive, so a lower-case register name is not a symbol.
    EXPECT_FALSE(config.is_symbol("inidisp"));
    EXPECT_EQ(config.classify, nullptr);
}

}  // namespace
}  // namespace zelvo::snes::cpu::disasm
