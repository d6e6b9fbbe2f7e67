/*
 * Checks the value and carry-out of the shifter operand functions against a table of hand-picked
 * operands. Each row of the table becomes one parameterised test, which calls either the immediate
 * or the register form and compares both halves of the result. Rotated immediates are tested
 * apart, since they take one packed field where the shifts take a value and an amount.
 */
#include "zelvo/gba/cpu/operand.hpp"

#include <gtest/gtest.h>

namespace zelvo::gba::cpu {
namespace {

struct ShiftCase {
    const char* name;
    // Picks the function under test. The two differ at amount 0: for LSR of 0x80000000 the
    // immediate form shifts by 32, giving 0 with carry set, while the register form keeps the
    // value and the carry passed in.
    bool by_register;
    ShiftType type;
    std::uint32_t value;
    std::uint32_t amount;
    bool carry_in;
    std::uint32_t result;
    bool carry_out;
};

class Shifter : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(Shifter, GivesValueAndCarry) {
    const ShiftCase& c = GetParam();
    ShifterResult r = c.by_register ? shift_by_register(c.type, c.value, c.amount, c.carry_in)
                                    : shift_by_immediate(c.type, c.value, c.amount, c.carry_in);
    EXPECT_EQ(r.value, c.result) << std::hex << r.value;
    EXPECT_EQ(r.carry, c.carry_out);
}

constexpr auto LSL = ShiftType::lsl, LSR = ShiftType::lsr, ASR = ShiftType::asr, ROR = ShiftType::ror;

// RRX moves the carry into bit 31 and bit 0 out: 3 with carry set gives 0x80000001, carry set.
// Register amounts count by their low byte, so 0x101 shifts by 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shifter,
    ::testing::Values(ShiftCase{"imm_lsl0_keeps_carry", false, LSL, 0x80000001, 0, true, 0x80000001, true},
                      ShiftCase{"imm_lsl1", false, LSL, 0x80000001, 1, false, 0x00000002, true},
                      ShiftCase{"imm_lsr0_means_32", false, LSR, 0x80000000, 0, false, 0, true},
                      ShiftCase{"imm_asr0_means_32", false, ASR, 0x80000000, 0, false, 0xFFFFFFFF, true},
                      ShiftCase{"imm_asr0_positive", false, ASR, 0x7FFFFFFF, 0, true, 0, false},
                      ShiftCase{"imm_ror0_is_rrx", false, ROR, 0x00000003, 0, true, 0x80000001, true},
                      ShiftCase{"imm_rrx_without_carry", false, ROR, 0x00000002, 0, false, 0x00000001, false},
                      ShiftCase{"imm_ror4", false, ROR, 0x0000001F, 4, false, 0xF0000001, true},
                      ShiftCase{"reg_amount0_keeps_value_and_carry", true, LSR, 0x80000000, 0, true, 0x80000000, true},
                      ShiftCase{"reg_amount_uses_low_byte", true, LSL, 0x1, 0x101, false, 0x2, false},
                      ShiftCase{"reg_lsl32", true, LSL, 0x00000001, 32, false, 0, true},
                      ShiftCase{"reg_lsl33", true, LSL, 0xFFFFFFFF, 33, true, 0, false},
                      ShiftCase{"reg_lsr32", true, LSR, 0x80000000, 32, false, 0, true},
                      ShiftCase{"reg_lsr33", true, LSR, 0xFFFFFFFF, 33, true, 0, false},
                      ShiftCase{"reg_asr40", true, ASR, 0x80000000, 40, false, 0xFFFFFFFF, true},
                      ShiftCase{"reg_asr31", true, ASR, 0x40000000, 31, true, 0, true},
                      ShiftCase{"reg_ror32_keeps_value_carry_bit31", true, ROR, 0x80000001, 32, false, 0x80000001,
                                true},
                      ShiftCase{"reg_ror36", true, ROR, 0x0000000F, 36, false, 0xF0000000, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Bits 8 to 11 hold half the rotation: 0x4FF turns 0xFF by 8 and 0xF01 turns 1 by 30. Both pass in
// the opposite of the expected carry, so merely keeping it would fail.
TEST(RotatedImmediate, ZeroRotationKeepsCarryOtherwiseBit31) {
    EXPECT_EQ(rotated_immediate(0x0FF, true).value, 0xFFu);
    EXPECT_TRUE(rotated_immediate(0x0FF, true).carry);
    EXPECT_FALSE(rotated_immediate(0x0FF, false).carry);
    ShifterResult r = rotated_immediate(0x4FF, false);  // 0xFF ror 8
    EXPECT_EQ(r.value, 0xFF000000u);
    EXPECT_TRUE(r.carry);
    r = rotated_immediate(0xF01, true);  // 1 ror 30
    EXPECT_EQ(r.value, 4u);
    EXPECT_FALSE(r.carry);
}

}  // namespace
}  // namespace zelvo::gba::cpu
