/*
 * Turns fields of a game database record into short display texts, returning nothing when a field
 * is missing or unusable.
 */
#include "catalog/titles.hpp"

#include <array>
#include <string_view>

#include "zelvo/common/text.hpp"

namespace zelvo::game_database {

std::optional<std::string> display_title(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    const std::string_view whole = *name;
    // Cuts at the first " (", so "Game (USA) (Rev 1)" gives "Game". Without one, `find` returns
    // npos and the whole name is kept.
    const auto title = zelvo::text::trim_white_space(whole.substr(0, whole.find(" (")));
    if (title.empty()) {
        return std::nullopt;
    }
    return std::string(title);
}

std::optional<std::string> players_text(const GameRecord& record) {
    // A count of zero is treated like a missing one. Otherwise 1 gives "1" and 4 gives "1-4".
    if (!record.users || *record.users == 0) {
        return std::nullopt;
    }
    if (*record.users == 1) {
        return "1";
    }
    return "1-" + std::to_string(*record.users);
}

std::optional<std::string> release_date_text(const GameRecord& record) {
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!record.releaseyear) {
        return std::nullopt;
    }
    const auto year = std::to_string(*record.releaseyear);
    // The range check protects the array index: month 3 of 1992 gives "Mar 1992", month 13 just
    // "1992".
    if (record.releasemonth && *record.releasemonth >= 1 && *record.releasemonth <= 12) {
        return std::string(months[*record.releasemonth - 1]) + " " + year;
    }
    return year;
}

}  // namespace zelvo::game_database
