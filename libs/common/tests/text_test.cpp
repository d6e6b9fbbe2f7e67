/*
 * Checks lossy UTF-8 decoding and the white-space helpers. The decoding cases run through one
 * parametrized test that compares whole outputs, with fffd holding the encoded replacement
 * character. The predicate is tested by code point and the trimming on UTF-8 text, where one space
 * can take up to three bytes.
 */
#include "zelvo/common/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelvo::text::decode_utf8_lossy;

struct LossyCase {
    const char* name;
    std::vector<unsigned char> input;
    std::string expected;
};

const std::string fffd = "\xEF\xBF\xBD";

class LossyUtf8 : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyUtf8, ReplacesEachMaximalSubpartOnce) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_utf8_lossy(std::span<const std::uint8_t>(c.input.data(), c.input.size())), c.expected);
}

// A maximal subpart is the longest run that could still begin a valid sequence. E2 82 is such a
// start, so it gives one replacement before 'x'. In ED A0 80 the A0 cannot follow ED, so each of
// the three bytes is replaced by itself; F4 90 and E0 80 break in the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf8,
    testing::Values(LossyCase{"ascii", {'A', 'b', ' '}, "Ab "},
                    LossyCase{"valid_multibyte",
                              {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
                              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    LossyCase{"real_replacement_char_kept", {0xEF, 0xBF, 0xBD}, fffd},
                    LossyCase{"lone_continuation", {0x80, 'a'}, fffd + "a"},
                    LossyCase{"overlong_lead_c0", {0xC0, 0xAF}, fffd + fffd},
                    LossyCase{"truncated_three_byte_is_one_subpart", {0xE2, 0x82, 'x'}, fffd + "x"},
                    LossyCase{"truncated_at_end", {'a', 0xF0, 0x9F, 0x98}, "a" + fffd},
                    LossyCase{"surrogate_is_three_subparts", {0xED, 0xA0, 0x80}, fffd + fffd + fffd},
                    LossyCase{"above_max_code_point", {0xF4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},
                    LossyCase{"invalid_lead_ff", {0xFF, 'z'}, fffd + "z"},
                    LossyCase{"e0_with_low_second_byte", {0xE0, 0x80, 0x80}, fffd + fffd + fffd}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(WhiteSpace, PredicateCoversTheUnicodeSet) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                       0x205F, 0x3000}) {
        EXPECT_TRUE(zelvo::text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    // These are close neighbours of the set, and characters such as U+200B and U+FEFF that Unicode
    // does not class as white space.
    for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x200B, 0xFEFF, 0x180E, 0x3001}) {
        EXPECT_FALSE(zelvo::text::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, TrimRemovesMultibyteSpaceAtBothEnds) {
    // E3 80 80 is U+3000, C2 A0 is U+00A0 and C2 85 is U+0085, so trimming has to step over whole
    // sequences from either end, not single bytes.
    EXPECT_EQ(zelvo::text::trim_white_space("\xE3\x80\x80 \t key\xC2\xA0 \xC2\x85"), "key");
    EXPECT_EQ(zelvo::text::trim_white_space(" a b "), "a b");
    EXPECT_EQ(zelvo::text::trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space stays
    EXPECT_EQ(zelvo::text::trim_white_space(" \n "), "");
    EXPECT_EQ(zelvo::text::trim_white_space_end("x\x80"), "x\x80");  // a stray byte is not white space
}

}  // namespace
