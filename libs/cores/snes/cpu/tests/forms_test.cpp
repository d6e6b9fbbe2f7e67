// The decode tables: the form numbering generated from the sort rule, the opcode pairing, tags,
// the per-mnemonic tables and the flow classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "zelvo/snes/cpu/forms.hpp"
#include "zelvo/snes/cpu/operand.hpp"

namespace zelvo::snes::cpu {
namespace {

// Bounds and the count of distinct values together prove the permutation: 256 different numbers,
// all from 1 to 256, leave no form unused. A repeated number would shrink the set and fail the
// last check.
TEST(OpcodeForms, AreAPermutationOfOneTo256) {
    std::set<unsigned> seen;
    for (const std::uint16_t form : OPCODE_FORMS) {
        EXPECT_GE(form, 1);
        EXPECT_LE(form, 256);
        seen.insert(form);
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(OpcodeForms, PairsRiseStrictlyFromForm1To256) {
    // Slot 0 belongs to form 0, which stands for no instruction. Keeping it zero lets the tables
    // be indexed by the form number itself, without subtracting one.
    EXPECT_EQ(FORM_MNEMONICS[0], 0);
    EXPECT_EQ(FORM_MODES[0], 0);
    for (unsigned f = 2; f <= 256; ++f) {
        // The mnemonic id goes above the mode id in one number, so comparing two numbers compares
        // the pairs, mnemonic first. Form 1 (id 1, mode 2) gives 258 and form 2 (id 1, mode 3)
        // gives 259.
        const unsigned prev = FORM_MNEMONICS[f - 1] * 256u + FORM_MODES[f - 1];
        const unsigned cur = FORM_MNEMONICS[f] * 256u + FORM_MODES[f];
        EXPECT_LT(prev, cur) << "form " << f;
    }
}

// The ordering rule worked through again here: sort the opcodes by (mnemonic id, mode id) and
// number them from 1.
TEST(OpcodeForms, FollowTheOrderingRule) {
    std::array<unsigned, 256> by_pair{};
    for (unsigned op = 0; op < 256; ++op) by_pair[op] = op;
    const auto pair_of = [](unsigned op) {
        return std::pair{static_cast<unsigned>(OPCODES[op].mnemonic), static_cast<unsigned>(OPCODES[op].mode)};
    };
    // std::sort does not keep the order of equal elements, so the result is fixed only because no
    // two opcodes share a (mnemonic, mode) pair. The strict rise tested above rules such ties out.
    std::sort(by_pair.begin(), by_pair.end(), [&](unsigned a, unsigned b) { return pair_of(a) < pair_of(b); });
    for (unsigned place = 0; place < 256; ++place) {
        const unsigned op = by_pair[place];
        // Places count from 0 and forms from 1: opcode 0x6F sorts to place 0 and must carry form
        // 1.
        EXPECT_EQ(OPCODE_FORMS[op], place + 1) << "opcode " << op;
        EXPECT_EQ(FORM_MNEMONICS[place + 1], pair_of(op).first) << "form " << place + 1;
        EXPECT_EQ(FORM_MODES[place + 1], pair_of(op).second) << "form " << place + 1;
    }
}

// Forms pinned with their opcode, mnemonic and addressing-mode id: the numbering rule's
// reference points and the forms of the long and indirect address modes. Mode ids:
// 0 implied, 1 accumulator, 2 long, 3 absolute, 6 long,x, 11 [abs], 12 (abs,x), 18 #m, 20 (abs),
// 24 sr,s.
struct ReferencePoint {
    unsigned form;
    std::uint8_t opcode;
    std::string_view mnemonic;
    unsigned mode;
};
// The size is fixed at 28. Removing a row without lowering it leaves a zeroed entry that claims
// form 0 for opcode 0x00, and this fails because that opcode has form 48.
constexpr std::array<ReferencePoint, 28> kReferencePoints{{
    {1, 0x6F, "adc", 2},    {2, 0x6D, "adc", 3},    {5, 0x7F, "adc", 6},    {13, 0x69, "adc", 18},
    {15, 0x63, "adc", 24},  {16, 0x2F, "and", 2},   {20, 0x3F, "and", 6},   {31, 0x0A, "asl", 1},
    {48, 0x00, "brk", 0},   {56, 0xCF, "cmp", 2},   {60, 0xDF, "cmp", 6},   {85, 0x4F, "eor", 2},
    {89, 0x5F, "eor", 6},   {107, 0xDC, "jml", 11}, {108, 0x5C, "jmp", 2},  {110, 0x7C, "jmp", 12},
    {111, 0x6C, "jmp", 20}, {112, 0x22, "jsl", 2},  {114, 0xFC, "jsr", 12}, {115, 0xAF, "lda", 2},
    {119, 0xBF, "lda", 6},  {148, 0x0F, "ora", 2},  {152, 0x1F, "ora", 6},  {193, 0xEF, "sbc", 2},
    {197, 0xFF, "sbc", 6},  {212, 0x8F, "sta", 2},  {216, 0x9F, "sta", 6},  {256, 0xFB, "xce", 0},
}};

TEST(OpcodeForms, MatchTheReferencePoints) {
    for (const auto& [form, opcode, mnemonic, mode] : kReferencePoints) {
        // The checks cover opcode to form, form to pair and opcode to pair, so a failure shows
        // which table disagrees. The opcode is cast to int because a stream prints a std::uint8_t
        // as a character.
        EXPECT_EQ(OPCODE_FORMS[opcode], form) << "opcode " << static_cast<int>(opcode);
        EXPECT_EQ(mnemonic_text(static_cast<Mnemonic>(FORM_MNEMONICS[form])), mnemonic) << "form " << form;
        EXPECT_EQ(FORM_MODES[form], mode) << "form " << form;
        EXPECT_EQ(mnemonic_text(OPCODES[opcode].mnemonic), mnemonic) << "opcode " << static_cast<int>(opcode);
        EXPECT_EQ(static_cast<unsigned>(OPCODES[opcode].mode), mode) << "opcode " << static_cast<int>(opcode);
    }
    // Needs the table to be a constant expression, so a wrong first or last form already stops the
    // build.
    static_assert(OPCODE_FORMS[0x6F] == 1 && OPCODE_FORMS[0xFB] == 256);
}

TEST(OpcodeForms, JmpLongAndJmlIndirect) {
    EXPECT_EQ(OPCODES[0x5C].mnemonic, Mnemonic::JMP);
    EXPECT_EQ(OPCODES[0x5C].mode, AddressingMode::AbsoluteLong);
    EXPECT_EQ(OPCODE_FORMS[0x5C], 108);
    EXPECT_EQ(OPCODES[0xDC].mnemonic, Mnemonic::JML);
    // JML has its own id, below that of JMP, so its single form 107 comes just before the first
    // JMP form, 108.
    EXPECT_EQ(static_cast<int>(Mnemonic::JML), 31);
    EXPECT_EQ(OPCODES[0xDC].mode, AddressingMode::AbsoluteIndirectLong);
    EXPECT_EQ(OPCODE_FORMS[0xDC], 107);
    int jml_forms = 0;
    for (const auto& e : OPCODES) jml_forms += e.mnemonic == Mnemonic::JML;
    EXPECT_EQ(jml_forms, 1);
}

TEST(OpcodeForms, SignatureByteInstructionsAreImpliedAndTwoBytesLong) {
    // These opcodes have mode Implied yet take two bytes, so the length cannot be derived from the
    // mode alone. The result must also stay the same in all four size modes, REP and SEP included.
    for (const std::uint8_t op : {0x00, 0x02, 0x42, 0xC2, 0xE2}) {
        EXPECT_EQ(OPCODES[op].mode, AddressingMode::Implied) << static_cast<int>(op);
        for (std::uint8_t sm = 0; sm < 4; ++sm) {
            EXPECT_EQ(opcode_length(sm, op), 2u);
            EXPECT_EQ(instruction_length(sm, OPCODE_FORMS[op]), 2u);
        }
    }
}

TEST(OpcodeForms, ImmediateLengthsFollowTheSizeMode) {
    // LDA # (ImmediateM) and LDX # (ImmediateX) in size modes 0..3.
    constexpr std::array<unsigned, 4> lda{3, 2, 3, 2};
    // Bit 0 of the size mode shortens accumulator immediates and bit 1 shortens index immediates.
    // In mode 1 LDA # takes 2 bytes and LDX # takes 3; in mode 2 it is the other way round.
    constexpr std::array<unsigned, 4> ldx{3, 3, 2, 2};
    for (std::uint8_t sm = 0; sm < 4; ++sm) {
        EXPECT_EQ(opcode_length(sm, 0xA9), lda[sm]);
        EXPECT_EQ(opcode_length(sm, 0xA2), ldx[sm]);
    }
    EXPECT_EQ(OPCODES[0x89].mode, AddressingMode::ImmediateM);  // BIT #
    EXPECT_EQ(opcode_length(3, 0x22), 4u);                      // JSL long
    EXPECT_EQ(opcode_length(3, 0x54), 3u);                      // MVN
    // Form 0 still has length 1; with a length of 0, a caller stepping by it would stay in place.
    EXPECT_EQ(instruction_length(0, 0), 1u);
}

TEST(OpcodeForms, MnemonicIdsAndTexts) {
    EXPECT_EQ(static_cast<int>(Mnemonic::ADC), 1);
    EXPECT_EQ(static_cast<int>(Mnemonic::STP), 71);
    EXPECT_EQ(static_cast<int>(Mnemonic::XCE), 92);
    EXPECT_EQ(mnemonic_text(Mnemonic::XBA), "xba");
    EXPECT_EQ(mnemonic_text(Mnemonic::None), "");
    // Ids follow the alphabet strictly, so no text occurs twice and sorting by id is the same as
    // sorting by name. The loop starts at 2 because each text is compared with the one before it.
    for (unsigned id = 2; id <= MNEMONIC_COUNT; ++id) EXPECT_LT(MNEMONIC_TEXTS[id - 1], MNEMONIC_TEXTS[id]);
    // Every mnemonic has at least one opcode.
    std::set<unsigned> used;
    for (const auto& e : OPCODES) used.insert(static_cast<unsigned>(e.mnemonic));
    EXPECT_EQ(used.size(), MNEMONIC_COUNT);
}

TEST(FormTags, CountsPerTag) {
    // The counts add up to 247. With the 10 untagged rows that makes 257, which is 256 forms plus
    // the row of form 0. A form moved to another tag changes two of these numbers.
    const std::array<std::pair<std::string_view, int>, 20> expected{
        {{"alu", 75},       {"shift", 20},    {"compare", 21},   {"load", 25},     {"store", 24},
         {"push", 10},      {"pop", 6},       {"block_move", 2}, {"mem_step", 8},  {"reg_step", 6},
         {"bit_modify", 4}, {"transfer", 12}, {"branches", 10},  {"jump", 5},      {"call", 3},
         {"ret", 3},        {"sw_trap", 2},   {"flag_ops", 7},   {"flag_mask", 2}, {"halt", 2}}};
    int untagged = 0;
    for (const auto& row : FORM_TAGS) {
        // At most one tag per row keeps the counts below from overlapping.
        EXPECT_LE(row.size(), 1u);
        if (row.empty()) ++untagged;
    }
    EXPECT_EQ(untagged, 10);
    for (const auto& [name, count] : expected) {
        int n = 0;
        for (const auto& row : FORM_TAGS) {
            for (const auto t : row) n += t == name;
        }
        EXPECT_EQ(n, count) << name;
    }
}

TEST(MnemonicTables, ZeroOutsideFourTo71) {
    // The ids sit on both sides of the stored range and include 255, the largest a std::uint8_t
    // can hold. The table has 71 - 4 + 1 = 68 entries, so an id must be range checked before it
    // becomes an index.
    for (const std::uint8_t id : {0, 1, 2, 3, 72, 80, 92, 255}) {
        EXPECT_EQ(mnemonic_conditional(id), 0) << static_cast<int>(id);
        EXPECT_EQ(mnemonic_flow(id), 0) << static_cast<int>(id);
    }
    EXPECT_EQ(MNEMONIC_FLOW.size(), 68u);
    EXPECT_EQ(mnemonic_conditional(static_cast<std::uint8_t>(Mnemonic::BNE)), 1);
    // BRA is a branch but is always taken, so it does not count as conditional.
    EXPECT_EQ(mnemonic_conditional(static_cast<std::uint8_t>(Mnemonic::BRA)), 0);
    EXPECT_EQ(mnemonic_flow(static_cast<std::uint8_t>(Mnemonic::BRL)), 2);
    EXPECT_EQ(mnemonic_flow(static_cast<std::uint8_t>(Mnemonic::JML)), 3);
    EXPECT_EQ(mnemonic_flow(static_cast<std::uint8_t>(Mnemonic::JSR)), 4);
    EXPECT_EQ(mnemonic_flow(static_cast<std::uint8_t>(Mnemonic::STP)), 5);
    EXPECT_EQ(mnemonic_flow(static_cast<std::uint8_t>(Mnemonic::WAI)), 0);
    int conditional = 0;
    for (const auto c : MNEMONIC_CONDITIONAL) conditional += c;
    EXPECT_EQ(conditional, 8);
}

// Follows the decode chain from opcode to form, to mnemonic, to flow selector, then hands all
// three results to flow_class. For 0xDB this finds STP with selector 5, and the class comes out as
// 4.
std::uint8_t class_of_opcode(std::uint8_t op) {
    const auto form = OPCODE_FORMS[op];
    const auto mn = FORM_MNEMONICS[form];
    return flow_class(form, mnemonic_flow(mn), mn);
}

struct FlowCase {
    std::uint8_t opcode;
    std::uint8_t expected;
};
class FlowClassOfOpcode : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowClassOfOpcode, Matches) {
    EXPECT_EQ(class_of_opcode(GetParam().opcode), GetParam().expected)
        << "opcode " << static_cast<int>(GetParam().opcode);
}

// Covers opcodes decided by their tag as well as untagged ones, where the mnemonic has to decide:
// bit gives 2, xba gives 3, and nop, wdm and xce give 4.
INSTANTIATE_TEST_SUITE_P(Opcodes, FlowClassOfOpcode,
                         ::testing::Values(FlowCase{0xDB, 4},  // stp: selector 5 but class 4
                                           FlowCase{0xCB, 4},  // wai
                                           FlowCase{0x40, 0},  // rti
                                           FlowCase{0x24, 2}, FlowCase{0x2C, 2}, FlowCase{0x34, 2}, FlowCase{0x3C, 2},
                                           FlowCase{0x89, 2},                                        // bit, untagged
                                           FlowCase{0xEB, 3},                                        // xba
                                           FlowCase{0xEA, 4}, FlowCase{0x42, 4}, FlowCase{0xFB, 4},  // nop wdm xce
                                           FlowCase{0x3A, 2}, FlowCase{0xC6, 2},                     // dec acc / dp
                                           FlowCase{0x00, 4}, FlowCase{0x02, 4},                     // brk cop
                                           FlowCase{0xC2, 4}, FlowCase{0xE2, 4},                     // rep sep
                                           FlowCase{0xA9, 1}, FlowCase{0x54, 1}, FlowCase{0xF4, 1},  // lda mvn pea
                                           FlowCase{0xAA, 3}, FlowCase{0xD0, 0}, FlowCase{0x22, 0},  // tax bne jsl
                                           FlowCase{0x18, 4}, FlowCase{0x69, 2}));

TEST(FlowClass, FormZeroWithoutMnemonicIsNoInstruction) {
    EXPECT_EQ(flow_class(0, 0, 0), 5);
    // A form past the table gives 5 as well when the mnemonic is 0. With a real mnemonic such a
    // form is classed differently, as the last test shows.
    EXPECT_EQ(flow_class(1000, 0, 0), 5);
}

TEST(FlowClass, FirstRecognisedTagDecides) {
    constexpr std::array<std::string_view, 2> halt_then_load{"halt", "load"};
    // The result is 1, from "load": the scan passes over "halt" and goes on to the next tag. WAI
    // alone would give 4.
    EXPECT_EQ(flow_class_of_tags(halt_then_load, 0, static_cast<std::uint8_t>(Mnemonic::WAI)), 1);
    // "loads" must not match "load", or the result would be 1. Tags are compared as whole words,
    // and "transfer" then gives 3.
    constexpr std::array<std::string_view, 3> unknown{"loads", "x", "transfer"};
    EXPECT_EQ(flow_class_of_tags(unknown, 0, static_cast<std::uint8_t>(Mnemonic::NOP)), 3);
}

TEST(FlowClass, FormBeyondTheTableReadsAnEmptyRow) {
    // 257 is the first form past the table. Its row counts as empty, so the mnemonic decides and
    // XBA still gives 3.
    EXPECT_EQ(flow_class(257, 0, static_cast<std::uint8_t>(Mnemonic::XBA)), 3);
    // LDA gets its class 1 from its tag. Without a row to supply the tag it falls to the default,
    // 4.
    EXPECT_EQ(flow_class(0xFFFF, 0, static_cast<std::uint8_t>(Mnemonic::LDA)), 4);
}

}  // namespace
}  // namespace zelvo::snes::cpu
