/*
 * Attaches a virtual SDL game controller and checks what the player's Gamepad reads from it. The
 * fixture brings the device up before the test body constructs a Gamepad, so the constructor finds
 * a pad to open. A test then sets raw axis or button values on the device and calls poll(), which
 * has to pick up the change itself because the tests pump no SDL events. Some results are levels,
 * such as a held direction. The quick save and quick load flags are edges, so their value depends
 * on what the previous poll() saw.
 */
#include "gamepad.hpp"
#include "zelvo/core-handle/core_handle.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using zelvo::player::Button;
using zelvo::player::Gamepad;
using zelvo::player::GamepadState;

// The enumerator's value is the index into the buttons array, so the order of Button and the
// layout of the array have to agree.
bool pressed(const GamepadState& state, Button button) { return state.buttons[static_cast<std::size_t>(button)]; }

int count_of(const std::string& text, const std::string& line) {
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// A virtual game controller that the test drives; the Gamepad under test opens it as the first
// pad because it is the only one.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL counts subsystem initialisations, so the fixture's own reference keeps the virtual
        // device alive whatever the Gamepad under test starts or stops.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // With the controller type and the full axis and button counts, the helpers below can pass
        // controller enumerators straight through as raw joystick indices.
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Zelvo test pad";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device_)) << "SDL gives the virtual pad no controller mapping";
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion ended SetUp early, so the handle may
        // still be null and the index still -1. After unplug() the device is already gone and must
        // not be detached twice.
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        if (device_ >= 0 && attached_) SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void axis(SDL_GameControllerAxis which, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, which, value); }
    void button(SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, which, down ? SDL_PRESSED : SDL_RELEASED);
    }
    // Closes the fixture's own handle before it detaches the device, then records both so that
    // TearDown repeats neither.
    void unplug() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(device_);
        attached_ = false;
    }

    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    bool attached_ = true;
};

TEST_F(VirtualPad, StickPressesADirectionOnlyPastTheThreshold) {
    Gamepad pad;
    ASSERT_TRUE(pad.has_pad());
    // The threshold is exclusive: -16384, half of the axis range, is still neutral, and -16385 is
    // the first value that counts as up.
    axis(SDL_CONTROLLER_AXIS_LEFTY, -16384);
    EXPECT_FALSE(pressed(pad.poll(), Button::Up));
    axis(SDL_CONTROLLER_AXIS_LEFTY, -16385);
    EXPECT_TRUE(pressed(pad.poll(), Button::Up));
    // The stick jumps from up to down between two polls, so one poll has to release the old
    // direction as well as press the new one.
    axis(SDL_CONTROLLER_AXIS_LEFTY, 16385);
    const GamepadState down = pad.poll();
    EXPECT_TRUE(pressed(down, Button::Down));
    EXPECT_FALSE(pressed(down, Button::Up));
    axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    // The analog trigger acts as a digital shoulder button; 16385, just past the stick's
    // threshold, is enough to press it.
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16385);
    EXPECT_TRUE(pressed(pad.poll(), Button::L));
}

// SDL names the face buttons after the Xbox layout and the consoles use Nintendo's, where A and B,
// and X and Y, trade places. SDL's B, the right-hand button, therefore has to arrive as A.
TEST_F(VirtualPad, FaceButtonsMapByPosition) {
    Gamepad pad;
    ASSERT_TRUE(pad.has_pad());
    struct Case {
        SDL_GameControllerButton sdl;
        Button expected;
    };
    const Case cases[] = {{SDL_CONTROLLER_BUTTON_B, Button::A},
                          {SDL_CONTROLLER_BUTTON_A, Button::B},
                          {SDL_CONTROLLER_BUTTON_Y, Button::X},
                          {SDL_CONTROLLER_BUTTON_X, Button::Y},
                          {SDL_CONTROLLER_BUTTON_START, Button::Start},
                          {SDL_CONTROLLER_BUTTON_BACK, Button::Select},
                          {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Button::Left},
                          {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, Button::R}};
    for (const Case& c : cases) {
        button(c.sdl, true);
        const GamepadState state = pad.poll();
        // Compares the twelve ids one by one, so a button that also pressed a second id would
        // fail, not just one that missed its own.
        for (int id = 0; id < 12; ++id) {
            EXPECT_EQ(state.buttons[id], id == static_cast<int>(c.expected)) << "SDL button " << c.sdl << ", id " << id;
        }
        // Without this release the button would stay held and break the exact comparison of the
        // next case.
        button(c.sdl, false);
    }
}

TEST_F(VirtualPad, StickClicksGiveOneEdgePerPress) {
    Gamepad pad;
    ASSERT_TRUE(pad.has_pad());
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    EXPECT_TRUE(pad.poll().quick_save);
    EXPECT_FALSE(pad.poll().quick_save) << "held: no second edge";
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
    EXPECT_FALSE(pad.poll().quick_save);
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    EXPECT_TRUE(pad.poll().quick_save) << "a new click saves again";
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
    // This poll lets the pad see the release. Otherwise the press below would look like a button
    // that was held throughout and give no edge.
    pad.poll();

    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    const GamepadState both = pad.poll();
    EXPECT_TRUE(both.quick_save);
    EXPECT_TRUE(both.quick_load);
    const GamepadState held = pad.poll();
    EXPECT_FALSE(held.quick_save);
    EXPECT_FALSE(held.quick_load);
}

TEST_F(VirtualPad, UnpluggingReleasesEverythingAndSaysSoOnce) {
    ::testing::internal::CaptureStdout();
    {
        Gamepad pad;
        ASSERT_TRUE(pad.has_pad());
        // SDL's A is the bottom face button, which maps to Button::B. It is still down when the
        // device disappears, so the clear state after unplug() cannot come from a release event.
        button(SDL_CONTROLLER_BUTTON_A, true);
        EXPECT_TRUE(pressed(pad.poll(), Button::B));
        unplug();
        EXPECT_EQ(pad.poll(), GamepadState{});
        EXPECT_FALSE(pad.has_pad());
        // A second poll without a pad must stay clear and must not print the disconnect message
        // again; the count of 1 below checks that.
        EXPECT_EQ(pad.poll(), GamepadState{});
    }
    // Read after the inner scope has destroyed the pad, so whatever its destructor prints is
    // captured too.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "Gamepad connected: Zelvo test pad\n"), 1) << out;
    EXPECT_EQ(count_of(out, "Gamepad disconnected\n"), 1) << out;
}

// Uses no fixture, so no virtual device is attached and a pad found here belongs to the machine
// running the test.
TEST(Gamepad, WithoutPadEveryPollIsClear) {
    Gamepad pad;
    if (pad.has_pad()) GTEST_SKIP() << "a real gamepad is connected";
    EXPECT_EQ(pad.poll(), GamepadState{});
}

}  // namespace
