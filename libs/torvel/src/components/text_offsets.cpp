// Character stepping and UTF-16 conversion over UTF-8 bytes, read from the lead byte of each character as the
// encoding defines it, and range boxes measured on a shaped line.

#include "zelvo/torvel/components/text_offsets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zelvo/common/fatal.hpp"

namespace zelvo::torvel {

namespace text_offsets {
namespace {

// Bytes of the form 10xxxxxx, which follow a lead byte and never start a character.
bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Plain char may be signed, and a negative value would fail the comparisons with 0x80 and above,
// so bytes are read through this cast.
unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// UTF-8 length of the character whose lead byte this is.
std::size_t encoded_length(unsigned char lead) {
    // Expects a lead byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
    if (lead < 0x80) return 1;
    if (lead <= 0xDF) return 2;
    if (lead <= 0xEF) return 3;
    return 4;
}

// Characters from U+10000 up (four-byte forms) take a surrogate pair.
std::size_t utf16_length(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

}  // namespace

// The end of the text counts as a boundary although no byte stands there; the size tests come
// first so that byte_at never reads past the end.
bool is_boundary(std::string_view text, std::size_t offset) {
    if (offset > text.size()) return false;
    return offset == text.size() || !is_continuation(byte_at(text, offset));
}

void require_boundary(std::string_view text, std::size_t offset) {
    // Tested separately because is_boundary returns false for both failures, and the message
    // should tell them apart.
    if (offset > text.size())
        fatal(fmt::format("text offset {} lies beyond the end of a text of {} bytes", offset, text.size()));
    if (!is_boundary(text, offset))
        fatal(fmt::format("text offset {} is not on a character boundary of a text of {} bytes", offset,
                          text.size()));
}

// Rounds down: in the two bytes C3 A9, offset 1 becomes 0. An offset past the end becomes the end.
std::size_t snap_to_boundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && !is_boundary(text, offset)) --offset;
    return offset;
}

// Walks back over continuation bytes, at most four bytes in all. In 61 E2 82 AC from offset 4, AC
// and 82 are continuations and E2 is not, so the step is 3 and the result 1. The min calls keep
// the unsigned subtraction from wrapping when malformed text starts with continuation bytes.
std::size_t previous_boundary(std::string_view text, std::size_t offset) {
    require_boundary(text, offset);
    if (offset == 0) return 0;
    if (byte_at(text, offset - 1) < 0x80) return offset - 1;
    if (offset < 2 || !is_continuation(byte_at(text, offset - 2))) return offset - std::min<std::size_t>(offset, 2);
    if (offset < 3 || !is_continuation(byte_at(text, offset - 3))) return offset - std::min<std::size_t>(offset, 3);
    return offset - std::min<std::size_t>(offset, 4);
}

// At the end it stays there, so callers can step without testing first.
std::size_t next_boundary(std::string_view text, std::size_t offset) {
    require_boundary(text, offset);
    if (offset == text.size()) return text.size();
    return std::min(text.size(), offset + encoded_length(byte_at(text, offset)));
}

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

// Counts whole characters, so an offset inside one includes all of it: offset 1 in a four-byte
// character gives 2 units. Offsets past the end give the length of the whole text.
std::size_t offset_to_utf16(std::string_view text, std::size_t offset) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size() && bytes < offset) {
        unsigned char lead = byte_at(text, bytes);
        bytes += encoded_length(lead);
        units += utf16_length(lead);
    }
    return units;
}

// A position between the halves of a surrogate pair moves to the end of that character: unit 1 of
// a four-byte character gives byte 4.
std::size_t offset_from_utf16(std::string_view text, std::size_t utf16) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size() && units < utf16) {
        unsigned char lead = byte_at(text, bytes);
        bytes += encoded_length(lead);
        units += utf16_length(lead);
    }
    // A character cut short at the end of the text still ends at the text's end.
    return std::min(bytes, text.size());
}

Utf16Range range_to_utf16(std::string_view text, ByteRange range) {
    return {offset_to_utf16(text, range.start), offset_to_utf16(text, range.end)};
}

ByteRange range_from_utf16(std::string_view text, Utf16Range range) {
    return {offset_from_utf16(text, range.start), offset_from_utf16(text, range.end)};
}

}  // namespace text_offsets

namespace text_layout {

std::optional<ui::Bounds> range_bounds(const ui::ShapedLine& line, text_offsets::ByteRange range, float line_height) {
    // An empty or reversed range has no area, so the caret's box at its start stands in for it.
    if (range.start >= range.end) return line.caret_bounds(range.start, line_height);
    std::vector<ui::Bounds> boxes = line.range_bounds(range.start, range.end, line_height);
    if (boxes.empty()) return std::nullopt;
    // The union starts from a real box, so no blank starting value can stretch the result.
    ui::Bounds out = boxes.front();
    for (const ui::Bounds& b : boxes) out = out.unite(b);
    return out;
}

}  // namespace text_layout

}  // namespace zelvo::torvel
