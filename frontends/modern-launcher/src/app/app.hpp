#pragma once
// The launcher's application state: what the screens are composed from and what the session code
// changes on input, ticks and redraws. The record only holds the state; its behaviour lives with the
// session code.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artwork_cache/cache.hpp"
#include "artwork_cache/worker.hpp"
#include "catalog/game_entry.hpp"
#include "models/meshes/profiles.hpp"
#include "prompts/input_device.hpp"
#include "settings/settings.hpp"
#include "sound/cue_player.hpp"
#include "zelvo/core-api/game_database.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::launcher::app {

// The menu byte: which screen is up.
enum class Screen : std::uint8_t {
    Search = 0,
    Consoles = 1,
    Appearance = 2,
    Settings = 3,
    Folders = 4,
    Controls = 5,
    Paused = 6,
    Library = 255,
};

using catalog::GameEntry;

// Games of a console that are not the ones shown, with their count.
struct ConsoleLibrary {
    std::vector<GameEntry> games;
    std::size_t count = 0;
};

struct GameSessionState {
    std::uint32_t frame_height = 0;
    float display_aspect = 4.0F / 3.0F;  // width / height
};

struct StatusMessage {
    std::string text;  // empty when there is none
    std::chrono::steady_clock::time_point expiry{};
    std::uint8_t kind = 0;  // 0 warning, other values error

    bool live(std::chrono::steady_clock::time_point now) const { return !text.empty() && now < expiry; }
};

struct ListAnimation {
    Screen screen = Screen::Library;
    std::size_t target = 0;
    float position = 0;
};

enum class FolderEntryKind : std::uint8_t { Folder, RomFile };

struct FolderEntry {
    std::string name;
    FolderEntryKind kind = FolderEntryKind::Folder;
};

struct FolderListing {
    std::string path;  // empty at the top level
    std::vector<FolderEntry> entries;
};

struct InputState {
    prompts::InputDevice device = prompts::InputDevice::Keyboard;
    std::size_t gamepads = 0;
    std::optional<std::string> controls_notice;  // shown as an error on the Controls page
    bool rebinding = false;                      // the Controls page waits for a key or button
};

struct SearchResult {
    std::string title;
    System system = System::Snes;
};

struct AnimatedAxis {
    float target = 0;
    float position = 0;
    bool inactive = false;
};

struct SearchState {
    std::string query;
    std::string composition;  // printable characters only, at most 96
    std::vector<SearchResult> results;
    std::size_t matches = 0;
    std::size_t selected = 0;
    std::uint8_t key = 0;  // on-screen key, 0 to 39
    bool results_focused = false;
    System browsed_system = System::Snes;
    AnimatedAxis cursor_column;
    AnimatedAxis cursor_row;
};

enum class KeyKind : std::uint8_t { Character, Delete, Clear, Done };

struct KeyboardKey {
    KeyKind kind = KeyKind::Character;
    std::string text;   // inserted text of a character key
    std::string label;  // shown on the key
};

using KeyboardTable = std::array<std::array<KeyboardKey, 10>, 4>;

// The search's on-screen keyboard: the letters, the digits, Space, and the Delete, Clear and Done keys.
inline KeyboardTable on_screen_keyboard() {
    KeyboardTable table{};
    constexpr std::string_view characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < characters.size(); ++i) {
        auto& key = table[i / 10][i % 10];
        key.text = std::string(1, characters[i]);
        key.label = key.text;
    }
    table[3][6] = {KeyKind::Character, " ", "Space"};
    table[3][7] = {KeyKind::Delete, "", "Delete"};
    table[3][8] = {KeyKind::Clear, "", "Clear"};
    table[3][9] = {KeyKind::Done, "", "Done"};
    return table;
}

struct App {
    bool redraw_requested = false;
    std::optional<std::string> fatal_error;

    Settings settings;
    ViewMode navigation_view = ViewMode::Row;
    std::vector<models::PackagingProfile> profiles;

    Screen screen = Screen::Library;

    std::uint8_t launch_state = 0;  // 1 while a chosen game launches, 3 while it plays
    float launch_elapsed = 0;       // seconds
    bool launch_reduced_motion = false;

    std::optional<GameSessionState> game;

    std::array<float, 3> accent{};  // sRGB, 0 to 1
    float spin_angle = 0;
    bool contours = true;
    bool lighting = true;

    StatusMessage status;

    std::size_t selected_row = 0;
    ListAnimation list_animation;

    std::vector<GameEntry> games;
    std::size_t selected_game = 0;  // none when not below games.size()
    std::map<System, ConsoleLibrary> libraries;
    std::vector<std::string> title_letters;
    bool library_loaded = false;

    std::optional<FolderListing> folders;
    // How many library folders the command line gave; they are in effect instead of the saved ones.
    std::optional<std::size_t> command_line_roots;

    InputState input;

    std::string artwork_key;
    bool entering_artwork_key = false;

    std::optional<SearchState> search;
    KeyboardTable keyboard = on_screen_keyboard();

    sound::CuePlayer cues;
    std::shared_ptr<artwork_cache::ArtworkPool> artwork_pool;
    std::unique_ptr<artwork_cache::ArtworkCache> artwork;

    const GameEntry* selected() const { return selected_game < games.size() ? &games[selected_game] : nullptr; }
};

}  // namespace zelvo::launcher::app
