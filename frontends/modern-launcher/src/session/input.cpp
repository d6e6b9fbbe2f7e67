/*
 * Turns key and gamepad events into commands for the launcher and the running game. Sources that
 * are down are tracked in one shared map, so a release, a lost gamepad or a change of context can
 * undo what a press began. Presses pass through fixed keys, key capture and the user's bindings,
 * in an order that depends on the context. Held directions from keys, buttons and sticks are
 * summed into a single repeating step. Its timer is checked at the end of the gamepad call, so
 * that call has to keep coming, even without events, for held keys to repeat.
 */
#include "session/input.hpp"

#include <cmath>

#include "settings/bindings.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::session {

namespace {

using HeldKind = InputMapper::Held::Kind;

bool is_dpad(std::string_view name) {
    return name == "DPadUp" || name == "DPadDown" || name == "DPadLeft" || name == "DPadRight";
}

// Any name other than the first three gives Right, so callers check is_dpad first.
Binding dpad_binding(std::string_view name) {
    if (name == "DPadUp") return Binding::Up;
    if (name == "DPadDown") return Binding::Down;
    if (name == "DPadLeft") return Binding::Left;
    return Binding::Right;
}

std::optional<Binding> arrow_binding(std::string_view name) {
    if (name == "ArrowUp") return Binding::Up;
    if (name == "ArrowDown") return Binding::Down;
    if (name == "ArrowLeft") return Binding::Left;
    if (name == "ArrowRight") return Binding::Right;
    return std::nullopt;
}

// No assignment and Disabled both give nothing, which lets the callers go on to look up a launcher
// action for the same key. Other values become the button id used in game commands.
std::optional<std::uint8_t> emulated(std::optional<GameButton> button) {
    if (!button || *button == GameButton::Disabled) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*button);
}

}  // namespace

// Replaces the contents of `out`, so both mapping functions call it before adding anything.
// Whatever was held under the old context or layout is released first. A stick still pushed
// afterwards counts as a new push on its next event.
void InputMapper::change_context(InputContext context, ViewMode layout, std::vector<Command>& out) {
    if (context != context_ || layout != layout_) {
        out = release_all();
        context_ = context;
        layout_ = layout;
    }
}

// Several sources can hold one emulated button, for instance a key and a stick. Callers use this
// to send one press for the first source and one release after the last.
bool InputMapper::holds_button(std::uint8_t button) const {
    for (const auto& [source, held] : held_) {
        if (held.kind == HeldKind::EmulatedButton && held.button == button) {
            return true;
        }
    }
    return false;
}

std::vector<Command> InputMapper::release_all() {
    std::vector<Command> out;
    // Goes by button id from 0 to 11, not by source, so a button held by two sources is released
    // once.
    for (std::uint8_t id = 0; id < 12; ++id) {
        if (holds_button(id)) {
            out.push_back(Command::game(id, false));
        }
    }
    held_.clear();
    repeat_at_ = 0;
    // A direction of 0 stops the repeat, which would otherwise go on with nothing held.
    repeat_dir_ = 0;
    repeat_kind_ = HeldKind::Move;
    return out;
}

// Works out the net direction of everything held and sends a step when it changes. Up (-1) with
// Down (+1) gives 0 and no step; letting go of Down then gives -1 and an immediate step up. A
// second source for Up makes the sum -2, whose direction is still -1, so nothing is sent and the
// timer runs on.
void InputMapper::update_repeat(double clock, std::vector<Command>& out) {
    int m = 0;
    int a = 0;
    for (const auto& [source, held] : held_) {
        if (held.kind == HeldKind::Move) {
            m += held.delta;
        } else if (held.kind == HeldKind::Adjust) {
            a += held.delta;
        }
    }
    // Move has priority. Adjust counts when no Move is held or the held ones cancel out.
    const int c = m != 0 ? m : a;
    const int dir = (c > 0) - (c < 0);
    const auto kind = m != 0 ? HeldKind::Move : HeldKind::Adjust;
    if (dir == repeat_dir_ && kind == repeat_kind_) {
        return;
    }
    repeat_dir_ = dir;
    repeat_kind_ = kind;
    // The step below goes out at once, and the first repeat follows after the delay.
    repeat_at_ = clock + controls_.repeat_delay;
    if (c != 0) {
        out.push_back(Command::step(kind == HeldKind::Move ? CommandKind::Move : CommandKind::Adjust, dir));
    }
}

void InputMapper::release(const Source& source, double clock, std::vector<Command>& out) {
    const auto it = held_.find(source);
    if (it == held_.end()) {
        return;
    }
    // Copied because erasing the entry invalidates the iterator.
    const auto held = it->second;
    // The entry has to go before the checks below, or the released source would still count as
    // held.
    held_.erase(it);
    if (held.kind == HeldKind::Move || held.kind == HeldKind::Adjust) {
        update_repeat(clock, out);
    } else if (held.kind == HeldKind::EmulatedButton && !holds_button(held.button)) {
        out.push_back(Command::game(held.button, false));
    }
}

void InputMapper::press_game_button(const Source& source, std::uint8_t button, std::vector<Command>& out) {
    if (held_.contains(source)) {
        return;
    }
    // Has to be asked before hold, because afterwards this source itself would be found.
    const bool already = holds_button(button);
    hold(source, {HeldKind::EmulatedButton, 0, button});
    if (!already) {
        out.push_back(Command::game(button, true));
    }
}

// Returns true when the press is used up by a capture, and the caller then stops handling it. A
// source that was already down is swallowed without being captured.
bool InputMapper::capture_key(const Source& source, bool for_gamepad, std::string_view name) {
    if (!capture_target_) {
        return false;
    }
    if (held_.contains(source)) {
        return true;
    }
    // The target is copied into the result before it is cleared, so one press answers one capture
    // request.
    captured_key_ = CapturedKey{std::string(name), for_gamepad, *capture_target_};
    capture_target_.reset();
    consume(source);
    return true;
}

// Cases are tested from general to specific: bindings that work in all contexts come first, then
// each context picks its own, and a binding without a meaning there is consumed without a command.
// The source is marked in each case, so its release can be matched later.
void InputMapper::press_binding(const Source& source, Binding binding, double clock, std::vector<Command>& out) {
    if (held_.contains(source)) {
        return;
    }
    // Sends its command once per press, with no repeat however long the source is held.
    const auto one_shot = [&](CommandKind kind, int delta = 0) {
        consume(source);
        out.push_back(Command::step(kind, delta));
    };
    // Sends nothing itself. update_repeat decides whether this press changes the net direction, so
    // pressing Down while Up is held gives no step.
    const auto direction = [&](HeldKind kind, int delta) {
        hold(source, {kind, delta, 0});
        update_repeat(clock, out);
    };
    switch (binding) {
        case Binding::Back: return one_shot(CommandKind::Back);
        case Binding::Fullscreen: return one_shot(CommandKind::Fullscreen);
        case Binding::Disabled: return consume(source);
        default: break;
    }
    // Back and Fullscreen were handled above, so they still work during a transition while other
    // bindings are swallowed.
    if (context_ == InputContext::Transition) {
        return consume(source);
    }
    if (context_ == InputContext::Search) {
        switch (binding) {
            case Binding::Up: return direction(HeldKind::Move, -1);
            case Binding::Down: return direction(HeldKind::Move, 1);
            case Binding::Left: return direction(HeldKind::Adjust, -1);
            case Binding::Right: return direction(HeldKind::Adjust, 1);
            case Binding::Launch: return one_shot(CommandKind::Activate);
            default: return consume(source);
        }
    }
    // Placed after the transition and search cases, so settings can be opened from the other
    // contexts, a running game included.
    if (binding == Binding::Settings) {
        return one_shot(CommandKind::OpenSettings);
    }
    if (context_ == InputContext::GamePaused || context_ == InputContext::Menu) {
        switch (binding) {
            // Up and Previous act alike here because these screens are lists; Left and Right
            // change a value instead of moving.
            case Binding::Up:
            case Binding::Previous: return direction(HeldKind::Move, -1);
            case Binding::Down:
            case Binding::Next: return direction(HeldKind::Move, 1);
            case Binding::Left: return direction(HeldKind::Adjust, -1);
            case Binding::Right: return direction(HeldKind::Adjust, 1);
            case Binding::PreviousConsole: return one_shot(CommandKind::Console, -1);
            case Binding::NextConsole: return one_shot(CommandKind::Console, 1);
            case Binding::Consoles: return one_shot(CommandKind::OpenConsoles);
            case Binding::Launch: return one_shot(CommandKind::Activate);
            case Binding::Pause: return one_shot(CommandKind::Pause);
            case Binding::QuickSave: return one_shot(CommandKind::QuickSave);
            case Binding::QuickLoad: return one_shot(CommandKind::QuickLoad);
            default: return consume(source);
        }
    }
    if (context_ == InputContext::GameRunning) {
        switch (binding) {
            case Binding::Pause: return one_shot(CommandKind::Pause);
            case Binding::QuickSave: return one_shot(CommandKind::QuickSave);
            case Binding::QuickLoad: return one_shot(CommandKind::QuickLoad);
            default: return consume(source);
        }
    }
    // The layout decides which axis moves. In a column Up and Down move and Left and Right are
    // swallowed; in other layouts it is the reverse. Previous and Next move in both.
    const bool column = layout_ == ViewMode::Column;
    switch (binding) {
        case Binding::Up: return column ? direction(HeldKind::Move, -1) : consume(source);
        case Binding::Down: return column ? direction(HeldKind::Move, 1) : consume(source);
        case Binding::Left: return column ? consume(source) : direction(HeldKind::Move, -1);
        case Binding::Right: return column ? consume(source) : direction(HeldKind::Move, 1);
        case Binding::Previous: return direction(HeldKind::Move, -1);
        case Binding::Next: return direction(HeldKind::Move, 1);
        case Binding::PreviousLetter: return one_shot(CommandKind::Letter, -1);
        case Binding::NextLetter: return one_shot(CommandKind::Letter, 1);
        case Binding::PreviousConsole: return one_shot(CommandKind::Console, -1);
        case Binding::NextConsole: return one_shot(CommandKind::Console, 1);
        case Binding::Consoles: return one_shot(CommandKind::OpenConsoles);
        case Binding::Search: return one_shot(CommandKind::OpenSearch);
        case Binding::Launch: return one_shot(CommandKind::Activate);
        case Binding::Flip: return one_shot(CommandKind::Flip);
        case Binding::CycleView: return one_shot(CommandKind::CycleView);
        default: return consume(source);
    }
}

std::vector<Command> InputMapper::map_key(const KeyInput& key, InputContext context, ViewMode layout, double clock) {
    std::vector<Command> out;
    // Runs before the release and focus checks, so leaving a context releases held buttons
    // whatever the event is.
    change_context(context, layout, out);
    if (key.code.empty()) {
        return out;
    }
    const Source source{Source::Kind::Key, std::string(key.code)};
    // Releases are handled before the focus check, so a key let go after the window lost focus
    // does not stay held.
    if (!key.pressed) {
        release(source, clock, out);
        return out;
    }
    if (!focused_) {
        return out;
    }
    const std::string_view name = key.code;
    if (context_ == InputContext::Search && name == "Backspace") {
        // Every press counts here, the system's repeats included, so holding it keeps deleting.
        gamepad_active_ = false;
        consume(source);
        out.push_back(Command::step(CommandKind::Backspace, 0));
        return out;
    }
    // The system's key repeats are dropped because held directions repeat through the mapper's own
    // timer.
    if (key.repeat || held_.contains(source)) {
        return out;
    }
    gamepad_active_ = false;
    // Comes before the capture, so Escape cancels it and cannot be captured itself. Back is sent
    // in either case.
    if (name == "Escape") {
        capture_target_.reset();
        captured_key_.reset();
        consume(source);
        out.push_back(Command::step(CommandKind::Back, 0));
        return out;
    }
    if (context_ == InputContext::Search) {
        // While searching, the user's bindings are not consulted, so a letter bound to an action
        // can be typed. The arrows have fixed meanings here, and keys not listed below are
        // consumed without a command.
        if (const auto arrow = arrow_binding(name)) {
            press_binding(source, *arrow, clock, out);
            return out;
        }
        consume(source);
        if (name == "Enter" || name == "NumpadEnter") {
            out.push_back(Command::step(CommandKind::Activate, 0));
        } else if (name == "Tab") {
            out.push_back(Command::step(CommandKind::ToggleFocus, 0));
        } else if (name == "Delete") {
            out.push_back(Command::step(CommandKind::ClearQuery, 0));
        } else if (name == "F11") {
            out.push_back(Command::step(CommandKind::Fullscreen, 0));
        }
        return out;
    }
    // Has to precede the lookups below, or the key being assigned would also trigger its present
    // action.
    if (capture_key(source, false, name)) {
        return out;
    }
    if (context_ == InputContext::GameRunning) {
        // In a running game an emulated button wins over a launcher action on the same key. A key
        // without one falls through to the actions.
        if (const auto button = emulated(resolve_game_button(controls_, InputKind::Keyboard, name))) {
            press_game_button(source, *button, out);
            return out;
        }
    }
    std::optional<Binding> binding;
    // Enter, Space and the arrows keep fixed meanings in menus and on the pause screen, so these
    // can be used whatever the user has bound.
    if ((context_ == InputContext::GamePaused || context_ == InputContext::Menu) &&
        (name == "Enter" || name == "Space")) {
        binding = Binding::Launch;
    } else if ((context_ == InputContext::GamePaused || context_ == InputContext::Menu) && arrow_binding(name)) {
        binding = arrow_binding(name);
    } else {
        binding = resolve_action(controls_, InputKind::Keyboard, name);
    }
    if (binding) {
        press_binding(source, *binding, clock, out);
    }
    return out;
}

// Handles the events in order, then gives at most one repeated step. Commands from one call can
// therefore hold both a release and later presses.
std::vector<Command> InputMapper::map_gamepad(const std::vector<GamepadInput>& events, std::size_t connected,
                                              InputContext context, ViewMode layout, double clock) {
    std::vector<Command> out;
    change_context(context, layout, out);
    for (const auto& event : events) {
        switch (event.kind) {
            case GamepadInput::Kind::ButtonPressed: {
                if (!focused_) {
                    break;
                }
                gamepad_active_ = true;
                // The gamepad is part of the source, so the same button on two gamepads counts as
                // two sources.
                const Source source{Source::Kind::Button, std::string(event.button), event.gamepad};
                if (held_.contains(source)) {
                    break;
                }
                const std::string_view name = event.button;
                // Mode cancels a capture in progress. East means Back outside a running game, even
                // during a capture, so it can be captured only while the game runs.
                if ((name == "Mode" && capture_target_) || (name == "East" && context_ != InputContext::GameRunning)) {
                    capture_target_.reset();
                    captured_key_.reset();
                    consume(source);
                    out.push_back(Command::step(CommandKind::Back, 0));
                    break;
                }
                if (capture_key(source, true, name)) {
                    break;
                }
                if (context_ == InputContext::Search) {
                    // The same scheme as for keys in a search: fixed directions that repeat, then
                    // fixed single commands, with no bindings consulted.
                    if (is_dpad(name)) {
                        press_binding(source, dpad_binding(name), clock, out);
                        break;
                    }
                    consume(source);
                    if (name == "South") {
                        out.push_back(Command::step(CommandKind::Activate, 0));
                    } else if (name == "West") {
                        out.push_back(Command::step(CommandKind::ToggleFocus, 0));
                    } else if (name == "C") {
                        out.push_back(Command::step(CommandKind::Backspace, 0));
                    } else if (name == "Select") {
                        out.push_back(Command::step(CommandKind::ClearQuery, 0));
                    }
                    break;
                }
                // Reached when no capture is active and outside the search, where Mode sends Pause
                // without a binding lookup.
                if (name == "Mode") {
                    consume(source);
                    out.push_back(Command::step(CommandKind::Pause, 0));
                    break;
                }
                std::optional<Binding> binding;
                if (context_ == InputContext::GamePaused || context_ == InputContext::Menu) {
                    if (name == "South") {
                        binding = Binding::Launch;
                    } else if (is_dpad(name)) {
                        binding = dpad_binding(name);
                    } else {
                        binding = resolve_action(controls_, InputKind::Gamepad, name);
                        // On these screens a Start button bound to the console list pauses or
                        // resumes instead. In the library the binding keeps its meaning.
                        if (name == "Start" && binding == Binding::Consoles) {
                            binding = Binding::Pause;
                        }
                    }
                } else {
                    if (context_ == InputContext::GameRunning) {
                        if (const auto button = emulated(resolve_game_button(controls_, InputKind::Gamepad, name))) {
                            press_game_button(source, *button, out);
                            break;
                        }
                    }
                    binding = resolve_action(controls_, InputKind::Gamepad, name);
                }
                if (binding) {
                    press_binding(source, *binding, clock, out);
                }
                break;
            }
            // Not tied to focus, so a button let go in the background is still released.
            case GamepadInput::Kind::ButtonReleased:
                release({Source::Kind::Button, std::string(event.button), event.gamepad}, clock, out);
                break;
            case GamepadInput::Kind::Stick: {
                // NaN would fail the threshold comparison below and look like a stick at rest, so
                // such values are skipped.
                if (event.axis == StickAxis::Other || !focused_ || capture_target_ || !std::isfinite(event.value)) {
                    break;
                }
                // Each axis acts as two sources, one per direction. A value of -0.6 is a push of
                // 0.6 for sign -1 and of -0.6 for sign 1, so one side is pressed and the other
                // released in the same event.
                for (const int sign : {-1, 1}) {
                    const Source source{Source::Kind::Stick, {}, event.gamepad, event.axis, sign};
                    const bool held = held_.contains(source);
                    // A held direction is let go at a lower level than it was pressed. With a dead
                    // zone of 0.5 it starts above 0.5 and ends at 0.375 or less, so a value
                    // wavering around 0.5 does not press again and again.
                    const float threshold = held ? controls_.stick_deadzone * 0.75F : controls_.stick_deadzone;
                    const float push = sign < 0 ? -event.value : event.value;
                    if (push > threshold) {
                        gamepad_active_ = true;
                        if (held) {
                            continue;
                        }
                        const bool x = event.axis == StickAxis::LeftX;
                        const auto binding =
                            x ? (sign < 0 ? Binding::Left : Binding::Right) : (sign < 0 ? Binding::Down : Binding::Up);
                        // In a running game the stick drives the emulated directions directly,
                        // whatever the bindings say.
                        if (context_ == InputContext::GameRunning) {
                            const auto button = x ? (sign < 0 ? zelvo::Button::Left : zelvo::Button::Right)
                                                  : (sign < 0 ? zelvo::Button::Down : zelvo::Button::Up);
                            press_game_button(source, static_cast<std::uint8_t>(button), out);
                        } else {
                            press_binding(source, binding, clock, out);
                        }
                    } else {
                        // Does nothing for a direction that was not held, which is the usual case
                        // for a stick at rest.
                        release(source, clock, out);
                    }
                }
                break;
            }
            case GamepadInput::Kind::Connected:
                gamepad_count_ = connected;
                out.push_back(Command::step(CommandKind::GamepadsChanged, 0));
                break;
            case GamepadInput::Kind::Disconnected: {
                // Buttons are collected first and released after the loop, when all sources of
                // this gamepad are gone. Releasing inside the loop could count a source that is
                // about to be erased.
                std::array<bool, 12> removed{};
                for (auto it = held_.begin(); it != held_.end();) {
                    if (it->first.kind != Source::Kind::Key && it->first.gamepad == event.gamepad) {
                        // The range check protects the array of 12.
                        if (it->second.kind == HeldKind::EmulatedButton && it->second.button < 12) {
                            removed[it->second.button] = true;
                        }
                        it = held_.erase(it);
                    } else {
                        ++it;
                    }
                }
                for (std::uint8_t id = 0; id < 12; ++id) {
                    // A button that a key or another gamepad still holds stays pressed.
                    if (removed[id] && !holds_button(id)) {
                        out.push_back(Command::game(id, false));
                    }
                }
                // Called once for all removed sources. If another source still holds a direction,
                // the change can itself send a step.
                update_repeat(clock, out);
                gamepad_count_ = connected;
                if (gamepad_count_ == 0) {
                    gamepad_active_ = false;
                }
                out.push_back(Command::step(CommandKind::GamepadsChanged, 0));
                break;
            }
        }
    }
    const bool repeating_context = context_ == InputContext::Library || context_ == InputContext::GamePaused ||
                                   context_ == InputContext::Menu || context_ == InputContext::Search;
    // Runs for held keys as well as gamepads, and not in a running game or a transition. A
    // direction pressed in this same call waits out the delay first.
    if (focused_ && repeating_context && !capture_target_ && repeat_dir_ != 0 && clock >= repeat_at_) {
        // Counted from the present clock and not from the missed time. With an interval of 0.1, a
        // repeat due at 1.0 but seen at 1.35 gives one step and the next at 1.45, not a burst.
        repeat_at_ = clock + controls_.repeat_interval;
        out.push_back(
            Command::step(repeat_kind_ == HeldKind::Move ? CommandKind::Move : CommandKind::Adjust, repeat_dir_));
    }
    return out;
}

}  // namespace zelvo::launcher::session
