#pragma once
// The two screens that show the library itself: the interface over the scene of boxes (badge,
// letter strip, title card, position pill, prompts, notice) and the search overlay card.

#include <chrono>

#include "ui/frame.hpp"

namespace zelvo::launcher::app {
struct App;
struct SearchState;
}  // namespace zelvo::launcher::app

namespace zelvo::launcher::ui {

// The status notice along the bottom of a running game's picture, when it is live; nothing else.
void push_game_notice(UiFrame& frame, const app::App& app, std::chrono::steady_clock::time_point now);
void push_library_screen(UiFrame& frame, const app::App& app, std::chrono::steady_clock::time_point now);
void push_search_overlay(UiFrame& frame, const app::App& app, const app::SearchState& search);
// The results list, or the message for no results, in the area (x, y, width, height).
void push_search_results(const app::App& app, UiFrame& frame, const app::SearchState& search, float x, float y,
                         float width, float height, const Palette& palette);

}  // namespace zelvo::launcher::ui
