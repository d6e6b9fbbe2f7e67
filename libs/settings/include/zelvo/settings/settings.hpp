#pragma once
// The settings file shared by every program: settings.toml in the data directory, holding the
// artwork service's API key and one table per program under `frontends`. Changes are made under an
// exclusive lock on settings.toml.lock by re-reading the file, applying only this program's change
// and replacing the file atomically; a file that cannot be parsed is never overwritten. A change may bound its
// wait for another program's lock, so that it can be given up and tried again later.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace zelvo::settings {

// An owned TOML value of any type.
using Value = std::unique_ptr<toml::node>;
Value clone(const toml::node& node);
bool values_equal(const toml::node& a, const toml::node& b) noexcept;

// The process-wide state of the settings file.
struct SettingsStore {
    std::filesystem::path path;
    std::optional<std::string> load_error;                // while set, every change is refused with it
    toml::table document;                                 // empty when load_error is set
    std::map<std::string, Value, std::less<>> baselines;  // per program, as last loaded or saved

    static SettingsStore load(const std::filesystem::path& path);
};

// Puts a store for another path in place of the process-wide one (the launcher does so for a
// settings path given on its command line; tests do so for their own folders).
void replace_store(SettingsStore store);

// Makes the process-wide store hold the file at `path` (the data directory's settings.toml when
// none), reading it afresh even when the store already holds that path; then the store's load
// error, if any. The file is read before the lock is taken.
std::expected<void, std::string> load_settings_from(const std::optional<std::filesystem::path>& path);
// As load_settings_from, but keeps the store (document and baselines) when it already holds the
// same path (same_settings_path); the file is read under the lock.
std::expected<void, std::string> ensure_loaded_from(const std::filesystem::path& path);
// Equal when both paths have the same components: "/" and "\" both separate; repeated and
// trailing separators and "." names after the first component do not count; ".." is a name;
// names compare byte for byte and the file system is not consulted.
bool same_settings_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The data directory joined with "settings.toml".
std::filesystem::path settings_path();
// The settings path with its extension replaced by "toml.lock".
std::filesystem::path lock_path(const std::filesystem::path& settings);
// The path's parent directory; "." when it has none.
std::filesystem::path parent_dir(const std::filesystem::path& path);

// Reads and checks the file; a missing file is an empty table.
std::expected<toml::table, std::string> read_document(const std::filesystem::path& path);

inline constexpr std::string_view api_key_not_ascii = "API key must contain printable ASCII characters only";
// Trims Unicode white space and refuses any byte outside printable ASCII (`api_key_not_ascii`). An
// empty key is valid.
std::expected<std::string, std::string> normalize_api_key(std::string_view text);

// The stored API key (empty when none), or the load error.
std::expected<std::string, std::string> api_key();
std::expected<void, std::string> set_api_key(std::string_view text);
// "Bearer <key>" for a non-empty key; none for an empty key or a failure.
std::optional<std::string> authorization_header();

// How long a change waits for another program to release settings.toml.lock; none waits for as long as it
// is held.
using LockWait = std::optional<std::chrono::milliseconds>;
// Why a change did not reach the file; `lock_busy` when it gave up waiting for the lock, so the same change can
// be tried again unchanged.
struct WriteFailure {
    std::string text;
    bool lock_busy = false;
};
using WriteResult = std::expected<void, WriteFailure>;
// The failure text of a change that gave up waiting for the lock of the settings file at `settings`.
std::string lock_busy_text(const std::filesystem::path& settings);

// As set_api_key, waiting at most `wait` for the lock.
WriteResult try_set_api_key(std::string_view text, LockWait wait);

// The value under `key` of a table, created as an empty table when missing.
std::expected<toml::node*, std::string> section_mut(toml::node& table, std::string_view key);

// Three-way merge: applies to `target` only what changed from `base` to `value`.
void merge_value(Value& target, const toml::node* base, const toml::node& value);

// How a program reads its stored table back: the record it decodes from `stored`, encoded again,
// or none when it cannot decode it.
using ReadBack = std::function<std::optional<toml::table>(const toml::node& stored)>;

// The merge of a save that keeps the program's whole record in the file. `reading` is what
// `read_back` gives for the target as it stands. On top of merge_value:
// - an unchanged value is written where the target lacks the key and the program reads a value
//   there anyway (a default), so a new or partial table receives the whole record; a value the
//   target holds stays, whoever wrote it;
// - a key of the base that `value` lacks is removed only while the program still reads the base's
//   value there, so a value another writer put there since stays. A program that spells one value
//   several ways (1 and 1.0, "Europe" and "europe") compares what it reads, not the text.
void merge_whole_record(Value& target, const toml::node* base, const toml::node& value,
                        const std::optional<toml::table>& reading);

// Writes a temporary file beside `path` (mode 0600, or the mode of the file it replaces), forces it
// to disk and renames it over `path`.
std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view text);

// A program's preferences record: converts to and from a TOML table and has a default.
template <typename T>
concept FrontendRecord = std::default_initializable<T> && requires(const T& record, const toml::node& node) {
    { record.to_toml() } -> std::same_as<std::optional<toml::table>>;
    { T::from_toml(node) } -> std::same_as<std::optional<T>>;
};

namespace detail {
// Under the process lock: hands the program's stored table (or none) to `convert`, which decodes
// the record and returns it encoded again; that encoding becomes the program's baseline.
std::expected<void, std::string> load_frontend_with(
    std::string_view name, const std::function<std::expected<toml::table, std::string>(const toml::node*)>& convert);
// With `read_back` the save merges with merge_whole_record, else with merge_value.
std::expected<void, std::string> save_frontend_table(std::string_view name, const toml::table& value,
                                                     const ReadBack& read_back = {});
// As save_frontend_table, waiting at most `wait` for the lock.
WriteResult try_save_frontend_table(std::string_view name, const toml::table& value, const ReadBack& read_back,
                                    LockWait wait);

// The generator of temporary names, exposed so a test can predict and pre-create them: those of a target named
// `target` (a file name).
void seed_temp_names(std::uint64_t seed);
std::string next_temp_name(std::string_view target);
}  // namespace detail

template <FrontendRecord T>
std::expected<T, std::string> load_frontend(std::string_view name) {
    std::optional<T> record;
    auto done =
        detail::load_frontend_with(name, [&](const toml::node* stored) -> std::expected<toml::table, std::string> {
            if (stored != nullptr) {
                record = T::from_toml(*stored);
                if (!record) return std::unexpected("Invalid " + std::string(name) + " settings");
            } else {
                record.emplace();
            }
            auto encoded = record->to_toml();
            if (!encoded) return std::unexpected(std::string("Cannot encode frontend settings"));
            return std::move(*encoded);
        });
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*record);
}

// What a save of a program's table writes besides the values the program changed.
enum class SaveScope {
    // Nothing: only what changed since the program's baseline reaches the file.
    changes,
    // The rest of the record where the file lacks it, as merge_whole_record does, with the
    // record's own reading of the file.
    whole_record,
};

namespace detail {
template <FrontendRecord T>
ReadBack read_back_for(SaveScope scope) {
    if (scope != SaveScope::whole_record) return {};
    return [](const toml::node& stored) -> std::optional<toml::table> {
        const std::optional<T> back = T::from_toml(stored);
        if (!back) return std::nullopt;
        return back->to_toml();
    };
}
}  // namespace detail

template <FrontendRecord T>
std::expected<void, std::string> save_frontend(std::string_view name, const T& record,
                                               SaveScope scope = SaveScope::changes) {
    const std::optional<toml::table> value = record.to_toml();
    if (!value) return std::unexpected(std::string("Cannot encode frontend settings"));
    return detail::save_frontend_table(name, *value, detail::read_back_for<T>(scope));
}

// As save_frontend, waiting at most `wait` for the lock.
template <FrontendRecord T>
WriteResult try_save_frontend(std::string_view name, const T& record, SaveScope scope, LockWait wait) {
    const std::optional<toml::table> value = record.to_toml();
    if (!value) return std::unexpected(WriteFailure{"Cannot encode frontend settings", false});
    return detail::try_save_frontend_table(name, *value, detail::read_back_for<T>(scope), wait);
}

}  // namespace zelvo::settings
