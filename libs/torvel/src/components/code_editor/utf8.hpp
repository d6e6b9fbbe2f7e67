#pragma once
// Small UTF-8 helpers of the editor that the shared offset operations do not give: decoding one code point and
// Unicode White_Space.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvo::torvel::code_editor::utf8 {

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point starting at `offset` (a boundary inside the text) and its length in bytes. A malformed
// sequence decodes as U+FFFD of one byte, so a scan always advances.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};
inline Decoded decode(std::string_view text, std::size_t offset) {
    const auto b0 = static_cast<unsigned char>(text[offset]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || offset + len > text.size()) return {U'\uFFFD', 1};
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[offset + i]);
        if (!is_continuation(b)) return {U'\uFFFD', 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

// The code point that ends at `offset` (a boundary after the start).
inline Decoded decode_before(std::string_view text, std::size_t offset) {
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    Decoded d = decode(text, start);
    if (start + d.length != offset) return {U'\uFFFD', 1};
    return d;
}

// Unicode White_Space.
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace zelvo::torvel::code_editor::utf8
