// Reads the artwork service's JSON record. A small pull reader keeps the line and column of every
// failure, so each message ends in " at line L column C" with the place the reader stopped.

#include <cctype>

#include <fmt/format.h>

#include "zelvo/common/text.hpp"
#include "zelvo/core-api/metadata.hpp"

namespace zelvo::metadata {
namespace {

// Limits nesting of skipped values so a hostile reply cannot exhaust the stack.
constexpr int max_depth = 128;

// A finished message with its position already written in, so callers pass it up unchanged.
struct Fail {
    std::string message;
};

// Reads the record in one forward pass. The read functions call one another down the structure,
// and the first failure travels straight back up through their results. A Reader serves for one
// read, as nothing resets its position.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<Metadata, std::string> read() {
        Metadata out;
        if (auto f = read_metadata(out)) return std::unexpected(std::move(f->message));
        // The text must hold a single value: white space may follow it, anything else is an error.
        skip_ws();
        if (pos_ < text_.size()) return std::unexpected(peek_error("trailing characters").message);
        return out;
    }

private:
    using Result = std::optional<Fail>;  // none on success

    // A view, so the caller's text must outlive the Reader.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    // The number of bytes consumed on the current line, hence 0 before the first. A two-byte
    // character counts as two columns.
    std::size_t column_ = 0;

    bool at_end() const noexcept { return pos_ >= text_.size(); }
    // Has no bounds check of its own, so callers must rule out at_end first.
    char peek() const noexcept { return text_[pos_]; }

    // Moves the position by one byte and keeps line and column in step. Advancing pos_ any other
    // way would make the reported places wrong.
    void bump() noexcept {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        ++pos_;
    }

    // Names the place of the last consumed byte and suits failures noticed after reading, or at
    // the end of the text.
    Fail error(std::string_view what) const { return {fmt::format("{} at line {} column {}", what, line_, column_)}; }
    // Names the byte about to be read, hence the extra column. A bad first byte is reported at
    // column 1, where error would say 0. At the end there is no such byte and nothing is added.
    Fail peek_error(std::string_view what) const {
        return {fmt::format("{} at line {} column {}", what, line_, column_ + (at_end() ? 0 : 1))};
    }

    void skip_ws() noexcept {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) bump();
    }

    // Describes the value that starts here without consuming it, as the invalid-type messages name it.
    std::string describe_here() {
        // The position is put back at the end so that skip_value can read the same value again and
        // check it properly.
        const std::size_t save_pos = pos_, save_line = line_, save_column = column_;
        std::string what;
        const char c = peek();
        if (c == '{')
            what = "map";
        else if (c == '[')
            what = "sequence";
        else if (c == 'n')
            what = "null";
        else if (c == 't')
            what = "boolean `true`";
        else if (c == 'f')
            what = "boolean `false`";
        else if (c == '"') {
            std::string s;
            // A malformed string leaves the description empty. That does not show, because
            // skip_value then fails on the same string and its error is returned instead.
            if (!read_string(s)) what = fmt::format("string \"{}\"", s);
        } else {
            const std::size_t start = pos_;
            // Gathers the characters a number may contain without checking their order; the
            // grammar is left to skip_number.
            while (!at_end() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '-' || peek() == '+' ||
                                 peek() == '.' || peek() == 'e' || peek() == 'E')) {
                bump();
            }
            const std::string_view number = text_.substr(start, pos_ - start);
            // So 1.5 and 1e3 are called floating point, and -7 an integer.
            const bool is_float = number.find_first_of(".eE") != std::string_view::npos;
            what = fmt::format("{} `{}`", is_float ? "floating point" : "integer", number);
        }
        pos_ = save_pos;
        line_ = save_line;
        column_ = save_column;
        return what;
    }

    // Checks that a value of the wanted kind starts here; else the invalid-type failure, after the
    // value was read (a malformed value reports its own error instead).
    Result expect_kind(char open, std::string_view expected) {
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        const char c = peek();
        if (c == open) return std::nullopt;
        // A byte that cannot begin any JSON value is a syntax error, not a value of the wrong
        // type.
        if (c != '{' && c != '[' && c != '"' && c != 'n' && c != 't' && c != 'f' && c != '-' &&
            !std::isdigit(static_cast<unsigned char>(c))) {
            return peek_error("expected value");
        }
        // The description must be taken before skip_value moves past the value.
        const std::string what = describe_here();
        if (auto f = skip_value(0)) return f;
        return error(fmt::format("invalid type: {}, expected {}", what, expected));
    }

    // Accepts the record as an object or as a two-element array. For any other start expect_kind
    // supplies the failure, since the opening brace it looks for was ruled out just above.
    Result read_metadata(Metadata& out) {
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        if (peek() == '{') return read_object(out);
        if (peek() == '[') return read_tuple(out);
        if (auto f = expect_kind('{', "struct Metadata")) return f;
        return std::nullopt;
    }

    // Takes the members in any order. Unknown ones are checked for syntax and dropped. A failure
    // may leave the output partly filled, which does no harm because read then discards it.
    Result read_object(Metadata& out) {
        bump();  // '{'
        bool have_title = false;
        bool have_art = false;
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            // Tested before the comma, so it serves both the empty object and the normal end.
            if (peek() == '}') {
                bump();
                break;
            }
            if (!first) {
                if (peek() != ',') return peek_error("expected `,` or `}`");
                bump();
                skip_ws();
                if (at_end()) return error("EOF while parsing an object");
                // Looking past the comma lets a closing brace here be reported as a trailing comma
                // instead of as a bad key.
                if (peek() == '}') return peek_error("trailing comma");
            }
            first = false;
            if (peek() != '"') return peek_error("key must be a string");
            std::string key;
            if (auto f = read_string(key)) return f;
            // A repeated member is refused as soon as its key has been read.
            if (key == "title" && have_title) return error("duplicate field `title`");
            if (key == "art" && have_art) return error("duplicate field `art`");
            skip_ws();
            if (at_end()) return error("EOF while parsing an object");
            if (peek() != ':') return peek_error("expected `:`");
            bump();
            if (key == "title") {
                have_title = true;
                if (auto f = read_string_value(out.title)) return f;
            } else if (key == "art") {
                have_art = true;
                if (auto f = read_art(out.art)) return f;
            } else {
                skip_ws();
                // Each unknown member starts again at depth 0.
                if (auto f = skip_value(0)) return f;
            }
        }
        // Presence is what counts: an empty title or an empty art list passes. If both are
        // missing, the title is the one reported.
        if (!have_title) return error("missing field `title`");
        if (!have_art) return error("missing field `art`");
        return std::nullopt;
    }

    // Reads the form ["Title", ["a", "b"]], where position replaces the member names and both
    // elements are required.
    Result read_tuple(Metadata& out) {
        bump();  // '['
        skip_ws();
        if (at_end()) return error("EOF while parsing a list");
        if (peek() == ']') {
            // Consuming the bracket first makes the message point at the bracket itself.
            bump();
            return error("invalid length 0, expected struct Metadata with 2 elements");
        }
        if (auto f = read_string_value(out.title)) return f;
        skip_ws();
        if (at_end()) return error("EOF while parsing a list");
        if (peek() == ']') {
            bump();
            return error("invalid length 1, expected struct Metadata with 2 elements");
        }
        if (peek() != ',') return peek_error("expected `,` or `]`");
        bump();
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        if (peek() == ']') return peek_error("trailing comma");
        if (auto f = read_art(out.art)) return f;
        skip_ws();
        if (at_end()) return error("EOF while parsing a list");
        if (peek() == ']') {
            bump();
            return std::nullopt;
        }
        // A third element is refused. A comma directly before the bracket is named a trailing
        // comma, and anything else falls through to the message below.
        if (peek() == ',') {
            bump();
            skip_ws();
            if (!at_end() && peek() == ']') return peek_error("trailing comma");
        }
        return peek_error("trailing characters");
    }

    Result read_string_value(std::string& out) {
        // Leaves the reader at the opening quote, which is where read_string must begin.
        if (auto f = expect_kind('"', "a string")) return f;
        return read_string(out);
    }

    // Appends the entries in the order given. That order matters later, because match_art_entry
    // returns the first match.
    Result read_art(std::vector<std::string>& art) {
        if (auto f = expect_kind('[', "a sequence")) return f;
        bump();
        bool first = true;
        for (;;) {
            skip_ws();
            if (at_end()) return error("EOF while parsing a list");
            if (peek() == ']') {
                bump();
                return std::nullopt;
            }
            if (!first) {
                if (peek() != ',') return peek_error("expected `,` or `]`");
                bump();
                skip_ws();
                if (at_end()) return error("EOF while parsing a value");
                if (peek() == ']') return peek_error("trailing comma");
            }
            first = false;
            std::string entry;
            if (auto f = read_string_value(entry)) return f;
            art.push_back(std::move(entry));
        }
    }

    // Reads exactly four hex digits after the "u" has been consumed: "00e9" gives 233.
    Result read_hex4(std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return error("EOF while parsing a string");
            const char c = peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return peek_error("invalid escape");
            value = value * 16 + digit;
            bump();
        }
        return std::nullopt;
    }

    // Reads a string starting at its opening quote.
    Result read_string(std::string& out) {
        bump();  // '"'
        // Clears what the caller passed in, so the result holds this string alone.
        out.clear();
        for (;;) {
            if (at_end()) return error("EOF while parsing a string");
            const char c = peek();
            if (c == '"') {
                bump();
                // Raw bytes are copied one at a time, so a character of several bytes can be
                // checked only once the string is complete.
                if (!text::is_valid_utf8(out)) return error("invalid unicode code point");
                return std::nullopt;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return peek_error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            bump();
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return error("EOF while parsing a string");
            const char e = peek();
            // The escape letter is consumed before the switch, so an invalid one is reported at
            // its own column.
            bump();
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (auto f = read_hex4(unit)) return f;
                    char32_t cp = unit;
                    // The range 0xDC00 to 0xDFFF is the second half of a surrogate pair and cannot
                    // come first.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return error("lone leading surrogate in hex escape");
                    // A first half counts only together with a second escape that follows at once;
                    // any other continuation fails.
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (at_end() || peek() != '\\') return error("unexpected end of hex escape");
                        bump();
                        if (at_end() || peek() != 'u') return error("unexpected end of hex escape");
                        bump();
                        std::uint32_t low = 0;
                        if (auto f = read_hex4(low)) return f;
                        if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
                        // Each half carries ten bits. For D83D and DE00 that is 0x10000 + 0xF400 +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    text::append_utf8(out, cp);
                    break;
                }
                default: return error("invalid escape");
            }
        }
    }

    // Compares byte by byte, so "nul" at the end of the text and "nulx" give different errors.
    // What follows the word is left to the caller: in a list, "nullx" fails for want of a comma.
    Result skip_literal(std::string_view word) {
        for (const char c : word) {
            if (at_end()) return error("EOF while parsing a value");
            if (peek() != c) return peek_error("expected ident");
            bump();
        }
        return std::nullopt;
    }

    // Checks the JSON number grammar without computing a value, so the size of a number does not
    // matter. Must be called on a minus sign or a digit.
    Result skip_number() {
        if (peek() == '-') bump();
        if (at_end()) return error("EOF while parsing a value");
        // A leading zero stands alone. For 012 the reader stops after the 0, and the caller then
        // rejects the 1.
        if (peek() == '0') {
            bump();
        } else if (std::isdigit(static_cast<unsigned char>(peek()))) {
            while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) bump();
        } else {
            return peek_error("invalid number");
        }
        if (!at_end() && peek() == '.') {
            bump();
            if (at_end()) return error("EOF while parsing a value");
            // At least one digit must follow the point, so "1.x" is an error.
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return peek_error("invalid number");
            while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) bump();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            bump();
            // The sign is optional but the digits after it are not: 1e5 and 1e+5 pass, 1e+ does
            // not.
            if (!at_end() && (peek() == '+' || peek() == '-')) bump();
            if (at_end()) return error("EOF while parsing a value");
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return peek_error("invalid number");
            while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) bump();
        }
        return std::nullopt;
    }

    // Skips one value of any kind, checking its syntax.
    Result skip_value(int depth) {
        skip_ws();
        if (at_end()) return error("EOF while parsing a value");
        // Tested on entry for values of any kind, so even a plain number at depth 128 is refused.
        if (depth >= max_depth) return peek_error("recursion limit exceeded");
        const char c = peek();
        switch (c) {
            case '"': {
                // The text is still decoded, because escapes and UTF-8 must be valid even in a
                // value that is thrown away.
                std::string ignored;
                return read_string(ignored);
            }
            case 'n': return skip_literal("null");
            case 't': return skip_literal("true");
            case 'f': return skip_literal("false");
            case '[':
            case '{': {
                // Lists and objects share one loop; an object only adds the key and colon before
                // each value.
                const bool object = c == '{';
                const char close = object ? '}' : ']';
                bump();
                bool first = true;
                for (;;) {
                    skip_ws();
                    if (at_end()) return error(object ? "EOF while parsing an object" : "EOF while parsing a list");
                    if (peek() == close) {
                        bump();
                        return std::nullopt;
                    }
                    if (!first) {
                        if (peek() != ',') return peek_error(object ? "expected `,` or `}`" : "expected `,` or `]`");
                        bump();
                        skip_ws();
                        // If the text ends after the comma, the checks further down report it.
                        if (!at_end() && peek() == close) return peek_error("trailing comma");
                    }
                    first = false;
                    if (object) {
                        skip_ws();
                        if (at_end()) return error("EOF while parsing an object");
                        if (peek() != '"') return peek_error("key must be a string");
                        // Keys in skipped objects are not compared, so repeated ones pass here.
                        std::string ignored;
                        if (auto f = read_string(ignored)) return f;
                        skip_ws();
                        if (at_end()) return error("EOF while parsing an object");
                        if (peek() != ':') return peek_error("expected `:`");
                        bump();
                    }
                    // The one recursive call. Depth grows by one per enclosing list or object, and
                    // the limit above rests on that.
                    if (auto f = skip_value(depth + 1)) return f;
                }
            }
            default:
                if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return skip_number();
                return peek_error("expected value");
        }
    }
};

}  // namespace

// The result owns its strings, so the body need only last for the duration of the call.
std::expected<Metadata, std::string> Metadata::from_json(std::string_view body) { return Reader(body).read(); }

std::expected<Metadata, std::string> Metadata::from_json(std::span<const std::uint8_t> body) {
    // Looks at the same bytes as char without copying them, which the aliasing rules allow for
    // character types.
    return from_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace zelvo::metadata
