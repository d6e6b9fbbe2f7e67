#pragma once
// The device whose labels the prompts show.

#include <cstdint>

namespace zelvo::launcher::prompts {

enum class InputDevice : std::uint8_t { Keyboard = 0, Gamepad = 1 };

}  // namespace zelvo::launcher::prompts
