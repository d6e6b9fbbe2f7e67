#pragma once
// One redraw's interface built afresh from the application state: the launch overlay, the library
// screen, the search overlay and the menu pages. Composition only reads the state.

#include <chrono>
#include <cstdint>

#include "ui/frame.hpp"

namespace zelvo::launcher::app {
struct App;
}

namespace zelvo::launcher::ui {

// `width` and `height` are the window's physical size; a scale factor that is not finite or not
// above 0 counts as 1. `now` decides whether the status message is still live.
UiFrame compose(const app::App& app, std::uint32_t width, std::uint32_t height, float scale_factor,
                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace zelvo::launcher::ui
