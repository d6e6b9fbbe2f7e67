// The controls reader with its defaults, the built-in tables and how an input name resolves
// through the user's entries and then the built-in rows.

#include "settings/bindings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

namespace zelvo::launcher {
namespace {

// The value is wrapped as `controls = ...` because a bare inline table or array is no TOML
// document by itself. A refusal is recorded as a non-fatal failure that prints the value, and the
// default record is returned so that the calling test can go on. A test that expects a refusal
// therefore calls Controls::from_value itself.
Controls read_controls(std::string_view value) {
    const toml::table root = toml::parse(fmt::format("controls = {}", value));
    auto c = Controls::from_value(*root.get("controls"));
    EXPECT_TRUE(c.has_value()) << value;
    return c.value_or(Controls{});
}

constexpr auto K = InputKind::Keyboard;
constexpr auto G = InputKind::Gamepad;

TEST(Tables, NamesAreUniqueAndTheBuiltInRowsUseThem) {
    // The set drops repeats, so its size counts distinct names: a row that repeats another in
    // place of its own name brings the count below 194.
    const std::set<std::string_view> keys(KEYBOARD_KEY_NAMES.begin(), KEYBOARD_KEY_NAMES.end());
    EXPECT_EQ(keys.size(), 194U);
    EXPECT_TRUE(keys.contains("F35") && keys.contains("NumpadMemorySubtract") && keys.contains("Backquote"));
    const std::set<std::string_view> buttons(GAMEPAD_BUTTON_NAMES.begin(), GAMEPAD_BUTTON_NAMES.end());
    EXPECT_EQ(buttons.size(), 20U);
    // The four loops tie the built-in rows to the name lists. A misspelled input name in a row
    // fails here and is printed.
    for (const auto& [name, action] : DEFAULT_KEYBOARD_BINDINGS) EXPECT_TRUE(keys.contains(name)) << name;
    for (const auto& [name, button] : DEFAULT_GAME_KEYBOARD) EXPECT_TRUE(keys.contains(name)) << name;
    for (const auto& [name, action] : DEFAULT_GAMEPAD_BINDINGS) EXPECT_TRUE(buttons.contains(name)) << name;
    for (const auto& [name, button] : DEFAULT_GAME_GAMEPAD) EXPECT_TRUE(buttons.contains(name)) << name;
}

// The stored names are what a settings file holds, and the reader refuses a name it does not know,
// so renaming one would make files that use it unreadable. The checks on 21 and 12 fail when an
// added value shifts Disabled.
TEST(Names, StoredNamesByNumber) {
    EXPECT_EQ(stored_name(Binding::Up), "up");
    EXPECT_EQ(stored_name(Binding::PreviousLetter), "previous_letter");
    EXPECT_EQ(stored_name(Binding::NextConsole), "next_console");
    EXPECT_EQ(stored_name(Binding::Launch), "launch");
    EXPECT_EQ(stored_name(Binding::CycleView), "cycle_view");
    EXPECT_EQ(stored_name(Binding::QuickLoad), "quick_load");
    EXPECT_EQ(stored_name(Binding::Fullscreen), "fullscreen");
    EXPECT_EQ(static_cast<int>(Binding::Disabled), 21);
    EXPECT_EQ(stored_name(Binding::Disabled), "disabled");
    EXPECT_EQ(stored_name(GameButton::A), "a");
    EXPECT_EQ(stored_name(GameButton::Select), "select");
    EXPECT_EQ(static_cast<int>(GameButton::Disabled), 12);
    EXPECT_EQ(stored_name(ReleaseMarket::Japan), "japan");
    EXPECT_EQ(stored_name(ViewMode::Ribbon), "ribbon");
    EXPECT_EQ(stored_name(Quality::Low), "low");
}

TEST(Reader, EmptyTableGivesTheDefaults) {
    // The numbers are spelled out because comparing with Controls::defaults() alone would still
    // pass after a default was changed by mistake.
    const Controls c = read_controls("{}");
    EXPECT_EQ(c.repeat_delay, 0.35);
    EXPECT_EQ(c.repeat_interval, 0.085);
    // The deadzone is a 32-bit value, so the literal needs its F: 0.3 as a double is not equal to
    // 0.3F widened.
    EXPECT_EQ(c.stick_deadzone, 0.3F);
    EXPECT_EQ(c, Controls::defaults());
}

TEST(Reader, NumbersAndPositionalForm) {
    // An integer is accepted where the field is a floating-point number.
    EXPECT_EQ(read_controls("{ repeat_delay = 1 }").repeat_delay, 1.0);
    EXPECT_EQ(read_controls("{ stick_deadzone = 0.8 }").stick_deadzone, 0.8F);
    // An array fills the fields by position, starting with repeat_delay; the places it leaves out
    // take their defaults. Putting 0.35 back below shows that no other field was touched.
    Controls positional = read_controls("[0.5]");
    EXPECT_EQ(positional.repeat_delay, 0.5);
    positional.repeat_delay = 0.35;
    EXPECT_EQ(positional, Controls::defaults());
    // The record has three numbers and four maps, so the eighth element is one too many, and the
    // whole array is refused rather than cut short.
    const toml::table eight = toml::parse("c = [0.5, 0.1, 0.3, {}, {}, {}, {}, {}]");
    EXPECT_FALSE(Controls::from_value(*eight.get("c")).has_value());
    const toml::table text = toml::parse("c = 'fast'");
    EXPECT_FALSE(Controls::from_value(*text.get("c")).has_value());
}

TEST(Reader, EntriesForUnknownInputsStay) {
    const Controls c = read_controls("{ keyboard = { keyw = 'down', Nowhere = 'up' } }");
    EXPECT_EQ(c.keyboard.size(), 2U);
    EXPECT_EQ(resolve_action(c, K, "KeyW"), Binding::Up);  // case matters
    // The entry is written back under its own spelling, so a load followed by a save does not lose
    // it.
    EXPECT_EQ(c.serialize()["keyboard"]["keyw"].value<std::string>(), "down");
}

TEST(Reader, ValueThatIsNoBindingIsRefused) {
    // One bad entry refuses the whole of the controls: an unknown action, an unknown pad button,
    // an array of text where a map belongs, and a known action with the wrong case.
    for (const char* text : {"c = { keyboard = { KeyW = 'jump' } }", "c = { game_gamepad = { South = 'up2' } }",
                             "c = { gamepad = ['up'] }", "c = { keyboard = { KeyW = 'Up' } }"}) {
        const toml::table t = toml::parse(text);
        EXPECT_FALSE(Controls::from_value(*t.get("c")).has_value()) << text;
    }
}

struct ResolveCase {
    const char* name;
    const char* controls;
    InputKind kind;
    const char* input;
    // No value means that nothing is bound to the input. Binding::Disabled is a different result:
    // the user has an entry, and it turns the input off.
    std::optional<Binding> action;
};

class ResolveAction : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAction, UserEntryThenBuiltInRow) {
    const Controls c = read_controls(GetParam().controls);
    EXPECT_EQ(resolve_action(c, GetParam().kind, GetParam().input), GetParam().action);
}

// An entry replaces the built-in row of its own input and leaves other inputs of the same action
// alone: with KeyW = 'disabled', KeyW gives Disabled instead of falling through to Up, while
// ArrowUp still gives Up. The last case shows that the two kinds have separate maps, since South
// in the keyboard map does not affect the gamepad's South.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveAction,
    ::testing::Values(
        ResolveCase{"KeyWUp", "{}", K, "KeyW", Binding::Up}, ResolveCase{"ArrowUpUp", "{}", K, "ArrowUp", Binding::Up},
        ResolveCase{"EscapeBack", "{}", K, "Escape", Binding::Back},
        ResolveCase{"SouthLaunch", "{}", G, "South", Binding::Launch},
        ResolveCase{"KeyNUnbound", "{}", K, "KeyN", std::nullopt}, ResolveCase{"CUnbound", "{}", G, "C", std::nullopt},
        ResolveCase{"KeyWDisabled", "{ keyboard = { KeyW = 'disabled' } }", K, "KeyW", Binding::Disabled},
        ResolveCase{"ArrowUpKeepsUp", "{ keyboard = { KeyW = 'disabled' } }", K, "ArrowUp", Binding::Up},
        ResolveCase{"KeyJDown", "{ keyboard = { KeyJ = 'down' } }", K, "KeyJ", Binding::Down},
        ResolveCase{"KeySStillDown", "{ keyboard = { KeyJ = 'down' } }", K, "KeyS", Binding::Down},
        ResolveCase{"KeyWMovedToDown", "{ keyboard = { KeyW = 'down' } }", K, "KeyW", Binding::Down},
        ResolveCase{"StartPause", "{ gamepad = { Start = 'pause' } }", G, "Start", Binding::Pause},
        ResolveCase{"ModeStillPause", "{ gamepad = { Start = 'pause' } }", G, "Mode", Binding::Pause},
        ResolveCase{"KeyboardMapNotForGamepad", "{ keyboard = { South = 'back' } }", G, "South", Binding::Launch}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ResolveGame, BuiltInPadButtons) {
    const Controls c;
    EXPECT_EQ(resolve_game_button(c, K, "KeyX"), GameButton::A);
    EXPECT_EQ(resolve_game_button(c, G, "East"), GameButton::A);
    // KeyP is bound to a launcher action, but that does not make it a game button.
    EXPECT_EQ(resolve_game_button(c, K, "KeyP"), std::nullopt);
}

// The entry hides the built-in row of KeyZ, while KeyX keeps its own, so two keys now give A. The
// loop over the whole name list shows that B is left without a key; the resolver does not move it
// elsewhere.
TEST(ResolveGame, MovedButtonLeavesItsOldOneWithoutAKey) {
    const Controls c = read_controls("{ game_keyboard = { KeyZ = 'a' } }");
    EXPECT_EQ(resolve_game_button(c, K, "KeyZ"), GameButton::A);
    EXPECT_EQ(resolve_game_button(c, K, "KeyX"), GameButton::A);
    for (const std::string_view key : KEYBOARD_KEY_NAMES) EXPECT_NE(resolve_game_button(c, K, key), GameButton::B);
}

TEST(ResolveGame, DisabledPadKeyPassesOnToTheLauncher) {
    const Controls c = read_controls("{ game_keyboard = { KeyW = 'disabled' } }");
    // resolve_game_button reports Disabled as a value of its own. resolve_in_game below turns it
    // into an empty button and goes on to the launcher action, and the game map has no effect on
    // resolve_action.
    EXPECT_EQ(resolve_game_button(c, K, "KeyW"), GameButton::Disabled);
    for (const std::string_view key : KEYBOARD_KEY_NAMES) EXPECT_NE(resolve_game_button(c, K, key), GameButton::R);
    EXPECT_EQ(resolve_action(c, K, "KeyW"), Binding::Up);
    // During a game `up` is no launcher action, so the key does nothing there.
    const InGameInput in_game = resolve_in_game(c, K, "KeyW");
    EXPECT_FALSE(in_game.button.has_value());
    EXPECT_FALSE(in_game.action.has_value());
}

TEST(ResolveGame, LauncherActionsThatActDuringAGame) {
    const Controls c;
    EXPECT_EQ(resolve_in_game(c, K, "KeyP").action, Binding::Pause);
    EXPECT_EQ(resolve_in_game(c, K, "F5").action, Binding::QuickSave);
    // A key that gives a game button yields no launcher action beside it, so one press does not do
    // two things.
    EXPECT_EQ(resolve_in_game(c, K, "KeyX").button, GameButton::A);
    EXPECT_FALSE(resolve_in_game(c, K, "KeyX").action.has_value());
    EXPECT_FALSE(resolve_in_game(c, K, "KeyC").action.has_value());  // consoles does not act in a game
    EXPECT_EQ(resolve_in_game(c, G, "Mode").action, Binding::Pause);
}

}  // namespace
}  // namespace zelvo::launcher
