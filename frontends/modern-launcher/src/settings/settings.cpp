// Validation of the launcher record, the canonical form of its identity keys, the folder setters
// that refuse paths the file cannot hold, the run's overrides, and the load, save and start-up
// read through the process-wide settings store.

#include "settings/settings.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "zelvo/common/text.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::launcher {
namespace {

// The enumerator's number is the index, so a name table must keep the order of its enumeration. A
// number past the end, as from a bad cast, gives an empty name instead of reading outside the
// array.
template <typename T, typename E>
std::string_view name_of(const T& names, E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < names.size() ? names[index] : std::string_view();
}

// Inclusive bounds in the field's own width; not-a-number and infinities fail.
template <typename T>
bool within(T value, T low, T high) noexcept {
    return std::isfinite(value) && value >= low && value <= high;
}

// Empty text passes, since there is no character to fail; callers check the length themselves.
bool is_hex_digits(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Accepts a key made of a console slug, a slash and 40 hex digits, with a preset from that
// console's own list: red passes for gba but not for snes. The slug is compared in lower case
// only, so keys must be made canonical before this check, while the digits may be in either case.
bool valid_finish(std::string_view key, std::string_view preset) noexcept {
    const std::size_t slash = key.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view console = key.substr(0, slash);
    std::span<const std::string_view> presets;
    if (console == "snes") {
        presets = SNES_FINISH_PRESETS;
    } else if (console == "gba") {
        presets = GBA_FINISH_PRESETS;
    } else {
        return false;
    }
    // 41 is the slash plus 40 digits: a snes key has 45 characters and a gba key 44.
    if (key.size() != console.size() + 41) return false;
    if (!is_hex_digits(key.substr(slash + 1))) return false;
    return std::find(presets.begin(), presets.end(), preset) != presets.end();
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Map keys cannot be changed in place, so a second map is built and swapped in at the end. Two
// keys that differ only in case, such as AB and ab, collide in emplace and give the duplicate
// message instead of one entry silently winning. Values may already have been moved out by then,
// so a record that fails here is to be dropped, as read_startup_settings does.
template <typename V>
std::expected<void, std::string> lower_keys(std::map<std::string, V>& map, std::string_view duplicate) {
    std::map<std::string, V> rebuilt;
    for (auto& [key, value] : map) {
        if (!rebuilt.emplace(ascii_lower(key), std::move(value)).second) return std::unexpected(std::string(duplicate));
    }
    map = std::move(rebuilt);
    return {};
}

// TOML text must be UTF-8, while a file system path may hold other bytes.
std::expected<void, std::string> check_storable(const std::filesystem::path& path) {
    if (text::is_valid_utf8(path.native())) return {};
    return std::unexpected(std::string("Folder path is not valid UTF-8 text and cannot be saved"));
}

}  // namespace

std::string_view stored_name(ViewMode value) noexcept { return name_of(VIEW_MODE_NAMES, value); }
std::string_view stored_name(Quality value) noexcept { return name_of(QUALITY_NAMES, value); }
std::string_view stored_name(ReleaseMarket value) noexcept { return name_of(RELEASE_MARKET_NAMES, value); }
std::string_view stored_name(Binding value) noexcept { return name_of(BINDING_NAMES, value); }
std::string_view stored_name(GameButton value) noexcept { return name_of(GAME_BUTTON_NAMES, value); }

// Changes nothing and stops at the first failure, so a record with several bad values reports one
// at a time. The bounds are inclusive: a volume of exactly 0 or 1 passes.
std::expected<void, std::string> Settings::validate() const {
    const auto fail = [](std::string_view message) { return std::unexpected(std::string(message)); };
    if (!within(text_scale, 0.75F, 2.0F)) return fail("text_scale must be between 0.75 and 2");
    if (!within(volume, 0.0F, 1.0F)) return fail("volume must be between 0 and 1");
    if (!within(controls.repeat_delay, 0.1, 2.0) || !within(controls.repeat_interval, 0.025, 1.0)) {
        return fail("navigation repeat timing is outside its usable range");
    }
    if (!within(controls.stick_deadzone, 0.1F, 0.8F)) return fail("stick_deadzone must be between 0.1 and 0.8");
    for (const auto& [key, market] : release_overrides) {
        if (key.size() != 40 || !is_hex_digits(key)) {
            return fail("release overrides require a 40-digit SHA-1 and a supported display market");
        }
    }
    for (const auto& [key, preset] : cartridge_finishes) {
        if (!valid_finish(key, preset)) {
            return fail("cartridge finishes require a console/40-digit SHA-1 identity and a supported material preset");
        }
    }
    return {};
}

// If the second map fails, the first has already been rewritten in lower case.
std::expected<void, std::string> Settings::make_identity_keys_canonical() {
    if (auto done = lower_keys(release_overrides, "duplicate canonical ROM SHA-1 in release overrides"); !done) {
        return done;
    }
    return lower_keys(cartridge_finishes, "duplicate console/ROM identity in cartridge finishes");
}

// The check comes before the push, so a refused path leaves the list as it was. Duplicates are not
// looked for: adding the same folder twice stores it twice.
std::expected<void, std::string> Settings::add_rom_directory(std::filesystem::path path) {
    if (auto storable = check_storable(path); !storable) return storable;
    rom_directories.push_back(std::move(path));
    return {};
}

std::expected<void, std::string> Settings::set_data_directory(std::optional<std::filesystem::path> path) {
    // No path skips the check and clears the setting, which returns the launcher to the shared
    // data directory.
    if (path) {
        if (auto storable = check_storable(*path); !storable) return storable;
    }
    data_directory = std::move(path);
    return {};
}

// Command-line folders replace the saved ones and are not added to them; a list that is present
// but empty means no folders. The result refers into the record or into the overrides, so both
// must outlive its use.
const std::vector<std::filesystem::path>& Settings::effective_rom_directories(const SessionOverrides& overrides) const {
    return overrides.rom_directories ? *overrides.rom_directories : rom_directories;
}

// Muting leaves the volume field alone, so a later save still writes the user's own level.
float Settings::effective_volume(const SessionOverrides& overrides) const { return overrides.mute ? 0.0F : volume; }

// The adapter's signature has no room for an error, so the message from serialize is dropped here,
// and from_toml does the same with that of from_value.
std::optional<toml::table> Settings::to_toml() const {
    auto table = serialize();
    if (!table) return std::nullopt;
    return std::move(*table);
}

std::optional<Settings> Settings::from_toml(const toml::node& node) {
    auto record = from_value(node);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::expected<Settings, std::string> Settings::load(std::string_view frontend) {
    return settings::load_frontend<Settings>(frontend);
}

// Keeps only the text of a failure; a caller that must know whether the lock was the cause, in
// order to retry, uses try_save.
std::expected<void, std::string> Settings::save(const std::filesystem::path& settings_path) const {
    auto saved = try_save(settings_path, save_lock_wait);
    if (!saved) return std::unexpected(std::move(saved.error().text));
    return {};
}

// Validation runs first, so a bad record is refused before the store or the file is touched.
settings::WriteResult Settings::try_save(const std::filesystem::path& settings_path, settings::LockWait wait) const {
    const auto refused = [](std::string text) {
        // The false says the failure did not come from waiting on the lock, so trying the same
        // save again would not help.
        return std::unexpected(settings::WriteFailure{std::move(text), false});
    };
    if (auto valid = validate(); !valid) return refused(fmt::format("invalid setting: {}", valid.error()));
    if (auto loaded = settings::ensure_loaded_from(settings_path); !loaded) return refused(std::move(loaded.error()));
    return settings::try_save_frontend("launcher", *this, settings::SaveScope::whole_record, wait);
}

// The order matters: the store is filled from the chosen file before the record is read out of it,
// and each step returns its own failure at once, so no partly checked record reaches the caller.
std::expected<Settings, StartupError> read_startup_settings(const std::optional<std::filesystem::path>& cli_path) {
    const std::filesystem::path path = cli_path ? *cli_path : settings::settings_path();
    const auto stop = [](std::string cause) {
        return std::unexpected(StartupError{"Cannot read launcher settings", std::move(cause)});
    };
    if (auto loaded = settings::load_settings_from(path); !loaded) {
        // A stored artwork key that is not ASCII refuses the whole file, but it is the key's own
        // fault, reported on its own as the artwork key step does.
        if (loaded.error() == settings::api_key_not_ascii) return std::unexpected(StartupError{{}, loaded.error()});
        return stop(std::move(loaded.error()));
    }
    auto record = Settings::load("launcher");
    if (!record) return stop(std::move(record.error()));
    // Must come before validate, which knows the console slug only in lower case: a hand-written
    // SNES/ key becomes snes/ here and then passes, where it would otherwise stop the start-up.
    if (auto canonical = record->make_identity_keys_canonical(); !canonical) return stop(std::move(canonical.error()));
    if (auto valid = record->validate(); !valid) return stop(std::move(valid.error()));
    if (auto again = settings::ensure_loaded_from(path); !again) {
        // The empty context lets the caller tell this failure from those built by stop.
        return std::unexpected(StartupError{{}, std::move(again.error())});
    }
    return std::move(*record);
}

}  // namespace zelvo::launcher
