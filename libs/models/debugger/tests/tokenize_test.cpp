/*
 * Checks how a line of disassembly text is cut into typed tokens, how the lexer beneath reports
 * its pieces, and how the dollar sign is dropped in front of known symbol names. A configuration
 * per processor supplies the register names, a symbol lookup and an optional word classifier, and
 * the same input can yield other tokens under another configuration. Expected tokens are compared
 * as rendered text, so one string covers both the split and the kinds.
 */
#include "zelvo/models/debugger/tokenize.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

using namespace zelvo::models::debugger;
using tokenize::Lexeme;

// Names accepted here become Symbol tokens, and they are also the ones that lose their dollar sign
// in the strip tests.
bool known_io(std::string_view name) { return name == "INIDISP" || name == "BG1SC"; }
bool never(std::string_view) { return false; }
// Returns a raw number rather than a TokenKind so that token_kind_none can say the word is not one
// of these; the shift names get the Alu colour even though they stand among the operands.
std::uint8_t arm_classify(std::string_view word) {
    for (const char* shift : {"lsl", "lsr", "asr", "ror", "rrx"})
        if (word == shift) return static_cast<std::uint8_t>(TokenKind::MnemonicAlu);
    return token_kind_none;
}

// Register names match regardless of case: the rows below expect a lower-case x to be found
// through the X listed here.
constexpr std::string_view cpu65_registers[] = {"A", "X", "Y", "S"};
constexpr std::string_view gsu_registers[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                              "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
constexpr std::string_view arm_registers[] = {"r0",  "r1",  "r2",  "r3",  "r4",  "r5", "r6", "r7", "r8",   "r9",  "r10",
                                              "r11", "r12", "r13", "r14", "r15", "sp", "lr", "pc", "cpsr", "spsr"};
const TokenizerConfig cpu65{cpu65_registers, known_io, nullptr};
const TokenizerConfig gsu{gsu_registers, never, nullptr};
const TokenizerConfig arm{arm_registers, never, arm_classify};

// Tokens written as text:kind joined by "|".
std::string render(std::span<const Token> tokens) {
    // The separator is added once out is non-empty, which holds from the second token on because
    // each token writes at least a colon and a number.
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += "|";
        out += t.text.str() + ":" + std::to_string(static_cast<int>(t.kind));
    }
    return out;
}

TEST(TokenizeLine, SplitsOperandsIntoColouredPieces) {
    // The first word takes the kind passed by the caller, MnemonicData (2) in each row, whatever
    // the word is. Blanks after a piece stay attached to it, hence ", " and "lsl " as single
    // tokens. A prefix counts only if a digit follows: in "0xg" the 0 is a number and xg plain
    // text. With leading blanks, as in "  rts", the mnemonic is empty and the word is treated as
    // an operand.
    const struct {
        const char* text;
        const TokenizerConfig* config;
        const char* tokens;
    } cases[] = {
        {"lda #$12", &cpu65, "lda:2|#:7|$:8|12:6"},
        {"sta $2100, x", &cpu65, "sta:2|$:8|2100:6|, :11|x:9"},
        {"jmp ($1234)", &cpu65, "jmp:2|(:11|$:8|1234:6|):11"},
        {"mov r1, 0x1F", &gsu, "mov:2|r1:9|, :11|0x:8|1F:6"},
        {"ldr r0, [pc, #4]", &arm, "ldr:2|r0:9|, :11|[:11|pc:9|, :11|#:7|4:6|]:11"},
        {"op 0xg", &cpu65, "op:2|0:6|xg:12"},
        {"op $zz", &cpu65, "op:2|$:12|zz:12"},
        {"nop", &cpu65, "nop:2"},
        {"", &cpu65, ""},
        {"  rts", &cpu65, "rts:12"},
        {"lda INIDISP", &cpu65, "lda:2|INIDISP:10"},
        {"lda inidisp", &cpu65, "lda:2|inidisp:12"},  // symbols are case-sensitive
        {"mov r0, r1, lsl #2", &arm, "mov:2|r0:9|, :11|r1:9|, :11|lsl :3|#:7|2:6"},
        {"op 0X1f.w", &cpu65, "op:2|0X:8|1f:6|.:12|w:12"},
        {"op 007,0", &cpu65, "op:2|007:6|,:11|0:6"},
        {"op a=b", &cpu65, "op:2|a:9|=:12|b:12"},
        {"op\tX", &cpu65, "op:2|X:9"},
        {"op\f$10", &cpu65, "op:2|$:8|10:6"},                    // form feed ends the mnemonic and is trimmed
        {"op 1\f2", &cpu65, "op:2|1:6|\f:12|2:6"},               // but inside the operands it is a piece
        {"op  \xC2\xA0\xE3\x80\x80#1", &cpu65, "op:2|#:7|1:6"},  // Unicode spaces are trimmed
        {"op \xC3\xA9x", &cpu65, "op:2|\xC3\xA9:12|x:9"},        // one whole character
        {"op $12 ", &cpu65, "op:2|$:8|12 :6"},                   // trailing space joins the last piece
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(tokenize::tokenize_line(c.text, TokenKind::MnemonicData, *c.config)), c.tokens) << c.text;
}

TEST(NextLexeme, ReportsClassesRangesAndTheEnd) {
    // Ranges are half-open byte offsets, not character counts: the last character takes three
    // bytes, 8 to 11. Each call continues from state.pos, and at the end of the text it reports an
    // empty End range.
    tokenize::LexerState state{"$1F  _a9\xE2\x82\xAC", 0};
    const struct {
        Lexeme::Class kind;
        std::size_t begin, end;
    } expected[] = {{Lexeme::PrefixedHex, 0, 3},
                    {Lexeme::Whitespace, 3, 5},
                    {Lexeme::Identifier, 5, 8},
                    {Lexeme::Other, 8, 11},
                    {Lexeme::End, 11, 11}};
    for (const auto& e : expected) {
        const auto lx = tokenize::next_lexeme(state);
        EXPECT_EQ(lx.kind, e.kind);
        EXPECT_EQ(lx.begin, e.begin);
        EXPECT_EQ(lx.end, e.end);
        EXPECT_EQ(state.pos, e.end);
    }
    // A long run crosses the eight-byte steps without losing a byte.
    tokenize::LexerState long_run{"abcdefghijklmnopqrstu,", 0};
    // The 21 letters make two full steps of eight and a rest of five, and the comma must stop the
    // run.
    EXPECT_EQ(tokenize::next_lexeme(long_run).end, 21u);
}

TEST(StripSymbolSigils, DropsTheDollarOfKnownNamesOnly) {
    // The whole word after the dollar sign is looked up, so INIDISPX is not taken for INIDISP with
    // a letter after it.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"lda $INIDISP", "lda INIDISP"},
                 {"$A0 $BG1SC", "$A0 BG1SC"},
                 {"sta $BG1SC,x $INIDISP", "sta BG1SC,x INIDISP"},
                 {"lda $INIDISPX", "lda $INIDISPX"},
                 {"$", "$"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tokenize::strip_symbol_sigils(c.in, cpu65), c.out) << c.in;
        // The in-place form must agree with the copying form on each input, so it runs on its own
        // copy of the text.
        std::string owned = c.in;
        tokenize::strip_symbol_sigils_in_place(owned, cpu65);
        EXPECT_EQ(owned, c.out) << c.in;
    }

    // Nothing stripped: the same shared text comes back, not a copy.
    const zelvo::SharedString text("lda $1234");
    const auto same = tokenize::strip_symbol_sigils(text, cpu65);
    EXPECT_EQ(same, "lda $1234");
    // The two owners are text and same; a fresh copy would leave the count at 1.
    EXPECT_EQ(text.use_count(), 2);
}

}  // namespace
