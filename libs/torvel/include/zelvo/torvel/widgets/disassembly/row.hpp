#pragma once
// The pieces of a disassembly line that the linear list and the graph's block rows draw alike: token colours,
// breakpoint colours, the row highlight and the instruction cell with its coloured tokens.

#include <cstdint>
#include <optional>
#include <span>

#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/torvel/theme/theme.hpp"
#include "zelvo/torvel/widgets/disassembly/listing.hpp"
#include "zelvo/ui/element.hpp"

namespace zelvo::torvel::disassembly::row {

// A kind outside the table takes the colour of other text.
const Hsla& token_colour(const Theme& theme, models::debugger::TokenKind kind);
// 0 execute, 1 read, 2 write; any other kind draws as execute.
const Hsla& breakpoint_colour(const Theme& theme, std::uint8_t kind);
// The colour with its alpha multiplied by the factor, clamped to 0..1.
Hsla faded(Hsla colour, float factor);

// The highlight of row `row`: pc, then fetch, then breakpoint, then selection; none for a plain row.
std::optional<Hsla> row_background(const RowState& state, const Theme& theme, std::uint64_t row);

// The mnemonic in a column at least `mnemonic_width` wide, then the operands as one text coloured token by token.
ui::Element instruction_cell(const Theme& theme, std::span<const models::debugger::Token> tokens, float mnemonic_width);

}  // namespace zelvo::torvel::disassembly::row
