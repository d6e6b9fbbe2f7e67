// The library as shown: scan results sorted into consoles, the selection and its memory per
// console, the console switch and the artwork generation they restart.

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

// Keeps the game lists and the selection consistent as scans arrive and consoles change. The shown
// console's games live in app.games, while the other consoles wait in app.libraries; switching
// moves whole lists between the two. Both a scan and a switch remember the selected game by its
// hash before the lists change, and call reset_library_view after, which finds that game again and
// rebuilds what depends on the list. Such changes also raise the artwork generation, so requests
// for games no longer wanted are dropped.
bool Launcher::library_blocked() const {
    return session.has_value() || motion.transition == Transition::Launching ||
           motion.transition == Transition::Returning;
}

void Launcher::remember_selection() {
    if (const auto* game = app.selected()) {
        last_selected[game->system] = game->sha1;
    }
}

// Needs app.games to hold the new list already. The remembered hash survives a change of order or
// title; if it is no longer in the list, the first game is selected.
void Launcher::reset_library_view() {
    app.selected_game = 0;
    if (!app.games.empty()) {
        const auto system = app.games.front().system;
        if (const auto it = last_selected.find(system); it != last_selected.end()) {
            for (std::size_t i = 0; i < app.games.size(); ++i) {
                if (app.games[i].sha1 == it->second) {
                    app.selected_game = i;
                    break;
                }
            }
        }
    }
    app.title_letters.clear();
    for (const auto& game : app.games) {
        app.title_letters.push_back(search::title_letter(game.title));
    }
    // Sorting must come first because unique drops only neighbouring duplicates: A, B, A becomes
    // A, A, B and then A, B.
    std::sort(app.title_letters.begin(), app.title_letters.end());
    app.title_letters.erase(std::unique(app.title_letters.begin(), app.title_letters.end()), app.title_letters.end());
    // While a transition is running only the selection moves, as a full reset would cut the
    // animation short.
    if (motion.transition != Transition::Idle) {
        motion.select(app.selected_game);
    } else {
        motion.reset(app.selected_game, app.settings.layout, app.settings.reduced_motion);
    }
    flipped = false;
    shown_artwork.clear();
    theme_tint_target = NEUTRAL_TINT;
    residency_stamp.reset();
    dirty = true;
}

void Launcher::restart_artwork_requests() {
    ++artwork_generation;
    // Queued requests are dropped so the workers fetch the newly wanted games first.
    while (app.artwork && app.artwork->generation() < artwork_generation) {
        app.artwork->new_generation();
    }
    dirty = true;
}

void Launcher::apply_scan_result(worker::LibraryScanResult result, Instant now) {
    if (library_scan) {
        library_scan->finished = true;
    }
    restart_artwork_requests();
    std::optional<System> current;
    if (!app.games.empty()) {
        current = app.games.front().system;
    }
    // Has to run before the lists are cleared, since it reads the selected game from app.games.
    remember_selection();
    app.games.clear();
    app.libraries.clear();
    for (auto& game : result.games) {
        auto& list = app.libraries[game.system];
        list.games.push_back(std::move(game));
        list.count = list.games.size();
    }
    std::optional<System> shown;
    // The first console found is taken, and a later one replaces it only if it was the one on
    // show. With games for both and Gba shown before, Snes is picked first and then gives way to
    // Gba; with no console shown before, Snes stays.
    for (const auto system : {System::Snes, System::Gba}) {
        if (app.libraries.contains(system) && (!shown || system == current)) {
            shown = system;
        }
    }
    if (current && app.libraries.contains(*current)) {
        shown = current;
    }
    if (shown) {
        app.games = std::move(app.libraries[*shown].games);
        // The entry is erased because its list now lives in app.games; left behind, it would be an
        // emptied list under the shown console.
        app.libraries.erase(*shown);
    }
    app.library_loaded = true;
    reset_library_view();
    if (app.screen == Screen::Search) {
        refresh_search();
    }
    if (app.screen == Screen::Consoles) {
        const auto count = console_counts(app).size();
        // The new scan may hold fewer consoles: row 1 with one console left becomes row 0. With
        // none left the page closes.
        app.selected_row = count == 0 ? 0 : std::min(app.selected_row, count - 1);
        if (count == 0) {
            app.screen = Screen::Library;
        }
    }
    auto text = join(result.errors, "\n");
    if (!text.empty()) {
        set_status(false, std::move(text), now);
    }
}

void Launcher::select_game(std::size_t index, Instant now) {
    if (index >= app.games.size() || index == app.selected_game) {
        return;
    }
    app.selected_game = index;
    flipped = false;
    motion.select(index);
    restart_artwork_requests();
    clear_status();
    dirty = true;
    play_cue(0, now);
}

// True means the console is on show afterwards, including when it already was; false means it has
// no games and nothing changed.
bool Launcher::select_console(System system) {
    if (!app.games.empty() && app.games.front().system == system) {
        return true;
    }
    const auto it = app.libraries.find(system);
    if (it == app.libraries.end() || it->second.games.empty()) {
        return false;
    }
    remember_selection();
    auto next = std::move(it->second.games);
    app.libraries.erase(it);
    if (!app.games.empty()) {
        const auto old = app.games.front().system;
        auto& list = app.libraries[old];
        // The count is taken before the move on the next line, which leaves app.games without its
        // entries.
        list.count = app.games.size();
        list.games = std::move(app.games);
    }
    app.games = std::move(next);
    restart_artwork_requests();
    reset_library_view();
    return true;
}

bool Launcher::step_console(int delta) {
    const auto consoles = console_counts(app);
    if (consoles.empty() || app.games.empty()) {
        return false;
    }
    const auto current = app.games.front().system;
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        if (consoles[i].first == current) {
            // Steps around the ends: with two consoles, 1 moved by 1 gives 0, and 0 moved by -1
            // gives 1. With a single console the target is the current one, which counts as no
            // step.
            const auto target = consoles[wrap(i, delta, consoles.size())].first;
            if (target == current) {
                return false;
            }
            return select_console(target);
        }
    }
    return false;
}

}  // namespace zelvo::launcher::app
