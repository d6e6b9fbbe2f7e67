/*
 * Checks which key prompts the library bar lists and how far it shrinks them when space runs out.
 * Each test builds an application state, calls library_prompts with a window size and a margin,
 * and turns the resulting bar into label and action pairs to compare with a written list. The
 * state is changed step by step within a test, so later checks build on the device, view and
 * bindings set before them.
 */
#include "ui/prompt_bar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace zelvo::launcher::ui {
namespace {

using prompts::InputDevice;

app::App bar_app() {
    app::App app;
    return app;
}

// Labels are copied but actions are only viewed, so the pairs must not outlive the text the
// actions point to. The order of the bar is kept, which lets the tests pick entries by index.
std::vector<std::pair<std::string, std::string_view>> entries(const LibraryBar& bar) {
    std::vector<std::pair<std::string, std::string_view>> out;
    for (const auto& e : bar.entries) {
        out.emplace_back(e.label, e.action);
    }
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string_view>>;

TEST(LibraryBar, EntriesPerDeviceAndView) {
    auto app = bar_app();
    const auto keyboard = library_prompts(app, {1280, 720}, 24);
    EXPECT_EQ(entries(keyboard), (Entries{{"Arrows", "Browse"},
                                          {"Enter", "Play"},
                                          {"F", "Flip"},
                                          {"Tab", "View"},
                                          {"C", "Consoles"},
                                          {"Slash", "Search"},
                                          {"F2", "Settings"}}));
    EXPECT_FLOAT_EQ(keyboard.scale, 1);

    app.navigation_view = ViewMode::Column;
    EXPECT_EQ(entries(library_prompts(app, {1280, 720}, 24)).front(),
              (std::pair<std::string, std::string_view>{"Vertical arrows", "Browse"}));

    app.input.device = InputDevice::Gamepad;
    const auto pad = library_prompts(app, {1280, 720}, 24);
    EXPECT_EQ(entries(pad), (Entries{{"D-pad", "Browse"},
                                     {"South", "Play"},
                                     {"West", "Flip"},
                                     {"North", "View"},
                                     {"Start", "Consoles"},
                                     {"LeftThumb", "Search"},
                                     {"Select", "Settings"}}));

    // Mixed keys are listed by name; an action without a key has no entry.
    app.input.device = InputDevice::Keyboard;
    app.navigation_view = ViewMode::Row;
    // J takes over Left while ArrowLeft and KeyA give it up; ArrowRight is not listed here and
    // keeps its binding, hence "J / ArrowRight". Disabling KeyF leaves Flip without a key.
    app.settings.controls.keyboard = {{"ArrowLeft", Binding::Disabled},
                                      {"KeyA", Binding::Disabled},
                                      {"KeyJ", Binding::Left},
                                      {"KeyF", Binding::Disabled}};
    EXPECT_EQ(entries(library_prompts(app, {1280, 720}, 24)).at(0),
              (std::pair<std::string, std::string_view>{"J / ArrowRight", "Browse"}));
    // With Flip gone, View moves up from index 3 to index 2, behind Browse and Play.
    EXPECT_EQ(entries(library_prompts(app, {1280, 720}, 24)).at(2).second, "View");
}

TEST(LibraryBar, CompactAndNarrowBars) {
    auto app = bar_app();
    const Entries four = {{"Enter", "Play"}, {"C", "Consoles"}, {"Slash", "Search"}, {"F2", "Settings"}};
    // 1000 wide is compact at text scale 1.
    EXPECT_EQ(entries(library_prompts(app, {1000, 720}, 24)), four);
    // Not compact, but the margins leave 1280 - 600 - 105 - 16 = 559 for 602 units: Browse, Flip
    // and View go; the other four need 350 and fit.
    const auto dropped = library_prompts(app, {1280, 720}, 300);
    EXPECT_EQ(entries(dropped), four);
    // The scale stays at 1 because dropping entries comes before shrinking: 350 units fit into
    // 559.
    EXPECT_FLOAT_EQ(dropped.scale, 1);
    // 1280 - 1000 - 121 = 159 for 350: everything shrinks together.
    EXPECT_NEAR(library_prompts(app, {1280, 720}, 500).scale, 159.0 / 350.0, 1e-6);
    // The counter widens with the library: "12 / 40 Games" is 13 characters.
    app.games.resize(40);
    // The index counts from zero, so 11 reads as 12 in the counter. Its width grows from 105 to
    // 119, leaving 145 units for 350, a scale of about 0.414.
    app.selected_game = 11;
    EXPECT_NEAR(library_prompts(app, {1280, 720}, 500).scale, (1280 - 1000 - 119 - 16) / 350.0, 1e-6);
}

}  // namespace
}  // namespace zelvo::launcher::ui
