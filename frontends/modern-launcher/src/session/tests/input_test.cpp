/*
 * Tests how key and gamepad events become launcher commands or emulated button changes, depending
 * on context, layout and bindings. Each test feeds events with a clock value it chooses and
 * compares the exact list of commands, so order and silence are checked as well as content. The
 * mapper remembers held inputs between calls, which makes the sequence within a test matter: a key
 * pressed and not released still counts later. Button ids appear as plain numbers, such as 4 for A
 * and 5 for B.
 */
#include "session/input.hpp"

#include <gtest/gtest.h>

namespace zelvo::launcher::session {
namespace {

using C = Command;
using K = CommandKind;
using Ctx = InputContext;

// The code is a view, not a copy, so the text passed in must outlive the event; the tests use
// string literals.
KeyInput press(std::string_view code, bool repeat = false) { return {code, true, repeat}; }
KeyInput release(std::string_view code) { return {code, false, false}; }

GamepadInput pad_press(std::string_view name, std::uint32_t pad = 1) {
    return {GamepadInput::Kind::ButtonPressed, name, pad};
}
GamepadInput pad_release(std::string_view name, std::uint32_t pad = 1) {
    return {GamepadInput::Kind::ButtonReleased, name, pad};
}
GamepadInput stick(StickAxis axis, float value, std::uint32_t pad = 1) {
    return {GamepadInput::Kind::Stick, {}, pad, axis, value};
}

// Context, layout and pad count are handed over with each call. Assigning one of these fields does
// nothing by itself; the mapper sees the change with the next key or tick.
struct Mapper {
    InputMapper mapper{Controls{}, ViewMode::Row};
    Ctx context = Ctx::Library;
    ViewMode layout = ViewMode::Row;
    std::size_t connected = 1;
    std::vector<C> key(const KeyInput& k, double t = 0) { return mapper.map_key(k, context, layout, t); }
    std::vector<C> tick(double t, std::vector<GamepadInput> events = {}) {
        return mapper.map_gamepad(events, connected, context, layout, t);
    }
};

// A press acts at once, the first repeat comes at 0.35 s and the next at 0.435 s, 0.085 s later.
// After the late tick at 2.0 the wait starts again from that tick, which is why 2.05 is silent.
TEST(InputMapper, HeldDirectionActsAtOnceThenRepeatsAfterDelayAndInterval) {
    Mapper m;
    EXPECT_EQ(m.key(press("ArrowRight"), 0.0), (std::vector<C>{C::step(K::Move, 1)}));
    EXPECT_TRUE(m.tick(0.2).empty());
    EXPECT_TRUE(m.tick(0.349).empty());
    EXPECT_EQ(m.tick(0.35), (std::vector<C>{C::step(K::Move, 1)}));
    EXPECT_TRUE(m.tick(0.40).empty());
    EXPECT_EQ(m.tick(0.435), (std::vector<C>{C::step(K::Move, 1)}));
    // A late tick gives one repeat, not a catch-up burst.
    EXPECT_EQ(m.tick(2.0), (std::vector<C>{C::step(K::Move, 1)}));
    EXPECT_TRUE(m.tick(2.05).empty());
    // The system's own repeats produce nothing.
    EXPECT_TRUE(m.key(press("ArrowRight", true), 2.06).empty());
    EXPECT_TRUE(m.key(release("ArrowRight"), 2.07).empty());
    EXPECT_TRUE(m.tick(3.0).empty());
}

// The held directions are summed, so left and right together give 0 and no repeat. Releasing left
// at 1.1 moves right at once and starts a new delay, which ends at 1.45; hence silence at 1.3 and
// a repeat at 1.46.
TEST(InputMapper, OppositeDirectionsCancelAndReleasingOneStartsTheOther) {
    Mapper m;
    EXPECT_EQ(m.key(press("ArrowLeft"), 0), (std::vector<C>{C::step(K::Move, -1)}));
    EXPECT_TRUE(m.key(press("ArrowRight"), 0.1).empty());
    EXPECT_TRUE(m.tick(1.0).empty());
    EXPECT_EQ(m.key(release("ArrowLeft"), 1.1), (std::vector<C>{C::step(K::Move, 1)}));
    EXPECT_TRUE(m.tick(1.3).empty());
    EXPECT_EQ(m.tick(1.46), (std::vector<C>{C::step(K::Move, 1)}));
}

// In a row the up arrow does nothing, and in a column the left arrow does nothing. Calls here use
// the default time 0, so the down arrow still held never reaches its repeat time.
TEST(InputMapper, LayoutDecidesWhichArrowsMoveInTheLibrary) {
    Mapper m;
    EXPECT_TRUE(m.key(press("ArrowUp")).empty());
    m.layout = ViewMode::Column;
    EXPECT_TRUE(m.key(press("ArrowLeft")).empty());
    EXPECT_EQ(m.key(press("ArrowDown")), (std::vector<C>{C::step(K::Move, 1)}));
    const std::pair<const char*, C> one_shots[] = {
        {"KeyQ", C::step(K::Letter, -1)},      {"KeyE", C::step(K::Letter, 1)},
        {"PageUp", C::step(K::Console, -1)},   {"PageDown", C::step(K::Console, 1)},
        {"KeyC", C::step(K::OpenConsoles, 0)}, {"Slash", C::step(K::OpenSearch, 0)},
        {"Enter", C::step(K::Activate, 0)},    {"KeyF", C::step(K::Flip, 0)},
        {"Tab", C::step(K::CycleView, 0)},     {"F2", C::step(K::OpenSettings, 0)},
        {"F11", C::step(K::Fullscreen, 0)},    {"Escape", C::step(K::Back, 0)},
    };
    for (const auto& [key, command] : one_shots) {
        EXPECT_EQ(m.key(press(key)), (std::vector<C>{command})) << key;
        EXPECT_TRUE(m.key(release(key)).empty()) << key;
    }
    EXPECT_TRUE(m.key(press("KeyP")).empty());  // pause does nothing in the library
}

// With two keys on one button, the first press sends the button down and the last release sends it
// up; the events in between are silent, so the game sees one clean press.
TEST(InputMapper, GameButtonsAreHeldExactlyAndSharedButtonsReleaseLast) {
    Mapper m;
    Controls controls;
    controls.game_keyboard["KeyK"] = GameButton::A;  // KeyX is A too
    m.mapper.set_controls(controls);
    m.context = Ctx::GameRunning;
    EXPECT_EQ(m.key(press("KeyX")), (std::vector<C>{C::game(4, true)}));
    EXPECT_TRUE(m.key(press("KeyK")).empty());
    EXPECT_TRUE(m.key(release("KeyX")).empty());
    EXPECT_EQ(m.key(release("KeyK")), (std::vector<C>{C::game(4, false)}));
    // Launcher actions that still act during a game.
    EXPECT_EQ(m.key(press("F5")), (std::vector<C>{C::step(K::QuickSave, 0)}));
    EXPECT_EQ(m.key(press("KeyP")), (std::vector<C>{C::step(K::Pause, 0)}));
    EXPECT_TRUE(m.key(press("KeyC")).empty());
    // Leaving the context releases what is held, in button order.
    m.key(press("Enter"));
    m.key(press("ArrowUp"));
    m.context = Ctx::GamePaused;
    EXPECT_EQ(m.key(press("ArrowDown")), (std::vector<C>{C::game(0, false), C::game(10, false), C::step(K::Move, 1)}));
}

// A user binding replaces the built-in one for that key. Disabled makes the key silent rather than
// falling back to its default.
TEST(InputMapper, UserBindingsOverrideAndDisable) {
    Mapper m;
    Controls controls;
    controls.keyboard["KeyF"] = Binding::Search;
    controls.keyboard["Tab"] = Binding::Disabled;
    m.mapper.set_controls(controls);
    EXPECT_EQ(m.key(press("KeyF")), (std::vector<C>{C::step(K::OpenSearch, 0)}));
    EXPECT_TRUE(m.key(press("Tab")).empty());
}

// Enter is disabled by the user yet still activates in a menu, so a bad binding can't lock anyone
// out of the settings.
TEST(InputMapper, MenusUseFixedKeysAndTransitionsOnlyBackAndFullscreen) {
    Mapper m;
    Controls controls;
    controls.keyboard["Enter"] = Binding::Disabled;
    m.mapper.set_controls(controls);
    m.context = Ctx::Menu;
    EXPECT_EQ(m.key(press("Enter")), (std::vector<C>{C::step(K::Activate, 0)}));
    EXPECT_EQ(m.key(press("ArrowLeft")), (std::vector<C>{C::step(K::Adjust, -1)}));
    EXPECT_EQ(m.key(press("PageDown")), (std::vector<C>{C::step(K::Console, 1)}));
    m.context = Ctx::Transition;
    EXPECT_TRUE(m.key(press("KeyD")).empty());
    EXPECT_EQ(m.key(press("F11")), (std::vector<C>{C::step(K::Fullscreen, 0)}));
    EXPECT_EQ(m.key(press("Escape")), (std::vector<C>{C::step(K::Back, 0)}));
}

// Backspace accepts the system's own repeats, unlike the arrow keys, so holding it deletes on.
TEST(InputMapper, SearchKeysAndRepeatedBackspace) {
    Mapper m;
    m.context = Ctx::Search;
    EXPECT_EQ(m.key(press("Backspace")), (std::vector<C>{C::step(K::Backspace, 0)}));
    EXPECT_EQ(m.key(press("Backspace", true)), (std::vector<C>{C::step(K::Backspace, 0)}));
    EXPECT_EQ(m.key(press("NumpadEnter")), (std::vector<C>{C::step(K::Activate, 0)}));
    EXPECT_EQ(m.key(press("Tab")), (std::vector<C>{C::step(K::ToggleFocus, 0)}));
    EXPECT_EQ(m.key(press("Delete")), (std::vector<C>{C::step(K::ClearQuery, 0)}));
    EXPECT_TRUE(m.key(press("KeyF")).empty());  // typed, not bound
    EXPECT_EQ(m.key(press("ArrowLeft")), (std::vector<C>{C::step(K::Adjust, -1)}));
}

// A captured key gives no command and disarms the capture. Escape disarms it too, but acts as Back
// and stores nothing. The steps use different keys because none is released in between, and a
// capture wants a new press.
TEST(InputMapper, CaptureTakesTheNextNewKeyButNeverEscape) {
    Mapper m;
    m.context = Ctx::Menu;
    m.mapper.arm_capture(4);
    EXPECT_TRUE(m.key(press("KeyJ")).empty());
    EXPECT_FALSE(m.mapper.capture_armed());
    EXPECT_EQ(m.mapper.take_captured_key(), (CapturedKey{"KeyJ", false, 4}));
    m.mapper.arm_capture(5);
    EXPECT_EQ(m.key(press("Escape")), (std::vector<C>{C::step(K::Back, 0)}));
    EXPECT_FALSE(m.mapper.capture_armed());
    EXPECT_EQ(m.mapper.take_captured_key(), std::nullopt);
    m.mapper.arm_capture(6);
    EXPECT_TRUE(m.tick(0, {pad_press("North")}).empty());
    EXPECT_EQ(m.mapper.take_captured_key(), (CapturedKey{"North", true, 6}));
    m.mapper.arm_capture(6);
    // While a capture is armed, Mode plays the part Escape has on the keyboard.
    EXPECT_EQ(m.tick(0, {pad_press("Mode")}), (std::vector<C>{C::step(K::Back, 0)}));
}

TEST(InputMapper, PadButtonsByContext) {
    Mapper m;
    // Commands of one tick come out in the order of its events.
    EXPECT_EQ(
        m.tick(0, {pad_press("South"), pad_press("East"), pad_press("Mode"), pad_press("RightTrigger2")}),
        (std::vector<C>{C::step(K::Activate, 0), C::step(K::Back, 0), C::step(K::Pause, 0), C::step(K::Console, 1)}));
    EXPECT_TRUE(m.mapper.gamepad_active());
    m.context = Ctx::GameRunning;
    // South and East were not released after the library tick, yet pressing them in the new
    // context counts as a fresh press of B and A.
    EXPECT_EQ(m.tick(0, {pad_press("East"), pad_press("South")}), (std::vector<C>{C::game(4, true), C::game(5, true)}));
    EXPECT_EQ(m.tick(0, {pad_release("East")}), (std::vector<C>{C::game(4, false)}));
    m.context = Ctx::Menu;
    // Leaving the game releases the B still held; Start opens the consoles in the library, but
    // pauses from the menus.
    EXPECT_EQ(m.tick(0, {pad_press("Start")}), (std::vector<C>{C::game(5, false), C::step(K::Pause, 0)}));
    m.context = Ctx::Search;
    EXPECT_EQ(m.tick(0, {pad_press("West"), pad_press("C"), pad_press("Select"), pad_press("South")}),
              (std::vector<C>{C::step(K::ToggleFocus, 0), C::step(K::Backspace, 0), C::step(K::ClearQuery, 0),
                              C::step(K::Activate, 0)}));
    // Gamepad presses are ignored without focus.
    m.mapper.set_focused(false);
    EXPECT_TRUE(m.tick(0, {pad_press("DPadUp")}).empty());
}

// The stick presses above 0.3 and releases at 0.225, three quarters of that, so a value wavering
// near the edge doesn't flicker. Exactly 0.3 doesn't press, and exactly 0.225 does release.
TEST(InputMapper, StickUsesTheDeadZoneWithHysteresis) {
    Mapper m;
    EXPECT_TRUE(m.tick(0, {stick(StickAxis::LeftX, 0.3F)}).empty());  // strictly past the dead zone
    EXPECT_EQ(m.tick(0, {stick(StickAxis::LeftX, 0.31F)}), (std::vector<C>{C::step(K::Move, 1)}));
    EXPECT_TRUE(m.tick(0.1, {stick(StickAxis::LeftX, 0.23F)}).empty());  // still held above 0.225
    EXPECT_TRUE(m.tick(0.2, {stick(StickAxis::LeftX, 0.225F)}).empty());
    EXPECT_TRUE(m.tick(1.0).empty());  // released: no repeat
    m.context = Ctx::GameRunning;
    EXPECT_EQ(m.tick(1.1, {stick(StickAxis::LeftY, -0.9F)}), (std::vector<C>{C::game(1, true)}));  // down
    // One event crosses from down to up, and down is released before up is pressed, so the game
    // doesn't see both at once.
    EXPECT_EQ(m.tick(1.2, {stick(StickAxis::LeftY, 0.9F)}), (std::vector<C>{C::game(1, false), C::game(0, true)}));
}

TEST(InputMapper, TwoPadsAndDisconnects) {
    Mapper m;
    m.context = Ctx::GameRunning;
    m.connected = 2;
    // The count comes from the connected argument, not from adding up connect events.
    EXPECT_EQ(m.tick(0, {{GamepadInput::Kind::Connected, {}, 2}}), (std::vector<C>{C::step(K::GamepadsChanged, 0)}));
    EXPECT_EQ(m.mapper.gamepad_count(), 2U);
    // South on pad 2 is silent because pad 1 already holds B; inputs are tracked per pad.
    EXPECT_EQ(m.tick(0, {pad_press("South", 1), pad_press("South", 2), pad_press("North", 2)}),
              (std::vector<C>{C::game(5, true), C::game(6, true)}));
    m.connected = 1;
    // Pad 2 goes: X is released, B stays held by pad 1.
    EXPECT_EQ(m.tick(0, {{GamepadInput::Kind::Disconnected, {}, 2}}),
              (std::vector<C>{C::game(6, false), C::step(K::GamepadsChanged, 0)}));
    // One pad is still there, so gamepad mode stays on; it ends when the last pad goes.
    EXPECT_TRUE(m.mapper.gamepad_active());
    m.connected = 0;
    EXPECT_EQ(m.tick(0, {{GamepadInput::Kind::Disconnected, {}, 1}}),
              (std::vector<C>{C::game(5, false), C::step(K::GamepadsChanged, 0)}));
    EXPECT_FALSE(m.mapper.gamepad_active());
    EXPECT_EQ(m.mapper.gamepad_count(), 0U);
}

}  // namespace
}  // namespace zelvo::launcher::session
