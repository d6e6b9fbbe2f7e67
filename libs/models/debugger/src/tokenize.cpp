// Byte-class tables drive the scanner; runs advance eight bytes at a time where eight remain.

#include "zelvo/models/debugger/tokenize.hpp"

#include <array>
#include <string>

namespace zelvo::models::debugger::tokenize {

namespace {

// Each class is one bit, so a byte can belong to several and a mask can test for them in one
// lookup: 'A' is ident_start, ident_cont and hex_digit (7), '7' is ident_cont, hex_digit and
// dec_digit (14).
enum : std::uint8_t {
    ident_start = 1,
    ident_cont = 2,
    hex_digit = 4,
    dec_digit = 8,
    lex_space = 16,
    punct = 32,
};

// Bytes set nowhere below, such as '#', '$', '.' and those from 0x80 up, keep class 0; next_lexeme
// tests for some of them by value.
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

// An index past the end answers false, which lets callers look one or two bytes ahead without a
// check of their own.
bool is(std::string_view s, std::size_t i, std::uint8_t cls) noexcept {
    return i < s.size() && (classes[static_cast<unsigned char>(s[i])] & cls) != 0;
}

// The end of the run of bytes of class `cls` from `i`.
std::size_t run(std::string_view s, std::size_t i, std::uint8_t cls) noexcept {
    const std::size_t n = s.size();
    // The bound keeps s[i + k] inside the text for a whole block; the last loop takes the fewer
    // than eight bytes left over.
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
    // The lead byte gives the length hoped for, but the loop stops at the first byte that is no
    // continuation: E2 80 followed by 'A' ends after two bytes, and 'A' is left for the next
    // lexeme.
    const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t end = i + 1;
    while (end < i + want && end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    return end;
}

// Form feed counts here although lex_space leaves it out, so it ends a mnemonic yet is a piece of
// its own among the operands.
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
            // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space.
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else {
            // Four-byte sequences need no decoding, as no White_Space character lies above U+FFFF;
            // stray and cut-off bytes stop the skip here too.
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

// The order settles a word that fits several kinds: the classifier's opinion wins, then the
// register list, then the symbol test. Each callback may be null and is then passed over.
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

// The next lexeme that is not whitespace, with the end of the whitespace after it (which belongs to
// the piece before it).
struct Word {
    Lexeme lexeme;
    std::size_t end;
};

Word next_word(LexerState& state) noexcept {
    Lexeme lx = next_lexeme(state);
    if (lx.kind == Lexeme::Whitespace) lx = next_lexeme(state);  // only before the first word
    std::size_t end = lx.end;
    if (lx.kind != Lexeme::End) {
        // Looking at the following lexeme moves the position, so it is put back unless that lexeme
        // was whitespace. In "r0, r1" the comma gets end 4, taking the blank with it.
        const std::size_t before = state.pos;
        const Lexeme after = next_lexeme(state);
        if (after.kind == Lexeme::Whitespace)
            end = after.end;
        else
            state.pos = before;
    }
    return {lx, end};
}

// Where the next "$" that stands before a known symbol is, from `from`; npos when none is left.
std::size_t next_sigil(std::string_view s, std::size_t from, const TokenizerConfig& config, std::size_t& name_end) {
    for (std::size_t i = s.find('$', from); i != std::string_view::npos; i = s.find('$', i + 1)) {
        // ident_cont rather than ident_start lets a name begin with a digit, so the digits of
        // "$10" are offered to is_symbol as well.
        if (!is(s, i + 1, ident_cont)) continue;
        const std::size_t end = run(s, i + 1, ident_cont);
        // The whole run must be a known name; a known name that is only the start of a longer word
        // does not count. name_end is written on a match alone, and since `from` is passed by
        // value, callers may hand the same variable to both.
        if (config.is_symbol && config.is_symbol(s.substr(i + 1, end - i - 1))) {
            name_end = end;
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// Lexemes follow each other without gaps, and each one but End covers at least one byte, so a loop
// that reads until End finishes. At the end the position stays put and further calls give End
// again.
Lexeme next_lexeme(LexerState& state) noexcept {
    const std::string_view s = state.text;
    const std::size_t p = state.pos;
    if (p >= s.size()) return {Lexeme::End, p, p};
    const auto c = static_cast<unsigned char>(s[p]);
    // The default is a single byte of kind Other, which is what a "$" without a hex digit after
    // it, a "." or a form feed keeps.
    Lexeme lx{Lexeme::Other, p, p + 1};
    if (classes[c] & lex_space) {
        lx = {Lexeme::Whitespace, p, run(s, p, lex_space)};
    } else if (classes[c] & punct) {
        lx.kind = Lexeme::Punctuation;
    } else if (c == '#') {
        lx.kind = Lexeme::Hash;
    } else if (c == '$') {
        // Digits are taken as far as they go: "$BGMODE" would split into "$B" and "GMODE", which
        // is why a symbol's "$" has to be stripped before the text is lexed.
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
        // Letters end the number, so "12AB" becomes the decimal "12" and the identifier "AB".
        lx = {Lexeme::Decimal, p, run(s, p + 1, dec_digit)};
    } else if (classes[c] & ident_start) {
        lx = {Lexeme::Identifier, p, run(s, p + 1, ident_cont)};
    } else if (c >= 0x80) {
        // Keeping the bytes of a character together means no piece ends in the middle of one.
        lx.end = utf8_end(s, p);
    }
    state.pos = lx.end;
    return lx;
}

TokenList tokenize_line(std::string_view text, TokenKind mnemonic, const TokenizerConfig& config) {
    std::size_t rest = 0;
    bool has_mnemonic = false;
    // A line that starts with a blank has no mnemonic, and all of it is read as operands.
    if (!text.empty() && !is_ascii_space(text.front())) {
        while (rest < text.size() && !is_ascii_space(text[rest])) ++rest;
        has_mnemonic = true;
    }
    std::string_view operands = text.substr(rest);
    operands.remove_prefix(skip_unicode_space(operands));

    // A first pass counts the pieces, so the list is allocated once at its final size.
    std::size_t count = has_mnemonic ? 1 : 0;
    // This count has to agree with the pieces written below: one per lexeme, two for prefixed hex,
    // none for whitespace. "LDA $2100,X" counts 1 + 2 + 1 + 1 = 5, for "LDA", "$", "2100", "," and
    // "X".
    for (LexerState probe{operands, 0};;) {
        const Lexeme lx = next_lexeme(probe);
        if (lx.kind == Lexeme::End) break;
        if (lx.kind != Lexeme::Whitespace) count += lx.kind == Lexeme::PrefixedHex ? 2 : 1;
    }
    return TokenList::filled(count, [&](std::span<Token> tokens) {
        std::size_t n = 0;
        // Offsets are relative to the operands, not to the whole text. A piece beyond the counted
        // size is dropped instead of written past the list.
        const auto piece = [&](std::size_t begin, std::size_t end, TokenKind kind) {
            if (n < tokens.size()) tokens[n++] = {SharedString(operands.substr(begin, end - begin)), kind};
        };
        if (has_mnemonic) tokens[n++] = {SharedString(text.substr(0, rest)), mnemonic};
        LexerState state{operands, 0};
        for (;;) {
            const auto [lx, end] = next_word(state);
            if (lx.kind == Lexeme::End) break;
            switch (lx.kind) {
                case Lexeme::Hash: piece(lx.begin, end, TokenKind::Immediate); break;
                case Lexeme::PrefixedHex: {
                    // The prefix is "$" or the two characters of "0x"; whitespace after the number
                    // goes to the digits piece, since that one runs to `end`.
                    const std::size_t prefix = operands[lx.begin] == '$' ? 1 : 2;
                    piece(lx.begin, lx.begin + prefix, TokenKind::NumberPrefix);
                    piece(lx.begin + prefix, end, TokenKind::Digits);
                    break;
                }
                case Lexeme::Decimal: piece(lx.begin, end, TokenKind::Digits); break;
                case Lexeme::Punctuation: piece(lx.begin, end, TokenKind::Punctuation); break;
                case Lexeme::Identifier:
                    // The word looked up stops at lx.end, while the piece runs to `end`; with the
                    // trailing blank included, no register name would compare equal.
                    piece(lx.begin, end, identifier_kind(operands.substr(lx.begin, lx.end - lx.begin), config));
                    break;
                default: piece(lx.begin, end, TokenKind::Other); break;
            }
        }
        return n;
    });
}

SharedString strip_symbol_sigils(const SharedString& text, const TokenizerConfig& config) {
    const std::string_view s = text.view();
    std::size_t name_end = 0;
    std::size_t at = next_sigil(s, 0, config, name_end);
    if (at == std::string_view::npos) return text;
    std::string out;
    // At least one "$" goes, so the result is no longer than this and the appends need no second
    // allocation.
    out.reserve(s.size() - 1);
    std::size_t copied = 0;
    while (at != std::string_view::npos) {
        // Copies what lies between the last name and this sigil, then the name without its "$".
        // For "STA $INIDISP" the sigil is at 4 and name_end is 12, which gives "STA " and
        // "INIDISP".
        out.append(s.substr(copied, at - copied));
        out.append(s.substr(at + 1, name_end - at - 1));
        copied = name_end;
        at = next_sigil(s, name_end, config, name_end);
    }
    out.append(s.substr(copied));
    return SharedString(std::move(out));
}

void strip_symbol_sigils_in_place(std::string& text, const TokenizerConfig& config) {
    std::size_t name_end = 0;
    std::size_t at = next_sigil(text, 0, config, name_end);
    if (at == std::string_view::npos) return;
    // Everything before the first sigil is already in place, so writing starts on the sigil
    // itself.
    std::size_t write = at;
    while (at != std::string_view::npos) {
        // Move the name (and what follows it up to the next sigil) one place down per sigil removed.
        const std::size_t next = next_sigil(text, name_end, config, name_end);
        const std::size_t stop = next == std::string_view::npos ? text.size() : next;
        // `write` stays behind `i`, so a forward copy never overwrites a byte still to be read,
        // and the search for the next sigil sees text not yet moved. With X and Y as symbols, "A
        // $X,$Y" moves "X," to 2 and "Y" to 4.
        for (std::size_t i = at + 1; i < stop; ++i) text[write++] = text[i];
        at = next;
    }
    // Cuts off the leftover bytes at the end, one for each sigil removed; the size must stay
    // unchanged until here because the loop reads up to it.
    text.resize(write);
}

}  // namespace zelvo::models::debugger::tokenize
