/*
 * Ranks games against typed text by comparing folded forms of both. Rebuilding the index folds
 * each candidate title once, sorts the entries and drops duplicates; later edits fold only the
 * query and scan that index again. A scan gives each hit a class and a score, the hits are ordered
 * and cut to the limit, and the survivors are copied into the result list. The editing methods
 * change the query first and then refresh the results, so code that writes the query, index or
 * preferred system directly has to call update_results itself.
 */
#include "search/search.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "search/unicode.hpp"

namespace zelvo::launcher::search {

namespace {

// Covers 0x00 to 0x1F and 0x7F to 0x9F; the space at 0x20 is not a control character and may be
// typed.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::size_t count_chars(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) {
        next_code_point(text, at);
    }
    return n;
}

// The returned views point into the text behind folded, which has to outlive them.
std::vector<std::string_view> words_of(std::string_view folded) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < folded.size()) {
        // For the last word find gives npos, which min turns into the text's end. "rally kart"
        // yields 0 to 5, then 6 to 10, and start becomes 11, which ends the loop.
        const auto end = std::min(folded.find(' ', start), folded.size());
        if (end > start) {
            words.push_back(folded.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// Breaks ties by folded title, system slug, identity and finally the raw title. Going through this
// many fields keeps the order of equal matches independent of the order in which candidates
// arrived.
std::strong_ordering tail_order(const SearchIndexEntry& a, const SearchIndexEntry& b) {
    if (const auto c = a.folded_title <=> b.folded_title; c != 0) {
        return c;
    }
    if (const auto c = system_slug(a.system) <=> system_slug(b.system); c != 0) {
        return c;
    }
    if (const auto c = a.identity <=> b.identity; c != 0) {
        return c;
    }
    return a.title <=> b.title;
}

}  // namespace

std::string fold_text(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfkd = icu::Normalizer2::getNFKDInstance(status);
    std::string decomposed;
    if (U_SUCCESS(status)) {
        const auto source =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        const auto normal = nfkd->normalize(source, status);
        if (U_SUCCESS(status)) {
            normal.toUTF8String(decomposed);
        }
    }
    // If normalization fails, folding goes on with the raw text: case and punctuation are still
    // handled, but composed accents stay.
    if (U_FAILURE(status)) {
        decomposed.assign(text);
    }
    std::string out;
    out.reserve(decomposed.size());
    bool separator = false;
    for (std::size_t at = 0; at < decomposed.size();) {
        const auto c = next_code_point(decomposed, at);
        // A mark is dropped without setting the separator, so an accent between two letters does
        // not split the word.
        if (is_mark(c)) {
            continue;
        }
        if (!is_alphanumeric(c)) {
            separator = true;
            continue;
        }
        // A separator is only remembered when seen and written before the next kept character.
        // Runs therefore shrink to one space, and leading or trailing ones vanish: "  Sky--Lane!"
        // gives "sky lane".
        if (separator && !out.empty()) {
            out += ' ';
        }
        separator = false;
        // Each character is lowered alone, so its result cannot depend on its neighbours.
        std::string one;
        append_utf8(one, c);
        out += lower_full(one);
    }
    return out;
}

std::string compact_text(std::string_view folded) {
    std::string out;
    out.reserve(folded.size());
    for (const char c : folded) {
        // Comparing bytes is enough, since in UTF-8 the byte of a space never occurs inside a
        // longer sequence.
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// Unlike fold_text this does not decompose, so "éclair" belongs to "É" and not to "E". The result
// may hold more than one character: "ß" gives "SS".
std::string title_letter(std::string_view title) {
    for (std::size_t at = 0; at < title.size();) {
        const auto c = next_code_point(title, at);
        if (is_alphanumeric(c)) {
            return upper_full(c);
        }
    }
    return "#";
}

namespace {
constexpr std::array<SearchKey, 40> make_keys() {
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<SearchKey, 40> keys{};
    for (std::size_t i = 0; i < 36; ++i) {
        // The views point into a string literal, which lives as long as the program, so the table
        // can keep them. 26 letters and 10 digits fill slots 0 to 35.
        keys[i] = {SearchKeyAction::Insert, letters.substr(i, 1), letters.substr(i, 1)};
    }
    keys[36] = {SearchKeyAction::Insert, " ", "Space"};
    keys[37] = {SearchKeyAction::DeleteLast, {}, "Delete"};
    keys[38] = {SearchKeyAction::Clear, {}, "Clear"};
    keys[39] = {SearchKeyAction::FocusResults, {}, "Results"};
    return keys;
}
}  // namespace

const std::array<SearchKey, 40> SEARCH_KEYS = make_keys();

bool index_order(const SearchIndexEntry& a, const SearchIndexEntry& b) { return tail_order(a, b) < 0; }

// Tests run from the strongest class to the weakest and the first that fits decides, so an entry
// gives at most one hit. The words and the compact query must come from the same folded query.
// Hits point into index, which must not change while they are in use.
std::vector<SearchHit> search_matches(const std::vector<SearchIndexEntry>& index, std::string_view folded_query,
                                      const std::vector<std::string_view>& words, std::string_view compact_query) {
    std::vector<SearchHit> hits;
    const std::string_view q = folded_query;
    for (const auto& entry : index) {
        const std::string_view t = entry.folded_title;
        // An empty query, or one of punctuation alone that folds to nothing, matches every entry
        // with equal class and score; only the system and the tie-break then order them.
        if (q.empty() || t == q) {
            hits.push_back({&entry, MatchClass::Exact, 0});
            continue;
        }
        if (t.starts_with(q)) {
            hits.push_back({&entry, MatchClass::Prefix, 0});
            continue;
        }
        if (const auto p = t.find(q); p != std::string_view::npos) {
            // The byte before the match decides the class. In "lunar rally world", "rally" is
            // found at 6 after a space, a word start, while "ally" at 7 follows an "r" and is a
            // substring.
            const bool word_start = p > 0 && t[p - 1] == ' ';
            hits.push_back({&entry, word_start ? MatchClass::WordStart : MatchClass::Substring, p});
            continue;
        }
        // Words may stand in any order and may match inside longer words. "world rally" is found
        // in "lunar rally world" at 12 and 6, giving a score of 18. An empty list must not count
        // as a match.
        bool all = !words.empty();
        std::size_t sum = 0;
        for (const auto word : words) {
            const auto p = t.find(word);
            if (p == std::string_view::npos) {
                all = false;
                break;
            }
            sum += p;
        }
        if (all) {
            hits.push_back({&entry, MatchClass::AllTokens, sum});
            continue;
        }
        // Without spaces a match can cross word borders: "rral" is at position 4 of
        // "lunarrallyworld".
        if (const auto p = std::string_view(entry.compact_title).find(compact_query); p != std::string_view::npos) {
            hits.push_back({&entry, MatchClass::Compact, p});
        }
    }
    return hits;
}

// The preferred system outweighs the quality of the match; the remaining systems are not separated
// at this step. The numeric values of MatchClass are the ranking, so renumbering them changes the
// order of results.
std::strong_ordering compare_results(System preferred, const SearchHit& a, const SearchHit& b) {
    const bool ap = a.entry->system == preferred;
    const bool bp = b.entry->system == preferred;
    if (ap != bp) {
        return ap ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (const auto c = a.match <=> b.match; c != 0) {
        return c;
    }
    if (const auto c = a.score <=> b.score; c != 0) {
        return c;
    }
    return tail_order(*a.entry, *b.entry);
}

void SearchState::update_results(const std::optional<ResultKey>& key) {
    const auto q = fold_text(query);
    const auto words = words_of(q);
    const auto cq = compact_text(q);
    auto hits = search_matches(index, q, words, cq);
    // Counted before the cut, so it can exceed the number of results.
    match_count = hits.size();
    const auto less = [this](const SearchHit& a, const SearchHit& b) {
        return compare_results(preferred_system, a, b) < 0;
    };
    // nth_element moves the best MAX_RESULTS hits to the front in no set order, so only those need
    // the full sort below. The size test also keeps the chosen position inside the vector.
    if (hits.size() > MAX_RESULTS) {
        std::nth_element(hits.begin(), hits.begin() + MAX_RESULTS, hits.end(), less);
        hits.resize(MAX_RESULTS);
    }
    std::sort(hits.begin(), hits.end(), less);
    results.clear();
    results.reserve(hits.size());
    // Results own copies of the strings, because the hits point into an index that a later rebuild
    // replaces.
    for (const auto& hit : hits) {
        results.push_back({hit.entry->identity, hit.entry->system, hit.entry->title});
    }
    // Row 0 is the fallback when no key is given or its game is no longer listed. It is 0 for an
    // empty list too, so readers must compare it with the size first.
    selected_result = 0;
    if (key) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].system == key->second && results[i].identity == key->first) {
                selected_result = i;
                break;
            }
        }
    }
}

void SearchState::rebuild_index(std::vector<SearchCandidate> candidates) {
    // The selected game is remembered by identity and system before the results are replaced,
    // since its row number may change.
    std::optional<ResultKey> key;
    if (selected_result < results.size()) {
        key = ResultKey{results[selected_result].identity, results[selected_result].system};
    }
    index.clear();
    index.reserve(candidates.size());
    for (auto& candidate : candidates) {
        auto folded = fold_text(candidate.title);
        auto compact = compact_text(folded);
        index.push_back({std::move(candidate.identity), candidate.system, std::move(candidate.title), std::move(folded),
                         std::move(compact)});
    }
    std::stable_sort(index.begin(), index.end(), index_order);
    // The same ROM reached twice may carry two titles, so duplicates are found by pair, not by
    // neighbours; the first in index order stays.
    std::vector<SearchIndexEntry> unique;
    unique.reserve(index.size());
    std::set<ResultKey> seen;
    for (auto& entry : index) {
        // The insertion succeeds only the first time a pair is seen. The set takes its own copy of
        // the identity, so moving the entry afterwards is fine.
        if (seen.emplace(entry.identity, entry.system).second) {
            unique.push_back(std::move(entry));
        }
    }
    index = std::move(unique);
    update_results(key);
}

bool SearchState::append_text(std::string_view text) {
    auto count = count_chars(query);
    if (count >= MAX_QUERY_CHARS) {
        return false;
    }
    bool appended = false;
    for (std::size_t at = 0; at < text.size() && count < MAX_QUERY_CHARS;) {
        // The start is kept so that the character's original bytes can be copied once it has been
        // accepted.
        const auto start = at;
        const auto c = next_code_point(text, at);
        if (is_control(c)) {
            continue;
        }
        // Here the source bytes may differ from the encoding of U+FFFD, so the character is
        // encoded afresh; this keeps malformed bytes out of the query.
        if (c == U'\uFFFD') {
            append_utf8(query, c);
        } else {
            query.append(text.substr(start, at - start));
        }
        ++count;
        appended = true;
    }
    // Input of control characters alone leaves the results and the selection as they were.
    if (appended) {
        update_results(std::nullopt);
    }
    return appended;
}

bool SearchState::backspace() {
    if (query.empty()) {
        return false;
    }
    // Walk back character by character: marks go, then the first non-mark goes and the walk stops.
    while (!query.empty()) {
        std::size_t start = query.size() - 1;
        // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back to the lead byte.
        // For "é", bytes C3 A9, it moves from A9 to C3.
        while (start > 0 && (static_cast<unsigned char>(query[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t at = start;
        const auto c = next_code_point(query, at);
        query.erase(start);
        if (!is_mark(c)) {
            break;
        }
    }
    update_results(std::nullopt);
    return true;
}

void SearchState::clear_query() {
    query.clear();
    update_results(std::nullopt);
}

}  // namespace zelvo::launcher::search
