// Byte-array buses for the disassembler: one stands for the S-CPU's address space, one for the
// SA-1's, so a test can show that both processors give the same line from the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelvo/snes/cpu/disasm.hpp"

namespace zelvo::snes::cpu::testing {

// Sparse 24-bit memory; an address nothing was placed at reads as open bus ($FF). Peeks are
// counted, and there is no write at all: the disassembler can only peek.
struct ArrayBus {
    std::unordered_map<std::uint32_t, std::uint8_t> bytes;
    unsigned peeks = 0;

    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) {
        ++peeks;
        const auto it = bytes.find((static_cast<std::uint32_t>(bank) << 16) | address);
        return it == bytes.end() ? std::uint8_t{0xFF} : it->second;
    }
    // Places bytes from bank:address on, wrapping within the bank as an instruction's bytes do.
    void place(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            bytes[(static_cast<std::uint32_t>(bank) << 16) | static_cast<std::uint16_t>(address + i)] = values[i];
    }
};
struct MainArrayBus : ArrayBus {};
struct Sa1ArrayBus : ArrayBus {};

// Native mode with the given P (M and X clear by default) in program bank `bank`.
inline Registers native(std::uint8_t bank, std::uint8_t p = 0) {
    Registers r;
    r.emulation = false;
    r.p = p;
    r.pb = bank;
    return r;
}

// Tokens written as text:kind joined by "|".
// An effective address in the given bank, with no index or indirection.
inline EffectiveAddress at(std::uint8_t bank, std::uint16_t address) { return {address, bank, 0, 0}; }

inline std::string render(std::span<const models::debugger::Token> tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += "|";
        out += t.text.str() + ":" + std::to_string(static_cast<int>(t.kind));
    }
    return out;
}

}  // namespace zelvo::snes::cpu::testing
