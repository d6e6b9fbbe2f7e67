/*
 * Checks how the optional fields of a GameRecord become lines of text, and how those lines are
 * placed on the title card. The text functions return nullopt when nothing usable is left, and
 * push_game_details() then leaves that line out. Each line it does push is anchored to the text
 * above it, so a missing line changes what the next one hangs from.
 */
#include "ui/details.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace zelvo::launcher::ui {
namespace {

using game_database::GameRecord;

// Fields not passed stay absent rather than empty, so a test sets only what its line needs; {}
// skips one on the way.
GameRecord rec(std::optional<std::string> genre, std::optional<std::string> developer = {},
               std::optional<std::string> publisher = {}, std::optional<std::uint16_t> year = {},
               std::optional<std::uint8_t> month = {}, std::optional<std::uint8_t> users = {}) {
    GameRecord record;
    record.genre = std::move(genre);
    record.developer = std::move(developer);
    record.publisher = std::move(publisher);
    record.releaseyear = year;
    record.releasemonth = month;
    record.users = users;
    return record;
}

TEST(GameDetails, DatesPlayersAndTitles) {
    GameRecord record;
    record.releaseyear = 1994;
    record.releasemonth = 3;
    EXPECT_EQ(game_database::release_date_text(record), "Mar 1994");
    // 0 and 13 lie just outside the months 1 to 12. Such a month is dropped and the year is kept.
    for (const std::uint8_t month : {0, 13}) {
        record.releasemonth = month;
        EXPECT_EQ(game_database::release_date_text(record), "1994");
    }
    // The reverse does not hold: a month without a year gives no date at all.
    record.releaseyear.reset();
    record.releasemonth = 5;
    EXPECT_EQ(game_database::release_date_text(record), std::nullopt);

    EXPECT_EQ(game_database::players_text(rec({}, {}, {}, {}, {}, 1)), "1");
    EXPECT_EQ(game_database::players_text(rec({}, {}, {}, {}, {}, 4)), "1-4");
    EXPECT_EQ(game_database::players_text(rec({}, {}, {}, {}, {}, 0)), std::nullopt);

    // Both bracketed groups go, but only a bracket with a space before it starts one. A title that
    // is nothing else ends up empty and counts as missing.
    EXPECT_EQ(game_database::display_title("Some Game (Japan) (Rev 1)"), "Some Game");
    EXPECT_EQ(game_database::display_title("Some Game(Japan)"), "Some Game(Japan)");
    EXPECT_EQ(game_database::display_title(" (Japan)"), std::nullopt);
    EXPECT_EQ(game_database::display_title(std::nullopt), std::nullopt);
    EXPECT_EQ(game_database::display_title("  Padded  "), "Padded");
}

TEST(GameDetails, FactsAndCreditsLines) {
    GameRecord facts = rec("Puzzle", {}, {}, 1994, 3, 1);
    EXPECT_EQ(facts_line(facts), "Mar 1994 \u00b7 1 player \u00b7 Puzzle");
    facts.users = 4;
    facts.releasemonth.reset();
    EXPECT_EQ(facts_line(facts), "1994 \u00b7 1-4 players \u00b7 Puzzle");
    // A field of blanks is treated as absent, and blanks around a real value are trimmed, so no
    // separator is left beside an empty part.
    EXPECT_EQ(facts_line(rec("  ")), std::nullopt);
    EXPECT_EQ(facts_line(rec(" Puzzle\t")), "Puzzle");

    // The names are compared without regard to case. When they are equal, one name stands alone in
    // the developer's spelling, without "Developed by".
    EXPECT_EQ(credits_line(rec({}, "Example Soft", "EXAMPLE SOFT")), "Example Soft");
    EXPECT_EQ(credits_line(rec({}, "A", "B")), "Developed by A \u00b7 Published by B");
    EXPECT_EQ(credits_line(rec({}, "A")), "Developed by A");
    EXPECT_EQ(credits_line(rec({}, {}, " B ")), "Published by B");
    EXPECT_EQ(credits_line(rec({}, " ", "")), std::nullopt);
}

TEST(GameDetails, CommandsHangBelowTheGivenText) {
    UiFrame frame;
    frame.text_scale = 2;
    frame.push_text(0, 0, 100, 14, std::string_view("release"), 0xff000000U);
    app::GameEntry game;
    game.record = rec("Puzzle", "A", "B");
    const DetailsPlacement placement{10, 20, 300, 500};
    push_game_details(frame, game, placement, 0);
    ASSERT_EQ(frame.texts.size(), 3U);
    const auto& facts = frame.texts[1];
    EXPECT_EQ(facts.text, "Puzzle");
    // Index of the text above, here the release line at 0, and the gap below it.
    EXPECT_EQ(facts.anchor, (std::pair<std::size_t, float>{0, 14}));
    EXPECT_FLOAT_EQ(facts.size, 34);
    EXPECT_FLOAT_EQ(facts.line_height, 44.2F);
    // Room for two lines: 17 x 2 = 34 for the font, 34 x 1.3 = 44.2 for a line, twice that for the
    // box. The credits below get three lines.
    EXPECT_FLOAT_EQ(facts.box_height, 88.4F);
    EXPECT_EQ(facts.clip_bottom, 500);
    EXPECT_EQ(facts.colour, 0xff31272bU);
    const auto& credits = frame.texts[2];
    EXPECT_EQ(credits.anchor, (std::pair<std::size_t, float>{1, 9}));
    EXPECT_FLOAT_EQ(credits.y, 52);
    EXPECT_FLOAT_EQ(credits.box_height, 3 * 44.2F);
    EXPECT_EQ(credits.colour, 0xff65595eU);

    // Without a facts line the credits hang below the given text; an unknown game adds nothing.
    UiFrame second;
    game.record = rec({}, "A");
    push_game_details(second, game, placement, 7);
    // This frame has no text 7. The index only has to come back in the anchor as it was given.
    ASSERT_EQ(second.texts.size(), 1U);
    EXPECT_EQ(second.texts[0].anchor, (std::pair<std::size_t, float>{7, 14}));
    // A record with no usable field and no record at all are separate cases, and neither may add a
    // text.
    game.record = GameRecord{};
    push_game_details(second, game, placement, 7);
    game.record.reset();
    push_game_details(second, game, placement, 7);
    EXPECT_EQ(second.texts.size(), 1U);
}

}  // namespace
}  // namespace zelvo::launcher::ui
