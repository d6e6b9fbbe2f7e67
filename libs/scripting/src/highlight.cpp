/*
 * Splits Lua source text into typed spans of byte offsets for syntax colouring. The scan goes left
 * to right: `highlight` asks `next_token` for one token at a time and starts the next search where
 * the last token ended. `next_token` picks a branch from the token's first byte, and the scanning
 * helpers return the position just past what they accept. Broken input raises no error: an
 * unfinished string or comment still yields a span. Keywords and builtins come out of `next_token`
 * as plain names and are told apart only in `highlight`.
 */
#include "zelvo/scripting/highlight.hpp"

#include <algorithm>
#include <array>

namespace zelvo::scripting::lua {

namespace {

// Each class is its own bit, so one mask can test for several at once, as `is_ident` does with
// IdentStart | Digit.
enum Class : std::uint8_t { None = 0, Space = 1, IdentStart = 2, Digit = 4, OperatorChar = 8, Punct = 16 };

// Bytes not listed here stay None, among them both quotes, the backslash and everything from 0x80
// up. `next_token` handles quotes by themselves and gives the rest the kind Other.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> table{};
    for (const char c : std::string_view("\t\n\r ")) table[static_cast<unsigned char>(c)] = Space;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = IdentStart;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = IdentStart;
    table['_'] = IdentStart;
    for (int c = '0'; c <= '9'; ++c) table[c] = Digit;
    for (const char c : std::string_view("#%*+-/<=>^~")) table[static_cast<unsigned char>(c)] = OperatorChar;
    for (const char c : std::string_view("(),.:;[]{}")) table[static_cast<unsigned char>(c)] = Punct;
    return table;
}

constexpr std::array<std::uint8_t, 256> classes = make_classes();

constexpr std::string_view keywords[] = {"and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
                                         "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
                                         "repeat",   "return", "then", "true", "until",  "while"};
// Matched by word alone with no look at what stands before it, so the `type` in `t.type` is marked
// as well.
constexpr std::string_view builtins[] = {"zelvo",    "print",    "pairs", "ipairs", "next",     "select",
                                         "tonumber", "tostring", "type",  "pcall",  "error",    "assert",
                                         "string",   "table",    "math",  "os",     "coroutine"};

// The cast matters: where char is signed, a byte from 0x80 up would be a negative index.
bool is(char c, std::uint8_t mask) { return (classes[static_cast<unsigned char>(c)] & mask) != 0; }
bool is_ident(char c) { return is(c, IdentStart | Digit); }
bool is_digit(char c) { return is(c, Digit); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the UTF-8 character starting with `lead`, capped at what is left.
std::size_t char_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte (0x80 to 0xBF) counts as one, so the result is at least 1 and a
    // scan moves forward.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - at);
    // A broken sequence takes only the bytes that continue it.
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return k;
    return length;
}

// Returns the end of the number starting at `p`. The point is taken only with a digit after it:
// `3.14` is one number, while `1..2` stops after the 1.
std::size_t decimal(std::string_view text, std::size_t p) {
    while (p < text.size() && is_digit(text[p])) ++p;
    if (p + 1 < text.size() && text[p] == '.' && is_digit(text[p + 1])) {
        p += 1;
        while (p < text.size() && is_digit(text[p])) ++p;
    }
    // An exponent needs a digit, after a sign or not: `2e+5` is taken whole, but `2e` ends before
    // the `e`, which then becomes a name.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        if (p + 1 < text.size() && is_digit(text[p + 1])) {
            p += 1;
        } else if (p + 2 < text.size() && (text[p + 1] == '+' || text[p + 1] == '-') && is_digit(text[p + 2])) {
            p += 2;
        } else {
            return p;
        }
        while (p < text.size() && is_digit(text[p])) ++p;
    }
    return p;
}

// `p` is at the opening quote, and only the same quote closes the string. A line break ends an
// unfinished one and stays outside the span, so the next line is coloured afresh.
std::size_t quoted(std::string_view text, std::size_t p) {
    const char quote = text[p++];
    while (p < text.size()) {
        const char c = text[p];
        if (c == quote) return p + 1;
        if (c == '\n') return p;
        if (c == '\\') {
            if (p + 1 >= text.size()) return p + 1;
            if (text[p + 1] == '\n') return p;
            // Steps over the backslash and the whole character after it, so an escaped quote does
            // not close the string.
            p += 1 + char_length(text, p + 1);
            continue;
        }
        p += char_length(text, p);
    }
    return p;
}

// `from` lies past the opening brackets. With no closing pair, the rest of the text belongs to the
// token.
std::size_t long_bracket(std::string_view text, std::size_t from) {
    const auto close = text.find("]]", from);
    return close == std::string_view::npos ? text.size() : close + 2;
}

std::size_t operator_run(std::string_view text, std::size_t p) {
    ++p;
    while (p < text.size() && is(text[p], OperatorChar)) ++p;
    return p;
}

}  // namespace

// `p` must lie between tokens, since a start inside a string would be read as code. Every span
// returned is at least one byte long, which lets the loop in `highlight` end.
std::optional<HighlightSpan> next_token(std::string_view text, std::size_t p) {
    while (p < text.size() && is(text[p], Space)) ++p;
    if (p >= text.size()) return std::nullopt;
    const char c = text[p];
    auto span = [&](std::size_t end, SyntaxKind kind) { return HighlightSpan{p, end, kind}; };
    if (is(c, IdentStart)) {
        std::size_t e = p + 1;
        while (e < text.size() && is_ident(text[e])) ++e;
        return span(e, SyntaxKind::Name);
    }
    if (c >= '1' && c <= '9') return span(decimal(text, p), SyntaxKind::Number);
    if (c == '0') {
        // Needs a hex digit after the `x`: `0x1F` is one number, while `0xg` gives the number `0`
        // and the name `xg`.
        if (p + 2 < text.size() + 0 && (text[p + 1] == 'x' || text[p + 1] == 'X') && is_hex(text[p + 2])) {
            std::size_t e = p + 2;
            while (e < text.size() && is_hex(text[e])) ++e;
            return span(e, SyntaxKind::Number);
        }
        return span(decimal(text, p), SyntaxKind::Number);
    }
    if (c == '"' || c == '\'') return span(quoted(text, p), SyntaxKind::String);
    if (c == '[') {
        if (p + 1 < text.size() && text[p + 1] == '[') return span(long_bracket(text, p + 2), SyntaxKind::String);
        return span(p + 1, SyntaxKind::Punctuation);
    }
    if (c == '-') {
        if (p + 1 < text.size() && text[p + 1] == '-') {
            // With no line break left, `find` gives npos and the minimum turns it into the end of
            // the text.
            const std::size_t line_end = std::min(text.find('\n', p), text.size());
            if (text.substr(p + 2, 2) == "[[") {
                const auto close = text.find("]]", p + 4);
                if (close != std::string_view::npos && close < line_end) return span(line_end, SyntaxKind::Comment);
                return span(long_bracket(text, p + 4), SyntaxKind::Comment);
            }
            return span(line_end, SyntaxKind::Comment);
        }
        if (p + 1 < text.size() && is(text[p + 1], OperatorChar))
            return span(operator_run(text, p), SyntaxKind::Operator);
        return span(p + 1, SyntaxKind::Operator);
    }
    if (is(c, OperatorChar)) return span(operator_run(text, p), SyntaxKind::Operator);
    if (is(c, Punct)) return span(p + 1, SyntaxKind::Punctuation);
    return span(p + char_length(text, p), SyntaxKind::Other);
}

// The spans come in text order without overlap. White space between tokens gets none, so a caller
// must expect gaps.
std::vector<HighlightSpan> highlight(std::string_view text) {
    std::vector<HighlightSpan> spans;
    std::size_t p = 0;
    while (auto token = next_token(text, p)) {
        if (token->kind == SyntaxKind::Name) {
            const std::string_view word = text.substr(token->start, token->end - token->start);
            if (std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords))
                token->kind = SyntaxKind::Keyword;
            else if (std::find(std::begin(builtins), std::end(builtins), word) != std::end(builtins))
                token->kind = SyntaxKind::Builtin;
        }
        spans.push_back(*token);
        p = token->end;
    }
    return spans;
}

}  // namespace zelvo::scripting::lua
