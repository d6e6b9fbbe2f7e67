#pragma once
// The debugger's eleven preferences in the shared settings file (table frontends.debugger): the
// record with its tolerant reading, how a record read at start-up is applied, and the saves. A save
// never waits on the UI thread: the command records what it wants written and the write runs on the
// background executor, one at a time, the latest wish winning; a file locked by another program is
// tried again until it is free, and what is still unwritten when the application ends is written then
// (a bounded wait) or named on standard error. How a save stands is handed back for the status line.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "cover/cover.hpp"
#include "zelvo/common/log.hpp"
#include "zelvo/settings/pending_write.hpp"
#include "zelvo/ui/app.hpp"

namespace zelvo::debugger::preferences {

inline constexpr std::string_view frontend_name = "debugger";
inline constexpr std::size_t key_count = 11;

struct Preferences {
    bool follow_pc = true;
    bool show_bytes = false;
    bool live_refresh = true;
    bool grid_inline_details = true;
    bool grid_hover_details = false;
    bool grid_pin_popup = false;
    std::vector<std::string> grid_fill_width;
    bool show_log = false;
    bool deduplicate_logs = false;
    std::uint64_t accent = 0;
    bool light_theme = false;

    friend bool operator==(const Preferences&, const Preferences&) = default;

    // Every key; none when accent is past the largest TOML integer.
    std::optional<toml::table> to_toml() const;
    // A table (exact keys; unknown ones skipped, missing ones default) or an array read by position
    // (at most eleven). Any value of another type makes the whole entry invalid.
    static std::optional<Preferences> from_toml(const toml::node& node);
};

// The key names in encoding order (the positions of the array form).
extern const std::array<std::string_view, key_count> keys;

// The accent index a record's value is used as: 11 and above count as 10.
std::uint8_t accent_index(std::uint64_t accent) noexcept;

// The record from the settings store; none, with the reason logged, when the store or the entry
// cannot be read ("Invalid debugger settings").
std::optional<Preferences> load_preferences();

// The debugger's own state that preferences set and are taken from (the Debugger keeps these).
struct PreferenceState {
    bool live_refresh = true;
    bool grid_inline_details = true;
    bool grid_hover_details = false;
    bool grid_pin_popup = false;
    bool show_log = false;
    std::set<std::string> grid_fill_width;
    std::uint8_t accent = 0;
};

// What a record changes beyond PreferenceState: the CPU views (follow flag, bytes flag) and the log
// view when the drop-repeated flag changed. Either may be empty.
struct ApplyHooks {
    std::function<void(bool follow_pc, bool show_bytes)> cpu_views;
    std::function<void()> refresh_log;
};

// Applies a record read at start-up: the state, the shared drop-repeated flag, and the theme of the
// record's mode and accent installed as the application's theme.
void apply(ui::App& app, const Preferences& record, PreferenceState& state, std::atomic<bool>& deduplicate,
           const ApplyHooks& hooks = {});

// The record of the current state. first_cpu_view: the first CPU view's (follow, bytes) flags, none
// without a CPU view; light_theme: the installed theme's mode.
Preferences snapshot(const PreferenceState& state, std::optional<std::pair<bool, bool>> first_cpu_view,
                     bool deduplicate, bool light_theme);
// As above, the theme's mode read from the installed theme.
Preferences snapshot(const ui::App& app, const PreferenceState& state,
                     std::optional<std::pair<bool, bool>> first_cpu_view, bool deduplicate);

// Merges the record into the settings file (only what changed since the last read or save); the
// failure is logged and returned.
std::expected<void, std::string> write_preferences(const Preferences& record);
// As write_preferences, waiting at most `wait` for another program's lock, and not logged.
settings::WriteResult try_write_preferences(const Preferences& record, settings::LockWait wait);

// How a background save stands.
struct WriteStatus {
    enum class State : std::uint8_t {
        saved,
        waiting,  // the file is locked by another program: tried again shortly
        failed,   // kept, and written with the next change or at the close
    };
    State state = State::saved;
    std::string text;        // why it is not saved
    bool recovered = false;  // saved after a waiting or failed report
};

// The kinds of background saves; each has its own wish, written one attempt at a time.
enum class WriteKind : std::uint8_t { preferences, api_key };

// A background save running or waiting to be tried again.
bool saving(ui::App& app);

namespace detail {
void log_failure(std::string_view text);
// Receives every outcome of the kind's attempts on the UI thread.
using StatusSink = std::function<void(ui::App&, const WriteStatus&)>;
// Records the wish of the kind (replacing one not yet written) and its sink, and starts an attempt on the
// background executor unless one is under way.
void want_write(ui::App& app, WriteKind kind, settings::PendingWrite::Attempt attempt, StatusSink sink);
}  // namespace detail

// Saves a snapshot taken now, on the background executor. `reported(T&, const WriteStatus&,
// Context<T>&)` runs with each outcome while the debugger is still there.
template <class T, class Reported>
void persist_preferences(ui::Context<T>& cx, Preferences record, Reported reported) {
    detail::want_write(
        cx.app(), WriteKind::preferences,
        [record = std::move(record)](settings::LockWait wait) { return try_write_preferences(record, wait); },
        [weak = cx.weak_entity(), reported = std::move(reported)](ui::App& app, const WriteStatus& status) {
            weak.update(app, [&](T& self, ui::Context<T>& inner) { reported(self, status, inner); });
        });
}

// Stores the key typed on the settings page on the background executor. Then, with the debugger still
// there: `finished(T&, result, Context<T>&)` (which puts the text back into the key field or shows
// the failure), and after a stored key the cover download again with the debugger's last request,
// reached through `reach(T&)` as for cover::fetch_cover. While another program holds the file's lock,
// `waiting(T&, text, Context<T>&)` runs and the key is tried again.
template <class T, class Reach, class Finished, class Waiting>
void save_api_key(ui::Context<T>& cx, std::string key, Reach reach, Finished finished, Waiting waiting) {
    if (auto normal = settings::normalize_api_key(key); !normal) {
        // Refused as typed: nothing is held to write later. Said after the command, as a save's outcome is.
        detail::log_failure(normal.error());
        cx.app()
            .spawn([weak = cx.weak_entity(), finished = std::move(finished),
                    text = std::move(normal.error())](ui::App& app) mutable {
                weak.update(app, [&](T& self, ui::Context<T>& inner) {
                    finished(self, std::expected<void, std::string>(std::unexpected(text)), inner);
                });
            })
            .detach();
        return;
    }
    detail::want_write(
        cx.app(), WriteKind::api_key,
        [key = std::move(key)](settings::LockWait wait) { return settings::try_set_api_key(key, wait); },
        [weak = cx.weak_entity(), reach = std::move(reach), finished = std::move(finished),
         waiting = std::move(waiting)](ui::App& app, const WriteStatus& status) {
            weak.update(app, [&](T& self, ui::Context<T>& inner) {
                if (status.state == WriteStatus::State::waiting) {
                    waiting(self, status.text, inner);
                    return;
                }
                const std::expected<void, std::string> done = status.state == WriteStatus::State::saved
                                                                  ? std::expected<void, std::string>()
                                                                  : std::unexpected(status.text);
                finished(self, done, inner);
                if (!done) return;
                auto [core, cover_state] = reach(self);
                if (core == nullptr || cover_state == nullptr || !cover_state->last_request) return;
                cover::fetch_cover(inner, *cover_state, *cover_state->last_request, reach);
            });
        });
}

}  // namespace zelvo::debugger::preferences
