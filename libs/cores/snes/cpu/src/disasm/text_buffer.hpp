// A fixed buffer on the stack that the disassembler's texts are written into before they become
// one string of their final size, so a text costs one allocation at most.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::snes::cpu::disasm {

enum class Digits : std::uint8_t { lower, upper };

template <std::size_t Capacity>
class TextBuffer {
public:
    // Every text the disassembler writes is bounded (the longest register name has 11 letters);
    // anything past the capacity is dropped rather than written out of bounds.
    void append(std::string_view s) noexcept {
        for (const char c : s) push(c);
    }
    void push(char c) noexcept {
        if (size_ < Capacity) chars_[size_++] = c;
    }
    void hex(std::uint32_t value, unsigned digits, Digits case_) noexcept {
        const char* set = case_ == Digits::lower ? "0123456789abcdef" : "0123456789ABCDEF";
        for (unsigned i = digits; i-- > 0;) push(set[(value >> (4 * i)) & 0xF]);
    }
    std::string_view view() const noexcept { return {chars_.data(), size_}; }
    std::string str() const { return std::string(view()); }

private:
    std::array<char, Capacity> chars_{};
    std::size_t size_ = 0;
};

}  // namespace zelvo::snes::cpu::disasm
