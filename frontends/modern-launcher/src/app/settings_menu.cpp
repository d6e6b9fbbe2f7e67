// The settings page of the launcher and its sub-pages: what Adjust and Activate do on each row.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/launcher.hpp"
#include "app/menu_rows.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/settings/settings.hpp"

// POSIX leaves it to the program to declare this variable. It hands the launcher's environment on
// to the spawned browser command.
extern char** environ;

namespace zelvo::launcher::app {

namespace {

namespace fs = std::filesystem;

// Adding count before the second remainder handles steps below zero, as C++ keeps the sign: from 0
// by -1 of 3, the first remainder is -1 and the result is 2. count must be above zero.
int cycle(int position, int delta, int count) { return ((position + delta) % count + count) % count; }

}  // namespace

// The folder the browser starts in: the given one, else the home folder, else the working directory.
fs::path folder_or_home(const std::optional<fs::path>& start) {
    if (start && !start->empty()) {
        return *start;
    }
    // A HOME that is set but empty is passed over like a missing one.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // The error_code overload reports failure without throwing, for instance when the working
    // directory has been deleted; the root then serves as the start.
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    return ec ? fs::path("/") : cwd;
}

// A library root can be a single ROM file, and the browser then starts in the folder that holds
// it. A bare file name without a parent, or a path that cannot be examined, comes back unchanged.
fs::path browse_start(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && path.has_parent_path()) {
        return path.parent_path();
    }
    return path;
}

// Opens an https address in the desktop's browser, as an argument vector (never through a shell).
std::expected<void, std::string> open_https(const std::string& address) {
    if (!address.starts_with("https://")) {
        return std::unexpected("Only https addresses are opened: " + address);
    }
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself and does not report through errno. The cast is
    // there because its signature takes non-const strings, which it does not modify.
    if (const int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
        error != 0) {
        return std::unexpected(std::string("Cannot open the browser: ") + std::strerror(error));
    }
    // Waiting reaps the child and gives its exit status; the calling thread blocks until xdg-open
    // ends.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An end by a signal counts as a failure, just like a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(std::string("Cannot open the browser: xdg-open failed"));
    }
    return {};
}

// The case numbers are row positions from menu_rows. Changes on the settings page take effect in
// memory, and the last row of that page saves them, whereas a cartridge finish is saved as soon as
// it changes.
void Launcher::adjust_setting(int delta, Instant now) {
    auto& s = app.settings;
    if (app.screen == Screen::Appearance) {
        if (app.selected_row == 0) {
            cycle_cartridge_finish(delta, now);
        }
        return;
    }
    if (app.screen != Screen::Settings) {
        return;
    }
    switch (app.selected_row) {
        case 0: {
            s.layout = static_cast<ViewMode>(cycle(static_cast<int>(s.layout), delta, 3));
            // One weight aims at 1 and the others at 0, so the springs blend from the old view to
            // the new. With reduced motion they are put straight at their targets.
            motion.row_weight.target = s.layout == ViewMode::Row ? 1.0F : 0.0F;
            motion.column_weight.target = s.layout == ViewMode::Column ? 1.0F : 0.0F;
            motion.ribbon_weight.target = s.layout == ViewMode::Ribbon ? 1.0F : 0.0F;
            if (motion.reduced_motion) {
                for (auto* spring : {&motion.row_weight, &motion.column_weight, &motion.ribbon_weight}) {
                    *spring = session::Spring::settled(spring->target);
                }
            }
            break;
        }
        case 1:
            s.quality = static_cast<Quality>(cycle(static_cast<int>(s.quality), delta, 3));
            // Quality sets the artwork budget and the window radius, so requests made under the
            // old value no longer fit.
            restart_artwork_requests();
            break;
        case 2:
            s.reduced_motion = !s.reduced_motion;
            // The motion state has its own copy of the flag, which must change together with the
            // setting.
            motion.reduced_motion = s.reduced_motion;
            // Turning the option on ends running animations at their targets; otherwise they would
            // still play out.
            if (s.reduced_motion) {
                for (auto* spring :
                     {&motion.scroll, &motion.flip, &motion.row_weight, &motion.column_weight, &motion.ribbon_weight}) {
                    *spring = session::Spring::settled(spring->target);
                }
                motion.flip_states.clear();
            }
            break;
        // Steps of 10% that stop at the limits: 0.8 less one step would be 0.7 and is held at
        // 0.75, and the next step up gives 0.85.
        case 3: s.text_scale = std::clamp(static_cast<float>(delta) * 0.1F + s.text_scale, 0.75F, 2.0F); break;
        case 4: s.integer_scaling = !s.integer_scaling; break;
        case 5: {
            const float v = std::clamp(static_cast<float>(delta) * 0.05F + s.volume, 0.0F, 1.0F);
            s.volume = v;
            if (session) {
                const float old = session->volume;
                // A NaN passes through clamp, as its comparisons are all false, so the session
                // gets full volume in that case.
                const float next = std::isfinite(v) ? v : 1.0F;
                session->volume = next;
                // Audio is restarted just when the volume reaches or leaves zero, as from 0.05 to
                // 0. A step from 0.5 to 0.55 only sets the new volume.
                if ((next == 0) != (old == 0)) {
                    session->audio.reset();
                    session->start_audio();
                }
            }
            break;
        }
        case 6: s.fullscreen = !s.fullscreen; break;
        case 7: {
            const auto* game = app.selected();
            if (!game) {
                break;
            }
            auto& markets = s.release_overrides;
            const auto it = markets.find(game->sha1);
            // Position 0 means no override, and 1 to 4 are the ReleaseMarket values plus one.
            // Stepping on from 4 wraps to 0 and erases the entry, after which the row reads "ROM
            // metadata" again.
            const int position = it == markets.end() ? 0 : 1 + static_cast<int>(it->second);
            const int next = cycle(position, delta, 5);
            if (next == 0) {
                markets.erase(game->sha1);
            } else {
                markets[game->sha1] = static_cast<ReleaseMarket>(next - 1);
            }
            // The artwork key is built from the settings, so a changed market can call for other
            // artwork.
            restart_artwork_requests();
            break;
        }
        default: break;
    }
    dirty = true;
}

void Launcher::activate_settings_row(Instant now) {
    const auto row = app.selected_row;
    switch (app.screen) {
        case Screen::Settings:
            // Activating one of these rows is one step forward: switches flip, lists wrap round,
            // and text size and volume stop at their upper limit.
            if (row <= 7) {
                adjust_setting(1, now);
            } else if (row == 8) {
                std::optional<fs::path> start;
                if (const auto& roots = app.settings.effective_rom_directories(overrides); !roots.empty()) {
                    start = browse_start(roots.front());
                }
                // The worker is started before any state changes, so if that fails the settings
                // page stays as it was, with the error shown.
                auto handle = worker::spawn_folder_browse(folder_or_home(start));
                if (!handle) {
                    set_status(true, handle.error(), now);
                    return;
                }
                folder_request = std::move(*handle);
                // The listing and its copy for the menu are dropped together, so the page shows no
                // entries of an earlier folder while the new one loads.
                folder_listing.reset();
                app.folders.reset();
                app.screen = Screen::Folders;
                app.selected_row = 0;
            } else if (row == 9) {
                rescan_library(now);
            } else if (row == 10) {
                app.screen = Screen::Controls;
                app.selected_row = 0;
            } else if (row == 11) {
                if (!app.games.empty()) {
                    app.screen = Screen::Appearance;
                    app.selected_row = 0;
                    clear_status();
                }
            } else if (row == 12) {
                release_held_input();
                app.entering_artwork_key = true;
            } else if (row == 13) {
                if (auto opened = open_https(std::string(metadata::artwork_base_url()) + "/account"); !opened) {
                    set_status(true, opened.error(), now);
                }
            } else if (row == 14) {
                save_settings(now);
                // With a game session the settings were opened over a paused game, so the way back
                // is the pause menu. The page changes whether or not the save succeeded.
                app.screen = session ? Screen::Paused : Screen::Library;
                app.selected_row = 0;
            }
            return;
        case Screen::Appearance:
            if (row == 0) {
                cycle_cartridge_finish(1, now);
            } else if (row == 1) {
                set_cartridge_finish(std::nullopt, now);
            } else {
                app.screen = Screen::Settings;
                // Puts the selection back on the row that opened this page.
                app.selected_row = 11;
            }
            return;
        case Screen::Folders:
            if (row == 0) {
                if (folder_request) {
                    folder_request->submit(folder_or_home(std::nullopt));
                    folder_listing.reset();
                    app.folders.reset();
                }
            } else if (row == 1) {
                // Until a listing has arrived there is no folder to add, and the row does nothing.
                if (folder_listing && !folder_listing->directory.empty()) {
                    add_library_root(folder_listing->directory, now);
                }
            } else if (folder_listing && row - 2 < folder_listing->entries.size()) {
                // Copied, because resetting the listing below would destroy the entry while it is
                // in use. The two fixed rows are handled above, so the subtraction cannot wrap.
                const auto entry = folder_listing->entries[row - 2];
                if (entry.is_dir) {
                    if (folder_request) {
                        folder_request->submit(entry.path);
                        folder_listing.reset();
                        app.folders.reset();
                        app.selected_row = 0;
                    }
                } else {
                    add_library_root(entry.path, now);
                }
            }
            return;
        case Screen::Controls:
            // Rows 0 to 11 are buttons in GameButton order, so the row number is itself the button
            // to capture. The row after them resets the bindings.
            if (row < 12) {
                input.arm_capture(static_cast<std::uint8_t>(row));
                capturing_binding = true;
            } else {
                app.settings.controls = Controls{};
                input.release_all();
                input.set_controls(app.settings.controls);
                if (save_settings(now)) {
                    clear_status();
                }
            }
            return;
        default: return;
    }
}

void Launcher::rescan_library(Instant now) {
    // The new scan is started before the running one is cancelled, so a failed start leaves the
    // old scan at work.
    auto scan = worker::spawn_library_scan(app.settings.effective_rom_directories(overrides));
    if (!scan) {
        set_status(true, scan.error(), now);
        return;
    }
    if (library_scan) {
        library_scan->cancel->store(true);
    }
    library_scan = std::move(*scan);
    clear_status();
    dirty = true;
}

// Adds a folder or a single ROM file, then rescans and goes back to the row that opened the
// browser. A path that is already listed is not added twice, but the rescan still runs.
void Launcher::add_library_root(fs::path path, Instant now) {
    const auto& roots = app.settings.rom_directories;
    // Paths are compared as written, without looking at the disk, so "/roms" and "/roms/" count as
    // two.
    if (std::find(roots.begin(), roots.end(), path) == roots.end()) {
        if (auto added = app.settings.add_rom_directory(path); !added) {
            // A folder name that is not UTF-8 could never be saved; it is refused here.
            set_status(true, added.error(), now);
            return;
        }
    }
    // Folders given on the command line stand in for the saved ones for this run, so the new
    // folder joins them too; otherwise the rescan below would not see it.
    if (auto& given = overrides.rom_directories;
        given && std::find(given->begin(), given->end(), path) == given->end()) {
        given->push_back(path);
    }
    // Comes after both lists are updated, since the scan takes its folders from the settings and
    // the overrides.
    rescan_library(now);
    folder_request.reset();
    app.screen = Screen::Settings;
    app.selected_row = 8;
    save_settings(now);
}

void Launcher::cycle_cartridge_finish(int delta, Instant now) {
    const auto* game = app.selected();
    if (!game) {
        return;
    }
    const auto presets = finish_presets(game->system);
    const auto& current = cartridge_finish_for(app, *game);
    int i = 0;
    for (std::size_t k = 0; k < presets.size(); ++k) {
        if (presets[k].id == current.id) {
            i = static_cast<int>(k);
        }
    }
    const auto& next = presets[static_cast<std::size_t>(cycle(i, delta, static_cast<int>(presets.size())))];
    // A console with one preset always steps back onto it; leaving here avoids a needless save.
    if (next.id == current.id) {
        return;
    }
    // The default is stored as the absence of an entry, so its id is turned into nullopt.
    set_cartridge_finish(next.id == "default" ? std::nullopt : std::optional<std::string>(next.id), now);
}

// Stores the choice for the selected game, or erases it for nullopt, and saves right away. The key
// must come from identity_key, as cartridge_finish_for looks it up that way.
void Launcher::set_cartridge_finish(std::optional<std::string> id, Instant now) {
    const auto* game = app.selected();
    if (!game) {
        return;
    }
    const auto key = identity_key(game->system, game->sha1);
    if (id) {
        app.settings.cartridge_finishes[key] = *id;
    } else {
        app.settings.cartridge_finishes.erase(key);
    }
    if (save_settings(now)) {
        clear_status();
    }
    dirty = true;
}

void Launcher::finish_api_key_entry(bool commit, Instant now) {
    if (commit) {
        // A key that could never be stored stays in the field; a valid one is held for the settings writer, and
        // the artwork asks again with it once the tick hears it is in the file.
        auto key = settings::normalize_api_key(app.artwork_key);
        if (!key) {
            set_status(true, std::move(key.error()), now);
            return;
        }
        app.artwork_key = *key;
        app.entering_artwork_key = false;
        // Keeps the accepted key at hand while its write is pending, so that cancelling a later
        // edit brings back this one and not an older key from the file.
        held_api_key = *key;
        // The key is moved into the task last, after the two copies above were taken from it. The
        // task owns its text and can run after this method has returned.
        settings_writer->want(API_KEY_WRITE, [key = std::move(*key)](settings::LockWait wait) {
            return settings::try_set_api_key(key, wait);
        });
        return;
    }
    // Cancelling drops the typed text: the field goes back to the held key, else to the stored
    // one, else to empty, which the menu shows as "Anonymous".
    app.entering_artwork_key = false;
    if (held_api_key) {
        app.artwork_key = *held_api_key;
        return;
    }
    auto stored = settings::api_key();
    app.artwork_key = stored ? *stored : std::string();
}

}  // namespace zelvo::launcher::app
