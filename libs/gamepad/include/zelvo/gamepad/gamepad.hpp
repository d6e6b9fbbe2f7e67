#pragma once
// The gamepad layer over SDL2's game controllers: the subsystem started with positional face
// buttons, and events by button name (compass names for the face buttons), connect and disconnect
// with an id, and the left stick's axes.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;
struct _SDL_GameController;

namespace zelvo::gamepad {

// Starts SDL's game-controller subsystem with the hints every program of ours wants: face buttons
// by position on every pad, and no signal handlers of SDL's own. The error is SDL's text.
std::expected<void, std::string> start_subsystem();
void stop_subsystem();

enum class Axis : std::uint8_t { LeftX, LeftY, Other };

struct Event {
    enum class Kind : std::uint8_t { ButtonPressed, ButtonReleased, Axis, Connected, Disconnected };
    Kind kind = Kind::ButtonPressed;
    std::string_view button;  // the settings' button name
    std::uint32_t id = 0;     // the gamepad
    Axis axis = Axis::Other;
    float value = 0;  // -1 to 1; up and right are positive
};

// "South", "East", "DPadUp", ... for an SDL game-controller button; empty for the others.
std::string_view button_name(int sdl_button) noexcept;

// The open gamepads and the events that reached them since the last poll. One per process; the
// subsystem must be started first.
class Gamepads {
public:
    static std::expected<std::unique_ptr<Gamepads>, std::string> start();
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Pumps SDL's events and returns what arrived, in order.
    std::vector<Event> poll();
    std::size_t count() const { return pads_.size(); }

private:
    Gamepads() = default;
    static int watch(void* user, SDL_Event* event);
    void translate(const SDL_Event& event, std::vector<Event>& out);

    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> raw_;  // copies of the SDL events the watch saw
    std::map<std::uint32_t, _SDL_GameController*> pads_;
    std::map<std::uint32_t, std::uint8_t> triggers_;  // bit 0 left, bit 1 right held as buttons
};

}  // namespace zelvo::gamepad
