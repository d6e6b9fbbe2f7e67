// Completion candidates: the scripting API's functions, the Lua keywords and the plain names of the file, ranked
// by a case-insensitive match of the typed prefix against the whole label or the part after its last ".".

#include "zelvo/torvel/components/code_editor/complete.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include <fmt/format.h>
#include <QtCore/QChar>

#include "utf8.hpp"
#include "zelvo/scripting/api.hpp"
#include "zelvo/ui/text.hpp"

namespace zelvo::torvel::code_editor::complete {

namespace {

bool is_word_char(char32_t c) { return c == U'_' || c == U'.' || QChar::isLetterOrNumber(c); }

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The typed prefix lowercased once; labels are matched against it. ASCII labels (nearly all of them) are
// compared byte by byte without building their lowercase copy; others through full Unicode lowercasing.
class Matcher {
public:
    explicit Matcher(std::string_view prefix) : ascii_(is_ascii(prefix)), lower_(ui::to_lower(prefix)) {}

    // 0 or 1 for a kept candidate, nothing for a rejected one.
    std::optional<int> rank(std::string_view label) const {
        if (ascii_ && is_ascii(label)) return rank_lowered(label, true);
        const std::string lowered = ui::to_lower(label);
        return rank_lowered(lowered, false);
    }

private:
    bool starts_with(std::string_view s, bool fold) const {
        if (s.size() < lower_.size()) return false;
        for (std::size_t i = 0; i < lower_.size(); ++i)
            if ((fold ? ascii_lower(s[i]) : s[i]) != lower_[i]) return false;
        return true;
    }
    std::optional<int> rank_lowered(std::string_view label, bool fold) const {
        if (starts_with(label, fold)) {
            if (label.size() == lower_.size()) return std::nullopt;  // the word as typed is not offered
            return 0;
        }
        const std::size_t dot = label.rfind('.');
        const std::string_view tail = dot == std::string_view::npos ? label : label.substr(dot + 1);
        if (starts_with(tail, fold)) return 1;
        return std::nullopt;
    }

    bool ascii_;
    std::string lower_;
};

bool in_string_or_comment(std::span<const HighlightSpan> spans, std::size_t p) {
    auto it = std::upper_bound(spans.begin(), spans.end(), p,
                               [](std::size_t pos, const HighlightSpan& s) { return pos < s.end; });
    if (it == spans.end() || it->start > p) return false;
    return it->kind == scripting::lua::SyntaxKind::String || it->kind == scripting::lua::SyntaxKind::Comment;
}

}  // namespace

ByteRange word_range(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t start = offset;
    while (start > 0) {
        const auto d = utf8::decode_before(text, start);
        if (!is_word_char(d.code_point)) break;
        start -= d.length;
    }
    std::size_t end = offset;
    while (end < text.size()) {
        const auto d = utf8::decode(text, end);
        if (!is_word_char(d.code_point)) break;
        end += d.length;
    }
    return {start, end};
}

std::optional<CompletionState> compute(std::string_view text, std::span<const HighlightSpan> spans, ByteRange selection,
                                       std::size_t caret, std::span<const CompletionItem> api_items,
                                       const std::optional<CompletionState>& previous) {
    if (!selection.empty()) return std::nullopt;
    const std::size_t start = word_range(text, caret).start;
    const std::string_view prefix = text.substr(start, caret - start);
    if (prefix.empty()) return std::nullopt;
    if (in_string_or_comment(spans, caret == 0 ? 0 : caret - 1)) return std::nullopt;
    const Matcher matcher(prefix);

    struct Kept {
        int rank;
        std::string_view label;
        CompletionItem item;  // filled for API items; built later for keywords and file names
        int source;           // 0 API, 1 keyword, 2 file
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string_view> labels;
    // The first source wins a label: an API item before a keyword, a keyword before a name of the file.
    auto seen = [&](std::string_view label) { return !labels.insert(label).second; };
    for (const CompletionItem& item : api_items)
        if (auto r = matcher.rank(item.label); r && !seen(item.label)) kept.push_back({*r, item.label.view(), item, 0});
    for (std::string_view k : keywords)
        if (auto r = matcher.rank(k); r && !seen(k)) kept.push_back({*r, k, {}, 1});

    // Names of the file: only those that match can be kept, so they are matched before sorting and de-duplicating.
    std::vector<std::pair<int, std::string_view>> names;
    for (const HighlightSpan& s : spans) {
        if (s.kind != scripting::lua::SyntaxKind::Name || s.end - s.start <= prefix.size()) continue;
        const std::string_view name = text.substr(s.start, s.end - s.start);
        if (auto r = matcher.rank(name)) names.emplace_back(*r, name);
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    names.erase(
        std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
        names.end());
    for (const auto& [r, name] : names)
        if (!seen(name)) kept.push_back({r, name, {}, 2});

    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.label < b.label;
    });
    if (kept.empty()) return std::nullopt;
    if (kept.size() > max_items) kept.resize(max_items);

    CompletionState state;
    state.range = {start, caret};
    state.items.reserve(kept.size());
    for (Kept& k : kept) {
        if (k.source == 0) {
            state.items.push_back(std::move(k.item));
        } else {
            SharedString label(k.label);
            state.items.push_back({label, k.source == 1 ? "keyword" : "in file", SharedString(), label});
        }
    }
    if (previous && previous->selected < previous->items.size()) {
        const SharedString& was = previous->items[previous->selected].label;
        for (std::size_t i = 0; i < state.items.size(); ++i)
            if (state.items[i].label == was) {
                state.selected = i;
                break;
            }
    }
    return state;
}

std::vector<CompletionItem> api_items_from_reference() {
    std::vector<CompletionItem> items;
    for (const auto& group : scripting::api::REFERENCE)
        for (const auto& entry : group.entries) {
            SharedString label(fmt::format("zelvo.{}", entry.name));
            items.push_back({label, SharedString(entry.signature), SharedString(entry.description),
                             SharedString(fmt::format("{}(", label.view()))});
        }
    return items;
}

}  // namespace zelvo::torvel::code_editor::complete
