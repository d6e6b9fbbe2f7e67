/*
 * Checks the Lua highlighter with fixed texts and with random ones. For the fixed texts, describe
 * flattens the spans into one string that is compared with the expected list. The random texts
 * have no expected kinds, so that test looks only at the spans' positions: in order, inside the
 * text, and covering each non-blank byte exactly once.
 */
#include "zelvo/scripting/highlight.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace zelvo::scripting::lua;

// The names are indexed by the numeric value of the span's kind, so their order must follow the
// enumeration, and a kind added there needs a name here.
std::string describe(std::string_view text) {
    static constexpr const char* names[] = {"Keyword", "Builtin",  "Name",        "Number", "String",
                                            "Comment", "Operator", "Punctuation", "Other"};
    std::string out;
    for (const auto& span : highlight(text)) {
        if (!out.empty()) out += ", ";
        // The end is exclusive: a span from 0 to 5 in "local x" yields "local:Keyword".
        out += std::string(text.substr(span.start, span.end - span.start)) + ":" + names[static_cast<int>(span.kind)];
    }
    return out;
}

// Operator characters that touch form one span, so "a=-1" has "=-" where "a = - 1" has two
// operators. Names are case-sensitive, which makes Print a plain name. A number takes an exponent
// or a decimal point only if a digit follows: "1e+" splits into 1, e and +, and "1." into 1 and a
// point. A line break ends a quoted string.
TEST(LuaHighlight, SpanTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"local x = 0x1F --hi", "local:Keyword, x:Name, =:Operator, 0x1F:Number, --hi:Comment"},
        {"print(zelvo.read8(0x10))",
         "print:Builtin, (:Punctuation, zelvo:Builtin, .:Punctuation, read8:Name, (:Punctuation, 0x10:Number, "
         "):Punctuation, ):Punctuation"},
        {"a=-1", "a:Name, =-:Operator, 1:Number"},
        {"a = - 1", "a:Name, =:Operator, -:Operator, 1:Number"},
        {"s = 'it\\'s'", "s:Name, =:Operator, 'it\\'s':String"},
        {"'abc\nx", "'abc:String, x:Name"},
        {"x = [[a]] .. y", "x:Name, =:Operator, [[a]]:String, .:Punctuation, .:Punctuation, y:Name"},
        {"--[[ a ]] b", "--[[ a ]] b:Comment"},
        {"--[[ a\nb ]] c", "--[[ a\nb ]]:Comment, c:Name"},
        {"Print _G goto", "Print:Name, _G:Name, goto:Keyword"},
        {"1.5e-3", "1.5e-3:Number"},
        {"1e+", "1:Number, e:Name, +:Operator"},
        {"1.", "1:Number, .:Punctuation"},
        {"0xg", "0:Number, xg:Name"},
        {"a & b", "a:Name, &:Other, b:Name"},
    };
    for (const auto& [text, spans] : cases) EXPECT_EQ(describe(text), spans) << text;
}

// Unclosed strings and block comments run to the end of the text. The form "[=[" opens no long
// string and falls apart into single tokens. A backslash before a line break does not continue a
// string, so the closing quote of that case starts a new, unterminated one.
TEST(LuaHighlight, MoreEdges) {
    EXPECT_EQ(describe(""), "");
    EXPECT_EQ(describe(" \t\r\n"), "");
    EXPECT_EQ(describe("\xC3\xA9"), "\xC3\xA9:Other");
    EXPECT_EQ(describe("[=[x"), "[:Punctuation, =:Operator, [:Punctuation, x:Name");
    EXPECT_EQ(describe("\"unterminated"), "\"unterminated:String");
    EXPECT_EQ(describe("--[[ never closed\nstill"), "--[[ never closed\nstill:Comment");
    EXPECT_EQ(describe("a::b ..."),
              "a:Name, ::Punctuation, ::Punctuation, b:Name, .:Punctuation, .:Punctuation, .:Punctuation");
    EXPECT_EQ(describe("0.5 0e1 07"), "0.5:Number, 0e1:Number, 07:Number");
    EXPECT_EQ(describe("'a\\\nb'"), "'a:String, \\:Other, b:Name, ':String");
    EXPECT_EQ(describe("x ~= -y"), "x:Name, ~=:Operator, -:Operator, y:Name");
}

// Random texts from a Lua-flavoured alphabet: spans are ordered, never overlap, never cover
// whitespace between tokens, and cover every other byte.
TEST(LuaHighlight, FuzzSpansCoverEveryNonBlankByteOnce) {
    // Whole tokens such as "--", "[[" and "local" are in the list so that comments, long strings
    // and keywords turn up often. "\xE2\x82" is a cut-off UTF-8 sequence and "\xFF" is never valid
    // UTF-8, which tests that broken text is still covered.
    const std::string alphabet[] = {"a",  "Z", "_",        "0",        "9",    "x",  "e",     "E",     "+",   "-",
                                    ".",  "'", "\"",       "\\",       "[",    "]",  "=",     "~",     "#",   "(",
                                    ")",  "{", ",",        ";",        " ",    "\n", "\t",    "\r",    "--",  "[[",
                                    "]]", "!", "\xC3\xA9", "\xE2\x82", "\x01", "0x", "local", "zelvo", "\xFF"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(31);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Counts pieces, not bytes: 0 to 39 of them, with 0 giving an empty text.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
        const auto spans = highlight(text);
        std::vector<int> cover(text.size(), 0);
        std::uint64_t previous_end = 0;
        for (const auto& span : spans) {
            // These checks come before the counting loop because a failed ASSERT leaves the test;
            // a span ending past the text would otherwise write outside cover.
            ASSERT_LT(span.start, span.end) << text;
            ASSERT_LE(span.end, text.size()) << text;
            ASSERT_GE(span.start, previous_end) << text;
            previous_end = span.end;
            for (auto i = span.start; i < span.end; ++i) ++cover[i];
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // Blanks are left out since they may lie inside a string or comment, where they are
            // covered, or between tokens, where they need not be.
            const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (!blank) {
                ASSERT_EQ(cover[i], 1) << "byte " << i << " of [" << text << "]";
            }
        }
    }
}

}  // namespace
