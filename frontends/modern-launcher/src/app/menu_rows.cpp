/*
 * Turns the launcher's state into the label and value text of its menu pages, and resolves which
 * cartridge finish a game has. menu_rows reads App without changing it and builds a fresh list on
 * each call, so a caller sees changed settings by calling again. The text comes from small
 * helpers, while console counts and finishes come from functions that other code can call too.
 * Rows carry no identifier, so their position is the contract with the code that acts on a
 * selected row. Finish choices are looked up under identity_key, which must be built the same way
 * when they are stored.
 */
#include "app/menu_rows.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/app.hpp"
#include "prompts/prompts.hpp"
#include "search/search.hpp"
#include "settings/bindings.hpp"

namespace zelvo::launcher::app {

namespace {

constexpr std::array<FinishPreset, 1> snes_presets = {{{"default", "Default", std::nullopt}}};
// The default entry has to stay in front, because cartridge_finish_for falls back to the front of
// the list. Its empty finish means that no colour is set. The ids are what the settings store, so
// renaming one would send saved choices back to the default.
constexpr std::array<FinishPreset, 4> gba_presets = {{
    {"default", "Default", std::nullopt},
    {"red", "Red plastic", std::array<float, 4>{0.31F, 0.018F, 0.026F, 0.24F}},
    {"blue", "Blue plastic", std::array<float, 4>{0.015F, 0.055F, 0.31F, 0.26F}},
    {"green", "Green plastic", std::array<float, 4>{0.018F, 0.24F, 0.075F, 0.23F}},
}};

// Adds an "s" for any count but one: 0 gives "0 games", 1 gives "1 game".
std::string plural(std::size_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

std::string_view market_name(ReleaseMarket market) {
    switch (market) {
        case ReleaseMarket::NorthAmerica: return "North America";
        case ReleaseMarket::Japan: return "Japan";
        case ReleaseMarket::Europe: return "Europe";
        case ReleaseMarket::Unknown: break;
    }
    return "Unknown release";
}

// The cap keeps a long key from stretching the row: 40 characters still give 32 stars.
std::string masked(std::size_t characters) { return std::string(std::min<std::size_t>(characters, 32), '*'); }

// Merges both tables by key name before filtering by button, so a key the user moved to another
// button no longer counts for its built-in one. If the built-in table has a key on A and the user
// puts it on B, it is listed under B alone.
template <typename Table>
std::string game_keys(const Table& builtin, const std::map<std::string, GameButton>& user, GameButton button,
                      std::string_view left_out) {
    std::map<std::string, GameButton> merged;
    for (const auto& [key, bound] : builtin) {
        // Built-in bindings go in before the user's, whose plain assignment below then overwrites
        // them.
        merged.emplace(std::string(key), bound);
    }
    for (const auto& [key, bound] : user) {
        merged[key] = bound;
    }
    std::vector<std::string> keys;
    // The map is ordered by key name, so the text comes out in the same order on each call.
    for (const auto& [key, bound] : merged) {
        if (bound == button && key != left_out) {
            keys.push_back(key);
        }
    }
    return prompts::key_list_text(keys);
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// two bytes C3 A9: C3 counts, A9 does not, so the total is 1.
std::size_t character_total(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

}  // namespace

std::string_view console_name(System system) { return system == System::Snes ? "SNES" : "GBA"; }

std::string game_button_keys(const Controls& controls, prompts::InputDevice device, GameButton button) {
    if (device == prompts::InputDevice::Gamepad) {
        return game_keys(DEFAULT_GAME_GAMEPAD, controls.game_gamepad, button, "Mode");
    }
    return game_keys(DEFAULT_GAME_KEYBOARD, controls.game_keyboard, button, "Escape");
}

std::span<const FinishPreset> finish_presets(System system) {
    if (system == System::Snes) {
        return snes_presets;
    }
    return gba_presets;
}

std::string switch_text(bool on) { return on ? "On" : "Off"; }

// Rounds instead of cutting off, since a float often lies just under the decimal it stands for:
// 0.29F times 100 is about 28.999999, which must read 29% and not 28%.
std::string percent_text(float fraction) {
    return std::to_string(static_cast<long long>(std::round(static_cast<double>(fraction) * 100.0))) + "%";
}

std::vector<MenuRow> menu_rows(const App& app) {
    using app::Screen;
    std::vector<MenuRow> rows;
    const auto* game = app.selected();
    const auto& settings = app.settings;
    switch (app.screen) {
        case Screen::Consoles:
            for (const auto& [system, count] : app::console_counts(app)) {
                const bool current = !app.games.empty() && app.games.front().system == system;
                rows.push_back(
                    {std::string(console_name(system)), plural(count, "game") + (current ? " \u00b7 Current" : "")});
            }
            break;
        case Screen::Appearance:
            rows.push_back(
                {"Cartridge finish", std::string(game ? app::cartridge_finish_for(app, *game).label : "Default")});
            rows.push_back({"Reset to default", ""});
            rows.push_back({"Return", ""});
            break;
        case Screen::Settings: {
            // Both tables are indexed by the enum's number, so their order must follow ViewMode
            // and Quality. at() throws for a value outside 0 to 2.
            static constexpr std::array<std::string_view, 3> views = {"Row", "Column", "Ribbon"};
            static constexpr std::array<std::string_view, 3> qualities = {"Low", "Medium", "High"};
            std::string release = "ROM metadata";
            // Stays as it is when no game is selected or the selected game has no override.
            if (game) {
                if (const auto it = settings.release_overrides.find(game->sha1);
                    it != settings.release_overrides.end()) {
                    release = market_name(it->second);
                }
            }
            // The key itself is never put in a row, just one star for each character up to the
            // cap. The trailing underscore stands as a cursor while the key is being typed.
            std::string key = app.entering_artwork_key  ? masked(character_total(app.artwork_key)) + "_"
                              : app.artwork_key.empty() ? std::string("Anonymous")
                                                        : masked(character_total(app.artwork_key));
            // The order must match SettingsRow and the row numbers in adjust_setting and
            // activate_settings_row. A row inserted in the middle would shift the action of those
            // after it. The folder count prefers the command line's number, which stands in for
            // the saved folders.
            rows = {
                {"View", std::string(views.at(static_cast<std::size_t>(settings.layout)))},
                {"Quality", std::string(qualities.at(static_cast<std::size_t>(settings.quality)))},
                {"Reduce motion", switch_text(settings.reduced_motion)},
                {"Text size", percent_text(settings.text_scale)},
                {"Integer gameplay scaling", switch_text(settings.integer_scaling)},
                {"Volume", percent_text(settings.volume)},
                {"Fullscreen", switch_text(settings.fullscreen)},
                {"Display release", release},
                {"Add library folder",
                 std::to_string(app.command_line_roots.value_or(settings.rom_directories.size())) + " configured"},
                {"Rescan library", ""},
                {"Controls", plural(app.input.gamepads, "controller")},
                {"Game appearance", std::string(game ? app::cartridge_finish_for(app, *game).label : "Choose a game")},
                {"Artwork key", std::move(key)},
                {"Get artwork key", ""},
                {"Save and return", ""},
            };
            break;
        }
        case Screen::Folders:
            // Two fixed rows come before the entries, so entry 0 is row 2; activate_settings_row
            // subtracts the same 2.
            rows.push_back({"Home folder", ""});
            rows.push_back({"Use this folder", app.folders && !app.folders->path.empty() ? "" : "Unavailable"});
            if (app.folders) {
                for (const auto& entry : app.folders->entries) {
                    rows.push_back({entry.name, entry.kind == app::FolderEntryKind::Folder ? "Folder" : "ROM"});
                }
            }
            break;
        case Screen::Controls: {
            // The index is cast to GameButton, so the labels must follow that enum's order. With
            // twelve of them, the reset row below lands on row 12, where activate_settings_row
            // expects it.
            static constexpr std::array<std::string_view, 12> labels = {
                "Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
            const auto& controls = settings.controls;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const auto button = static_cast<GameButton>(i);
                rows.push_back({std::string(labels[i]),
                                "Keys: " + game_button_keys(controls, prompts::InputDevice::Keyboard, button) +
                                    " / Pad: " + game_button_keys(controls, prompts::InputDevice::Gamepad, button)});
            }
            rows.push_back({"Reset controls to defaults", "Keyboard and controller"});
            break;
        }
        case Screen::Paused:
            for (const auto* label : {"Resume", "Quick save", "Quick load", "Settings", "Return to library"}) {
                rows.push_back({label, ""});
            }
            break;
        default: break;
    }
    return rows;
}

// Lowers ASCII letters by hand, so the result does not depend on the locale and "AB12" and "ab12"
// give the same key. Other bytes pass through unchanged.
std::string identity_key(System system, std::string_view sha1) {
    std::string key = std::string(system_slug(system)) + "/";
    for (const char c : sha1) {
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

// The launcher groups its library by this same rule, so the strip finds the letter it built.
std::string title_letter(std::string_view title) { return search::title_letter(title); }

// Counts the console on show from app.games and the other one from its entry in app.libraries. A
// console without games gets no entry, so the result can be empty.
std::vector<std::pair<System, std::size_t>> console_counts(const App& app) {
    std::vector<std::pair<System, std::size_t>> counts;
    for (const auto system : {System::Snes, System::Gba}) {
        std::size_t count = 0;
        if (!app.games.empty() && app.games.front().system == system) {
            count = app.games.size();
        } else if (const auto it = app.libraries.find(system); it != app.libraries.end()) {
            count = it->second.count;
        }
        if (count > 0) {
            counts.emplace_back(system, count);
        }
    }
    return counts;
}

// Returns a reference into the static preset tables, so it stays valid after the settings change.
// A game with no stored choice, or with an id its console does not offer, gets the default.
const FinishPreset& cartridge_finish_for(const App& app, const GameEntry& game) {
    const auto presets = finish_presets(game.system);
    const auto& finishes = app.settings.cartridge_finishes;
    if (const auto it = finishes.find(identity_key(game.system, game.sha1)); it != finishes.end()) {
        for (const auto& preset : presets) {
            if (preset.id == it->second) {
                return preset;
            }
        }
    }
    return presets.front();
}

}  // namespace zelvo::launcher::app
