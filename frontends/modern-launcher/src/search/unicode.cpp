/*
 * Turns UTF-8 text into code points, changes their case through ICU and writes the results back as
 * UTF-8. Lower-casing decodes one code point after another, handles ASCII by arithmetic and sends
 * the rest through a mapping step that upper-casing shares. Both build their result by appending
 * to a string, and the functions keep no state between calls. The character tests work on code
 * points that are already decoded.
 */
#include "search/unicode.hpp"

#include <array>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace zelvo::launcher::search {

namespace {

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// One code point through ICU's string case mapping: the full mapping (ß → SS, İ → i̇), and alone, so
// no neighbouring letter can steer it.
void map_one(std::string& out, char32_t c, CaseMapper mapper) {
    std::array<UChar, 2> source{};
    int32_t length = 0;
    // A code point above U+FFFF takes two units here, hence the source size of 2. The macro does
    // not check its input.
    U16_APPEND_UNSAFE(source.data(), length, static_cast<UChar32>(c));
    std::array<UChar, 8> mapped{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t produced =
        mapper(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(), length, "", &status);
    // A result longer than the buffer sets a failure status, and the character is then kept
    // unmapped. Exactly 8 units still pass: ICU only warns about the missing terminator, and the
    // loop goes by the count.
    if (U_FAILURE(status) || produced > static_cast<int32_t>(mapped.size())) {
        append_utf8(out, c);
        return;
    }
    for (int32_t i = 0; i < produced;) {
        UChar32 unit = 0;
        U16_NEXT(mapped.data(), i, produced, unit);
        append_utf8(out, static_cast<char32_t>(unit));
    }
}

}  // namespace

// The caller keeps `at` below the text size, because the first byte is read without a check.
// Offsets go through 32 bits.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    UChar32 c = 0;
    auto index = static_cast<int32_t>(at);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(index);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
    std::array<std::uint8_t, 4> bytes{};
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes.data(), length, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above U+10FFFF have no UTF-8 form, so the bytes of U+FFFD are written
    // instead.
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(length));
}

std::string lower_full(std::string_view text) {
    std::string out;
    // Just a starting size, since a mapping can grow: İ takes two bytes and its lower case three.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = next_code_point(text, at);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else {
            map_one(out, c, u_strToLower);
        }
    }
    return out;
}

std::string upper_full(char32_t c) {
    std::string out;
    map_one(out, c, u_strToUpper);
    return out;
}

bool is_alphanumeric(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) {
        return true;
    }
    // Catches numbers that are not alphabetic, such as 5 (Nd) or ½ (No).
    const auto mask = U_GET_GC_MASK(cp);
    return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

}  // namespace zelvo::launcher::search
