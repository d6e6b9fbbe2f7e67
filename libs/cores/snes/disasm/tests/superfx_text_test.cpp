// The SuperFX forms and texts of every opcode in every prefix state, against the GSU opcode map.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "gsu_fixture.hpp"
#include "text_support.hpp"
#include "zelvo/snes/disasm/superfx.hpp"

namespace {

namespace fx = zelvo::snes::superfx;

// Checks the SuperFX disassembler against a hand-written opcode table. Each table row covers an
// inclusive opcode range and holds one text template per ALT state; expected() picks a template
// and fills in its placeholders, and the first test compares the result with what the builder
// chosen by form_of() produces. The other tests count distinct forms and operations, compare
// literal texts for edge operands, and check gsu_peek() on its own. A state is a number from 0 to
// 7: the low two bits select the ALT column and bit 2 is the B flag.
struct Row {
    unsigned first;
    unsigned last;
    std::string_view none, alt1, alt2, alt3;
};

// The GSU opcode map by prefix state; with B set, $10-$1F and $B0-$BF become move and moves.
constexpr Row map[] = {
    {0x00, 0x00, "stop", "stop", "stop", "stop"},
    {0x01, 0x01, "nop", "nop", "nop", "nop"},
    {0x02, 0x02, "cache", "cache", "cache", "cache"},
    {0x03, 0x03, "lsr", "lsr", "lsr", "lsr"},
    {0x04, 0x04, "rol", "rol", "rol", "rol"},
    {0x05, 0x05, "bra $dddd", "bra $dddd", "bra $dddd", "bra $dddd"},
    {0x06, 0x06, "bge $dddd", "bge $dddd", "bge $dddd", "bge $dddd"},
    {0x07, 0x07, "blt $dddd", "blt $dddd", "blt $dddd", "blt $dddd"},
    {0x08, 0x08, "bne $dddd", "bne $dddd", "bne $dddd", "bne $dddd"},
    {0x09, 0x09, "beq $dddd", "beq $dddd", "beq $dddd", "beq $dddd"},
    {0x0A, 0x0A, "bpl $dddd", "bpl $dddd", "bpl $dddd", "bpl $dddd"},
    {0x0B, 0x0B, "bmi $dddd", "bmi $dddd", "bmi $dddd", "bmi $dddd"},
    {0x0C, 0x0C, "bcc $dddd", "bcc $dddd", "bcc $dddd", "bcc $dddd"},
    {0x0D, 0x0D, "bcs $dddd", "bcs $dddd", "bcs $dddd", "bcs $dddd"},
    {0x0E, 0x0E, "bvc $dddd", "bvc $dddd", "bvc $dddd", "bvc $dddd"},
    {0x0F, 0x0F, "bvs $dddd", "bvs $dddd", "bvs $dddd", "bvs $dddd"},
    {0x10, 0x1F, "to rN", "to rN", "to rN", "to rN"},
    {0x20, 0x2F, "with rN", "with rN", "with rN", "with rN"},
    {0x30, 0x3B, "stw (rN)", "stb (rN)", "stw (rN)", "stb (rN)"},
    {0x3C, 0x3C, "loop", "loop", "loop", "loop"},
    {0x3D, 0x3D, "alt1", "alt1", "alt1", "alt1"},
    {0x3E, 0x3E, "alt2", "alt2", "alt2", "alt2"},
    {0x3F, 0x3F, "alt3", "alt3", "alt3", "alt3"},
    {0x40, 0x4B, "ldw (rN)", "ldb (rN)", "ldw (rN)", "ldb (rN)"},
    {0x4C, 0x4C, "plot", "rpix", "plot", "rpix"},
    {0x4D, 0x4D, "swap", "swap", "swap", "swap"},
    {0x4E, 0x4E, "color", "cmode", "color", "cmode"},
    {0x4F, 0x4F, "not", "not", "not", "not"},
    {0x50, 0x5F, "add rN", "adc rN", "add #N", "adc #N"},
    {0x60, 0x6F, "sub rN", "sbc rN", "sub #N", "cmp rN"},
    {0x70, 0x70, "merge", "merge", "merge", "merge"},
    {0x71, 0x7F, "and rN", "bic rN", "and #N", "bic #N"},
    {0x80, 0x8F, "mult rN", "umult rN", "mult #N", "umult #N"},
    {0x90, 0x90, "sbk", "sbk", "sbk", "sbk"},
    {0x91, 0x91, "link #1", "link #1", "link #1", "link #1"},
    {0x92, 0x92, "link #2", "link #2", "link #2", "link #2"},
    {0x93, 0x93, "link #3", "link #3", "link #3", "link #3"},
    {0x94, 0x94, "link #4", "link #4", "link #4", "link #4"},
    {0x95, 0x95, "sex", "sex", "sex", "sex"},
    {0x96, 0x96, "asr", "div2", "asr", "div2"},
    {0x97, 0x97, "ror", "ror", "ror", "ror"},
    {0x98, 0x9D, "jmp rN", "ljmp rN", "jmp rN", "ljmp rN"},
    {0x9E, 0x9E, "lob", "lob", "lob", "lob"},
    {0x9F, 0x9F, "fmult", "lmult", "fmult", "lmult"},
    {0xA0, 0xAF, "ibt rN, #$bb", "lms rN, ($bb*2)", "sms ($bb*2), rN", "lms rN, ($bb*2)"},
    {0xB0, 0xBF, "from rN", "from rN", "from rN", "from rN"},
    {0xC0, 0xC0, "hib", "hib", "hib", "hib"},
    {0xC1, 0xCF, "or rN", "xor rN", "or #N", "xor #N"},
    {0xD0, 0xDE, "inc rN", "inc rN", "inc rN", "inc rN"},
    {0xDF, 0xDF, "getc", "getc", "ramb", "romb"},
    {0xE0, 0xEE, "dec rN", "dec rN", "dec rN", "dec rN"},
    {0xEF, 0xEF, "getb", "getbh", "getbl", "getbs"},
    {0xF0, 0xFF, "iwt rN, #$wwww", "lm rN, ($wwww)", "sm ($wwww), rN", "lm rN, ($wwww)"},
};

using zelvo::snes::test::replace_all;

// The map's text with operand bytes $12 $34 after the opcode at offset $1000.
std::string expected(unsigned opcode, unsigned state) {
    // Register and small immediate operands sit in the low nibble, so $5A with no prefix gives n =
    // 10 and the text "add r10".
    const unsigned n = opcode & 0x0F;
    const bool b = (state & 4) != 0;
    std::string s;
    // The B flag is tested before the table because it overrides the "to" and "from" rows whatever
    // the ALT bits are: states 4 to 7 all turn $14 into "move r4".
    if (b && opcode >= 0x10 && opcode <= 0x1F) {
        s = "move rN";
    } else if (b && opcode >= 0xB0 && opcode <= 0xBF) {
        s = "moves rN";
    } else {
        // The rows cover $00 to $FF without gaps or overlaps, so exactly one row matches and the
        // loop needs no break. A new row must keep that, since with an overlap the later row would
        // win.
        for (const Row& row : map) {
            if (opcode < row.first || opcode > row.last) continue;
            // The order has to follow the ALT bits of the state, as the next line indexes by them:
            // 0 none, 1 alt1, 2 alt2, 3 alt3.
            const std::string_view texts[] = {row.none, row.alt1, row.alt2, row.alt3};
            s = texts[state & 3];
        }
    }
    // to_string gives decimal, so $1F becomes "to r15" and not "to rf".
    replace_all(s, "rN", "r" + std::to_string(n));
    replace_all(s, "#N", "#" + std::to_string(n));
    // Branches count from the byte after the two-byte instruction: $1000 + 2 + $12 = $1014.
    replace_all(s, "dddd", "1014");
    replace_all(s, "bb", "12");
    // The word operand is stored low byte first, so the bytes $12 $34 read as $3412.
    replace_all(s, "wwww", "3412");
    return s;
}

// The length takes no state because a prefix changes the meaning of the operand bytes but not
// their number: $A5 has one operand byte both as ibt and as lms. Prefixes are instructions of
// their own and are not counted here.
unsigned expected_length(unsigned opcode) {
    if ((opcode >= 0x05 && opcode <= 0x0F) || (opcode >= 0xA0 && opcode <= 0xAF)) return 2;
    return opcode >= 0xF0 ? 3 : 1;
}

TEST(SuperFxText, EveryStateAndOpcodeMatchesTheOpcodeMap) {
    // The cart is not const, as each pass writes a new instruction into it. The bus is made only
    // once, so the test relies on it seeing bytes that are put later.
    auto cart = zelvo::snes::test::gsu_cart();
    const fx::GsuBus bus{cart};
    for (unsigned state = 0; state < 8; ++state) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            // Both operand bytes are written for every opcode, so a one-byte form that wrongly
            // consumed them would show up in its text or length.
            zelvo::snes::test::put(cart, 0x40, 0x1000, {static_cast<std::uint8_t>(opcode), 0x12, 0x34});
            const fx::Form form = fx::form_of(static_cast<std::uint8_t>(opcode), state);
            // Form numbers start at 1 and form_count itself is valid. These are ASSERTs because
            // the form selects the builder below, and an out-of-range number must stop the test
            // before that lookup.
            ASSERT_GE(form, 1u);
            ASSERT_LE(form, fx::form_count);
            const auto built = fx::opcode_text::builder(form)(static_cast<std::uint8_t>(opcode), bus, 0x40, 0x1000);
            EXPECT_EQ(built.text, expected(opcode, state)) << "state " << state << " opcode " << std::hex << opcode;
            EXPECT_EQ(built.length, expected_length(opcode)) << "state " << state << " opcode " << std::hex << opcode;
        }
    }
}

// Collects the forms and operations of all 2048 pairs of state and opcode in sets, so repeats
// collapse and the set sizes are the numbers of distinct values. Adding or merging a form means
// changing the totals below.
TEST(SuperFxText, TheMapHasNinetySixFormsOfEightySevenOperations) {
    std::set<fx::Form> forms;
    std::set<fx::Operation> operations;
    for (unsigned state = 0; state < 8; ++state) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
            const fx::Form form = fx::form_of(static_cast<std::uint8_t>(opcode), state);
            forms.insert(form);
            operations.insert(fx::operation_of(form));
            // Outside the move and moves ranges the B flag must not matter: state 5 has to give
            // the same form as state 1.
            if (state >= 4 && !((opcode >= 0x10 && opcode <= 0x1F) || (opcode >= 0xB0 && opcode <= 0xBF))) {
                EXPECT_EQ(form, fx::form_of(static_cast<std::uint8_t>(opcode), state - 4));
            }
        }
    }
    EXPECT_EQ(forms.size(), 96u);
    EXPECT_EQ(operations.size(), 87u);
    // add rN and add #N are one operation in two forms.
    EXPECT_NE(fx::form_of(0x51, 0), fx::form_of(0x51, 2));
    EXPECT_EQ(fx::operation_of(fx::form_of(0x51, 0)), fx::operation_of(fx::form_of(0x51, 2)));
    // The table has the same template, "jmp rN", for $98 and $99, yet they must count as separate
    // operations; comparing texts alone would not show this.
    EXPECT_NE(fx::operation_of(fx::form_of(0x98, 0)), fx::operation_of(fx::form_of(0x99, 0)));
}

// One literal case: the instruction bytes, the prefix state and offset to decode them at, and the
// result wanted. b1 and b2 are written even where the length says they are not used, and are then
// 0.
struct Operand {
    std::uint8_t opcode;
    unsigned state;
    std::uint16_t offset;
    std::uint8_t b1, b2;
    std::string_view text;
    unsigned length;
};

TEST(SuperFxText, OperandsAndWraps) {
    // These texts are written out in full and bypass expected(), so a mistake in the templates or
    // their filling cannot hide here. For the branches, $0102 - 2 gives $0100, and $FFF2 + $7F =
    // $10071 is cut to 16 bits, $0071.
    constexpr Operand cases[] = {
        {0x1F, 0, 0x2000, 0, 0, "to r15", 1},  // decimal register numbers
        {0x5F, 2, 0x2000, 0, 0, "add #15", 1},
        {0x05, 0, 0x0100, 0xFE, 0, "bra $0100", 2},     // a branch to itself
        {0x05, 0, 0xFFF0, 0x7F, 0, "bra $0071", 2},     // wraps within the bank
        {0xA5, 0, 0x2000, 0x80, 0, "ibt r5, #$80", 2},  // the raw byte, not -128
        {0xA5, 1, 0x2000, 0x80, 0, "lms r5, ($80*2)", 2},
        {0xA5, 2, 0x2000, 0x80, 0, "sms ($80*2), r5", 2},
        {0xF0, 0, 0x2000, 0xCD, 0xAB, "iwt r0, #$abcd", 3},
        {0xF3, 1, 0x2000, 0x34, 0x12, "lm r3, ($1234)", 3},
        {0xFE, 2, 0x2000, 0x34, 0x12, "sm ($1234), r14", 3},
        {0x14, 4, 0x2000, 0, 0, "move r4", 1},
        {0xB4, 4, 0x2000, 0, 0, "moves r4", 1},
        {0x3C, 7, 0x2000, 0, 0, "loop", 1},
        {0x96, 0, 0x2000, 0, 0, "asr", 1},
        {0x96, 1, 0x2000, 0, 0, "div2", 1},
    };
    auto cart = zelvo::snes::test::gsu_cart();
    const fx::GsuBus bus{cart};
    for (const Operand& c : cases) {
        zelvo::snes::test::put(cart, 0x41, c.offset, {c.opcode, c.b1, c.b2});
        // The state reaches the builder only through the form, so no prefix byte has to precede
        // the opcode in the cart.
        const auto built = fx::opcode_text::builder(fx::form_of(c.opcode, c.state))(c.opcode, bus, 0x41, c.offset);
        EXPECT_EQ(built.text, c.text);
        EXPECT_EQ(built.length, c.length) << c.text;
    }
    // iwt at $FFFF takes its operand from $0000 and $0001 of the same bank.
    zelvo::snes::test::put(cart, 0x41, 0xFFFF, {0xF2, 0x78, 0x56});
    EXPECT_EQ(fx::opcode_text::builder(fx::form_of(0xF2, 0))(0xF2, bus, 0x41, 0xFFFF).text, "iwt r2, #$5678");
}

TEST(SuperFxText, NopIsTheSixtyFiveEightSixteenNop) {
    const auto cart = zelvo::snes::test::gsu_cart();
    // The opcode is passed as an argument, so nothing needs to be put at $40:0000. State 3 also
    // checks that both ALT bits leave nop unchanged.
    const auto ours = fx::opcode_text::builder(fx::form_of(0x01, 3))(0x01, fx::GsuBus{cart}, 0x40, 0);
    const auto theirs = zelvo::snes::cpu::disasm::opcode_text::nop();
    // The literal pins the text itself; the comparison after it alone would pass if both sides
    // were wrong in the same way.
    EXPECT_EQ(ours.text, "nop");
    EXPECT_EQ(ours.text, theirs.text);
    EXPECT_EQ(ours.length, 1);
}

TEST(SuperFxPeek, ReadsZeroOutsideTheRomAndRamBanks) {
    auto cart = zelvo::snes::test::gsu_cart();
    // Both addresses reach one byte: bank $41 is the second 64 KiB, $10000 + $8000, and bank $03
    // is the fourth 32 KiB page, 3 * $8000.
    cart.rom[0x18000] = 0xAB;  // bank $41 offset $8000, also bank $03 offset $8000 (32 KiB pages)
    cart.sram[0x0123] = 0xCD;
    EXPECT_EQ(fx::gsu_peek(cart, 0x41, 0x8000), 0xAB);
    EXPECT_EQ(fx::gsu_peek(cart, 0x03, 0x8000), 0xAB);
    EXPECT_EQ(fx::gsu_peek(cart, 0x03, 0x0000), 0xAB);  // the low half mirrors the page
    EXPECT_EQ(fx::gsu_peek(cart, 0x70, 0x0123), 0xCD);
    // The banks sit at the edges of the gaps: $60 and $6F between ROM and RAM, $72 and $7F above
    // the RAM, then $80 and up.
    for (const std::uint8_t bank : {0x60, 0x6F, 0x72, 0x7F, 0x80, 0xC0, 0xFF}) {
        // The cast makes the failure message print a number, since a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(fx::gsu_peek(cart, bank, 0x8000), 0) << unsigned{bank};
    }
    // With the RAM empty, offset $0123 is past its end, so gsu_peek() has to check the size before
    // it indexes.
    cart.sram.clear();
    EXPECT_EQ(fx::gsu_peek(cart, 0x70, 0x0123), 0);  // no RAM: nothing there
}

}  // namespace
