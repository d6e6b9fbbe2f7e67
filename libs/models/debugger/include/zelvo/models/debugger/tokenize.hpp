#pragma once
// Splits the text of one disassembled instruction into coloured pieces: the mnemonic with the
// class its disassembler gives, then the operand pieces the lexer finds (numbers with their
// prefixes, registers, known symbols, punctuation). Pure functions over constant configurations.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/common/shared_string.hpp"
#include "zelvo/models/debugger/disasm.hpp"

namespace zelvo::models::debugger {

// One processor family's view of its operand words.
struct TokenizerConfig {
    std::span<const std::string_view> registers;  // compared ignoring ASCII case
    bool (*is_symbol)(std::string_view name) = nullptr;
    // A TokenKind value, or token_kind_none when the classifier has no opinion.
    std::uint8_t (*classify)(std::string_view word) = nullptr;
};

namespace tokenize {

struct Lexeme {
    enum Class : std::uint8_t {
        Whitespace = 0,
        Hash = 1,
        PrefixedHex = 2,
        Decimal = 3,
        Identifier = 4,
        Punctuation = 5,
        End = 254,
        Other = 255,
    };
    Class kind = End;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct LexerState {
    std::string_view text;
    std::size_t pos = 0;
};

// The next lexeme of the operand text; the position moves to its end.
Lexeme next_lexeme(LexerState& state) noexcept;

// The mnemonic (with the caller's kind) followed by the operand pieces, in text order.
TokenList tokenize_line(std::string_view text, TokenKind mnemonic, const TokenizerConfig& config);

// The text without the "$" in front of names the configuration knows as symbols, so that
// $INIDISP becomes the symbol INIDISP; the input itself comes back when nothing was removed.
SharedString strip_symbol_sigils(const SharedString& text, const TokenizerConfig& config);
// The same removal on an owned text, in its own buffer: a producer that builds its text anyway
// shares it without a second copy.
void strip_symbol_sigils_in_place(std::string& text, const TokenizerConfig& config);

}  // namespace tokenize
}  // namespace zelvo::models::debugger
