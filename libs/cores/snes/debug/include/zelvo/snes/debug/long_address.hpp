#pragma once
// The text form of a 24-bit S-CPU address in the SNES debug views: the bank as two upper-case
// hex digits, a colon and the offset as four (7E:1234).

#include <cstdint>
#include <string>

namespace zelvo::snes::debug {

struct LongAddress {
    std::uint8_t bank = 0;
    std::uint16_t offset = 0;

    // Bits 16-23 are the bank; higher bits are dropped.
    static constexpr LongAddress from(std::uint32_t address) noexcept {
        return {static_cast<std::uint8_t>(address >> 16), static_cast<std::uint16_t>(address)};
    }
    std::string text() const;
};

}  // namespace zelvo::snes::debug
