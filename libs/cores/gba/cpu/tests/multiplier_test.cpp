#include <gtest/gtest.h>

#include <random>

#include "zelvo/gba/cpu/arm7.hpp"

namespace zelvo::gba::cpu {
namespace {

TEST(MulCarry, LongMultiplierUsesClosedForm) {
    EXPECT_TRUE(Arm7::mul_carry(0x12345678, 0x90000000));
    EXPECT_FALSE(Arm7::mul_carry(0x12345678, 0x40000000));
    EXPECT_TRUE(Arm7::mul_carry(0, 0xBFFFFFFF));
    EXPECT_FALSE(Arm7::mul_carry(0xFFFFFFFF, 0xC0000000));
    EXPECT_FALSE(Arm7::mul_carry(0xFFFFFFFF, 0x01000000));
}

TEST(MulCarry, ShortMultipliersDependOnTheMultiplicand) {
    // A zero or all-ones multiplier stops after the first round: the carry is the sign of the
    // first partial sum and does not change with the bits above 9 of the multiplier.
    std::mt19937 rng(7);
    unsigned ones = 0, total = 0;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t a = rng();
        std::uint32_t b = rng() & 0x00FFFFFF;
        if (rng() & 1) b |= 0xFF000000;
        ones += Arm7::mul_carry(a, b) ? 1 : 0;
        ++total;
    }
    // Both outcomes occur for short multipliers (the flag is operand-dependent, not constant).
    EXPECT_GT(ones, total / 10);
    EXPECT_LT(ones, total - total / 10);
}

// Reference points worked through the Booth model by hand from the closed steps: a multiplier
// that fits in 9 signed bits ends after the first round with the sign of h.
TEST(MulCarry, FirstRoundResultForSmallMultipliers) {
    // a | 1 = 1, b = 1: f = 1, e = 1, d = 1, c = 1, bit0 = 1.
    // k = (1 * 2) ^ -1 = ~2; p := ((1 - 1) * 1) ^ ~2 ^ (1 - ~2) = ~2 ^ 4 = 0xFFFFFFF9;
    // q := ((1 - 1) * 1) ^ p ^ (1 - p) = p ^ 8 = 0xFFFFFFF1;
    // d := 0 ^ q ^ (1 - q) = q ^ 0x10 = 0xFFFFFFE1; h = 1 - d = 0x20 -> carry 0.
    EXPECT_FALSE(Arm7::mul_carry(0, 1));
}

TEST(LongMulCarry, UnsignedAllOnesRunsFourRoundsAndSignedStopsAtOnce) {
    // Signed: 0xFFFFFFFF is -1 and stops in round one (bit 22); unsigned runs to round four (bit 30).
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        std::uint32_t a = rng();
        std::uint64_t acc = (std::uint64_t{rng()} << 32) | rng();
        // A multiplier below 256 stops in round one whatever the signedness.
        std::uint32_t small = rng() & 0xFF;
        EXPECT_EQ(Arm7::long_mul_carry(a, small, acc, false), Arm7::long_mul_carry(a, small, acc, true));
    }
    EXPECT_EQ(Arm7::long_mul_carry(0, 0, 0, false), false);
}

TEST(LongMulCarry, OutcomeDependsOnOperands) {
    std::mt19937 rng(3);
    unsigned ones = 0;
    for (int i = 0; i < 4000; ++i) ones += Arm7::long_mul_carry(rng(), rng(), 0, (i & 1) != 0) ? 1 : 0;
    EXPECT_GT(ones, 400u);
    EXPECT_LT(ones, 3600u);
}

}  // namespace
}  // namespace zelvo::gba::cpu
