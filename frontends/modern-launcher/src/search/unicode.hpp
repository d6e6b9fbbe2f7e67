#pragma once
// The Unicode steps the launcher compares and groups titles with: full case mappings without
// context or language rules, compatibility decomposition, and the character classes of the title
// letters and the search folding.

#include <string>
#include <string_view>

namespace zelvo::launcher::search {

// Full lower-case mapping of every character, one character at a time (so no final-sigma rule).
std::string lower_full(std::string_view text);
// The full upper-case mapping of one code point, as UTF-8.
std::string upper_full(char32_t c);
// Alphabetic, or a decimal, letter or other number.
bool is_alphanumeric(char32_t c);
// General category Mn, Mc or Me.
bool is_mark(char32_t c);

// Decodes the next code point of UTF-8 text at `at`, moving `at` past it; ill-formed bytes come out
// as U+FFFD one byte at a time.
char32_t next_code_point(std::string_view text, std::size_t& at);
void append_utf8(std::string& out, char32_t c);

}  // namespace zelvo::launcher::search
