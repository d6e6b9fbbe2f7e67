#pragma once
// The SPC700's instruction texts for the debugger's listings: one decoded instruction into its
// text, with operands that point at the I/O page read as register names. The line around the
// text (columns, tokens, flow) is built by the listing. Linked by the debugger's build only.

#include <cstdint>
#include <optional>
#include <string>

#include "zelvo/snes/apu/spc700.hpp"

namespace zelvo::snes::disasm {

// The text of a decoded instruction at `address`. Mnemonics, register names and operand digits are
// lower case; a register name keeps the "$" in front of it ("mov a, $DSPADDR") for the listing to
// strip. Reads no memory: only the record's family, variant, operand bytes and word.
std::string spc700_text(const apu::SpcInstruction& instruction, std::uint16_t address);

// The name of the I/O register at $00F0-$00FF; nothing for $00F8, $00F9 (plain RAM) and every
// other value, $01F2 included: the direct page is never considered.
std::optional<std::string> spc700_io_name(std::uint16_t value);

}  // namespace zelvo::snes::disasm
