#pragma once
// Completion of the Lua editor: words (letters, digits, "_" and "." so that "zelvo.read8" is one word), the
// Lua keywords, and the ranking of candidates from the scripting API, the keywords and the names of the file.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/torvel/components/code_editor.hpp"

namespace zelvo::torvel::code_editor::complete {

inline constexpr std::size_t max_items = 8;

inline constexpr std::array<std::string_view, 22> keywords = {
    "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};

// The word around a byte offset (limited to the text's length): the run of word characters ending at it and
// the run starting at it.
ByteRange word_range(std::string_view text, std::size_t offset);

// The ranked list for the text before the caret, or nothing when no popup should open: a selection, an empty
// prefix, the caret inside a string or a comment, or no candidate.
std::optional<CompletionState> compute(std::string_view text, std::span<const HighlightSpan> spans, ByteRange selection,
                                       std::size_t caret, std::span<const CompletionItem> api_items,
                                       const std::optional<CompletionState>& previous);

// One item per entry of the scripting reference, in its order ("zelvo.{name}", signature, description, "…(").
std::vector<CompletionItem> api_items_from_reference();

}  // namespace zelvo::torvel::code_editor::complete
