#include "app/launcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/menu_rows.hpp"
#include "zelvo/core-api/cores.hpp"

namespace zelvo::launcher::app {

namespace {

using session::CommandKind;
using session::InputContext;

std::size_t wrap(std::size_t index, int delta, std::size_t count) {
    const auto n = static_cast<long long>(count);
    const auto next = (static_cast<long long>(index) + delta) % n;
    return static_cast<std::size_t>(next < 0 ? next + n : next);
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += texts[i];
    }
    return out;
}

}  // namespace

Launcher::Launcher(Settings settings, std::filesystem::path path, Instant now)
    : settings_path(std::move(path)),
      input(settings.controls, settings.layout),
      started(now),
      last_tick(now),
      next_redraw(now) {
    app.settings = std::move(settings);
    app.navigation_view = app.settings.layout;
    app.artwork_pool = std::make_shared<artwork_cache::ArtworkPool>();
    app.artwork = std::make_unique<artwork_cache::ArtworkCache>(app.artwork_pool, app.settings.quality);
    motion.reset(0, app.settings.layout, app.settings.reduced_motion);
}

void Launcher::set_status(bool error, std::string text, Instant now) {
    app.status.text = std::move(text);
    app.status.kind = error ? 1 : 0;
    app.status.expiry = now + STATUS_DURATION;
    dirty = true;
}

void Launcher::clear_status() { app.status.text.clear(); }

bool Launcher::save_settings(Instant now) {
    auto saved = app.settings.save(settings_path);
    if (!saved) set_status(true, std::move(saved.error()), now);
    return saved.has_value();
}

InputContext Launcher::input_context() const {
    if (app.screen == Screen::Search) {
        return InputContext::Search;
    }
    if (app.screen != Screen::Library) {
        return InputContext::Menu;
    }
    if (session) {
        return session->paused ? InputContext::GamePaused : InputContext::GameRunning;
    }
    if (motion.transition == Transition::Launching || motion.transition == Transition::Returning) {
        return InputContext::Transition;
    }
    return InputContext::Library;
}

bool Launcher::library_blocked() const {
    return session.has_value() || motion.transition == Transition::Launching ||
           motion.transition == Transition::Returning;
}

void Launcher::play_cue(std::uint8_t id, Instant now) { app.cues.play(id, volume(), now); }

void Launcher::remember_selection() {
    if (const auto* game = app.selected()) {
        last_selected[game->system] = game->sha1;
    }
}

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
    std::sort(app.title_letters.begin(), app.title_letters.end());
    app.title_letters.erase(std::unique(app.title_letters.begin(), app.title_letters.end()), app.title_letters.end());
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
    remember_selection();
    app.games.clear();
    app.libraries.clear();
    for (auto& game : result.games) {
        auto& list = app.libraries[game.system];
        list.games.push_back(std::move(game));
        list.count = list.games.size();
    }
    std::optional<System> shown;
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
        app.libraries.erase(*shown);
    }
    app.library_loaded = true;
    reset_library_view();
    if (app.screen == Screen::Search) {
        refresh_search();
    }
    if (app.screen == Screen::Consoles) {
        const auto count = console_counts(app).size();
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
            const auto target = consoles[wrap(i, delta, consoles.size())].first;
            if (target == current) {
                return false;
            }
            return select_console(target);
        }
    }
    return false;
}

void Launcher::release_held_input() {
    input.release_all();
    if (session) {
        session->release_all_buttons();
    }
}

void Launcher::open_overlay(Screen overlay, std::size_t row, Instant now) {
    app.screen = overlay;
    app.selected_row = row;
    release_held_input();
    play_cue(2, now);
}

void Launcher::resume() {
    app.screen = Screen::Library;
    if (session && session->paused) {
        session->set_paused(false);
    }
}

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

bool Launcher::insert_search_text(std::string_view text) {
    if (app.screen != Screen::Search || !search) {
        return false;
    }
    if (!search->append_text(text)) {
        return false;
    }
    search->results_focused = true;
    app.selected_row = search->selected_result;
    ime_preedit.clear();
    input.set_gamepad_active(false);
    dirty = true;
    return true;
}

void Launcher::launch(Instant now) {
    core_load.submit({app.games[app.selected_game], app.settings.data_directory});
    pending_launch.reset();
    clear_status();
    restart_artwork_requests();
    motion.transition = Transition::Launching;
    motion.transition_elapsed = 0;
    release_held_input();
    (void)now;
}

void Launcher::cancel_launch(Instant now) {
    app.cues.stop();
    core_load.cancel();
    pending_launch.reset();
    const auto pose = motion.transition_pose();
    motion.transition_origin = pose;
    motion.transition = Transition::Returning;
    motion.transition_elapsed = 0;
    clear_status();
    release_held_input();
    play_cue(3, now);
}

std::optional<std::string> Launcher::backup_session() {
    if (!session) {
        return std::nullopt;
    }
    if (auto backup = session->backup_save_ram(); !backup) {
        return backup.error();
    }
    return std::nullopt;
}

void Launcher::start_session(Instant now) {
    auto loaded = std::move(*pending_launch);
    pending_launch.reset();
    auto next = session::Session::start(std::move(loaded), volume(), now, audio_opener);
    if (session) {
        // The game being replaced keeps what it played since its last periodic backup.
        session->release_all_buttons();
        if (auto error = backup_session()) {
            next.messages.push_back(fmt::format("Save failed: {}", *error));
        }
    }
    session = std::move(next);
    uploaded_frame.reset();
    motion.transition = Transition::EnteringGame;
    motion.transition_elapsed = 0;
    input.release_all();
    session->release_all_buttons();
}

void Launcher::step_session(Instant now, renderer::Renderer* renderer) {
    if (!session) {
        return;
    }
    if (session->step(now) > 0) {
        dirty = true;
    }
    if (!session->messages.empty()) {
        set_status(false, join(session->messages, "\n"), now);
        session->messages.clear();
    }
    const auto frame = session->core->frame();
    if (frame.width == 0 || frame.height == 0 || frame.width > 1'073'741'823U ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height ||
        uploaded_frame == session->frame_counter) {
        return;
    }
    if (renderer) {
        renderer->upload_game_picture(frame.width, frame.height, frame.bytes());
    }
    app.game = GameSessionState{frame.height, session->display_aspect()};
    uploaded_frame = session->frame_counter;
}

void Launcher::leave_game(Instant now) {
    if (!session) {
        return;
    }
    session->release_all_buttons();
    if (auto error = backup_session()) {
        set_status(true, fmt::format("Save failed: {}", *error), now);
    } else {
        clear_status();
    }
    motion.transition_origin = {0, 1, 1};
    motion.transition = Transition::Returning;
    motion.transition_elapsed = 0;
    app.game.reset();
    uploaded_frame.reset();
    input.release_all();
    session.reset();
}

void Launcher::quick_save(Instant now) {
    if (!session) {
        return;
    }
    if (auto saved = session->quick_save(); !saved) {
        set_status(true, saved.error(), now);
    } else {
        set_status(false, {}, now);
    }
}

void Launcher::quick_load(Instant now) {
    if (!session) {
        return;
    }
    auto loaded = session->quick_load();
    uploaded_frame.reset();
    if (!loaded) {
        set_status(true, loaded.error(), now);
    } else if (*loaded == session::Session::LoadOutcome::NoState) {
        set_status(false, "No quick state saved yet", now);
    } else {
        clear_status();
    }
}

void Launcher::set_window_active(bool active) {
    input.set_focused(active);
    if (!active) {
        input.release_all();
        app.cues.stop();
        if (session) {
            session->set_paused(true);
            app.screen = Screen::Paused;
            app.selected_row = 0;
            input.release_all();
            session->release_all_buttons();
        }
    }
    dirty = true;
}

std::size_t Launcher::menu_row_count() const { return ui::menu_rows(app).size(); }

void Launcher::perform_all(const std::vector<Command>& commands, Instant now) {
    for (const auto& command : commands) {
        perform_action(command, now);
    }
}

void Launcher::perform_action(const Command& command, Instant now) {
    dirty = true;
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
    sync_view();
}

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
    if (!index) {
        refresh_search();
        return;
    }
    if (!shown && !select_console(result.system)) {
        return;
    }
    close_search();
    select_game(*index, now);
    play_cue(2, now);
}

void Launcher::perform_search(const Command& command, Instant now) {
    if (command.kind == CommandKind::Backspace || command.kind == CommandKind::ClearQuery) {
        ime_preedit.clear();
    }
    if (command.kind == CommandKind::OpenSearch || command.kind == CommandKind::Back) {
        close_search();
        play_cue(3, now);
        return;
    }
    if (!search) {
        return;
    }
    auto& s = *search;
    std::optional<std::uint8_t> cue;
    const auto row = s.keyboard_cursor / 10;
    const auto column = s.keyboard_cursor % 10;
    switch (command.kind) {
        case CommandKind::Move:
            if (s.results_focused) {
                if (!s.results.empty()) {
                    const auto next = wrap(s.selected_result, command.delta, s.results.size());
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
                    return;
                }
                break;
            }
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
    app.selected_row = s.selected_result;
    if (cue) {
        ime_preedit.clear();
        play_cue(*cue, now);
    }
}

void Launcher::perform_menu(const Command& command, Instant now) {
    const auto start = app.screen;
    if (capturing_binding) {
        if (command.kind == CommandKind::Back) {
            input.take_captured_key();
            capturing_binding = false;
            app.input.rebinding = false;
            play_cue(3, now);
        }
        return;
    }
    const auto close = [&] {
        app.screen = Screen::Library;
        app.selected_row = 0;
    };
    const auto rows = menu_row_count();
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
                const auto before = ui::menu_rows(app);
                adjust_setting(command.delta, now);
                const auto after = ui::menu_rows(app);
                const bool changed = r >= before.size() || r >= after.size() || before[r].value != after[r].value;
                if (changed) {
                    play_cue(1, now);
                }
            }
            return;
        case CommandKind::Console:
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
                if (r < consoles.size()) {
                    select_console(consoles[r].first);
                    close();
                    release_held_input();
                }
            } else if (start == Screen::Settings || start == Screen::Appearance || start == Screen::Folders ||
                       start == Screen::Controls) {
                activate_settings_row(now);
            } else if (start == Screen::Paused) {
                switch (r) {
                    case 0: resume(); break;
                    case 1: quick_save(now); break;
                    case 2: quick_load(now); break;
                    case 3:
                        app.screen = Screen::Settings;
                        app.selected_row = 0;
                        break;
                    case 4:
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
                    save_settings(now);
                    app.screen = session ? Screen::Paused : Screen::Library;
                    app.selected_row = 0;
                    break;
                case Screen::Appearance:
                    app.screen = Screen::Settings;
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

void Launcher::perform_library(const Command& command, Instant now) {
    const bool blocked = library_blocked();
    switch (command.kind) {
        case CommandKind::Move:
            if (!blocked && !app.games.empty()) {
                // Stops at both ends: no wrap in the library.
                auto target = app.selected_game;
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
            if (session) {
                session->set_paused(true);
            }
            open_overlay(Screen::Settings, 0, now);
            return;
        case CommandKind::Fullscreen: app.settings.fullscreen = !app.settings.fullscreen; return;
        case CommandKind::GameInput:
            if (session && (!command.pressed || !session->paused)) {
                for (const auto& controller : session->controllers) {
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

void Launcher::take_core_load(Instant now) {
    auto outcome = core_load.take();
    if (!outcome) {
        return;
    }
    if (auto* error = std::get_if<std::string>(&*outcome)) {
        set_status(true, *error, now);
        app.cues.stop();
        motion.transition_origin = motion.transition_pose();
        motion.transition = Transition::Returning;
        motion.transition_elapsed = 0;
        pending_launch.reset();
        input.release_all();
        if (session) {
            session->release_all_buttons();
        }
    } else {
        pending_launch = std::move(std::get<worker::LoadedGame>(*outcome));
        if (motion.transition == Transition::Launching) {
            play_cue(sound::launch_cue, now);
        }
    }
    dirty = true;
}

bool Launcher::tick(float dt, Instant now, const std::vector<session::GamepadInput>& pads, std::size_t pads_connected) {
    app.cues.pump(volume());
    const bool was_animating = motion.is_animating();
    if (dt > 0 && std::isfinite(dt)) {
        motion.update(dt);
    }
    if (folder_request) {
        if (auto outcome = folder_request->take()) {
            if (auto* error = std::get_if<std::string>(&*outcome)) {
                set_status(true, *error, now);
            } else {
                auto& listing = std::get<worker::FolderListing>(*outcome);
                std::erase_if(listing.entries,
                              [](const auto& e) { return !e.is_dir && !cores::detect_system(e.name).has_value(); });
                FolderListing shown;
                shown.path = listing.directory.string();
                for (const auto& entry : listing.entries) {
                    shown.entries.push_back(
                        {entry.name, entry.is_dir ? FolderEntryKind::Folder : FolderEntryKind::RomFile});
                }
                if (listing.truncated) {
                    set_status(false, "Directory listing is limited to 1024 entries. Choose a smaller directory.", now);
                } else if (!listing.warnings.empty()) {
                    set_status(false, join(listing.warnings, "; "), now);
                }
                app.folders = std::move(shown);
                folder_listing = std::move(listing);
                app.selected_row = 0;
                dirty = true;
            }
        }
    }
    if (auto captured = input.take_captured_key()) {
        const auto button = static_cast<GameButton>(captured->button);
        auto& controls = app.settings.controls;
        (captured->for_gamepad ? controls.game_gamepad : controls.game_keyboard)[captured->name] = button;
        input.release_all();
        input.set_controls(controls);
        capturing_binding = false;
        app.input.rebinding = false;
        dirty = true;  // the page shows the new binding instead of the prompt
        if (save_settings(now)) {
            clear_status();
            play_cue(2, now);
        }
    }
    const double clock = std::chrono::duration<double>(now - started).count();
    perform_all(input.map_gamepad(pads, pads_connected, input_context(), app.settings.layout, clock), now);

    const auto overlay_key = static_cast<std::uint8_t>(app.screen);
    if (menu_highlight.update(overlay_key, app.selected_row, dt, app.settings.reduced_motion)) {
        dirty = true;
    }
    const std::uint64_t cursor = search ? search->keyboard_cursor : 0;
    const std::uint8_t keyboard_key = app.screen == Screen::Search ? 0 : 255;
    if (keyboard_column.update(keyboard_key, cursor % 10, dt, app.settings.reduced_motion) |
        keyboard_row.update(keyboard_key, cursor / 10, dt, app.settings.reduced_motion)) {
        dirty = true;
    }

    if (library_scan && !library_scan->finished) {
        std::optional<worker::LibraryScanResult> result;
        switch (library_scan->results->try_receive(result)) {
            case worker::ScanChannel::Poll::Message: apply_scan_result(std::move(*result), now); break;
            case worker::ScanChannel::Poll::Closed:
                apply_scan_result({{}, {"Library scanner stopped unexpectedly"}, 1}, now);
                break;
            case worker::ScanChannel::Poll::Empty: break;
        }
    }
    take_core_load(now);
    if (motion.transition == Transition::Launching && motion.transition_elapsed >= motion.launch_duration() &&
        pending_launch) {
        start_session(now);
    }
    step_session(now, app.renderer.get());
    const bool launching = motion.transition == Transition::Launching;
    const bool residency_wanted =
        !launching && ((!session && (app.screen == Screen::Library || app.screen == Screen::Appearance)) ||
                       (session && app.screen == Screen::Appearance));
    if (residency_wanted && app.artwork &&
        (residency_stamp != artwork_generation || !app.artwork->pending().empty() || now >= residency_due)) {
        const bool more = update_artwork_residency(app.renderer.get(), now);
        residency_stamp = artwork_generation;
        residency_due = now + (more ? std::chrono::milliseconds(16) : std::chrono::milliseconds(1000));
    }
    if (session::ease_tint(theme_tint, theme_tint_target, dt, app.settings.reduced_motion)) {
        dirty = true;
    }
    bool result = dirty || was_animating || motion.is_animating();
    if (app.screen == Screen::Library && !app.settings.reduced_motion && motion.transition == Transition::Idle) {
        result = true;
    }
    dirty = dirty || result;
    const bool visible = app.status.live(now);
    if (visible != status_visible) {
        dirty = true;
    }
    status_visible = visible;
    sync_view();
    return result;
}

void Launcher::sync_view() {
    app.navigation_view = app.settings.layout;
    // Playing means the game's picture with nothing over it: the pause menu and the pages opened
    // from it are composed as the screens they are.
    if (session) {
        app.launch_state = app.screen == Screen::Library ? 3 : 0;
    } else {
        app.launch_state = motion.transition == Transition::Launching ? 1 : 0;
    }
    app.launch_elapsed = motion.transition_elapsed;
    app.command_line_roots.reset();
    if (overrides.rom_directories) app.command_line_roots = overrides.rom_directories->size();
    app.launch_reduced_motion = motion.reduced_motion;
    app.spin_angle = motion.spin;
    app.accent = theme_tint;
    app.input.gamepads = input.gamepad_count();
    app.input.controls_notice = input.gamepad_error;
    app.input.rebinding = capturing_binding;
    if (input.gamepad_active()) {
        app.input.device = prompts::InputDevice::Gamepad;
    } else {
        app.input.device = prompts::InputDevice::Keyboard;
    }
    if (!session) {
        app.game.reset();
    }
    if (search) {
        SearchState view;
        view.query = search->query;
        view.composition = ime_preedit;
        for (const auto& r : search->results) {
            view.results.push_back({r.title, r.system});
        }
        view.matches = search->match_count;
        view.selected = search->selected_result;
        view.key = search->keyboard_cursor;
        view.results_focused = search->results_focused;
        view.browsed_system = search->preferred_system;
        view.cursor_column = {static_cast<float>(keyboard_column.value), keyboard_column.pos, false};
        view.cursor_row = {static_cast<float>(keyboard_row.value), keyboard_row.pos, false};
        app.search = std::move(view);
    } else {
        app.search.reset();
    }
}

}  // namespace zelvo::launcher::app
