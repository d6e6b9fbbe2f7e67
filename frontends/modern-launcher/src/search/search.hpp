#pragma once
// Finding games of the whole library by typed text: the folded comparison form of a text, the
// match classes with their scores, the order of results, and the state of the search overlay.
// Also the letter group of a title, which groups the library by the same character classes.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::search {

inline constexpr std::size_t MAX_QUERY_CHARS = 96;
inline constexpr std::size_t MAX_RESULTS = 200;

// Compatibility-decomposed, marks dropped, letters and digits lower-cased, every other run of
// characters one space between them (none at the ends).
std::string fold_text(std::string_view text);
std::string compact_text(std::string_view folded);

// The upper-case form of the title's first letter or digit, "#" when it has none.
std::string title_letter(std::string_view title);

// Position of the first game whose title is in `letter`'s group.
template <typename Games>
std::optional<std::size_t> first_with_letter(const Games& games, std::string_view letter) {
    std::size_t i = 0;
    for (const auto& game : games) {
        if (title_letter(game.title) == letter) {
            return i;
        }
        ++i;
    }
    return std::nullopt;
}

enum class MatchClass : std::uint8_t {
    Exact = 0,
    Prefix = 1,
    WordStart = 2,
    Substring = 3,
    AllTokens = 4,
    Compact = 5
};

struct SearchCandidate {
    std::string identity;
    System system = System::Snes;
    std::string title;
};

struct SearchIndexEntry {
    std::string identity;
    System system = System::Snes;
    std::string title;
    std::string folded_title;
    std::string compact_title;
};

struct SearchResult {
    std::string identity;
    System system = System::Snes;
    std::string title;
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct SearchHit {
    const SearchIndexEntry* entry = nullptr;
    MatchClass match = MatchClass::Exact;
    std::size_t score = 0;
};

enum class SearchKeyAction : std::uint8_t { Insert = 0, DeleteLast = 1, Clear = 2, FocusResults = 3 };

struct SearchKey {
    SearchKeyAction action = SearchKeyAction::Insert;
    std::string_view text;
    std::string_view label;
};

// The on-screen keyboard in cursor order, ten keys a row.
extern const std::array<SearchKey, 40> SEARCH_KEYS;

bool index_order(const SearchIndexEntry& a, const SearchIndexEntry& b);
std::vector<SearchHit> search_matches(const std::vector<SearchIndexEntry>& index, std::string_view folded_query,
                                      const std::vector<std::string_view>& words, std::string_view compact_query);
std::strong_ordering compare_results(System preferred, const SearchHit& a, const SearchHit& b);

using ResultKey = std::pair<std::string, System>;

struct SearchState {
    std::string query;
    std::vector<SearchResult> results;
    std::vector<SearchIndexEntry> index;
    std::size_t selected_result = 0;
    std::uint8_t keyboard_cursor = 0;
    std::size_t match_count = 0;
    bool results_focused = false;
    System preferred_system = System::Snes;

    void update_results(const std::optional<ResultKey>& key);
    void rebuild_index(std::vector<SearchCandidate> candidates);
    // True when the query changed.
    bool append_text(std::string_view text);
    // True when the query was not empty.
    bool backspace();
    void clear_query();
};

}  // namespace zelvo::launcher::search
