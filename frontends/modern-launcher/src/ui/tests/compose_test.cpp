/*
 * Checks what compose() puts into a UiFrame for a given App state, window size, scale factor and
 * instant, without drawing anything. The tests set the App fields by hand, compose, and read back
 * the lists of texts, rectangles and prompt groups. Runs are found by their exact text, by their
 * style or by their index, so the order in which a screen pushes its commands is part of what is
 * tested. Many expected numbers are worked out from the window size in logical pixels, so a
 * changed margin, row height or font size shows up here.
 */
#include "ui/compose.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "settings/bindings.hpp"
#include "ui/library_layout.hpp"

namespace zelvo::launcher::ui {
namespace {

using app::Screen;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Taken once, so that a deadline such as now + 1s and the instant passed to compose() differ by an
// exact amount, however long the tests take.
const Clock::time_point now = Clock::now();

// Each entry gets the same sha1 of forty a's. Release overrides are keyed by that hash, so two
// games made here would share one override unless the test gives them hashes of their own.
app::GameEntry game(std::string title, System system = System::Snes) {
    app::GameEntry entry;
    entry.title = std::move(title);
    entry.sha1 = std::string(40, 'a');
    entry.system = system;
    return entry;
}

// Returns the first run whose whole text matches, or nullptr. The pointer goes into frame.texts,
// so it holds only while that frame lives and its list is unchanged; after frame is assigned again
// the run must be looked up anew.
const TextCommand* find_text(const UiFrame& frame, std::string_view text) {
    for (const auto& run : frame.texts) {
        if (run.text == text) return &run;
    }
    return nullptr;
}

bool has_text(const UiFrame& frame, std::string_view text) { return find_text(frame, text) != nullptr; }

// --- composition and launch overlay ---

TEST(Compose, ScaleFactorThatIsNotPositiveCountsAsOne) {
    app::App app;
    // NaN fails every ordered comparison and infinity passes a plain test for being above zero, so
    // a check of the sign alone would not bring all four values to 1.
    for (const float scale :
         {0.0F, -2.0F, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const auto frame = compose(app, 1280, 720, scale, now);
        EXPECT_EQ(frame.scale_factor, 1.0F);
        EXPECT_EQ(frame.size[0], 1280.0F);
        EXPECT_EQ(frame.size[1], 720.0F);
    }
    // With a valid factor the size is in logical pixels: 2560 / 2 = 1280. The text scale from the
    // settings is carried separately and leaves the size alone.
    app.settings.text_scale = 1.25F;
    const auto frame = compose(app, 2560, 1440, 2.0F, now);
    EXPECT_EQ(frame.size[0], 1280.0F);
    EXPECT_EQ(frame.text_scale, 1.25F);
}

TEST(Compose, LaunchOverlayAfterTheTransitionHasRun) {
    app::App app;
    app.launch_state = 1;
    struct Case {
        bool reduced;
        float elapsed;
        bool shown;
    };
    // The pairs close in on the moment the line appears: after 1.53 and by 1.54 with full motion,
    // after 0.14 and by 0.15 with reduced motion. Before that the frame must hold no text at all.
    for (const auto c :
         {Case{false, 1.53F, false}, Case{false, 1.54F, true}, Case{true, 0.14F, false}, Case{true, 0.15F, true}}) {
        app.launch_reduced_motion = c.reduced;
        app.launch_elapsed = c.elapsed;
        const auto frame = compose(app, 1000, 500, 1, now);
        EXPECT_TRUE(frame.rects.empty());
        // An ASSERT, because texts[0] is read next and would be out of range in an empty list.
        ASSERT_EQ(frame.texts.size(), c.shown ? 1U : 0U) << c.elapsed;
        if (c.shown) {
            const auto& line = frame.texts[0];
            EXPECT_EQ(line.text, "Back / Escape to cancel");
            EXPECT_FLOAT_EQ(line.y, 200);
            EXPECT_FLOAT_EQ(line.max_width, 952);
            EXPECT_EQ(line.align, TextAlign::Centre);
        }
    }
    app.launch_state = 3;  // playing: the picture is the renderer's
    const auto frame = compose(app, 1000, 500, 1, now);
    EXPECT_TRUE(frame.texts.empty() && frame.rects.empty() && frame.icons.empty());
    // A message of the game shows over it, along the bottom, and only while it is live.
    app.status = {"No quick state saved yet", now + std::chrono::seconds(8), 0};
    const auto noticed = compose(app, 1000, 500, 1, now);
    ASSERT_EQ(noticed.texts.size(), 1U);
    EXPECT_EQ(noticed.texts[0].text, "No quick state saved yet");
    // The deadline itself is already too late: at exactly now + 8 s the notice is gone, so it is
    // live only while the time is before the deadline.
    EXPECT_TRUE(compose(app, 1000, 500, 1, now + std::chrono::seconds(8)).texts.empty());
}

// --- menu pages ---

TEST(MenuPage, CompactAndWideMetrics) {
    app::App app;
    app.screen = Screen::Paused;
    struct Case {
        std::uint32_t w, h;
        float x, top, size;
    };
    // The first compact case is as high as the last wide one, 600, so its width of 719 alone makes
    // it compact. The second is wider but only 499 high. The two wide cases share top and size and
    // differ only in the left edge.
    for (const auto c : {Case{719, 600, 24, 16, 24}, Case{800, 499, 24, 16, 24}, Case{1280, 720, 200, 36, 32},
                         Case{900, 600, 48, 36, 32}}) {
        const auto frame = compose(app, c.w, c.h, 1, now);
        const auto* title = find_text(frame, "Paused");
        ASSERT_NE(title, nullptr);
        EXPECT_FLOAT_EQ(title->x, c.x) << c.w;
        EXPECT_FLOAT_EQ(title->y, c.top) << c.w;
        EXPECT_FLOAT_EQ(title->size, c.size) << c.w;
        EXPECT_EQ(title->style, TextStyle::Strong);
        // The backdrop comes first and covers the window.
        EXPECT_FLOAT_EQ(frame.rects.at(0).width, static_cast<float>(c.w));
    }
}

TEST(MenuPage, CounterArrowsAroundTheVisibleRows) {
    app::App app;
    app.screen = Screen::Folders;
    app.folders = app::FolderListing{"/roms", {}};
    // Together with two rows that the page adds itself, the 18 entries make the 20 rows of the
    // counter.
    for (int i = 0; i < 18; ++i) app.folders->entries.push_back({"entry " + std::to_string(i)});
    // 1280 x 560: rows from 116.5 (title, subtitle) to 483.4, 44 high: 8 shown of 20.
    struct Case {
        std::size_t selected;
        std::string counter;
    };
    // An arrow stands only on a side where rows are hidden. Eight rows that include row 11 can
    // start at row 4 at the earliest and end at row 18 at the latest, so rows are hidden on both
    // sides wherever the list is scrolled. Row 0 leaves nothing above, row 19 nothing below.
    for (const auto& c : {Case{11, "\u2191 12 / 20 \u2193"}, Case{0, "1 / 20 \u2193"}, Case{19, "\u2191 20 / 20"}}) {
        app.selected_row = c.selected;
        const auto frame = compose(app, 1280, 560, 1, now);
        // A menu page pushes its title first, then the counter, then the subtitle; the fixed
        // indices here depend on that order.
        EXPECT_EQ(frame.texts.at(1).text, c.counter);
        EXPECT_EQ(frame.texts.at(1).align, TextAlign::Right);
        EXPECT_EQ(frame.texts.at(2).text, "/roms");  // the subtitle: the folder shown
    }
    app.screen = Screen::Consoles;  // no consoles with games: an empty page
    app.selected_row = 0;
    const auto frame = compose(app, 1280, 560, 1, now);
    // The counter is the selected row plus one, except on an empty page, where row 0 must not read
    // as 1 / 0.
    EXPECT_EQ(frame.texts.at(1).text, "0 / 0");
    // The highlight still sits on row 0: 116.5 + 3.
    EXPECT_FLOAT_EQ(frame.rects.at(1).y, 93.6F + 16.9F + 6 + 3);
}

TEST(MenuPage, ConsolesSubtitleNamesTheSwitchKeys) {
    app::App app;
    app.screen = Screen::Consoles;
    app.games = {game("Alpha")};
    EXPECT_TRUE(has_text(compose(app, 1280, 720, 1, now), "Page Up / Page Down: previous / next console"));
    // Disabling one of the two keys is enough to lose the hint: the subtitle falls back to the
    // general sentence rather than name half a pair.
    app.settings.controls.keyboard["PageUp"] = Binding::Disabled;
    EXPECT_TRUE(has_text(compose(app, 1280, 720, 1, now), "Choose a console to browse its games"));
}

TEST(MenuPage, NarrowControlsRowsShowTheBoundKeys) {
    app::App app;
    app.screen = Screen::Controls;
    // 600 wide: compact, content width 552 < 640, so every row has two lines.
    auto frame = compose(app, 600, 800, 1, now);
    EXPECT_TRUE(has_text(frame, "Keyboard: ArrowUp"));
    EXPECT_TRUE(has_text(frame, "Keyboard: X"));  // A is KeyX without its prefix
    const auto* second = find_text(frame, "Keyboard: ArrowUp");
    // The anchor pairs the index of another run in frame.texts with a gap, so the second line sits
    // 6 below the row's label however high that label turns out.
    ASSERT_TRUE(second->anchor);
    EXPECT_EQ(frame.texts[second->anchor->first].text, "Up");
    EXPECT_FLOAT_EQ(second->anchor->second, 6);

    // A key serves one game button at a time. Giving ArrowUp to Down leaves Up with no key, while
    // Down keeps its own key and lists both.
    app.settings.controls.game_keyboard["ArrowUp"] = GameButton::Down;
    EXPECT_TRUE(has_text(compose(app, 600, 800, 1, now), "Keyboard: Unbound"));
    EXPECT_TRUE(has_text(compose(app, 600, 800, 1, now), "Keyboard: ArrowDown, ArrowUp"));

    // In a two-line row the second line names the bindings of the current input device only; the
    // one-line rows below show keys and pad together.
    app.input.device = prompts::InputDevice::Gamepad;
    EXPECT_TRUE(has_text(compose(app, 600, 800, 1, now), "Controller: DPadUp"));
    // Wide enough for one-line rows: the row's own value.
    frame = compose(app, 1280, 900, 1, now);
    EXPECT_TRUE(has_text(frame, "Keys: Unbound / Pad: DPadUp"));
    EXPECT_TRUE(has_text(frame, "Keys: ArrowDown, ArrowUp / Pad: DPadDown"));
}

TEST(MenuPage, HintPromptsAndTheRebindingText) {
    app::App app;
    app.screen = Screen::Settings;
    auto frame = compose(app, 1280, 720, 1, now);
    EXPECT_TRUE(has_text(frame, "Adjust") && has_text(frame, "Select") && has_text(frame, "Back"));
    // Menu hints are not recorded as a prompt group, unlike those of the library and search
    // screens, which have one group each.
    EXPECT_TRUE(frame.prompt_groups.empty());
    // Widths: Arrows 56 + 56, Enter 28 + 56, Escape 28 + 42, 266 in all; 300 wide leaves 252.
    frame = compose(app, 300, 720, 1, now);
    // 266 does not fit in 252, so the first prompt goes as a whole. Without its 112 the other two
    // need 154.
    EXPECT_FALSE(has_text(frame, "Adjust"));
    EXPECT_TRUE(has_text(frame, "Select") && has_text(frame, "Back"));

    app.screen = Screen::Controls;
    // While a rebind waits for its key, the instruction takes the place of the usual prompts, Back
    // included.
    app.input.rebinding = true;
    frame = compose(app, 1280, 720, 1, now);
    EXPECT_TRUE(has_text(frame, "Press a new key or button.\nEscape / East: cancel"));
    EXPECT_FALSE(has_text(frame, "Back"));
}

TEST(MenuPage, NoticeChoice) {
    app::App app;
    app.screen = Screen::Controls;
    app.status = {"Saved", now + 1s, 0};
    app.input.controls_notice = "Gamepad unplugged";
    auto frame = compose(app, 1280, 720, 1, now);
    // The notice of the controls page wins over a live status; the two are not shown together.
    EXPECT_TRUE(has_text(frame, "Gamepad unplugged"));
    EXPECT_FALSE(has_text(frame, "Saved"));
    // An empty notice counts as none, so the status shows through again.
    app.input.controls_notice = "";
    frame = compose(app, 1280, 720, 1, now);
    EXPECT_TRUE(has_text(frame, "Saved"));
    EXPECT_FALSE(has_text(compose(app, 1280, 720, 1, now + 2s), "Saved"));  // expired
}

TEST(MenuPage, WideAppearanceLeavesTheSceneVisible) {
    app::App app;
    app.screen = Screen::Appearance;
    app.games = {game("Alpha", System::Gba)};
    auto frame = compose(app, 1280, 720, 1, now);
    const auto* title = find_text(frame, "Appearance");
    EXPECT_FLOAT_EQ(title->x, 48);
    // The side panel ends at 48 percent of the window: 0.48 x 1280 - 48 = 566.4 of content. The
    // title may use three quarters of it, 424.8.
    EXPECT_FLOAT_EQ(title->max_width, 0.75F * (0.48F * 1280 - 48));
    EXPECT_TRUE(has_text(frame, "GBA / Alpha"));
    EXPECT_NE(frame.rects.at(0).width, 1280.0F);  // no backdrop
    // At 900 wide there is no side panel, and the page has the full backdrop of the other menu
    // pages.
    frame = compose(app, 900, 720, 1, now);
    EXPECT_FLOAT_EQ(frame.rects.at(0).width, 900.0F);
}

// --- library screen ---

TEST(LibraryScreen, BeforeAndAfterTheFirstScan) {
    app::App app;
    auto frame = compose(app, 1280, 720, 1, now);
    EXPECT_TRUE(has_text(frame, "Zelvo"));
    EXPECT_TRUE(has_text(frame, "0 / 0 Games"));
    // Until library_loaded is set, an empty list may only mean that the scan is not done, so the
    // welcome text must stay away even though the counter already reads 0 / 0.
    EXPECT_FALSE(has_text(frame, "Your library starts here"));
    EXPECT_EQ(frame.prompt_groups.size(), 1U);
    app.library_loaded = true;
    frame = compose(app, 1280, 720, 1, now);
    EXPECT_TRUE(has_text(frame, "Your library starts here"));
    EXPECT_TRUE(has_text(frame, "Open Settings to choose a ROM folder."));
    // While a game session exists only a live notice is shown.
    app.game = app::GameSessionState{};
    // The session hides the title, counter and prompts of the library, so the notice has to be the
    // only text.
    app.status = {"Saved", now + 1s, 0};
    frame = compose(app, 1280, 720, 1, now);
    EXPECT_EQ(frame.texts.size(), 1U);
    EXPECT_EQ(frame.texts[0].text, "Saved");
}

TEST(LibraryScreen, LetterStripAroundTheCurrentLetter) {
    app::App app;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    for (const char c : letters) app.title_letters.emplace_back(1, c);
    app.games = {game("Mario"), game("Avalon")};
    // Room for 9 cells: W - 2 x 16 - 96 - 28 in [216, 240).
    const std::uint32_t w = 380;
    // Guards the arithmetic above: with a margin of 16 the strip has 380 - 32 - 96 - 28 = 224,
    // which is nine cells of 24. Another margin would change the count and make the failures below
    // hard to read.
    ASSERT_EQ(library_layout(app, {380, 720}, ViewMode::Row).margin, 16);
    struct Case {
        std::size_t selected;
        std::string first, current;
    };
    // M is letter 12 counted from 0, and nine cells centred on it start four earlier, at I. A has
    // nothing before it, so the strip stops at the start of the alphabet instead of centring.
    for (const auto& c : {Case{0, "I", "M"}, Case{1, "A", "A"}}) {
        app.selected_game = c.selected;
        const auto frame = compose(app, w, 720, 1, now);
        std::vector<const TextCommand*> strip;
        for (const auto& run : frame.texts) {
            // The strip has no list of its own in the frame, so its cells are picked out by their
            // look: one byte, size 12, centred.
            if (run.text.size() == 1 && run.size == 12 && run.align == TextAlign::Centre) strip.push_back(&run);
        }
        ASSERT_EQ(strip.size(), 9U);
        EXPECT_EQ(strip.front()->text, c.first);
        for (const auto* run : strip) {
            EXPECT_EQ(run->colour, run->text == c.current ? colours::on_ink : colours::secondary_text) << run->text;
        }
    }
}

TEST(LibraryScreen, LetterStripFindsTheLibrarysOwnLetterOfAnAccentedTitle) {
    app::App app;
    // The launcher groups "éclair" under "É", not under the first ASCII letter "C".
    app.title_letters = {"A", "C", "\xC3\x89", "Z"};
    // The literal is split because a hex escape takes as many hex digits as follow, and the c of
    // "clair" is one.
    app.games = {game("Avalon"), game("Cobra"),
                 game("\xC3\xA9"
                      "clair"),
                 game("Zoo")};
    app.selected_game = 2;
    const auto frame = compose(app, 1280, 720, 1, now);
    std::vector<const TextCommand*> strip;
    for (const auto& run : frame.texts) {
        // Cells are matched against title_letters here, since the accented capital takes two bytes
        // and a test for one-byte texts would miss it.
        if (run.size == 12 && run.align == TextAlign::Centre &&
            std::find(app.title_letters.begin(), app.title_letters.end(), run.text) != app.title_letters.end()) {
            strip.push_back(&run);
        }
    }
    ASSERT_EQ(strip.size(), 4U);
    for (const auto* run : strip) {
        EXPECT_EQ(run->colour, run->text == "\xC3\x89" ? colours::on_ink : colours::secondary_text) << run->text;
    }
}

TEST(LibraryScreen, ReleaseLine) {
    app::App app;
    app.games = {game("Alpha")};
    struct Case {
        std::uint8_t region, video;
        std::optional<ReleaseMarket> market;
        std::string line;
    };
    // Region 255 gives no region name and video standard 2 adds no suffix. In the fourth case
    // region 1 has a name of its own, yet the override Unknown hides it; in the last one the
    // override supplies the market and the video standard is still appended.
    for (const auto& c :
         {Case{255, 2, {}, "Unknown release"}, Case{255, 0, {}, "Unknown release / NTSC"},
          Case{255, 1, {}, "Unknown release / PAL"}, Case{1, 2, ReleaseMarket::Unknown, "Unknown release"},
          Case{255, 0, ReleaseMarket::Japan, "Japan / NTSC"}}) {
        app.games[0].region = c.region;
        app.games[0].video_standard = c.video;
        // All cases use the same sha1, so an override left from the case before would decide this
        // one too.
        app.settings.release_overrides.clear();
        if (c.market) app.settings.release_overrides[app.games[0].sha1] = *c.market;
        const auto frame = compose(app, 1280, 720, 1, now);
        const auto* line = find_text(frame, c.line);
        ASSERT_NE(line, nullptr) << c.line;
        ASSERT_TRUE(line->anchor);
        EXPECT_EQ(frame.texts[line->anchor->first].text, "Alpha");
    }
}

TEST(LibraryScreen, DetailsOnlyInWindowsAtLeast500High) {
    app::App app;
    app.games = {game("Alpha")};
    game_database::GameRecord record;
    record.name = "Alpha";
    record.genre = "Puzzle";
    record.developer = "Studio";
    app.games[0].record = record;
    // Counts the texts of the card after its release line. The fit of the backplate is a half-open
    // range of text indices that starts at the title, one before the release line. With the title
    // at 3 and a range of 3 to 7, the release line is 4 and 7 - 4 - 1 = 2 detail texts follow.
    const auto texts_after_release = [&](std::uint32_t h) {
        const auto frame = compose(app, 1280, h, 1, now);
        const auto* release = find_text(frame, "Unknown release");
        const auto index = static_cast<std::size_t>(release - frame.texts.data());
        // The backplate is fitted to the card's texts, from the title on.
        const auto& plate = *std::find_if(frame.rects.begin(), frame.rects.end(), [](const auto& r) { return r.fit; });
        EXPECT_EQ(plate.fit->first, index - 1);
        return plate.fit->second - index - 1;
    };
    EXPECT_GT(texts_after_release(720), 0U);
    // One pixel below the limit the card still has its title and release line, but nothing after
    // them.
    EXPECT_EQ(texts_after_release(499), 0U);
}

TEST(LibraryScreen, RibbonCardCentredBetweenPromptsAndStage) {
    app::App app;
    app.games = {game("Alpha")};
    app.settings.layout = ViewMode::Ribbon;
    const auto layout = library_layout(app, {1600, 900}, ViewMode::Ribbon);
    auto frame = compose(app, 1600, 900, 1, now);
    const auto plate = std::find_if(frame.rects.begin(), frame.rects.end(), [](const auto& r) { return r.fit; });
    ASSERT_NE(plate, frame.rects.end());
    ASSERT_TRUE(plate->centre_y);
    // The expected centre comes from the same library_layout() values for this window, so the test
    // follows a change of the layout and checks only that the card sits halfway.
    EXPECT_FLOAT_EQ(*plate->centre_y, (layout.prompt_top + layout.stage_line) / 2);
    app.status = {"Saved", now + 1s, 0};  // a live notice puts the card back above it
    frame = compose(app, 1600, 900, 1, now);
    EXPECT_FALSE(std::find_if(frame.rects.begin(), frame.rects.end(), [](const auto& r) { return r.fit; })->centre_y);
}

// --- search overlay ---

app::App searching(std::string query, std::string composition = "") {
    // Sets both the screen and the search state, as the overlay reads its query from the latter.
    // The composition is kept apart from the query and is shown behind it.
    app::App app;
    app.screen = Screen::Search;
    app.search = app::SearchState{};
    app.search->query = std::move(query);
    app.search->composition = std::move(composition);
    return app;
}

TEST(SearchOverlay, FieldShowsTheEndOfALongQuery) {
    // 340 wide: padding 12, inner width 292, room for floor((292 - 30) / 13) = 20 characters.
    const std::string query(45, 'q');
    auto app = searching(query, "abcde");
    auto frame = compose(app, 340, 600, 1, now);
    // Query and composition make 50 characters, of which the last 20 stay: 15 of the query and the
    // 5 of the composition. The ellipsis comes on top of those 20.
    EXPECT_TRUE(has_text(frame, "\u2026" + std::string(15, 'q') + "abcde"));
    app = searching("");
    // The placeholder differs from a typed query by its colour, so the colour is what tells them
    // apart here.
    EXPECT_EQ(find_text(compose(app, 340, 600, 1, now), "Type a game name")->colour, colours::secondary_text);
    app = searching("zel");
    EXPECT_EQ(find_text(compose(app, 340, 600, 1, now), "zel")->colour, colours::primary_text);
}

TEST(SearchOverlay, OneColumnShowsTheFocusedSide) {
    auto app = searching("z");
    // No search runs in these tests. The total and the list are set by hand, which is how a total
    // of 1 can stand beside an empty list.
    app.search->matches = 1;
    auto frame = compose(app, 340, 600, 1, now);
    EXPECT_TRUE(has_text(frame, "Keyboard \u00b7 0 of 1 matches"));
    EXPECT_TRUE(has_text(frame, "A"));  // keys
    app.search->results_focused = true;
    frame = compose(app, 340, 600, 1, now);
    EXPECT_TRUE(has_text(frame, "All consoles \u00b7 0 of 1 matches"));
    EXPECT_TRUE(has_text(frame, "Add a ROM folder in Settings to search your library."));
    EXPECT_FALSE(has_text(frame, "A"));
    // With a game in the library the empty list is the fault of the query, so the message changes
    // from adding a folder to trying another name.
    app.games = {game("Zelda", System::Gba)};
    app.search->browsed_system = System::Gba;
    frame = compose(app, 340, 600, 1, now);
    EXPECT_TRUE(has_text(frame, "No matching games. Try another name."));
    EXPECT_TRUE(has_text(frame, "GBA first \u00b7 0 of 1 matches"));
    // Two columns: counter first, both sides shown.
    app.search->results = {{"Zelda", System::Gba}};
    // At this width both halves are visible, so the heading no longer names the focused one, and a
    // single match is written in the singular.
    frame = compose(app, 1280, 800, 1, now);
    EXPECT_TRUE(has_text(frame, "1 match \u00b7 GBA first"));
    EXPECT_TRUE(has_text(frame, "Zelda") && has_text(frame, "A"));
}

TEST(SearchOverlay, KeyboardRowsFollowTheSelectedKey) {
    auto app = searching("");
    app.search->key = 36;  // Space, on row 3
    // 340 x 280: the keyboard area is 114 high, room for two rows of 44.
    const auto frame = compose(app, 340, 280, 1, now);
    std::vector<std::string> faces;
    for (const auto& run : frame.texts) {
        // Key faces are recognised by their row height of 44 together with the style. Other
        // centred text in the overlay would upset the count if it took on all three properties.
        if (run.align == TextAlign::Centre && run.style == TextStyle::Strong && run.box_height == 44) {
            faces.push_back(run.text);
        }
    }
    // Two rows of ten keys, the last two of the keyboard. The first face is key 20, so face n is
    // key 20 + n and Space, key 36, is face 16. Had the rows not scrolled to the selected key, the
    // first face would be A.
    ASSERT_EQ(faces.size(), 20U);
    EXPECT_EQ(faces.front(), "U");
    EXPECT_EQ(faces[16], "\u2423");
    EXPECT_EQ(faces[17], "\u232b");
    EXPECT_EQ(faces.back(), "\u21b5");
    EXPECT_EQ(find_text(frame, "\u2423")->colour, colours::on_ink);  // under the cursor
    EXPECT_EQ(find_text(frame, "U")->colour, colours::primary_text);
}

TEST(SearchOverlay, PromptsDropDeleteAndClearTogether) {
    auto app = searching("");
    auto frame = compose(app, 1280, 800, 1, now);
    ASSERT_EQ(frame.prompt_groups.size(), 1U);
    EXPECT_EQ(frame.prompt_groups[0].items.size(), 5U);
    EXPECT_FLOAT_EQ(frame.text_scale, 1);  // restored after the prompts
    frame = compose(app, 340, 600, 1, now);
    ASSERT_EQ(frame.prompt_groups.size(), 1U);
    // Five prompts less Delete and Clear leave three. A count of four would mean that only one of
    // the pair had gone.
    EXPECT_EQ(frame.prompt_groups[0].items.size(), 3U);
    EXPECT_FALSE(has_text(frame, "Clear"));
    EXPECT_TRUE(has_text(frame, "Type") && has_text(frame, "Results") && has_text(frame, "Back"));
}

}  // namespace
}  // namespace zelvo::launcher::ui
