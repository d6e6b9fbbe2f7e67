/*
 * Tests the button names directly and the rest of the gamepad layer through a virtual joystick
 * that SDL provides, so no hardware is needed. The second test sets the joystick's state, polls
 * until the matching events have arrived and checks them, from connection to removal. Its steps
 * build on each other: the id from the connection is compared with the later events.
 */
#include "zelvo/gamepad/gamepad.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "zelvo/test-support/wait.hpp"

namespace zelvo::gamepad {
namespace {

// A failed attach or open leaves `joystick` null, which the test takes as its cue to skip.
// Detaching clears the pointer, so the destructor does nothing after an explicit detach.
struct VirtualPad {
    int device = -1;
    SDL_Joystick* joystick = nullptr;
    VirtualPad() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (device >= 0) {
            joystick = SDL_JoystickOpen(device);
        }
    }
    ~VirtualPad() { detach(); }
    void detach() {
        if (joystick != nullptr) {
            SDL_JoystickClose(joystick);
            joystick = nullptr;
            SDL_JoystickDetachVirtual(device);
        }
    }
};

// Polls until the events gathered so far are `what` the test waits for.
template <class Done>
std::vector<Event> poll_until(Gamepads& pads, Done&& done, std::string_view what) {
    // Events may be spread over several polls, so `done` judges the whole collection each time. It
    // starts empty for each wait: what an earlier wait consumed does not come back. A failed wait
    // is recorded, but the caller still gets what arrived.
    std::vector<Event> all;
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            auto events = pads.poll();
            all.insert(all.end(), events.begin(), events.end());
            return done(all);
        },
        what, {.interval = std::chrono::milliseconds(2)}));
    return all;
}
bool has(const std::vector<Event>& events, auto pred) { return std::ranges::any_of(events, pred); }
bool is_south(const Event& e) { return e.button == "South"; }
// The axis alone is enough, since button events keep the default Other. A stick at rest reports
// zero and is passed over.
bool is_up(const Event& e) { return e.axis == Axis::LeftY && e.value != 0; }
bool is_trigger(const Event& e) { return e.button == "RightTrigger2"; }

TEST(GamepadNames, FaceButtonsByCompassPosition) {
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_A), "South");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_B), "East");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_X), "West");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_Y), "North");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_GUIDE), "Mode");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_LEFTSTICK), "LeftThumb");
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), "DPadRight");
    // A button outside the table gives an empty name.
    EXPECT_EQ(button_name(SDL_CONTROLLER_BUTTON_MISC1), "");
}

TEST(Gamepads, VirtualPadConnectsPressesMovesAndDisconnects) {
    ASSERT_TRUE(start_subsystem());
    auto pads = Gamepads::start();
    ASSERT_TRUE(pads) << pads.error();
    {
        VirtualPad pad;
        if (pad.joystick == nullptr) {
            GTEST_SKIP() << "SDL cannot attach a virtual joystick: " << SDL_GetError();
        }
        auto events = poll_until(
            **pads, [](const auto& all) { return !all.empty(); }, "the pad's connection");
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].kind, Event::Kind::Connected);
        const auto id = events[0].id;
        EXPECT_EQ((*pads)->count(), 1U);

        // These calls only store the new state; SDL turns it into events when the next poll pumps.
        SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        // Opening a pad reports its axes at rest first; find the three moves among them.
        events = poll_until(
            **pads, [](const auto& all) { return has(all, is_south) && has(all, is_up) && has(all, is_trigger); },
            "the button, stick and trigger moves");
        const auto find = [&](auto pred) { return std::find_if(events.begin(), events.end(), pred); };
        const auto south = find(is_south);
        // The wait above does not end the test when it fails, so each iterator is checked before
        // it is dereferenced.
        ASSERT_NE(south, events.end());
        EXPECT_EQ(south->kind, Event::Kind::ButtonPressed);
        EXPECT_EQ(south->id, id);
        const auto up = find(is_up);
        ASSERT_NE(up, events.end());
        // The exact comparison holds: -32768 / 32768 is exactly -1, and translate flips the sign.
        EXPECT_EQ(up->value, 1.0F);  // pushed up
        const auto trigger = find(is_trigger);
        ASSERT_NE(trigger, events.end());
        EXPECT_EQ(trigger->kind, Event::Kind::ButtonPressed);
        // The pad is removed while the Gamepads object still lives, so that a poll can see it go.
        pad.detach();
        // Other events may come before the disconnection; only the last one has to be it.
        events = poll_until(
            **pads, [](const auto& all) { return !all.empty() && all.back().kind == Event::Kind::Disconnected; },
            "the pad's disconnection");
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, Event::Kind::Disconnected);
        EXPECT_EQ(events.back().id, id);
        EXPECT_EQ((*pads)->count(), 0U);
    }
    // The destructor withdraws the watch and closes any open pads, which has to happen while the
    // subsystem is still running.
    pads->reset();
    stop_subsystem();
}

}  // namespace
}  // namespace zelvo::gamepad
