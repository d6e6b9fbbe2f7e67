// The performed input commands by screen: the menu pages and the library (the search has its own
// file).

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

// The count comes from rows built out of the current state, not from a stored number, so ask again
// after anything that changes the screen or a setting.
std::size_t Launcher::menu_row_count() const { return menu_rows(app).size(); }

// Commands run in order, each on the state the previous one left: if the first opens a menu, the
// rest of the batch goes to that menu.
void Launcher::perform_all(const std::vector<Command>& commands, Instant now) {
    for (const auto& command : commands) {
        perform_action(command, now);
    }
}

void Launcher::perform_action(const Command& command, Instant now) {
    dirty = true;
    // Typing the artwork key takes precedence over the screen. Activate finishes the entry with
    // true and Back with false; any other command is swallowed.
    if (app.entering_artwork_key) {
        if (command.kind == CommandKind::Activate || command.kind == CommandKind::Back) {
            finish_api_key_entry(command.kind == CommandKind::Activate, now);
        }
        dirty = true;
        sync_view();
        return;
    }
    if (app.screen == Screen::Search) {
        perform_search(command, now);
    } else if (app.screen != Screen::Library) {
        perform_menu(command, now);
    } else {
        perform_library(command, now);
    }
    // Runs after the handler, so it sees the screen and selection the command left behind.
    sync_view();
}

void Launcher::perform_menu(const Command& command, Instant now) {
    // Kept because the cases below may change app.screen: they branch on the page the command
    // arrived at, and compare with it to tell whether the page was left.
    const auto start = app.screen;
    // During a capture only Back is acted on. The other commands are dropped, so input meant for
    // the binding cannot also move through the menu.
    if (capturing_binding) {
        if (command.kind == CommandKind::Back) {
            input.take_captured_key();
            // The two flags change together: this one gates commands here, the other tells the
            // Controls page that it is waiting.
            capturing_binding = false;
            app.input.rebinding = false;
            play_cue(3, now);
        }
        return;
    }
    // Resets the row too, so the next page does not inherit it. Releasing held input and playing a
    // cue are left to the callers.
    const auto close = [&] {
        app.screen = Screen::Library;
        app.selected_row = 0;
    };
    const auto rows = menu_row_count();
    // The row before the command; it stays the old one when Move changes app.selected_row.
    const auto r = app.selected_row;
    switch (command.kind) {
        case CommandKind::Move:
            if (rows > 0) {
                app.selected_row = wrap(r, command.delta, rows);
                if (app.selected_row != r) {
                    play_cue(0, now);
                }
            }
            return;
        case CommandKind::Adjust:
            if (start == Screen::Settings || start == Screen::Appearance) {
                const auto before = menu_rows(app);
                adjust_setting(command.delta, now);
                const auto after = menu_rows(app);
                // The bounds tests come first because an adjustment may change the number of rows.
                // With 12 rows before and 11 after, r = 11 counts as changed without reading
                // after[11]. An equal value means nothing moved, and no cue plays.
                const bool changed = r >= before.size() || r >= after.size() || before[r].value != after[r].value;
                if (changed) {
                    play_cue(1, now);
                }
            }
            return;
        case CommandKind::Console:
            // The step is tried only on the Consoles page, which stays open when step_console
            // returns false.
            if (start == Screen::Consoles && step_console(command.delta)) {
                close();
                play_cue(5, now);
            }
            return;
        case CommandKind::OpenConsoles:
            if (start == Screen::Consoles) {
                close();
                release_held_input();
                play_cue(3, now);
            }
            return;
        case CommandKind::Activate:
            if (start == Screen::Consoles) {
                const auto consoles = console_counts(app);
                // The row indexes the same list the console is taken from; a row past its end
                // selects nothing and leaves the page open.
                if (r < consoles.size()) {
                    select_console(consoles[r].first);
                    close();
                    release_held_input();
                }
            } else if (start == Screen::Settings || start == Screen::Appearance || start == Screen::Folders ||
                       start == Screen::Controls) {
                activate_settings_row(now);
            } else if (start == Screen::Paused) {
                // These numbers are positions in the Paused page's rows, so reordering those rows
                // means reordering the cases.
                switch (r) {
                    case 0: resume(); break;
                    case 1: quick_save(now); break;
                    case 2: quick_load(now); break;
                    case 3:
                        app.screen = Screen::Settings;
                        app.selected_row = 0;
                        break;
                    case 4:
                        // The library is already the current screen when leave_game runs.
                        close();
                        leave_game(now);
                        break;
                    default: break;
                }
            }
            play_cue(2, now);
            return;
        case CommandKind::Back:
        case CommandKind::OpenSettings:
            switch (start) {
                case Screen::Consoles:
                    close();
                    release_held_input();
                    break;
                case Screen::Settings:
                    // Appearance, Folders and Controls go back to Settings, so their changes are
                    // saved here too, on the way out of it.
                    save_settings(now);
                    // With a game loaded the way back leads to the Paused page, so the game is not
                    // resumed by closing Settings.
                    app.screen = session ? Screen::Paused : Screen::Library;
                    app.selected_row = 0;
                    break;
                case Screen::Appearance:
                    app.screen = Screen::Settings;
                    // Rows 11, 8 and 10 of Settings are selected on return from Appearance,
                    // Folders and Controls. A row inserted above them shifts all three numbers.
                    app.selected_row = 11;
                    break;
                case Screen::Folders:
                    app.screen = Screen::Settings;
                    app.selected_row = 8;
                    folder_request.reset();
                    break;
                case Screen::Controls:
                    app.screen = Screen::Settings;
                    app.selected_row = 10;
                    break;
                case Screen::Paused: resume(); break;
                default: break;
            }
            if (app.screen != start) {
                play_cue(3, now);
            }
            return;
        case CommandKind::Pause:
            if (start == Screen::Consoles) {
                close();
                release_held_input();
            } else if (start == Screen::Paused) {
                resume();
            }
            if (app.screen != start) {
                play_cue(3, now);
            }
            return;
        case CommandKind::QuickSave: quick_save(now); return;
        case CommandKind::QuickLoad: quick_load(now); return;
        default: return;
    }
}

// Browsing commands do nothing while the library is blocked. Back, Pause, the quick saves,
// Settings, Fullscreen and GameInput skip that test, so a launch or a running game can still be
// controlled.
void Launcher::perform_library(const Command& command, Instant now) {
    const bool blocked = library_blocked();
    switch (command.kind) {
        case CommandKind::Move:
            if (!blocked && !app.games.empty()) {
                // Stops at both ends: no wrap in the library.
                auto target = app.selected_game;
                // Only the sign of delta counts. With 40 games, +3 from 39 gives min(39, 40) = 39
                // and -3 from 20 gives 19. The empty check above keeps size() - 1 from
                // underflowing.
                if (command.delta < 0) {
                    target = target == 0 ? 0 : target - 1;
                } else {
                    target = std::min(app.games.size() - 1, target + 1);
                }
                select_game(target, now);
            }
            return;
        case CommandKind::Letter:
            if (!blocked && !app.title_letters.empty()) {
                const auto* game = app.selected();
                const auto letter = game ? search::title_letter(game->title) : std::string();
                const auto& letters = app.title_letters;
                const auto at = std::find(letters.begin(), letters.end(), letter);
                // Steps from the selected title's letter: with A, D and S, one step on from S
                // wraps to A. A letter not in the list, or no selected game, steps from the first
                // entry.
                const auto target = at == letters.end() ? wrap(0, command.delta, letters.size())
                                                        : wrap(static_cast<std::size_t>(at - letters.begin()),
                                                               command.delta, letters.size());
                if (const auto index = search::first_with_letter(app.games, letters[target])) {
                    select_game(*index, now);
                }
            }
            return;
        case CommandKind::Console:
            if (!blocked && step_console(command.delta)) {
                play_cue(5, now);
            }
            return;
        case CommandKind::OpenConsoles:
            if (!blocked && !console_counts(app).empty()) {
                clear_status();
                std::size_t row = 0;
                const auto consoles = console_counts(app);
                for (std::size_t i = 0; i < consoles.size(); ++i) {
                    if (!app.games.empty() && consoles[i].first == app.games.front().system) {
                        // The page opens on the console of the first game shown, or on row 0 when
                        // none are.
                        row = i;
                    }
                }
                open_overlay(Screen::Consoles, row, now);
            }
            return;
        case CommandKind::OpenSearch:
            if (!blocked) {
                open_search(now);
            }
            return;
        case CommandKind::Flip:
            if (!blocked) {
                flipped = !flipped;
                // Only the spring's target is set, so the turn plays out over later updates;
                // reduced motion settles it at once.
                motion.flip.target = flipped ? 1.0F : 0.0F;
                if (motion.reduced_motion) {
                    motion.flip = session::Spring::settled(motion.flip.target);
                }
                play_cue(4, now);
            }
            return;
        case CommandKind::CycleView:
            if (!blocked) {
                auto& layout = app.settings.layout;
                layout = layout == ViewMode::Row      ? ViewMode::Column
                         : layout == ViewMode::Column ? ViewMode::Ribbon
                                                      : ViewMode::Row;
                // Exactly one of the three weights gets the target 1, so the old layout fades out
                // as the new one comes in.
                motion.row_weight.target = layout == ViewMode::Row ? 1.0F : 0.0F;
                motion.column_weight.target = layout == ViewMode::Column ? 1.0F : 0.0F;
                motion.ribbon_weight.target = layout == ViewMode::Ribbon ? 1.0F : 0.0F;
                if (motion.reduced_motion) {
                    for (auto* s : {&motion.row_weight, &motion.column_weight, &motion.ribbon_weight}) {
                        *s = session::Spring::settled(s->target);
                    }
                }
                app.navigation_view = layout;
                play_cue(5, now);
            }
            return;
        case CommandKind::Activate:
            if (!blocked && app.selected_game < app.games.size()) {
                launch(now);
            }
            return;
        case CommandKind::Back:
            // Tested before the session, so Back during a launch cancels it even if a session
            // already exists.
            if (motion.transition == Transition::Launching) {
                cancel_launch(now);
            } else if (session) {
                leave_game(now);
                play_cue(3, now);
            }
            return;
        case CommandKind::Pause:
            if (!session) {
                release_held_input();
            } else {
                session->set_paused(true);
                open_overlay(Screen::Paused, 0, now);
            }
            return;
        case CommandKind::QuickSave: quick_save(now); return;
        case CommandKind::QuickLoad: quick_load(now); return;
        case CommandKind::OpenSettings:
            // Stops the game behind the menu; it stays paused until the Paused page resumes it.
            if (session) {
                session->set_paused(true);
            }
            open_overlay(Screen::Settings, 0, now);
            return;
        case CommandKind::Fullscreen: app.settings.fullscreen = !app.settings.fullscreen; return;
        case CommandKind::GameInput:
            // Releases pass even while paused, so a button held when the pause began does not stay
            // down in the core. Presses need a running game.
            if (session && (!command.pressed || !session->paused)) {
                for (const auto& controller : session->controllers) {
                    // Forwarded once, and only if a controller on port 0 has the button.
                    if (controller.port == 0 && controller.has_button(static_cast<Button>(command.button))) {
                        session->core->set_button(0, static_cast<Button>(command.button), command.pressed);
                        break;
                    }
                }
            }
            return;
        default: return;
    }
}

}  // namespace zelvo::launcher::app
