// Byte-class tables drive the scanner; runs advance eight bytes at a time where eight remain.

#include "zelvo/models/debugger/tokenize.hpp"

#include <array>
#include <string>

namespace zelvo::models::debugger::tokenize {

namespace {

enum : std::uint8_t {
    ident_start = 1,
    ident_cont = 2,
    hex_digit = 4,
    dec_digit = 8,
    lex_space = 16,
    punct = 32,
};

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> c{};
    for (int ch = 'A'; ch <= 'Z'; ++ch) c[ch] |= ident_start | ident_cont;
    for (int ch = 'a'; ch <= 'z'; ++ch) c[ch] |= ident_start | ident_cont;
    c['_'] |= ident_start | ident_cont;
    for (int ch = '0'; ch <= '9'; ++ch) c[ch] |= ident_cont | hex_digit | dec_digit;
    for (int ch = 'A'; ch <= 'F'; ++ch) c[ch] |= hex_digit;
    for (int ch = 'a'; ch <= 'f'; ++ch) c[ch] |= hex_digit;
    // Form feed is no lexer whitespace: it becomes a piece of its own.
    for (int ch : {'\t', '\n', '\r', ' '}) c[ch] |= lex_space;
    for (int ch : {'!', '(', ')', '+', ',', '-', ':', '[', ']', '^', '{', '}'}) c[ch] |= punct;
    return c;
}
constexpr auto classes = make_classes();

bool is(std::string_view s, std::size_t i, std::uint8_t cls) noexcept {
    return i < s.size() && (classes[static_cast<unsigned char>(s[i])] & cls) != 0;
}

// The end of the run of bytes of class `cls` from `i`.
std::size_t run(std::string_view s, std::size_t i, std::uint8_t cls) noexcept {
    const std::size_t n = s.size();
    while (i + 8 <= n) {
        std::size_t k = 0;
        while (k < 8 && (classes[static_cast<unsigned char>(s[i + k])] & cls) != 0) ++k;
        if (k < 8) return i + k;
        i += 8;
    }
    while (i < n && (classes[static_cast<unsigned char>(s[i])] & cls) != 0) ++i;
    return i;
}

// One whole UTF-8 character from a byte of 0x80 or above (a stray byte counts alone).
std::size_t utf8_end(std::string_view s, std::size_t i) noexcept {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t end = i + 1;
    while (end < i + want && end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    return end;
}

bool is_ascii_space(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Leading Unicode White_Space characters.
std::size_t skip_unicode_space(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else {
            return i;
        }
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
        const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                           cp == 0x205F || cp == 0x3000;
        if (!space) return i;
        i += len;
    }
    return i;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

TokenKind identifier_kind(std::string_view word, const TokenizerConfig& config) {
    if (config.classify) {
        const std::uint8_t k = config.classify(word);
        if (k != token_kind_none) return static_cast<TokenKind>(k);
    }
    for (const auto reg : config.registers)
        if (equals_ignoring_ascii_case(word, reg)) return TokenKind::Register;
    if (config.is_symbol && config.is_symbol(word)) return TokenKind::Symbol;
    return TokenKind::Other;
}

struct Piece {
    std::size_t begin;
    std::size_t end;
    TokenKind kind;
};

}  // namespace

Lexeme next_lexeme(LexerState& state) noexcept {
    const std::string_view s = state.text;
    const std::size_t p = state.pos;
    if (p >= s.size()) return {Lexeme::End, p, p};
    const auto c = static_cast<unsigned char>(s[p]);
    Lexeme lx{Lexeme::Other, p, p + 1};
    if (classes[c] & lex_space) {
        lx = {Lexeme::Whitespace, p, run(s, p, lex_space)};
    } else if (classes[c] & punct) {
        lx.kind = Lexeme::Punctuation;
    } else if (c == '#') {
        lx.kind = Lexeme::Hash;
    } else if (c == '$') {
        if (is(s, p + 1, hex_digit)) lx = {Lexeme::PrefixedHex, p, run(s, p + 1, hex_digit)};
    } else if (c == '0') {
        if (is(s, p + 1, dec_digit)) {
            lx = {Lexeme::Decimal, p, run(s, p + 1, dec_digit)};
        } else if (p + 1 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X') && is(s, p + 2, hex_digit)) {
            lx = {Lexeme::PrefixedHex, p, run(s, p + 2, hex_digit)};
        } else {
            lx.kind = Lexeme::Decimal;  // "0" alone; an "x" after it starts the next lexeme
        }
    } else if (classes[c] & dec_digit) {
        lx = {Lexeme::Decimal, p, run(s, p + 1, dec_digit)};
    } else if (classes[c] & ident_start) {
        lx = {Lexeme::Identifier, p, run(s, p + 1, ident_cont)};
    } else if (c >= 0x80) {
        lx.end = utf8_end(s, p);
    }
    state.pos = lx.end;
    return lx;
}

std::vector<Token> tokenize_line(std::string_view text, TokenKind mnemonic, const TokenizerConfig& config) {
    std::vector<Token> tokens;
    tokens.reserve(8);
    std::size_t rest = 0;
    if (!text.empty() && !is_ascii_space(text.front())) {
        std::size_t end = 0;
        while (end < text.size() && !is_ascii_space(text[end])) ++end;
        tokens.push_back({SharedString(text.substr(0, end)), mnemonic});
        rest = end;
    }
    std::string_view operands = text.substr(rest);
    operands.remove_prefix(skip_unicode_space(operands));

    std::vector<Piece> pieces;
    pieces.reserve(8);
    LexerState state{operands, 0};
    for (;;) {
        const Lexeme lx = next_lexeme(state);
        if (lx.kind == Lexeme::End) break;
        switch (lx.kind) {
            case Lexeme::Whitespace:
                if (!pieces.empty()) pieces.back().end = lx.end;
                break;
            case Lexeme::Hash: pieces.push_back({lx.begin, lx.end, TokenKind::Immediate}); break;
            case Lexeme::PrefixedHex: {
                const std::size_t prefix = operands[lx.begin] == '$' ? 1 : 2;
                pieces.push_back({lx.begin, lx.begin + prefix, TokenKind::NumberPrefix});
                pieces.push_back({lx.begin + prefix, lx.end, TokenKind::Digits});
                break;
            }
            case Lexeme::Decimal: pieces.push_back({lx.begin, lx.end, TokenKind::Digits}); break;
            case Lexeme::Punctuation: pieces.push_back({lx.begin, lx.end, TokenKind::Punctuation}); break;
            case Lexeme::Identifier:
                pieces.push_back(
                    {lx.begin, lx.end, identifier_kind(operands.substr(lx.begin, lx.end - lx.begin), config)});
                break;
            default: pieces.push_back({lx.begin, lx.end, TokenKind::Other}); break;
        }
    }
    for (const auto& piece : pieces)
        tokens.push_back({SharedString(operands.substr(piece.begin, piece.end - piece.begin)), piece.kind});
    return tokens;
}

SharedString strip_symbol_sigils(const SharedString& text, const TokenizerConfig& config) {
    const std::string_view s = text.view();
    std::string out;
    bool copied = false;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '$' && is(s, i + 1, ident_cont)) {
            const std::size_t end = run(s, i + 1, ident_cont);
            const std::string_view name = s.substr(i + 1, end - i - 1);
            if (config.is_symbol && config.is_symbol(name)) {
                if (!copied) {
                    out.assign(s.substr(0, i));
                    copied = true;
                }
                out.append(name);
                i = end;
                continue;
            }
        }
        if (copied) out.push_back(s[i]);
        ++i;
    }
    if (!copied) return text;
    return SharedString(std::move(out));
}

}  // namespace zelvo::models::debugger::tokenize
