#pragma once
// The input mapper: keyboard and gamepad events turned into launcher commands through the user's
// bindings and the built-in ones, with every held input tracked so releases, emulated game buttons
// and the launcher's own direction repeat are exact.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"

namespace zelvo::launcher::session {

enum class InputContext : std::uint8_t {
    Library = 0,
    GameRunning = 1,
    GamePaused = 2,
    Menu = 3,
    Search = 4,
    Transition = 5
};

enum class CommandKind : std::uint8_t {
    Move,
    Adjust,
    Letter,
    Console,
    OpenConsoles,
    OpenSearch,
    Backspace,
    ClearQuery,
    ToggleFocus,
    GamepadsChanged,
    Flip,
    CycleView,
    Activate,
    Back,
    Pause,
    QuickSave,
    QuickLoad,
    OpenSettings,
    Fullscreen,
    GameInput,
};

struct Command {
    CommandKind kind = CommandKind::Back;
    int delta = 0;            // Move, Adjust, Letter, Console: -1 or +1
    std::uint8_t button = 0;  // GameInput: the Button id
    bool pressed = false;     // GameInput

    static Command step(CommandKind kind, int delta) { return {kind, delta, 0, false}; }
    static Command game(std::uint8_t button, bool pressed) { return {CommandKind::GameInput, 0, button, pressed}; }
    friend bool operator==(const Command&, const Command&) = default;
};

// A key event as the mapper sees it: the key code name (empty for an unidentified key).
struct KeyInput {
    std::string_view code;
    bool pressed = true;
    bool repeat = false;
};

enum class StickAxis : std::uint8_t { LeftX, LeftY, Other };

// Gamepad events in the names of the settings' gamepad maps. Stick values run from -1 to 1 with
// up and right positive.
struct GamepadInput {
    enum class Kind : std::uint8_t { ButtonPressed, ButtonReleased, Stick, Connected, Disconnected };
    Kind kind = Kind::ButtonPressed;
    std::string_view button;
    std::uint32_t gamepad = 0;
    StickAxis axis = StickAxis::Other;
    float value = 0;
};

struct CapturedKey {
    std::string name;
    bool for_gamepad = false;
    std::uint8_t button = 0;
    friend bool operator==(const CapturedKey&, const CapturedKey&) = default;
};

class InputMapper {
public:
    struct Source {
        enum class Kind : std::uint8_t { Key, Button, Stick } kind = Kind::Key;
        std::string name;  // key or button name
        std::uint32_t gamepad = 0;
        StickAxis axis = StickAxis::Other;
        int sign = 0;
        auto operator<=>(const Source&) const = default;
    };
    struct Held {
        enum class Kind : std::uint8_t { Move, Adjust, EmulatedButton, Consumed } kind = Kind::Consumed;
        int delta = 0;
        std::uint8_t button = 0;
    };

    InputMapper(Controls controls, ViewMode layout) : controls_(std::move(controls)), layout_(layout) {}

    std::vector<Command> map_key(const KeyInput& key, InputContext context, ViewMode layout, double clock);
    // One tick's gamepad events, then the direction repeat when due. `connected` is the count of
    // gamepads the library lists after the events.
    std::vector<Command> map_gamepad(const std::vector<GamepadInput>& events, std::size_t connected,
                                     InputContext context, ViewMode layout, double clock);
    std::vector<Command> release_all();

    // Binding capture for the emulated button `button` (a Button id).
    void arm_capture(std::uint8_t button) { capture_target_ = button; }
    bool capture_armed() const { return capture_target_.has_value(); }
    std::optional<CapturedKey> take_captured_key() { return std::exchange(captured_key_, std::nullopt); }

    void set_controls(Controls controls) { controls_ = std::move(controls); }
    void set_focused(bool focused) { focused_ = focused; }
    bool focused() const { return focused_; }
    bool gamepad_active() const { return gamepad_active_; }
    void set_gamepad_active(bool active) { gamepad_active_ = active; }
    std::size_t gamepad_count() const { return gamepad_count_; }
    void set_gamepad_count(std::size_t count) { gamepad_count_ = count; }
    std::optional<std::string> gamepad_error;

private:
    void change_context(InputContext context, ViewMode layout, std::vector<Command>& out);
    void press_binding(const Source& source, Binding binding, double clock, std::vector<Command>& out);
    void press_game_button(const Source& source, std::uint8_t button, std::vector<Command>& out);
    void release(const Source& source, double clock, std::vector<Command>& out);
    void update_repeat(double clock, std::vector<Command>& out);
    bool capture_key(const Source& source, bool for_gamepad, std::string_view name);
    bool holds_button(std::uint8_t button) const;
    void hold(const Source& source, Held held) { held_.insert_or_assign(source, held); }
    void consume(const Source& source) { hold(source, {}); }

    Controls controls_;
    ViewMode layout_;
    InputContext context_ = InputContext::Library;
    std::map<Source, Held> held_;
    double repeat_at_ = 0;
    int repeat_dir_ = 0;
    Held::Kind repeat_kind_ = Held::Kind::Move;
    std::optional<std::uint8_t> capture_target_;
    std::optional<CapturedKey> captured_key_;
    std::size_t gamepad_count_ = 0;
    bool gamepad_active_ = false;
    bool focused_ = true;
};

}  // namespace zelvo::launcher::session
