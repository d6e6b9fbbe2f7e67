#pragma once
// Positions in UTF-8 text shared by the text input and the code editor: byte offsets that always lie on
// character (Unicode scalar value) boundaries, stepping over characters, conversion to and from the UTF-16
// code units of the platform's input-method interface, and the on-screen box of a range of a shaped line.
// Combining sequences are not units here: every step moves by one scalar value.

#include <cstddef>
#include <optional>
#include <string_view>

#include "zelvo/ui/geometry.hpp"
#include "zelvo/ui/input_method.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::torvel {

namespace text_offsets {

// A half-open range of byte offsets, start <= end.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start >= end; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

using ui::Utf16Range;

// The offset lies within the text (0 to its length) and is not a continuation byte.
bool is_boundary(std::string_view text, std::size_t offset);
// Stops the program, naming the offset, when it is not a boundary of the text: offsets are produced only by
// these operations, so a stray one is a fault of the caller, never of the user's input.
void require_boundary(std::string_view text, std::size_t offset);
// Clamped to the text's length and moved back to the boundary at or before it: the guard for positions that a
// line laid out for an older text reports.
std::size_t snap_to_boundary(std::string_view text, std::size_t offset);

// The boundary before the offset (0 stays 0) and the one after it (the length stays the length). Both require a
// boundary.
std::size_t previous_boundary(std::string_view text, std::size_t offset);
std::size_t next_boundary(std::string_view text, std::size_t offset);

// The number of characters (the bytes that are not continuation bytes).
std::size_t char_count(std::string_view text);

// One offset converted by walking the text from its start. A byte offset inside a character counts that whole
// character, a UTF-16 offset between the two units of a character from U+10000 up counts the whole character,
// and offsets past the end give the full lengths; the byte result is always a boundary.
std::size_t offset_to_utf16(std::string_view text, std::size_t offset);
std::size_t offset_from_utf16(std::string_view text, std::size_t utf16);

// Both ends converted separately, as above.
Utf16Range range_to_utf16(std::string_view text, ByteRange range);
ByteRange range_from_utf16(std::string_view text, Utf16Range range);

}  // namespace text_offsets

namespace text_layout {

// The box, relative to the line's origin, that a byte range of a shaped line covers: the union of the line's
// rectangles for a non-empty range (nothing when it gives none), the caret at `start` for an empty one.
std::optional<ui::Bounds> range_bounds(const ui::ShapedLine& line, text_offsets::ByteRange range, float line_height);

}  // namespace text_layout

}  // namespace zelvo::torvel
