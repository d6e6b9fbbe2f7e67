/*
 * Checks the text of ARM and Thumb instructions, and the expression evaluator and operand writer
 * on their own. The string functions return a whole text, while arm_text and thumb_text write it
 * in pieces to a sink and return false once the sink refuses. Tables pin exact texts for chosen
 * words; two sweeps then check only the shape of the text, taking the CPU decoder's verdict on
 * which words are undefined.
 */
#include "zelvo/gba/debug/text.hpp"

#include <gtest/gtest.h>

#include <random>

#include "zelvo/gba/cpu/decoder.hpp"

namespace {

using namespace zelvo::gba::debug::decoder;

// Serves both instruction sets: a Thumb case keeps its halfword in the low 16 bits.
struct TextCase {
    std::uint32_t word;
    const char* text;
};

TEST(ArmText, ExampleWords) {
    // Branch texts show the encoded offset, not a target address, since only the word is known:
    // 0xEAFFFFFE holds -2, times 4 is -0x8. Immediates are shown after rotation, so 0x4FF is 0xFF
    // rotated right by 8, or 0xff000000. A shift amount of 0 is special: it reads as 32 for lsr
    // and asr, and as rrx for ror.
    const TextCase cases[] = {
        {0xE2A12010, "adc r2, r1, #0x10"},
        {0xE2B12010, "adcs r2, r1, #0x10"},
        {0x02812010, "addeq r2, r1, #0x10"},
        {0xE3A004FF, "mov r0, #0xff000000"},
        {0xE3A00CFF, "mov r0, #0xff00"},
        {0xE0812003, "add r2, r1, r3"},
        {0xE0812103, "add r2, r1, r3, lsl #2"},
        {0xE0812063, "add r2, r1, r3, rrx"},
        {0xE0812023, "add r2, r1, r3, lsr #32"},
        {0xE0812033, "add r2, r1, r3, lsr r0"},
        {0xE1A00060, "mov r0, r0, rrx"},
        {0xEAFFFFFE, "b -0x8"},
        {0x0A000010, "beq 0x40"},
        {0xEBFFFFFE, "bl -0x8"},
        {0xE12FFF1E, "bx r14"},
        {0xC1A0F00E, "movgt r15, r14"},
        {0xE8BD8010, "ldmia r13!, {r4, r15}"},
        {0xE92D4010, "stmdb r13!, {r4, r14}"},
        {0xE8D00001, "ldmia r0, {r0}^"},
        {0xE8100001, "ldmda r0, {r0}"},
        {0xE8900000, "ldmia r0, {}"},
        {0xE59F0004, "ldr r0, [r15, #0x4]"},
        {0xE5BF0004, "ldr r0, [r15, #0x4]!"},
        {0xE49F0004, "ldr r0, [r15], #0x4"},
        {0xE4B10004, "ldrt r0, [r1], #0x4"},
        {0xE5110004, "ldr r0, [r1, #-0x4]"},
        {0xE7910102, "ldr r0, [r1, r2, lsl #2]"},
        {0xE6910102, "ldr r0, [r1], r2, lsl #2"},
        {0xE5DF0004, "ldrb r0, [r15, #0x4]"},
        {0xE1D100B4, "ldrh r0, [r1, #0x4]"},
        {0xE15100B4, "ldrh r0, [r1, #-0x4]"},
        {0x11D100B4, "ldrneh r0, [r1, #0x4]"},
        {0xE1D000D0, "ldrsb r0, [r0, #0x0]"},
        {0xE10F0000, "mrs r0, cpsr"},
        {0xE129F000, "msr cpsr_fc, r0"},
        {0xE328F001, "msr cpsr_f, #0x1"},
        {0xE160F000, "msr spsr_, r0"},
        {0xE0010293, "mul r1, r3, r2"},
        {0xE0212394, "mla r1, r4, r3, r2"},
        {0xE0C10392, "smull r0, r1, r2, r3"},
        {0xEF000005, "swi #0x5"},
        {0xE1012092, "swp r2, r2, [r1]"},
        {0xF0000000, "(invalid)"},
        // Hand-assembled further forms.
        {0xE1B00110, "movs r0, r0, lsl r1"},  // register-shifted move with S
        {0xE3500001, "cmp r0, #0x1"},
        {0xE1100002, "tst r0, r2"},
        {0xE0E10392, "smlal r0, r1, r2, r3"},
        {0xE0B10392, "umlals r0, r1, r2, r3"},
        {0xE1C100B4, "strh r0, [r1, #0x4]"},
        {0xE0D100F2, "ldrsh r0, [r1], #0x2"},
        {0xE19100B2, "ldrh r0, [r1, r2]"},
        {0xE0110092, "muls r1, r2, r0"},
        {0xE1412092, "swpb r2, r2, [r1]"},
        {0xE1A00140, "mov r0, r0, asr #2"},
        {0xE1A00040, "mov r0, r0, asr #32"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(arm_string(c.word), c.text) << std::hex << c.word;
}

TEST(ThumbText, ExampleHalfwords) {
    // Each halfword is read alone, so the two halves of a long branch get separate texts: 0xF7FF
    // holds -1, shifted left by 12 to -0x1000, and 0xFFFE holds 0x7FE, doubled to 0xffc. Load
    // offsets scale with the access size: a field of 1 gives 0x1 for ldrb, 0x2 for ldrh and 0x4
    // for ldr.
    const TextCase cases[] = {
        {0x0000, "lsls r0, r0, #0"},
        {0x1000, "asrs r0, r0, #32"},
        {0x0800, "lsrs r0, r0, #32"},
        {0x0048, "lsls r0, r1, #1"},
        {0xD0FE, "beq -0x4"},
        {0xDDFF, "ble -0x2"},
        {0xDE12, "bal 0x24"},
        {0xE7FE, "b -0x4"},
        {0xDF12, "swi #0x12"},
        {0xE800, "(invalid)"},
        {0xF000, "blh 0x0"},
        {0xF7FF, "blh -0x1000"},
        {0xFFFE, "bll lr, #0xffc"},
        {0x4770, "bx r14"},
        {0x4778, "bx r15"},
        {0x46F7, "mov r15, r14"},
        {0x4487, "add r15, r0"},
        {0xB510, "push {r4, lr}"},
        {0xBD00, "pop {pc}"},
        {0xBC00, "pop {}"},
        {0xC803, "ldmia r0!, {r0, r1}"},
        {0xC000, "stmia r0!, {}"},
        {0xA001, "add r0, pc, #0x4"},
        {0xB002, "add sp, #0x8"},
        {0xB082, "sub sp, #0x8"},
        {0x7848, "ldrb r0, [r1, #0x1]"},
        {0x8848, "ldrh r0, [r1, #0x2]"},
        {0x6848, "ldr r0, [r1, #0x4]"},
        {0x1C48, "adds r0, r1, #0x1"},
        {0x4600, "mov r0, r0"},
        // Hand-assembled further forms.
        {0x4801, "ldr r0, [pc, #0x4]"},
        {0xB5F0, "push {r4, r5, r6, r7, lr}"},
        {0xBC01, "pop {r0}"},
        {0x5A88, "ldrh r0, [r1, r2]"},
        {0x2AFF, "cmp r2, #0xff"},
        {0x1888, "adds r0, r1, r2"},
        {0x1E48, "subs r0, r1, #0x1"},
        {0x4348, "muls r0, r1"},
        {0xB0FF, "sub sp, #0x1fc"},
        {0x9A01, "ldr r2, [sp, #0x4]"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(thumb_string(static_cast<std::uint16_t>(c.word)), c.text) << std::hex << c.word;
}

// Properties every text keeps: not empty, lower case, brackets balanced, no doubled or trailing
// blanks, and "(invalid)" exactly for form 0.
void expect_well_formed(const std::string& text, bool invalid, std::uint32_t word) {
    // This has to come first, as the checks on the last character below need a text that is not
    // empty.
    ASSERT_FALSE(text.empty()) << std::hex << word;
    // Tests both directions: a defined word must not give this text, and an undefined one must
    // give nothing else.
    ASSERT_EQ(text == "(invalid)", invalid) << std::hex << word << " " << text;
    if (invalid) return;
    int square = 0, curly = 0;
    for (const char c : text) {
        ASSERT_FALSE(c >= 'A' && c <= 'Z') << text;
        square += c == '[' ? 1 : c == ']' ? -1 : 0;
        curly += c == '{' ? 1 : c == '}' ? -1 : 0;
        // Checked at every character, not just at the end, so that a closing bracket before its
        // opening one fails: "][" would still sum to 0.
        ASSERT_GE(square, 0) << text;
        ASSERT_GE(curly, 0) << text;
    }
    ASSERT_EQ(square, 0) << text;
    ASSERT_EQ(curly, 0) << text;
    ASSERT_EQ(text.find("  "), std::string::npos) << text;
    ASSERT_NE(text.back(), ' ') << text;
    ASSERT_NE(text.back(), ',') << text;
}

TEST(ThumbText, EveryHalfwordGivesAWellFormedText) {
    // The counter is wider than a halfword because a 16-bit one would wrap to 0 after 0xFFFF and
    // never end the loop.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto hw = static_cast<std::uint16_t>(h);
        expect_well_formed(thumb_string(hw), zelvo::gba::cpu::decode_thumb(hw) == zelvo::gba::cpu::ThumbForm::undefined,
                           h);
        // A failed ASSERT in the helper returns only from the helper. Without this check the sweep
        // would go on and could report thousands of failures.
        if (HasFatalFailure()) return;
    }
}

TEST(ArmText, RandomWordsGiveWellFormedTexts) {
    // The fixed seed gives the same million words on each run, so a failure can be repeated.
    std::mt19937 rng(0x5EED29);
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) {
        const std::uint32_t w = rng();
        // The string is reused and the sink appends to it, so the previous text must go first.
        text.clear();
        StringSink sink(text);
        ASSERT_TRUE(arm_text(w, sink));
        expect_well_formed(text, zelvo::gba::cpu::decode_arm(w) == zelvo::gba::cpu::ArmForm::undefined, w);
        if (HasFatalFailure()) return;
    }
}

// A sink that refuses once it has taken a given number of writes.
class LimitedSink final : public TextSink {
public:
    explicit LimitedSink(int writes) : left_(writes) {}
    // With a count of 1 the first write sees 1 and succeeds, the second sees 0 and is refused, and
    // so are those after it.
    bool write(std::string_view) override { return left_-- > 0; }

private:
    int left_;
};

TEST(ArmText, FailureOfTheSinkIsPassedBack) {
    // One write is accepted, so the refusal comes in the middle of the text. The Thumb sink below
    // accepts none, which covers a refusal at the very first piece.
    LimitedSink sink(1);
    EXPECT_FALSE(arm_text(0xE0812103, sink));
    LimitedSink thumb_sink(0);
    EXPECT_FALSE(thumb_text(0xB510, thumb_sink));
}

TEST(TextExpr, SignedArithmeticEdges) {
    // The smallest 128-bit value, -2^127. The shift is done unsigned and the result then
    // converted.
    constexpr TextValue min = static_cast<TextValue>(TextUValue{1} << 127);
    using E = TextExpr;
    struct Binary {
        std::uint8_t op;
        TextValue l, r, want;
    };
    // The edges have fixed results where plain C++ would be undefined: dividing by 0 gives 0, and
    // min / -1 wraps to min. Division truncates towards zero, so -7 / 2 is -3 with remainder -1. A
    // shift count outside 0 to 127 leaves the left value as it was, so 5 shifted by 128 is still
    // 5. Logical operators give 0 or 1, never an operand.
    const Binary cases[] = {
        {binop::add, 2, 3, 5},
        {binop::sub, 2, 3, -1},
        {binop::mul, -4, 3, -12},
        {binop::div, 7, 0, 0},
        {binop::div, min, -1, min},
        {binop::div, -7, 2, -3},
        {binop::rem, 7, 0, 0},
        {binop::rem, 7, -1, 0},
        {binop::rem, min, -1, 0},
        {binop::rem, -7, 2, -1},
        {binop::band, 6, 3, 2},
        {binop::bor, 6, 3, 7},
        {binop::bxor, 6, 3, 5},
        {binop::shl, 1, 4, 16},
        {binop::shl, 1, 127, min},
        {binop::shl, 5, 128, 5},
        {binop::shl, 5, -1, 5},
        {binop::asr, -16, 2, -4},
        {binop::asr, -16, 200, -16},
        {binop::eq, 3, 3, 1},
        {binop::ne, 3, 3, 0},
        {binop::lt, -1, 0, 1},
        {binop::le, 0, 0, 1},
        {binop::gt, -1, 0, 0},
        {binop::ge, 1, 0, 1},
        {binop::land, 2, 0, 0},
        {binop::land, 2, 5, 1},
        {binop::lor, 0, 0, 0},
        {99, 0, 7, 1},  // any other operator is logical or
    };
    for (const Binary& c : cases) {
        // An expression is a flat array whose nodes name their children by index. The binary node
        // at 2 takes nodes 0 and 1, and evaluation starts from the index passed in, here 2.
        const E nodes[] = {E::make_constant(c.l), E::make_constant(c.r), E::make_binary(c.op, 0, 1)};
        // The cast makes a failure print the operator as a number; an 8-bit value would print as a
        // character.
        EXPECT_TRUE(eval_arm(nodes, 2, {}, 0) == c.want) << int(c.op);
    }
    const TextValue ops[] = {0x1234};
    // Several expressions share this array, each picked by its root index. Unary operator 0 is the
    // complement and 1 the negation, and node 5 negates the constant in node 4.
    const E unary[] = {E::make_operand(0), E::make_unary(0, 0),   E::make_unary(1, 0),
                       E::make_word(),     E::make_constant(min), E::make_unary(1, 4)};
    EXPECT_TRUE(eval_thumb(unary, 1, ops, 0) == ~TextValue{0x1234});
    EXPECT_TRUE(eval_thumb(unary, 2, ops, 0) == -0x1234);
    // The instruction word is taken as unsigned: its top bit does not make the value negative.
    EXPECT_TRUE(eval_thumb(unary, 3, ops, 0xDEADBEEF) == 0xDEADBEEF);
    EXPECT_TRUE(eval_thumb(unary, 5, ops, 0) == min);  // negating the smallest value wraps to itself
    // A bits node takes its source, the high bit and the low bit. A choose node takes a condition
    // and two results: node 6 tests the constant 1 and yields node 1, node 8 tests 0 and yields
    // node 2.
    const E bits[] = {E::make_operand(0),      E::make_bits(0, 7, 4),     E::make_bits(0, 2, 4),
                      E::make_bits(0, 300, 8), E::make_bits(0, 200, 128), E::make_constant(1),
                      E::make_choose(5, 1, 2), E::make_constant(0),       E::make_choose(7, 1, 2)};
    EXPECT_TRUE(eval_arm(bits, 1, ops, 0) == 0x3);   // bits 4..7 of 0x1234
    EXPECT_TRUE(eval_arm(bits, 2, ops, 0) == 1);     // high below low: bit 4 alone
    EXPECT_TRUE(eval_arm(bits, 3, ops, 0) == 0x12);  // high clamped to 127
    EXPECT_TRUE(eval_arm(bits, 4, ops, 0) == 0);     // low above 127
    EXPECT_TRUE(eval_arm(bits, 6, ops, 0) == 0x3);
    EXPECT_TRUE(eval_arm(bits, 8, ops, 0) == 1);
}

TEST(OperandStyles, EachStyleWritesItsForm) {
    // A single name, so 1 is found and 20 falls through to the fallback of the named style.
    const NamedValue names[] = {{1, "one"}};
    struct StyleCase {
        OperandKind kind;
        TextValue value;
        bool decimal;
        const char* want;
    };
    // The number after the style picks that fallback: for 20, 1 writes decimal and 2 hex, while 3
    // writes -20 as signed hex. With 9 nothing is written, yet the call still succeeds. The
    // decimal flag overrides the hex style, turning 255 from 0xff into 255.
    const StyleCase cases[] = {
        {{"r{}", {}, OperandStyle::Pattern, 0, false}, 13, false, "r13"},
        {{"", {}, OperandStyle::Hex, 0, false}, 0xABC, false, "0xabc"},
        {{"", {}, OperandStyle::SignedHex, 0, true}, -0x10, false, "-0x10"},
        {{"", {}, OperandStyle::SignedHex, 0, true}, 0x10, false, "0x10"},
        {{"", {}, OperandStyle::Decimal, 0, true}, -5, false, "-5"},
        {{"", {}, OperandStyle::Natural, 0, true}, -5, false, "-5"},
        {{"", {}, OperandStyle::Natural, 0, false}, 255, false, "0xff"},
        {{"", {}, OperandStyle::Hex, 0, false}, 255, true, "255"},
        {{"", names, OperandStyle::Named, 2, false}, 1, false, "one"},
        {{"", names, OperandStyle::Named, 1, false}, 20, false, "20"},
        {{"", names, OperandStyle::Named, 2, false}, 20, false, "0x14"},
        {{"", names, OperandStyle::Named, 3, true}, -20, false, "-0x14"},
        {{"", names, OperandStyle::Named, 9, false}, 20, false, ""},
    };
    for (const StyleCase& c : cases) {
        // A new string for each case, so that no earlier output is left in front of the text
        // compared.
        std::string out;
        StringSink sink(out);
        ASSERT_TRUE(write_operand(sink, c.kind, c.value, c.decimal));
        EXPECT_EQ(out, c.want);
    }
}

}  // namespace
