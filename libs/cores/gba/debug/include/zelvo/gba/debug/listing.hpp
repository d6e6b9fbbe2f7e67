#pragma once
// The ARM and Thumb listing: consecutive instructions as disassembly lines, read through the
// bus's side-effect-free peeks, with their control flow, branch targets and the values of
// pc-relative literals. A listing never changes the machine.

#include <cstdint>
#include <string_view>
#include <vector>

#include "zelvo/gba/core/core.hpp"
#include "zelvo/models/debugger/disasm.hpp"
#include "zelvo/models/debugger/tokenize.hpp"

namespace zelvo::gba::debug {

// The colour of ARM operand words the generic lexer cannot tell: status-register field
// selectors ("cpsr_fc") as registers, the shift names as arithmetic; token_kind_none otherwise.
std::uint8_t classify_arm_token(std::string_view word);

const models::debugger::TokenizerConfig& arm_tokenizer_config();

// Up to request.count lines from request.start rounded down to the instruction width; empty for
// another processor id or an unknown mode.
std::vector<models::debugger::DisasmLine> disassemble(const core::GbaCore& machine, std::string_view cpu,
                                                      const models::debugger::DisasmRequest& request);

}  // namespace zelvo::gba::debug
