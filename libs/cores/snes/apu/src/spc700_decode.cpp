// SPC700 opcode lengths and base cycle counts, and the decode of the opcode templates.
#include "spc700_templates.hpp"
#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/snes/apu/spc700.hpp"

namespace zelvo::snes::apu {
namespace {

// Length, base cost and decoding for the 256 opcodes. Lengths are computed at compile time from
// each template's operand layout, so they cannot drift from the decoder; costs are a literal
// table. Decoding from memory peeks the opcode, uses the length table to decide which operand
// bytes to peek, and passes all three bytes to the shared template decoder.
constexpr std::array<std::uint8_t, 256> build_lengths() {
    std::array<std::uint8_t, 256> lengths{};
    for (std::size_t i = 0; i < 256; ++i) lengths[i] = templates::layout_length(templates::table[i].layout);
    return lengths;
}

// Every opcode is listed or generated exactly once; a missed one would still be NOP here.
constexpr bool only_opcode_zero_is_nop() {
    for (std::size_t i = 1; i < 256; ++i)
        if (templates::table[i].op == Nop) return false;
    return true;
}
// Compilation fails if an opcode other than 0 keeps the default template, which would otherwise
// run as a one-byte no-op.
static_assert(only_opcode_zero_is_nop());

}  // namespace

constinit const std::array<std::uint8_t, 256> spc_length_table = build_lengths();

// Indexed by opcode, the high nibble choosing the row. Conditional branches hold their not-taken
// cost: 0xD0 gives 2, and the step adds 2 more when it branches.
constinit const std::array<std::uint8_t, 256> spc_cycle_table = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6,  8,  // 0_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4,  6,  // 1_
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5,  2,  // 2_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3,  8,  // 3_
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6,  6,  // 4_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4,  3,  // 5_
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5,  5,  // 6_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  6,  // 7_
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4,  5,  // 8_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9_
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4,  4,  // A_
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  4,  // B_
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4,  9,  // C_
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6,  3,  // D_
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4,  7,  // E_
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4,  7,  // F_
};

SpcInstruction Spc700::decode_bytes(std::uint8_t opcode, std::uint8_t o1, std::uint8_t o2) noexcept {
    return templates::decode(opcode, o1, o2);
}

SpcInstruction Spc700::decode(std::uint16_t address, const Apu& apu) noexcept {
    const std::uint8_t opcode = apu.peek(address);
    const std::uint8_t length = spc_length_table[opcode];
    // The cast wraps the operand address, so an opcode at 0xFFFF takes its first operand from
    // 0x0000.
    const std::uint8_t o1 = length > 1 ? apu.peek(static_cast<std::uint16_t>(address + 1)) : 0;
    const std::uint8_t o2 = length > 2 ? apu.peek(static_cast<std::uint16_t>(address + 2)) : 0;
    return decode_bytes(opcode, o1, o2);
}

}  // namespace zelvo::snes::apu
