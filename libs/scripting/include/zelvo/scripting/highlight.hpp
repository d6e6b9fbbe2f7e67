#pragma once
// The script editor's colouring: a standalone Lua lexer that splits any text into kinded spans.
// It never fails; whitespace between tokens is the only text left uncovered.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo::scripting::lua {

enum class SyntaxKind : std::uint8_t {
    Keyword = 0,
    Builtin = 1,
    Name = 2,
    Number = 3,
    String = 4,
    Comment = 5,
    Operator = 6,
    Punctuation = 7,
    Other = 8,
};

struct HighlightSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    SyntaxKind kind = SyntaxKind::Other;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

// The token after whitespace from `position`; identifiers come back as Name, before the lookup.
std::optional<HighlightSpan> next_token(std::string_view text, std::size_t position);

std::vector<HighlightSpan> highlight(std::string_view text);

}  // namespace zelvo::scripting::lua
