/*
 * Pins down how titles are grouped by first letter and how single characters are lowered, with
 * UTF-8 byte escapes where the exact encoding matters.
 */
#include <gtest/gtest.h>

#include "search/search.hpp"
#include "search/unicode.hpp"

namespace zelvo::launcher::search {
namespace {

TEST(TitleLetter, FirstLetterOrDigitInUpperCase) {
    // Some literals are split because a hex escape would swallow a following "c" as another digit.
    // The last case shows that "½" counts as a character of its own and is not decomposed.
    const std::pair<const char*, const char*> cases[] = {
        {"apple", "A"},
        {"'98 Cup", "9"},
        {"...Zoom", "Z"},
        {"!!!", "#"},
        {"", "#"},
        {"\xC3\xA9"
         "clair",
         "\xC3\x89"},
        {"\xC3\x9F"
         "ig",
         "SS"},
        {"\xC2\xBD Moon", "\xC2\xBD"},
    };
    for (const auto& [title, letter] : cases) {
        EXPECT_EQ(title_letter(title), letter) << title;
    }
}

// The template only needs elements with a title, so this stand-alone type is enough.
struct Game {
    std::string title;
};

TEST(TitleLetter, FirstWithLetterFindsTheFirstGameOfTheGroup) {
    const std::vector<Game> games = {{"'98 Cup"}, {"4 Seasons"}, {"Apple"}, {"avocado"}};
    EXPECT_EQ(first_with_letter(games, "9"), 0U);
    EXPECT_EQ(first_with_letter(games, "4"), 1U);
    EXPECT_EQ(first_with_letter(games, "A"), 2U);
    EXPECT_EQ(first_with_letter(games, "B"), std::nullopt);
}

TEST(LowerFull, FullMappingsOneCharacterAtATime) {
    EXPECT_EQ(lower_full("GAMMA Alpha"), "gamma alpha");
    EXPECT_EQ(lower_full("\xC4\xB0"), "i\xCC\x87");                 // İ → i + combining dot
    EXPECT_EQ(lower_full("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x83");  // no final sigma
    EXPECT_EQ(lower_full("\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zelvo::launcher::search
