/*
 * Turns SDL's game-controller events into named button, stick and connection events for a caller
 * that polls. An event watch, which SDL may run on whatever thread queues an event, copies the raw
 * events into a list behind a mutex. Polling swaps that list out and translates it, opening and
 * closing pads on the way, so the maps of pads and held triggers need no lock as long as one
 * thread uses the object. The subsystem has to be started before the object is created and stopped
 * only after it is destroyed.
 */
#include "zelvo/gamepad/gamepad.hpp"

#include <SDL.h>

#include <cstring>

namespace zelvo::gamepad {

namespace {

// SDL calls a trigger pulled past half way a press of the shoulder's second button.
constexpr Sint16 trigger_threshold = 16384;

// The two signs have their own divisors because the raw range is lopsided: -32768 gives exactly -1
// and 32767 exactly 1.
float stick_value(Sint16 raw) {
    return raw < 0 ? static_cast<float>(raw) / 32768.0F : static_cast<float>(raw) / 32767.0F;
}

}  // namespace

// The hints have to be set before the init call, because SDL decides about its signal handlers
// there. SDL counts the starts of a subsystem, so a successful call needs a stop_subsystem of its
// own.
std::expected<void, std::string> start_subsystem() {
    SDL_SetHint("SDL_HIDAPI_UDEV", "0");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        return std::unexpected(std::string(SDL_GetError()));
    }
    return {};
}

void stop_subsystem() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS); }

// The views point at string literals and so never dangle. The shoulders carry the plain trigger
// names; the analogue triggers get theirs, with a 2 at the end, in translate.
std::string_view button_name(int sdl_button) noexcept {
    switch (sdl_button) {
        case SDL_CONTROLLER_BUTTON_A: return "South";
        case SDL_CONTROLLER_BUTTON_B: return "East";
        case SDL_CONTROLLER_BUTTON_X: return "West";
        case SDL_CONTROLLER_BUTTON_Y: return "North";
        case SDL_CONTROLLER_BUTTON_BACK: return "Select";
        case SDL_CONTROLLER_BUTTON_GUIDE: return "Mode";
        case SDL_CONTROLLER_BUTTON_START: return "Start";
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return "LeftThumb";
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return "RightThumb";
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return "LeftTrigger";
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "RightTrigger";
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return "DPadUp";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return "DPadDown";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return "DPadLeft";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return "DPadRight";
        default: return {};
    }
}

std::expected<std::unique_ptr<Gamepads>, std::string> Gamepads::start() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        return std::unexpected(std::string("the game controller subsystem is not started"));
    }
    // SDL keeps this object's address for the watch until the destructor withdraws it. Being on
    // the heap, the object stays put when the returned pointer is moved.
    std::unique_ptr<Gamepads> pads(new Gamepads());
    SDL_GameControllerEventState(SDL_ENABLE);
    // The window loop drains SDL's queue itself; the watch sees every event as it is queued.
    SDL_AddEventWatch(&Gamepads::watch, pads.get());
    return pads;
}

Gamepads::~Gamepads() {
    // The watch goes first, so that SDL cannot call into an object that is being torn down. SDL
    // finds it by the same function and pointer that start registered.
    SDL_DelEventWatch(&Gamepads::watch, this);
    for (auto& [id, pad] : pads_) {
        SDL_GameControllerClose(pad);
    }
}

int Gamepads::watch(void* user, SDL_Event* event) {
    switch (event->type) {
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto* self = static_cast<Gamepads*>(user);
            // The event belongs to SDL and is good only during this call, hence the copy. It is
            // made before locking, so the lock covers just the append.
            std::vector<std::uint8_t> copy(sizeof(SDL_Event));
            std::memcpy(copy.data(), event, sizeof(SDL_Event));
            std::lock_guard lock(self->mutex_);
            self->raw_.push_back(std::move(copy));
            break;
        }
        default: break;
    }
    return 0;
}

void Gamepads::translate(const SDL_Event& event, std::vector<Event>& out) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            auto* pad = SDL_GameControllerOpen(event.cdevice.which);
            if (pad == nullptr) {
                return;
            }
            // An added event carries a device index, while the removed, button and axis events
            // carry the instance id. The map is keyed by the instance id, so it is read from the
            // opened pad.
            const auto id = static_cast<std::uint32_t>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
            // SDL counts the opens of a pad, so the close takes back only the extra one; a
            // repeated report yields no second Connected.
            if (pads_.contains(id)) {
                SDL_GameControllerClose(pad);
                return;
            }
            pads_[id] = pad;
            out.push_back({Event::Kind::Connected, {}, id});
            return;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            const auto id = static_cast<std::uint32_t>(event.cdevice.which);
            const auto it = pads_.find(id);
            if (it == pads_.end()) {
                return;
            }
            SDL_GameControllerClose(it->second);
            pads_.erase(it);
            triggers_.erase(id);
            out.push_back({Event::Kind::Disconnected, {}, id});
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const auto name = button_name(event.cbutton.button);
            const auto id = static_cast<std::uint32_t>(event.cbutton.which);
            // Buttons without a name and pads that are not open are dropped, so an id's buttons
            // appear only between its Connected and Disconnected.
            if (!name.empty() && pads_.contains(id)) {
                out.push_back(
                    {event.type == SDL_CONTROLLERBUTTONDOWN ? Event::Kind::ButtonPressed : Event::Kind::ButtonReleased,
                     name, id});
            }
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const auto id = static_cast<std::uint32_t>(event.caxis.which);
            if (!pads_.contains(id)) {
                return;
            }
            const auto axis = event.caxis.axis;
            const auto raw = event.caxis.value;
            if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
                out.push_back({Event::Kind::Axis, {}, id, Axis::LeftX, stick_value(raw)});
            } else if (axis == SDL_CONTROLLER_AXIS_LEFTY) {
                // SDL's y grows downwards.
                out.push_back({Event::Kind::Axis, {}, id, Axis::LeftY, -stick_value(raw)});
            } else if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                const std::uint8_t bit = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 1 : 2;
                auto& held = triggers_[id];
                const bool now_held = raw > trigger_threshold;
                // Only a crossing of the threshold is reported. For the right trigger, 20000 sets
                // bit 2 and gives a press, 30000 after it gives nothing, and 16384 clears the bit
                // and gives a release.
                if (now_held != ((held & bit) != 0)) {
                    held = static_cast<std::uint8_t>(now_held ? held | bit : held & ~bit);
                    out.push_back({now_held ? Event::Kind::ButtonPressed : Event::Kind::ButtonReleased,
                                   bit == 1 ? "LeftTrigger2" : "RightTrigger2", id});
                }
            }
            return;
        }
        default: return;
    }
}

std::vector<Event> Gamepads::poll() {
    // Pumping runs the watch on this thread, and the watch takes mutex_, so the lock must not be
    // held yet. Events found by the pump are part of this same poll.
    SDL_PumpEvents();
    std::vector<std::vector<std::uint8_t>> raw;
    {
        std::lock_guard lock(mutex_);
        // Events that arrive during translation go into the emptied raw_ and wait for the next
        // poll, leaving the loop below undisturbed.
        raw.swap(raw_);
    }
    std::vector<Event> out;
    for (const auto& bytes : raw) {
        SDL_Event event;
        std::memcpy(&event, bytes.data(), sizeof(SDL_Event));
        translate(event, out);
    }
    return out;
}

}  // namespace zelvo::gamepad
