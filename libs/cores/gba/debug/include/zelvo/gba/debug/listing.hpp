#pragma once
// The ARM and Thumb listing: consecutive instructions as disassembly lines, read through the
// bus's side-effect-free peeks, with their control flow, branch targets and the values of
// pc-relative literals. A listing never changes the machine.

#include <cstdint>
#include <optional>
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

// What one line was decoded from: its instruction word and the facts read around it (the live
// registers of a bx, the literal a load reads, the halfword before a long branch's second half).
// The line's texts and tokens follow from these alone.
struct LineKey {
    std::uint32_t word = 0;
    bool thumb = false;
    bool conditional = false;
    std::uint8_t flow = 0;
    std::uint8_t token_kind = 0;
    std::optional<std::uint32_t> target;
    std::uint8_t note = 0;  // 0 none, 1 an address ("→ A"), 2 a literal ("[A] = V")
    std::uint32_t note_address = 0;
    std::uint32_t note_value = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
};

// The lines of the last listing of several lines, with their keys: the debugger asks for the same
// window every frame, and a line whose key is unchanged is copied rather than formatted and
// tokenized again. The same window asked for again reads only the instruction words of the lines
// whose key read nothing else, and the whole key of the others.
struct ListingCache {
    struct Line {
        LineKey key;
        models::debugger::DisasmLine line;
        // The key read more than the instruction word: the live registers, a literal, or the halfword
        // before a long branch's second half.
        bool reads_around = true;
    };
    std::uint32_t first = 0;
    std::uint32_t width = 0;
    std::vector<Line> lines;
    std::vector<Line> next;  // the listing being built, swapped in at its end

    // The line kept for `address` in the given width, or null.
    Line* find(std::uint32_t address, std::uint32_t line_width) noexcept {
        if (line_width != width) return nullptr;
        const std::uint32_t offset = address - first;
        if (offset % line_width != 0 || offset / line_width >= lines.size()) return nullptr;
        return &lines[offset / line_width];
    }
};

// Up to request.count lines from request.start rounded down to the instruction width; empty for
// another processor id or an unknown mode. With a cache, unchanged lines come from it and a
// listing of more than one line (and no more than a view shows) is kept in it.
std::vector<models::debugger::DisasmLine> disassemble(const core::GbaCore& machine, std::string_view cpu,
                                                      const models::debugger::DisasmRequest& request,
                                                      ListingCache* cache = nullptr);

}  // namespace zelvo::gba::debug
