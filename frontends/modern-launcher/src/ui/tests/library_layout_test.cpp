#include "ui/library_layout.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"

namespace zelvo::launcher::ui {
namespace {

app::App make_app(float text_scale) {
    app::App app;
    app.settings.text_scale = text_scale;
    app.profiles = *models::build_profiles();
    return app;
}

TEST(LibraryLayout, WindowSizesAndTextScales) {
    struct Case {
        float w, h, s;
        LibraryLayout expected;
    };
    // Worked by hand from the layout rules. 1280 x 720 at 1 is wide; at 1.5 it is compact
    // (1100 * sqrt(1.5) = 1347 > 1280); 600 x 400 is narrow; 500 high adds 44.2 s + 23 to the
    // compact title offset, 499 high does not. Every bar here shows glyphs 96 rows high: 28 * 0.75.
    const std::vector<Case> cases = {
        {1280, 720, 1, {24, 76, 876.8F, 361.2F, 367.2F, 28, 109.2F, 18, 660, 36, 675, 496.8F}},
        {1280, 720, 1.5F, {24, 88, 42, 1196, 423.3F, 20, 78, 18, 648, 48, 720 - 24 - 1.5F * 21, 496.8F}},
        {600, 400, 1, {16, 68, 28, 544, 238.1F, 17, 66.3F, 12, 348, 36, 400 - 16 - 21, 276}},
        {1280, 500, 1, {24, 76, 42, 1196, 271.2F, 20, 52, 18, 440, 36, 455, 345}},
        {1280, 499, 1, {24, 76, 42, 1196, 337.4F, 20, 52, 18, 439, 36, 454, 344.31F}},
    };
    for (const auto& c : cases) {
        const auto app = make_app(c.s);
        const auto got = library_layout(app, {c.w, c.h}, ViewMode::Row);
        const auto& e = c.expected;
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.s);
        EXPECT_FLOAT_EQ(got.margin, e.margin);
        EXPECT_FLOAT_EQ(got.content_top, e.content_top);
        EXPECT_NEAR(got.info_x, e.info_x, 1e-3);
        EXPECT_NEAR(got.info_width, e.info_width, 1e-3);
        EXPECT_NEAR(got.title_y, e.title_y, 1e-3);
        EXPECT_FLOAT_EQ(got.title_size, e.title_size);
        EXPECT_NEAR(got.title_block_height, e.title_block_height, 1e-3);
        EXPECT_FLOAT_EQ(got.gap, e.gap);
        EXPECT_FLOAT_EQ(got.footer_top, e.footer_top);
        EXPECT_FLOAT_EQ(got.control_height, e.control_height);
        EXPECT_NEAR(got.prompt_top, e.prompt_top, 1e-3);
        EXPECT_NEAR(got.stage_line, e.stage_line, 1e-3);
    }
}

TEST(LibraryLayout, PromptRowHeightFollowsTheTallestPiece) {
    auto app = make_app(1);
    app.input.device = prompts::InputDevice::Gamepad;
    // The gamepad bar shows "LeftThumb" for search: 104 of 128 rows in the 28-unit cell.
    EXPECT_NEAR(library_layout(app, {1280, 720}, ViewMode::Row).prompt_top, 720 - 24 - 22.75, 1e-4);

    // Only key caps (22 high) in a compact bar.
    app.input.device = prompts::InputDevice::Keyboard;
    app.settings.controls.keyboard = {
        {"F5", Binding::Launch},     {"F6", Binding::Consoles},    {"F7", Binding::Search},
        {"F9", Binding::Settings},   {"Enter", Binding::Disabled}, {"Space", Binding::Disabled},
        {"KeyC", Binding::Disabled}, {"Slash", Binding::Disabled}, {"F2", Binding::Disabled}};
    EXPECT_FLOAT_EQ(library_layout(app, {1000, 700}, ViewMode::Row).prompt_top, 700 - 24 - 22);
}

TEST(LibraryLayout, RibbonTitleDependsOnTheSystemOnly) {
    auto app = make_app(1);
    app.games = {{.title = "A",
                  .sha1 = std::string(40, 'a'),
                  .system = System::Snes,
                  .region = 1,
                  .video_standard = 2,
                  .record = {}},
                 {.title = "B",
                  .sha1 = std::string(40, 'b'),
                  .system = System::Snes,
                  .region = 0,
                  .video_standard = 2,
                  .record = {}},
                 {.title = "C",
                  .sha1 = std::string(40, 'c'),
                  .system = System::Gba,
                  .region = 1,
                  .video_standard = 2,
                  .record = {}}};
    const auto at = [&](std::size_t selected) {
        app.selected_game = selected;
        return library_layout(app, {1280, 720}, ViewMode::Ribbon);
    };
    const auto first = at(0);
    const auto second = at(1);
    const auto gba = at(2);
    EXPECT_FLOAT_EQ(first.title_y, second.title_y);
    EXPECT_FLOAT_EQ(first.stage_line, second.stage_line);
    EXPECT_FLOAT_EQ(first.title_y, first.stage_line + 18);
    EXPECT_NE(first.stage_line, gba.stage_line);
    // No game selected counts as the SNES.
    EXPECT_FLOAT_EQ(at(3).stage_line, first.stage_line);
    EXPECT_FLOAT_EQ(first.info_x, 576);
    EXPECT_FLOAT_EQ(first.title_size, 22);
    EXPECT_NEAR(first.title_block_height, 22 * 1.3 * 2, 1e-4);
    // The boxes sit below the middle of the stage and the cartridges narrow the column.
    EXPECT_GT(first.stage_line, (0.69F * 720 + 76) / 2);
    EXPECT_LT(first.info_width, 1280 - 24 - 576 - 18);
    EXPECT_GE(first.info_width, 1);

    // A compact ribbon window keeps the compact metrics.
    app.selected_game = 0;
    const auto compact = library_layout(app, {1000, 700}, ViewMode::Ribbon);
    EXPECT_FLOAT_EQ(compact.stage_line, 0.69F * 700);
    EXPECT_FLOAT_EQ(compact.info_x, 42);
}

}  // namespace
}  // namespace zelvo::launcher::ui
