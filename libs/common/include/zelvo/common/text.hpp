#pragma once
// Text helpers shared by the cartridge loaders, the game database and the settings: lossy UTF-8
// decoding and the Unicode White_Space property.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelvo::text {

// Decodes bytes as UTF-8 and returns valid UTF-8: every maximal subpart of an ill-formed sequence
// becomes one U+FFFD, as the Unicode standard recommends.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The White_Space characters: TAB to CR, SPACE, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point at the start of s (valid UTF-8 expected). Returns the code point and its
// length in bytes; an ill-formed byte comes back as U+FFFD of length 1.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Decoded decode_one(std::string_view s) noexcept;

std::string_view trim_white_space(std::string_view s) noexcept;
std::string_view trim_white_space_start(std::string_view s) noexcept;
std::string_view trim_white_space_end(std::string_view s) noexcept;

void append_utf8(std::string& out, char32_t code_point);

}  // namespace zelvo::text
