#pragma once
// One disassembled instruction as every disassembler hands it out and every disassembly view
// reads it, with its coloured text pieces and its effect on the flow of control.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/shared_list.hpp"

namespace zelvo::models::debugger {

// The colour class of a piece of a disassembly line. 0 to 5 are the mnemonic classes the
// disassembler chooses; the tokenizer assigns 6 to 12.
enum class TokenKind : std::uint8_t {
    MnemonicPlain = 0,
    MnemonicFlow = 1,
    MnemonicData = 2,
    MnemonicAlu = 3,
    MnemonicTransfer = 4,
    MnemonicOther = 5,
    Digits = 6,
    Immediate = 7,
    NumberPrefix = 8,
    Register = 9,
    Symbol = 10,
    Punctuation = 11,
    Other = 12,
};
// A classifier's "no opinion".
inline constexpr std::uint8_t token_kind_none = 255;

struct Token {
    SharedString text;
    TokenKind kind = TokenKind::Other;
    friend bool operator==(const Token&, const Token&) = default;
};

// A line's tokens, fixed once made and shared by every copy of the line: a listing handed on from a
// disassembler's cache to a view, and compared there with the one shown, costs one counter per line
// instead of a list and a counter per token.
using TokenList = SharedList<Token>;

// How an instruction affects the flow of control. A basic block ends after Branch, Jump and
// Return; Return also stands for a processor stop.
enum class FlowKind : std::uint8_t { None = 0, Branch = 1, Jump = 2, Call = 3, Return = 4 };

struct DisasmLine {
    std::uint32_t address = 0;
    std::uint8_t length = 0;  // producers store at least 1
    SharedString address_text;
    SharedString bytes_text;  // upper-case byte pairs joined by one space
    SharedString text;
    TokenList tokens;  // the first is the mnemonic
    SharedString annotation;
    std::optional<std::uint32_t> target;  // only when the instruction alone determines it
    FlowKind flow = FlowKind::None;
    bool conditional = false;  // may also go on with the next instruction in memory

    // The texts are formatted, the length raised and the text tokenized by the caller already.
    static DisasmLine make(std::uint32_t address, std::uint8_t length, std::string address_text, std::string bytes_text,
                           std::string_view text, TokenList tokens) {
        DisasmLine line;
        line.address = address;
        line.length = length;
        line.address_text = SharedString(std::move(address_text));
        line.bytes_text = SharedString(std::move(bytes_text));
        line.text = SharedString(text);
        line.tokens = std::move(tokens);
        return line;
    }
    // Replaces the annotation, never appends; producers call it once per line, last.
    static DisasmLine set_annotation(DisasmLine line, std::string annotation) {
        line.annotation = SharedString(std::move(annotation));
        return line;
    }
    friend bool operator==(const DisasmLine&, const DisasmLine&) = default;
};

// What part of a processor's code to disassemble. An absent mode decodes with the processor's
// current state.
struct DisasmRequest {
    std::optional<SharedString> mode;
    std::uint64_t count = 0;
    std::uint32_t start = 0;
    friend bool operator==(const DisasmRequest&, const DisasmRequest&) = default;
};

}  // namespace zelvo::models::debugger
