#pragma once
// The launcher's preferences: the `Settings` record with its input part `Controls`, stored as the
// table frontends.launcher of the shared settings file. Enumerations are stored by name; ranges and
// identity keys are checked by `Settings::validate` before the record is trusted or written.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher {

enum class ViewMode : std::uint8_t { Row = 0, Column = 1, Ribbon = 2 };
enum class Quality : std::uint8_t { Low = 0, Medium = 1, High = 2 };
// The numbers are the market numbers of the packaging profiles.
enum class ReleaseMarket : std::uint8_t { NorthAmerica = 0, Japan = 1, Europe = 2, Unknown = 3 };

// Launcher actions an input can be bound to; `Disabled` binds an input to nothing.
enum class Binding : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Previous,
    Next,
    PreviousLetter,
    NextLetter,
    PreviousConsole,
    NextConsole,
    Consoles,
    Search,
    Launch,
    Back,
    Flip,
    CycleView,
    Pause,
    QuickSave,
    QuickLoad,
    Settings,
    Fullscreen,
    Disabled,
};

// Emulated pad buttons in the order of the shared `Button` ids, then `Disabled` (feeds no button).
enum class GameButton : std::uint8_t { Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select, Disabled };

// Stored names, indexed by the enumeration's number.
inline constexpr std::array<std::string_view, 3> VIEW_MODE_NAMES = {"row", "column", "ribbon"};
inline constexpr std::array<std::string_view, 3> QUALITY_NAMES = {"low", "medium", "high"};
inline constexpr std::array<std::string_view, 4> RELEASE_MARKET_NAMES = {"north_america", "japan", "europe", "unknown"};
inline constexpr std::array<std::string_view, 22> BINDING_NAMES = {"up",
                                                                   "down",
                                                                   "left",
                                                                   "right",
                                                                   "previous",
                                                                   "next",
                                                                   "previous_letter",
                                                                   "next_letter",
                                                                   "previous_console",
                                                                   "next_console",
                                                                   "consoles",
                                                                   "search",
                                                                   "launch",
                                                                   "back",
                                                                   "flip",
                                                                   "cycle_view",
                                                                   "pause",
                                                                   "quick_save",
                                                                   "quick_load",
                                                                   "settings",
                                                                   "fullscreen",
                                                                   "disabled"};
inline constexpr std::array<std::string_view, 13> GAME_BUTTON_NAMES = {
    "up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select", "disabled"};

std::string_view stored_name(ViewMode value) noexcept;
std::string_view stored_name(Quality value) noexcept;
std::string_view stored_name(ReleaseMarket value) noexcept;
std::string_view stored_name(Binding value) noexcept;
std::string_view stored_name(GameButton value) noexcept;

// Timing of navigation repeats, the stick dead zone and the user's binding overrides. The maps go
// from an input name to what it does and hold only the user's entries; every other input keeps its
// built-in binding (bindings.hpp).
struct Controls {
    double repeat_delay = 0.35;      // seconds an input is held before it repeats
    double repeat_interval = 0.085;  // seconds between repeats
    float stick_deadzone = 0.3F;     // fraction of full deflection that counts as centred
    std::map<std::string, Binding> keyboard;
    std::map<std::string, Binding> gamepad;
    std::map<std::string, GameButton> game_keyboard;
    std::map<std::string, GameButton> game_gamepad;

    friend bool operator==(const Controls&, const Controls&) = default;

    static Controls defaults() { return {}; }
    // The `controls` table (or its positional array form of at most seven elements); missing keys
    // take their defaults, unknown keys are skipped, the first unreadable value refuses the whole.
    static std::expected<Controls, std::string> from_value(const toml::node& value);
    toml::table serialize() const;
};

// Folders and volume given on the command line for one run. They are kept beside the record, never
// in it, so a run with them does not rewrite the saved folders or volume.
struct SessionOverrides {
    std::optional<std::vector<std::filesystem::path>> rom_directories;
    bool mute = false;
};

// How long `Settings::save` waits for another program's lock on the settings file before it gives up and says
// so: a short stall of its caller, never the other program's whole hold.
inline constexpr std::chrono::milliseconds save_lock_wait{250};

struct Settings {
    std::vector<std::filesystem::path> rom_directories;
    std::optional<std::filesystem::path> data_directory;  // per-game files; none: the shared data directory
    ViewMode layout = ViewMode::Row;
    Quality quality = Quality::Medium;
    bool reduced_motion = false;
    float text_scale = 1.0F;  // 0.75 to 2
    bool integer_scaling = true;
    bool fullscreen = false;
    float volume = 0.8F;                                     // 0 to 1
    std::map<std::string, ReleaseMarket> release_overrides;  // ROM SHA-1 text -> market
    std::map<std::string, std::string> cartridge_finishes;   // "<slug>/<SHA-1>" -> finish preset id
    Controls controls;

    friend bool operator==(const Settings&, const Settings&) = default;

    static Settings defaults() { return {}; }

    // Success, or the message of the first failing check (ranges, then identity keys).
    std::expected<void, std::string> validate() const;

    // Lower-cases the keys of release_overrides, then of cartridge_finishes (the start-up step
    // before validation); fails when two keys become one.
    std::expected<void, std::string> make_identity_keys_canonical();

    // The table frontends.launcher; fails for a path that is not valid UTF-8.
    std::expected<toml::table, std::string> serialize() const;
    // The launcher table or its positional array form; missing fields take their defaults.
    static std::expected<Settings, std::string> from_value(const toml::node& value);

    // Adds a library folder or sets the data directory; a path that is not valid UTF-8 is refused
    // here, so it can never stop a later save.
    std::expected<void, std::string> add_rom_directory(std::filesystem::path path);
    std::expected<void, std::string> set_data_directory(std::optional<std::filesystem::path> path);

    // The folders and the volume in effect for this run.
    const std::vector<std::filesystem::path>& effective_rom_directories(const SessionOverrides& overrides) const;
    float effective_volume(const SessionOverrides& overrides) const;

    // Reads the record from the process-wide settings store, leaving its table as the launcher's
    // baseline: "Invalid launcher settings", "Cannot encode frontend settings" or the store's load
    // error.
    static std::expected<Settings, std::string> load(std::string_view frontend = "launcher");

    // Validates ("invalid setting: {}"), makes sure the store holds `settings_path`, and merges what
    // changed since the last load or save into the file under its lock, with the rest of the record
    // wherever the file lacks it (a value another program wrote there meanwhile stays). While another
    // program holds the lock it gives up after `save_lock_wait` with the lock's text; the record keeps the
    // change for the next save.
    std::expected<void, std::string> save(const std::filesystem::path& settings_path) const;
    // As save, waiting at most `wait` for the lock (none: for as long as it is held); a failure says whether it
    // gave up on the lock, so the same save can be tried again.
    settings::WriteResult try_save(const std::filesystem::path& settings_path, settings::LockWait wait) const;

    // The adapter the shared settings service reads a program's record through.
    std::optional<toml::table> to_toml() const;
    static std::optional<Settings> from_toml(const toml::node& node);
};

// The start-up's read of the record: the file chosen (`--settings` or the default path) loaded into
// the store, the record read, its identity keys made canonical and validated, and the store checked
// once more. Failures carry the context "Cannot read launcher settings" and their cause, except a
// failure of the final check, which has no context.
struct StartupError {
    std::string context;  // empty when there is none
    std::string cause;
};
std::expected<Settings, StartupError> read_startup_settings(const std::optional<std::filesystem::path>& cli_path);

// The finish presets of each console's cartridges; the first is the one a game without an entry uses.
inline constexpr std::array<std::string_view, 1> SNES_FINISH_PRESETS = {"default"};
inline constexpr std::array<std::string_view, 4> GBA_FINISH_PRESETS = {"default", "red", "blue", "green"};

}  // namespace zelvo::launcher
