#pragma once
// Lower- and upper-case hexadecimal appended to a text that is being built, without formatting
// machinery: listings write several numbers per line.

#include <cstdint>
#include <string>

namespace zelvo::snes::disasm {

inline void append_hex(std::string& out, std::uint32_t value, unsigned digits, bool upper = false) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned i = digits; i-- > 0;) out.push_back(set[(value >> (4 * i)) & 0xF]);
}

inline void append_decimal(std::string& out, unsigned value) {
    if (value >= 10) out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace zelvo::snes::disasm
