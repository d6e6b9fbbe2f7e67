// The search overlay: its candidates, the query and results, the on-screen keyboard, and opening a
// result of either console.

#include "app/launcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/launcher_steps.hpp"
#include "app/menu_rows.hpp"
#include "zelvo/core-api/cores.hpp"

namespace zelvo::launcher::app {

using internal::join;
using internal::wrap;
using session::CommandKind;
using session::InputContext;

// Gathers the games on show and those of the lists in app.libraries, so that one query covers both
// consoles. The SHA-1 serves as identity, and open_search_result finds the game again by it.
std::vector<search::SearchCandidate> Launcher::search_candidates() const {
    std::vector<search::SearchCandidate> out;
    for (const auto& game : app.games) {
        out.push_back({game.sha1, game.system, game.title});
    }
    for (const auto& [system, list] : app.libraries) {
        for (const auto& game : list.games) {
            out.push_back({game.sha1, game.system, game.title});
        }
    }
    return out;
}

// Builds the whole state in a local before moving it into place. Focus starts on the on-screen
// keyboard when a gamepad is in use, and on the results otherwise.
void Launcher::open_search(Instant now) {
    search::SearchState state;
    state.preferred_system = app.games.empty() ? System::Snes : app.games.front().system;
    state.rebuild_index(search_candidates());
    state.results_focused = !input.gamepad_active();
    search = std::move(state);
    app.screen = Screen::Search;
    app.selected_row = 0;
    ime_preedit.clear();
    clear_status();
    release_held_input();
    play_cue(2, now);
}

void Launcher::close_search() {
    app.screen = Screen::Library;
    search.reset();
    ime_preedit.clear();
    app.selected_row = 0;
    release_held_input();
    dirty = true;
}

// Rebuilds the index from the current lists while the overlay is open, then copies the selection
// back, as the results may have changed. With no games on show, the preferred console stays as it
// was.
void Launcher::refresh_search() {
    dirty = true;
    if (!search) {
        return;
    }
    if (!app.games.empty()) {
        search->preferred_system = app.games.front().system;
    }
    search->rebuild_index(search_candidates());
    app.selected_row = search->selected_result;
}

// Returns true if the text went into the query. False means that the overlay is closed or the
// query refused the text, and then nothing here has changed.
bool Launcher::insert_search_text(std::string_view text) {
    if (app.screen != Screen::Search || !search) {
        return false;
    }
    if (!search->append_text(text)) {
        return false;
    }
    // Typed text means that a real keyboard is in use, so focus leaves the on-screen one and the
    // gamepad stops being the active device.
    search->results_focused = true;
    app.selected_row = search->selected_result;
    ime_preedit.clear();
    input.set_gamepad_active(false);
    dirty = true;
    return true;
}

// Needs an open search and a selected_result within the results; perform_search checks both before
// calling.
void Launcher::open_search_result(Instant now) {
    const auto result = search->results[search->selected_result];
    const bool shown = !app.games.empty() && app.games.front().system == result.system;
    const std::vector<GameEntry>* list = nullptr;
    if (shown) {
        list = &app.games;
    } else if (const auto it = app.libraries.find(result.system); it != app.libraries.end()) {
        list = &it->second.games;
    }
    std::optional<std::size_t> index;
    if (list) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].sha1 == result.identity) {
                index = i;
                break;
            }
        }
    }
    // The game may have left the list since the index was built. The overlay then stays open with
    // fresh results.
    if (!index) {
        refresh_search();
        return;
    }
    // The index was found in the stored list but is used on the list shown after the switch, so
    // select_console must bring the games in with their order unchanged.
    if (!shown && !select_console(result.system)) {
        return;
    }
    // Closing resets the selected row, so it has to come before select_game.
    close_search();
    select_game(*index, now);
    play_cue(2, now);
}

void Launcher::perform_search(const Command& command, Instant now) {
    if (command.kind == CommandKind::Backspace || command.kind == CommandKind::ClearQuery) {
        ime_preedit.clear();
    }
    // Handled before the check for a search state, so the page can be left even if there is none.
    if (command.kind == CommandKind::OpenSearch || command.kind == CommandKind::Back) {
        close_search();
        play_cue(3, now);
        return;
    }
    if (!search) {
        return;
    }
    auto& s = *search;
    // Stays empty when a command changes nothing; the end of the method then plays no sound and
    // keeps the IME text.
    std::optional<std::uint8_t> cue;
    // The cursor is one number over 4 rows of 10 keys: 23 is row 2, column 3. Moving down one row
    // gives 33, and moving right one key gives 24.
    const auto row = s.keyboard_cursor / 10;
    const auto column = s.keyboard_cursor % 10;
    switch (command.kind) {
        case CommandKind::Move:
            if (s.results_focused) {
                if (!s.results.empty()) {
                    const auto next = wrap(s.selected_result, command.delta, s.results.size());
                    // With a single result, a move lands on the same one and stays silent.
                    if (next != s.selected_result) {
                        s.selected_result = next;
                        cue = 0;
                    }
                }
            } else {
                const auto next = static_cast<std::uint8_t>(wrap(row, command.delta, 4) * 10 + column);
                if (next != s.keyboard_cursor) {
                    s.keyboard_cursor = next;
                    cue = 0;
                }
            }
            break;
        case CommandKind::Adjust:
            // Sideways moves belong to the on-screen keyboard; with the results focused they do
            // nothing.
            if (!s.results_focused) {
                const auto next = static_cast<std::uint8_t>(row * 10 + wrap(column, command.delta, 10));
                if (next != s.keyboard_cursor) {
                    s.keyboard_cursor = next;
                    cue = 0;
                }
            }
            break;
        case CommandKind::Backspace:
            if (s.backspace()) {
                cue = 1;
            }
            break;
        case CommandKind::ClearQuery:
            if (!s.query.empty()) {
                s.clear_query();
                cue = 1;
            }
            break;
        case CommandKind::ToggleFocus:
            s.results_focused = !s.results_focused;
            cue = 2;
            break;
        case CommandKind::Activate:
            if (s.results_focused) {
                if (s.selected_result < s.results.size()) {
                    open_search_result(now);
                    // Leaves at once, because opening a result can reset the search and s would
                    // then refer to a destroyed object.
                    return;
                }
                break;
            }
            // The cursor indexes the key table directly, so the row and column arithmetic above
            // must keep it between 0 and 39.
            switch (search::SEARCH_KEYS[s.keyboard_cursor].action) {
                case search::SearchKeyAction::DeleteLast:
                    if (s.backspace()) {
                        cue = 2;
                    }
                    break;
                case search::SearchKeyAction::Clear:
                    if (!s.query.empty()) {
                        s.clear_query();
                        cue = 2;
                    }
                    break;
                case search::SearchKeyAction::FocusResults:
                    s.results_focused = true;
                    cue = 2;
                    break;
                case search::SearchKeyAction::Insert:
                    if (s.append_text(search::SEARCH_KEYS[s.keyboard_cursor].text)) {
                        cue = 2;
                    }
                    break;
            }
            break;
        default: break;
    }
    // The menu row mirrors the selected result, so it is copied even when the command changed
    // nothing.
    app.selected_row = s.selected_result;
    if (cue) {
        ime_preedit.clear();
        play_cue(*cue, now);
    }
}

}  // namespace zelvo::launcher::app
