#pragma once
// The fixed keyboard layout of the emulated pad.

#include <optional>

#include "zelvo/core-handle/core_handle.hpp"

namespace zelvo::player {

// The pad button a Qt key (Qt::Key) stands for, or nothing for a key the map does not use.
std::optional<Button> key_button(int qt_key) noexcept;

}  // namespace zelvo::player
