// The ARM7TDMI barrel shifter: shifted register operands with their carry out, and the rotated
// immediate. Pure functions shared by the ARM and Thumb paths.
#pragma once

#include <bit>
#include <cstdint>

namespace zelvo::gba::cpu {

struct ShifterResult {
    std::uint32_t value;
    bool carry;
};

enum class ShiftType : std::uint8_t { lsl = 0, lsr = 1, asr = 2, ror = 3 };

// Shift by a register amount (bits 0-7 of Rs): amount 0 keeps the value and the carry; amounts of
// 32 and above saturate as the hardware's 8-bit shift count does.
constexpr ShifterResult shift_by_register(ShiftType type, std::uint32_t value, std::uint32_t amount, bool carry) {
    amount &= 0xFF;
    if (amount == 0) return {value, carry};
    switch (type) {
        case ShiftType::lsl:
            if (amount < 32) return {value << amount, ((value >> (32 - amount)) & 1) != 0};
            if (amount == 32) return {0, (value & 1) != 0};
            return {0, false};
        case ShiftType::lsr:
            if (amount < 32) return {value >> amount, ((value >> (amount - 1)) & 1) != 0};
            if (amount == 32) return {0, (value >> 31) != 0};
            return {0, false};
        case ShiftType::asr:
            if (amount < 32)
                return {static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> amount),
                        ((value >> (amount - 1)) & 1) != 0};
            return {static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> 31), (value >> 31) != 0};
        default: {
            std::uint32_t rotated = std::rotr(value, static_cast<int>(amount & 31));
            return {rotated, (rotated >> 31) != 0};
        }
    }
}

// Shift by an immediate amount (bits 7-11): #0 means LSL #0 (no shift), LSR #32, ASR #32, or RRX.
[[gnu::always_inline]] constexpr ShifterResult shift_by_immediate(ShiftType type, std::uint32_t value,
                                                                  std::uint32_t amount, bool carry) {
    if (amount == 0) {
        switch (type) {
            case ShiftType::lsl: return {value, carry};
            case ShiftType::lsr: return {0, (value >> 31) != 0};
            case ShiftType::asr:
                return {static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> 31), (value >> 31) != 0};
            default: return {(static_cast<std::uint32_t>(carry) << 31) | (value >> 1), (value & 1) != 0};
        }
    }
    return shift_by_register(type, value, amount, carry);
}

// imm8 (bits 0-7) rotated right by twice bits 8-11; a zero rotation leaves the carry alone.
constexpr ShifterResult rotated_immediate(std::uint32_t opcode, bool carry) {
    std::uint32_t rot = (opcode >> 7) & 0x1E;
    std::uint32_t value = std::rotr(opcode & 0xFF, static_cast<int>(rot));
    return {value, rot == 0 ? carry : (value >> 31) != 0};
}

}  // namespace zelvo::gba::cpu
