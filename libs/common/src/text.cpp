/*
 * Decodes, checks, encodes and trims UTF-8. One strict decoder serves the other readers: it
 * reports a code point, its length in bytes and whether the bytes were well formed. For non-empty
 * input that length is at least 1, so loops that advance by it come to an end. Lossy decoding
 * copies good sequences unchanged and puts U+FFFD for bad ones, while trimming returns views into
 * the caller's text and copies nothing.
 */
#include "zelvo/common/text.hpp"

namespace zelvo::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of a well-formed sequence starting with lead byte b and the range its second byte must
// fall in (the later bytes are always 0x80..0xBF). Length 0 means b cannot start a sequence.
struct Lead {
    std::size_t length;
    std::uint8_t lo, hi;
};

// The narrowed second-byte ranges turn away sequences that stand for no valid code point: after E0
// and F0 they exclude overlong forms, after ED the surrogates D800 to DFFF, after F4 values above
// 10FFFF. C0, C1, F5 to FF and lone continuation bytes match no case and get length 0.
constexpr Lead lead_of(std::uint8_t b) noexcept {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Decodes at p; on an ill-formed sequence returns U+FFFD with the length of its maximal subpart.
Decoded decode_at(const std::uint8_t* p, std::size_t n) noexcept {
    const std::uint8_t b = p[0];
    const Lead lead = lead_of(b);
    if (lead.length == 1) return {b, 1, true};
    if (lead.length == 0) return {replacement, 1, false};
    // The mask keeps the payload bits of the lead byte, 0x0F for length 3. E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    char32_t cp = b & (0xFF >> (lead.length + 1));
    for (std::size_t k = 1; k < lead.length; ++k) {
        if (k >= n) return {replacement, k, false};
        const std::uint8_t c = p[k];
        const std::uint8_t lo = k == 1 ? lead.lo : 0x80;
        const std::uint8_t hi = k == 1 ? lead.hi : 0xBF;
        // The offending byte is not consumed: for E2 82 41 the length is 2, and the next call
        // reads 41 as the letter A.
        if (c < lo || c > hi) return {replacement, k, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, lead.length, true};
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode_at(bytes.data() + i, bytes.size() - i);
        if (!d.valid) {
            append_utf8(out, replacement);
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), d.length);
        }
        i += d.length;
    }
    return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    return decode_utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode_at(p + i, s.size() - i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

Decoded decode_one(std::string_view s) noexcept {
    if (s.empty()) return {0, 0, false};
    return decode_at(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string_view trim_white_space_start(std::string_view s) noexcept {
    while (!s.empty()) {
        const Decoded d = decode_one(s);
        if (!is_white_space(d.code_point)) break;
        s.remove_prefix(d.length);
    }
    return s;
}

std::string_view trim_white_space_end(std::string_view s) noexcept {
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        // Three steps back are enough, as no sequence is longer than four bytes.
        while (start > 0 && s.size() - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const Decoded d = decode_one(s.substr(start));
        // The decoded sequence must reach the end of the text. A space followed by a stray 0x80
        // decodes with length 1 out of 2, so trimming stops there and keeps both.
        if (d.length != s.size() - start || !is_white_space(d.code_point)) break;
        s.remove_suffix(d.length);
    }
    return s;
}

std::string_view trim_white_space(std::string_view s) noexcept {
    return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace zelvo::text
