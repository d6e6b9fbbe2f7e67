/*
 * Tests the ARM and Thumb decoders against assembled samples, hand-picked edge words, shape rules
 * and the fast lookup tables. decode_arm and decode_thumb are the reference, and arm_form_of and
 * thumb_form_of must give the same answers. The Thumb space is small enough to be walked
 * completely, while ARM words are covered by table index and by a seeded random run. Form numbers
 * tie it together: they are the position of a sample in its ROM file, the index into the tables
 * and the expected value in the edge lists.
 */
#include "zelvo/gba/cpu/decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_bus.hpp"

namespace zelvo::gba::cpu {
namespace {

constexpr unsigned form(ArmForm f) { return static_cast<unsigned>(f); }
constexpr unsigned form(ThumbForm f) { return static_cast<unsigned>(f); }

// The word at position i of the file must decode to form i, so the file order has to follow the
// enum. The size check comes first because the loop reads four bytes for each form.
TEST(ArmDecoder, AssembledInstructionOfEachFormDecodesToThatForm) {
    auto bytes = test::read_file(ZELVO_GBA_CPU_TEST_ROMS "/arm_forms.bin");
    ASSERT_EQ(bytes.size(), ARM_FORM_COUNT * 4);
    for (unsigned i = 0; i < ARM_FORM_COUNT; ++i) {
        // Bytes are little-endian, so 00 00 A0 E1 becomes 0xE1A00000. The top byte is widened
        // first, since shifting it by 24 as an int would reach the sign bit.
        std::uint32_t w =
            bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (std::uint32_t{bytes[4 * i + 3]} << 24);
        EXPECT_EQ(form(decode_arm(w)), i) << std::hex << "word 0x" << w;
        EXPECT_EQ(form(arm_form_of(w)), i) << std::hex << "word 0x" << w;
    }
}

TEST(ThumbDecoder, AssembledInstructionOfEachFormDecodesToThatForm) {
    auto bytes = test::read_file(ZELVO_GBA_CPU_TEST_ROMS "/thumb_forms.bin");
    ASSERT_EQ(bytes.size(), THUMB_FORM_COUNT * 2);
    for (unsigned i = 0; i < THUMB_FORM_COUNT; ++i) {
        auto h = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        EXPECT_EQ(form(decode_thumb(h)), i) << std::hex << "halfword 0x" << h;
    }
}

// The expected form is a raw number, so inserting a form into the enum shifts the values in the
// list below.
struct ArmEdge {
    std::uint32_t word;
    unsigned form;
};

class ArmDecoderEdge : public ::testing::TestWithParam<ArmEdge> {};

TEST_P(ArmDecoderEdge, DecodesToItsForm) {
    EXPECT_EQ(form(decode_arm(GetParam().word)), GetParam().form) << std::hex << GetParam().word;
}

// Several entries are near pairs. 0xE12FFF1E is form 14, but with condition 15 it is 0, the
// undefined form; 0xE1100000 is form 71, but with the S bit cleared, 0xE1000000 is undefined.
INSTANTIATE_TEST_SUITE_P(Words, ArmDecoderEdge,
                         ::testing::Values(ArmEdge{0xFFFFFFFF, 0}, ArmEdge{0xF12FFF1E, 0}, ArmEdge{0xE12FFF1E, 14},
                                           ArmEdge{0xE10F0000, 36}, ArmEdge{0xE129F000, 38}, ArmEdge{0xE1A00000, 34},
                                           ArmEdge{0xE1100000, 71}, ArmEdge{0xE1000000, 0}, ArmEdge{0xE0000090, 39},
                                           ArmEdge{0xE0800090, 74}, ArmEdge{0xE0E00090, 55}, ArmEdge{0xE7900010, 0},
                                           ArmEdge{0xEE000000, 0}, ArmEdge{0xEC000000, 0}, ArmEdge{0xEF000000, 65},
                                           ArmEdge{0xE14F0000, 36}, ArmEdge{0xE328F20F, 37}, ArmEdge{0xE1010092, 66},
                                           ArmEdge{0xE1200000, 0}, ArmEdge{0xE3200000, 0}, ArmEdge{0xE1300000, 68},
                                           ArmEdge{0xE3300000, 67}));

struct ThumbEdge {
    std::uint16_t halfword;
    unsigned form;
};

class ThumbDecoderEdge : public ::testing::TestWithParam<ThumbEdge> {};

TEST_P(ThumbDecoderEdge, DecodesToItsForm) {
    EXPECT_EQ(form(decode_thumb(GetParam().halfword)), GetParam().form) << std::hex << GetParam().halfword;
}

// Here too single bits decide: 0xDE00 and 0xDF00 differ in the last condition bit and give 12 and
// 60, and bit 7 alone separates 0xB000 from 0xB080.
INSTANTIATE_TEST_SUITE_P(Halfwords, ThumbDecoderEdge,
                         ::testing::Values(ThumbEdge{0xDF00, 60}, ThumbEdge{0xDE00, 12}, ThumbEdge{0xE800, 0},
                                           ThumbEdge{0x4770, 17}, ThumbEdge{0xB500, 45}, ThumbEdge{0xBD00, 44},
                                           ThumbEdge{0xF000, 15}, ThumbEdge{0xF800, 16}, ThumbEdge{0xB100, 0},
                                           ThumbEdge{0xB080, 59}, ThumbEdge{0xB000, 8}, ThumbEdge{0xA000, 5},
                                           ThumbEdge{0xA800, 7}));

TEST(ArmDecoder, FormTablesHaveOneRowPerForm) {
    EXPECT_EQ(ARM_MNEMONIC_OF_FORM[form(ArmForm::mul)], ArmMnemonic::mul);
    EXPECT_EQ(ARM_MNEMONIC_OF_FORM[form(ArmForm::umull)], ArmMnemonic::umull);
    EXPECT_EQ(ARM_MNEMONIC_OF_FORM[form(ArmForm::swp)], ArmMnemonic::swp);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::add_rsr)], ArmOperandKind::register_shifted_by_register);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::ldr_reg)], ArmOperandKind::transfer_register);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::ldrsh_imm)], ArmOperandKind::halfword_immediate);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::msr_reg)], ArmOperandKind::status_register);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::mov_imm)], ArmOperandKind::rotated_immediate);
    EXPECT_EQ(ARM_OPERAND_KIND_OF_FORM[form(ArmForm::b)], ArmOperandKind::none);
    EXPECT_EQ(THUMB_MNEMONIC_OF_FORM[form(ThumbForm::sub_sp)], ThumbMnemonic::sub);
    EXPECT_EQ(THUMB_MNEMONIC_OF_FORM[form(ThumbForm::tst)], ThumbMnemonic::tst);
    EXPECT_EQ(THUMB_MNEMONIC_OF_FORM[form(ThumbForm::bll)], ThumbMnemonic::bll);
    // Mnemonics are in alphabetical order of the form numbers.
    for (unsigned i = 1; i < ARM_FORM_COUNT; ++i) EXPECT_LE(ARM_MNEMONIC_OF_FORM[i - 1], ARM_MNEMONIC_OF_FORM[i]);
    // Equal neighbours are allowed because different forms can share a mnemonic.
    for (unsigned i = 1; i < THUMB_FORM_COUNT; ++i) EXPECT_LE(THUMB_MNEMONIC_OF_FORM[i - 1], THUMB_MNEMONIC_OF_FORM[i]);
}

// What any classified word must satisfy, whatever its form.
void expect_arm_invariants(std::uint32_t w, ArmForm f) {
    // The ASSERT macros return from this helper alone, so a failure here does not end the caller's
    // loop. The range check must come before n is used as a table index.
    unsigned n = form(f);
    ASSERT_LT(n, ARM_FORM_COUNT);
    ArmOperandKind kind = ARM_OPERAND_KIND_OF_FORM[n];
    if (f == ArmForm::undefined) return;
    // Condition 15 must decode to the undefined form, which has already returned above.
    ASSERT_NE(w >> 28, 0xFu);
    switch (kind) {
        case ArmOperandKind::rotated_immediate:
        case ArmOperandKind::status_immediate: ASSERT_EQ((w >> 25) & 7, 1u); break;
        // Bits 25-27 and bit 7 are clear and bit 4 is set. With bit 7 also set, the word would
        // belong to the multiplies and halfword transfers.
        case ArmOperandKind::register_shifted_by_register: ASSERT_EQ(w & 0x0E000090, 0x10u); break;
        case ArmOperandKind::register_shifted_by_immediate: ASSERT_EQ(w & 0x0E000010, 0u); break;
        case ArmOperandKind::transfer_immediate: ASSERT_EQ((w >> 25) & 7, 2u); break;
        case ArmOperandKind::transfer_register: ASSERT_EQ(w & 0x0E000010, 0x06000000u); break;
        default: break;
    }
    ArmMnemonic m = ARM_MNEMONIC_OF_FORM[n];
    if (kind == ArmOperandKind::rotated_immediate || kind == ArmOperandKind::register_shifted_by_immediate ||
        kind == ArmOperandKind::register_shifted_by_register) {
        std::uint32_t opcode = (w >> 21) & 15;
        // The table is indexed by bits 21-24 alone and the operand kind varies, so mnemonics are
        // compared and not forms.
        ASSERT_EQ(ARM_MNEMONIC_OF_FORM[form(ARM_DATA_PROCESSING_FORM[opcode])], m);
        // Opcodes 8 to 11 are the compare and test operations, which exist just with the S bit
        // set.
        if (opcode >= 8 && opcode <= 11) {
            ASSERT_NE(w & (1u << 20), 0u);
        }
    }
}

TEST(ArmDecoder, FastTableAgreesWithClassifierOnEveryIndexAndFiller) {
    // Every index, with every value of bits 8-19 and three fillers of bits 0-3.
    for (std::uint32_t index = 0; index < 4096; ++index) {
        // The index holds bits 20-27 above bits 4-7. Index 0x121 gives 0xE1200010, and a middle of
        // 0xFFF makes it 0xE12FFF10.
        std::uint32_t base = 0xE0000000u | ((index & 0xFF0) << 16) | ((index & 0xF) << 4);
        for (std::uint32_t middle = 0; middle < 4096; ++middle) {
            for (std::uint32_t low : {0x0u, 0x5u, 0xFu}) {
                std::uint32_t w = base | (middle << 8) | low;
                ArmForm slow = decode_arm(w);
                if (arm_form_of(w) != slow) {
                    FAIL() << std::hex << "word 0x" << w << " table " << form(arm_form_of(w)) << " classifier "
                           << form(slow);
                }
            }
        }
    }
}

// Bits 25-27 (ARM) or 13-15 (Thumb) of the assembled sample of each form: every form but the
// undefined one lives in exactly one of those groups.
template <std::size_t Count>
std::array<unsigned, Count> sample_groups(const char* file, unsigned size, unsigned shift) {
    auto bytes = test::read_file(std::string(ZELVO_GBA_CPU_TEST_ROMS "/") + file);
    std::array<unsigned, Count> groups{};
    // A file that is too short leaves the remaining groups at 0 instead of being read past its
    // end.
    for (unsigned i = 0; i < Count && (i + 1) * size <= bytes.size(); ++i) {
        std::uint32_t w = 0;
        for (unsigned b = 0; b < size; ++b) w |= std::uint32_t{bytes[i * size + b]} << (8 * b);
        groups[i] = (w >> shift) & 7;
    }
    return groups;
}

TEST(ArmDecoder, RandomWordsKeepInvariantsAndAgreeWithFastTable) {
    auto groups = sample_groups<ARM_FORM_COUNT>("arm_forms.bin", 4, 25);
    // The fixed seed yields the same three million words on each run, so a failure can be
    // repeated.
    std::mt19937 rng(12345);
    for (int i = 0; i < 3'000'000; ++i) {
        std::uint32_t w = rng();
        ArmForm f = decode_arm(w);
        expect_arm_invariants(w, f);
        if (f != ArmForm::undefined) {
            ASSERT_EQ((w >> 25) & 7, groups[form(f)]) << std::hex << w;
        }
        // The fast lookup is not compared for condition 15, where the invariants already require
        // decode_arm to answer undefined.
        if ((w >> 28) != 0xF) {
            ASSERT_EQ(arm_form_of(w), f) << std::hex << w;
        }
    }
}

TEST(ThumbDecoder, EveryHalfwordAgreesWithFastTable) {
    auto groups = sample_groups<THUMB_FORM_COUNT>("thumb_forms.bin", 2, 13);
    unsigned seen[THUMB_FORM_COUNT] = {};
    // The counter is wider than a halfword, as a 16-bit one would wrap to 0 and never reach
    // 0x10000.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        ThumbForm f = decode_thumb(static_cast<std::uint16_t>(h));
        ASSERT_LT(form(f), THUMB_FORM_COUNT);
        if (f != ThumbForm::undefined) {
            ASSERT_EQ(h >> 13, groups[form(f)]) << std::hex << h;
        }
        ASSERT_EQ(thumb_form_of(static_cast<std::uint16_t>(h)), f) << std::hex << h;
        // Counting the hits shows afterwards that each form, the undefined one included, is
        // reached by some halfword.
        ++seen[form(f)];
    }
    for (unsigned i = 0; i < THUMB_FORM_COUNT; ++i) EXPECT_GT(seen[i], 0u) << "form " << i << " never decoded";
}

}  // namespace
}  // namespace zelvo::gba::cpu
