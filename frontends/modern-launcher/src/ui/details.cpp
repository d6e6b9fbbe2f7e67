/*
 * Builds the two text lines that sit under a game's title and appends them to the frame.
 * facts_line and credits_line turn a database record into optional strings, and an empty result
 * means there is nothing to draw. push_game_details asks both for their text, then chains them by
 * anchor, so the credits hang from the facts line when there is one and from the title otherwise.
 */
#include "ui/details.hpp"

#include <array>
#include <string_view>

#include "app/app.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::launcher::ui {

namespace {

constexpr std::string_view separator = " \u00b7 ";

// Folds only A to Z, so bytes outside ASCII must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Text that is only white space counts as missing. The returned view points into the caller's
// string, so the record must outlive it.
std::optional<std::string_view> trimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto value = zelvo::text::trim_white_space(*text);
    return value.empty() ? std::nullopt : std::optional(value);
}

}  // namespace

// Joins date, players and genre in that order and skips the missing ones. The separator goes in
// only before a part that follows another, so a record with just a date and a genre gives "date ·
// genre" with no stray dot.
std::optional<std::string> facts_line(const game_database::GameRecord& record) {
    std::string line;
    const auto add = [&line](std::string_view part) {
        if (!line.empty()) {
            line += separator;
        }
        line += part;
    };
    if (const auto date = game_database::release_date_text(record)) {
        add(*date);
    }
    if (const auto players = game_database::players_text(record)) {
        add(*players + (*record.users == 1 ? " player" : " players"));
    }
    if (const auto genre = trimmed(record.genre)) {
        add(*genre);
    }
    return line.empty() ? std::nullopt : std::optional(line);
}

// A developer that is also the publisher, ignoring case, is named once and without a "Developed
// by" prefix.
std::optional<std::string> credits_line(const game_database::GameRecord& record) {
    const auto developer = trimmed(record.developer);
    const auto publisher = trimmed(record.publisher);
    if (developer && publisher) {
        if (equal_ignoring_ascii_case(*developer, *publisher)) {
            return std::string(*developer);
        }
        return "Developed by " + std::string(*developer) + std::string(separator) + "Published by " +
               std::string(*publisher);
    }
    if (developer) {
        return "Developed by " + std::string(*developer);
    }
    if (publisher) {
        return "Published by " + std::string(*publisher);
    }
    return std::nullopt;
}

void push_game_details(UiFrame& frame, const app::GameEntry& game, const DetailsPlacement& placement,
                       std::size_t anchor) {
    if (!game.record) {
        return;
    }
    const auto facts = facts_line(*game.record);
    const auto credits = credits_line(*game.record);
    // The line height comes from the size stored in the run, not from the 17 passed in. At a
    // stored size of 17 a line is 22.1 high, so the two-line facts box is 44.2 and the three-line
    // credits box 66.3.
    const auto push = [&](std::string&& text, float y, std::uint32_t colour, float lines) -> TextCommand& {
        auto& run = frame.push_text(placement.x, y, placement.width, 17, std::move(text), colour);
        run.line_height = 1.3F * run.size;
        run.box_height = lines * run.line_height;
        run.clip_bottom = placement.clip_bottom;
        return run;
    };
    std::optional<std::size_t> facts_index;
    if (facts) {
        push(std::string(*facts), placement.y, pack_rgba(43, 39, 49), 2).anchor = {{anchor, 14.0F}};
        // Kept as an index because a reference into the text list may dangle once the credits are
        // pushed.
        facts_index = frame.texts.size() - 1;
    }
    if (credits) {
        auto& run = push(std::string(*credits), placement.y + 32, pack_rgba(94, 89, 101), 3);
        run.anchor = facts_index ? std::pair{*facts_index, 9.0F} : std::pair{anchor, 14.0F};
    }
}

}  // namespace zelvo::launcher::ui
