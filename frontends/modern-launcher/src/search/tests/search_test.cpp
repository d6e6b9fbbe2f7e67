/*
 * Checks the search from text folding through match classes to the overlay state. Folding and
 * matching are tested directly, with one title at a time, while the state tests rebuild a small
 * index, edit the query and read the results back. Expected scores are byte offsets in the folded
 * title, or in its compact form for compact matches. Each test creates its own state, so none
 * depends on another having run.
 */
#include "search/search.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::search {
namespace {

TEST(FoldText, FoldsCaseAccentsWidthAndPunctuation) {
    // Composed, decomposed and full-width spellings must meet in one form, or a game could be
    // found only by the spelling its title happens to use.
    const std::pair<const char*, const char*> cases[] = {
        {"Café", "cafe"},
        {"CAFÉ", "cafe"},
        {"Cafe\xCC\x81", "cafe"},                                      // e + combining acute
        {"\xEF\xBC\xA3\xEF\xBD\x81\xEF\xBD\x86\xEF\xBD\x85", "cafe"},  // full-width Ｃａｆｅ
        {"Sky-Lane", "sky lane"},
        {"  Lunar   Rally World!! ", "lunar rally world"},
        {"\xE2\x85\xA1", "ii"},            // Roman numeral two
        {"\xC2\xBD", "1 2"},               // one half: 1, fraction slash, 2
        {"\xEF\xAC\x81", "fi"},            // fi ligature
        {"\xE3\x82\xAC", "\xE3\x82\xAB"},  // ガ → カ, the voicing mark is a combining mark
        {"!!!", ""},
        {"Stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e"},                                     // ß has no single lower form to fold to ss
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // capital sigmas become small sigma, never final
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(fold_text(in), out) << in;
    }
    EXPECT_EQ(compact_text("lunar rally world"), "lunarrallyworld");
}

std::vector<SearchCandidate> candidates(std::initializer_list<std::tuple<const char*, System, const char*>> rows) {
    std::vector<SearchCandidate> out;
    for (const auto& [id, system, title] : rows) {
        out.push_back({id, system, title});
    }
    return out;
}

// Runs one query against an index of one title. The index is static because the returned hit
// points into it; the next call overwrites that entry, so a hit has to be checked before another
// is requested.
SearchHit hit_for(const char* title, const char* query) {
    static std::vector<SearchIndexEntry> index;
    index = {{"id", System::Snes, title, fold_text(title), compact_text(fold_text(title))}};
    const auto q = fold_text(query);
    std::vector<std::string_view> words;
    std::string_view rest = q;
    // Splits at spaces just as words_of does, which is local to the implementation and cannot be
    // called from here.
    while (!rest.empty()) {
        const auto end = std::min(rest.find(' '), rest.size());
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const auto compact = compact_text(q);
    auto hits = search_matches(index, q, words, compact);
    // A null entry marks no match; the score of 999 keeps it apart from the scores expected in the
    // table.
    return hits.empty() ? SearchHit{nullptr, MatchClass::Exact, 999} : hits.front();
}

TEST(SearchMatches, ClassesAndScoresOfTheWorkedExample) {
    // The title folds to "lunar rally world", with words at 0, 6 and 12. "world rally" is not
    // found as a whole, so its words add up to 12 + 6 = 18. "lunarrally" matches only once the
    // spaces are gone, and "!!!" folds to the empty query.
    const std::tuple<const char*, MatchClass, std::size_t> cases[] = {
        {"lunar rally world", MatchClass::Exact, 0},
        {"lunar", MatchClass::Prefix, 0},
        {"rally", MatchClass::WordStart, 6},
        {"ally", MatchClass::Substring, 7},
        {"world rally", MatchClass::AllTokens, 18},
        {"lunarrally", MatchClass::Compact, 0},
        {"rral", MatchClass::Compact, 4},
        {"!!!", MatchClass::Exact, 0},
    };
    for (const auto& [query, match, score] : cases) {
        const auto hit = hit_for("Lunar Rally World", query);
        ASSERT_NE(hit.entry, nullptr) << query;
        EXPECT_EQ(hit.match, match) << query;
        EXPECT_EQ(hit.score, score) << query;
    }
    EXPECT_EQ(hit_for("Lunar Rally World", "tennis").entry, nullptr);
    EXPECT_EQ(hit_for("Sky-Lane", "skylane").match, MatchClass::Compact);
    // Folding leaves "ß" as it is, so a query with "ss" finds no match in any class.
    EXPECT_EQ(hit_for("Straße", "strasse").entry, nullptr);
}

std::vector<std::string> titles(const SearchState& state) {
    std::vector<std::string> out;
    for (const auto& r : state.results) {
        out.push_back(r.title);
    }
    return out;
}

// Walks one state through several queries to show that the system is compared before class, score
// and title.
TEST(SearchState, RanksThePreferredConsoleFirstThenByClassScoreAndTitle) {
    SearchState state;
    state.preferred_system = System::Snes;
    state.rebuild_index(candidates({{"c3", System::Snes, "Lunar Rally World"},
                                    {"c2", System::Snes, "Rally Kart"},
                                    {"c1", System::Snes, "Rally"},
                                    {"g1", System::Gba, "Rally"},
                                    {"s1", System::Snes, "Tennis"}}));
    EXPECT_EQ(state.match_count, 5U);  // the empty query lists everything
    EXPECT_EQ(titles(state), (std::vector<std::string>{"Lunar Rally World", "Rally", "Rally Kart", "Tennis", "Rally"}));
    // On the preferred system "Rally" is exact, "Rally Kart" a prefix and "Lunar Rally World" a
    // word start, which gives their order. The GBA "Rally" is exact too, yet comes last.
    ASSERT_TRUE(state.append_text("rally"));
    EXPECT_EQ(titles(state), (std::vector<std::string>{"Rally", "Rally Kart", "Lunar Rally World", "Rally"}));
    EXPECT_EQ(state.results.back().system, System::Gba);
    // A substring on the shown console still comes before an exact title of the other one.
    state.clear_query();
    ASSERT_TRUE(state.append_text("ally"));
    EXPECT_EQ(state.results.back().system, System::Gba);
    // "ally" is a substring of four titles: at 1 in both games named "Rally" and in "Rally Kart",
    // and at 7 in "Lunar Rally World". "Tennis" drops out.
    EXPECT_EQ(state.match_count, 4U);
    state.clear_query();
    ASSERT_TRUE(state.append_text("zzz"));
    EXPECT_TRUE(state.results.empty());
    EXPECT_EQ(state.match_count, 0U);
    EXPECT_EQ(state.selected_result, 0U);
}

// The titles all fold to "rally", so within one system the identity decides and the difference in
// case is never compared. The repeated "aaa" pair collapses into one row, while the same identity
// on another system stays a separate game.
TEST(SearchState, SameFoldedTitlesOrderByIdentityAndDuplicatesAreListedOnce) {
    SearchState state;
    state.rebuild_index(candidates({{"bbb", System::Snes, "RALLY"},
                                    {"aaa", System::Snes, "Rally"},
                                    {"aaa", System::Snes, "Rally"},
                                    {"aaa", System::Gba, "Rally"}}));
    ASSERT_EQ(state.results.size(), 3U);
    EXPECT_EQ(state.results[0].identity, "aaa");
    EXPECT_EQ(state.results[1].identity, "bbb");
    EXPECT_EQ(state.results[2].system, System::Gba);
}

TEST(SearchState, KeepsAtMost200ResultsAndCountsAllMatches) {
    std::vector<SearchCandidate> many;
    for (int i = 0; i < 450; ++i) {
        // Numbers are padded to three digits so that text order equals numeric order.
        many.push_back(
            {fmt::format("{:03}", i), i % 2 == 0 ? System::Snes : System::Gba, fmt::format("Game {:03}", i)});
    }
    SearchState state;
    state.preferred_system = System::Gba;
    state.rebuild_index(std::move(many));
    EXPECT_EQ(state.match_count, 450U);
    ASSERT_EQ(state.results.size(), MAX_RESULTS);
    // The 225 GBA games come first, in title order; the cut keeps the first 200 of them.
    EXPECT_EQ(state.results.front().title, "Game 001");
    // The GBA games have the odd numbers, so the 200th of them is 2 × 200 − 1 = 399.
    EXPECT_EQ(state.results.back().title, "Game 399");
    for (const auto& r : state.results) {
        EXPECT_EQ(r.system, System::Gba);
    }
}

TEST(SearchState, RebuildKeepsTheSelectedGameAndTypingReturnsToTheFirstRow) {
    SearchState state;
    state.rebuild_index(candidates({{"a", System::Snes, "Alpha"}, {"b", System::Snes, "Beta"}}));
    state.selected_result = 1;
    // The new first title pushes "Beta" from row 1 to row 2, so keeping the bare row number would
    // select "Alpha".
    state.rebuild_index(
        candidates({{"0", System::Snes, "Aardvark"}, {"a", System::Snes, "Alpha"}, {"b", System::Snes, "Beta"}}));
    EXPECT_EQ(state.selected_result, 2U);
    EXPECT_EQ(state.results[2].identity, "b");
    // "Beta" still matches "a" and stays in row 2, so the selection returns to 0 because of the
    // edit and not because the game has gone.
    state.append_text("a");
    EXPECT_EQ(state.selected_result, 0U);
}

TEST(SearchState, QueryLimitControlCharactersAndBackspace) {
    SearchState state;
    EXPECT_FALSE(state.backspace());
    EXPECT_FALSE(state.append_text("\t\n"));
    EXPECT_TRUE(state.append_text("a\tb\nc"));
    EXPECT_EQ(state.query, "abc");
    // After "abc" there is room for 93 more characters. The other 7 are dropped, but the call
    // still reports a change; the next one finds the query full and returns false.
    EXPECT_TRUE(state.append_text(std::string(100, 'x')));
    EXPECT_EQ(state.query.size(), 96U);
    EXPECT_FALSE(state.append_text("y"));
    state.clear_query();
    // Characters count, not bytes: 96 two-byte letters fit.
    std::string e_acute;
    for (int i = 0; i < 100; ++i) {
        e_acute += "\xC3\xA9";
    }
    state.append_text(e_acute);
    // 96 characters of two bytes each make 192 bytes; the last four letters are cut.
    EXPECT_EQ(state.query.size(), 192U);
    state.clear_query();
    // The accent is a character of its own here. One backspace removes it and goes on to the "e"
    // beneath, so no bare letter is left behind.
    state.append_text("ae\xCC\x81");
    EXPECT_TRUE(state.backspace());
    EXPECT_EQ(state.query, "a");
    state.clear_query();
    // With no base letter to stop at, the walk ends when the query is empty, and the call still
    // returns true.
    state.append_text("\xCC\x81\xCC\x81");  // marks alone
    EXPECT_TRUE(state.backspace());
    EXPECT_EQ(state.query, "");
}

// Spot checks at the borders of each group catch a shift in the table: letters fill 0 to 25,
// digits 26 to 35, and the four special keys follow. The space key needs a label of its own
// because its text would be invisible.
TEST(SearchKeys, TableRowsReadAsTheKeyboard) {
    EXPECT_EQ(SEARCH_KEYS[0].text, "A");
    EXPECT_EQ(SEARCH_KEYS[25].text, "Z");
    EXPECT_EQ(SEARCH_KEYS[26].text, "0");
    EXPECT_EQ(SEARCH_KEYS[35].label, "9");
    EXPECT_EQ(SEARCH_KEYS[36].text, " ");
    EXPECT_EQ(SEARCH_KEYS[36].label, "Space");
    EXPECT_EQ(SEARCH_KEYS[37].action, SearchKeyAction::DeleteLast);
    EXPECT_EQ(SEARCH_KEYS[38].action, SearchKeyAction::Clear);
    EXPECT_EQ(SEARCH_KEYS[39].label, "Results");
}

}  // namespace
}  // namespace zelvo::launcher::search
