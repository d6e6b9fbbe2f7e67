#pragma once
// The debugger's eleven preferences in the shared settings file (table frontends.debugger): the
// record with its tolerant reading, how a record read at start-up is applied, and the saves, which
// run as foreground tasks after the command that changed something. A failed save is logged and
// handed back so the status line can show it.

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
// Stores the artwork key; the failure (the normalisation's text among them) is logged and returned.
// The key itself is never logged.
std::expected<void, std::string> store_api_key(std::string_view key);

namespace detail {
void log_failure(std::string_view text);
}

// Saves a snapshot taken now, in a foreground task after the current command. `failed(T&, text,
// Context<T>&)` runs when the save fails and the debugger is still there.
template <class T, class Failed>
void persist_preferences(ui::Context<T>& cx, Preferences record, Failed failed) {
    cx.app()
        .spawn([record = std::move(record), weak = cx.weak_entity(), failed = std::move(failed)](ui::App& app) mutable {
            auto done = write_preferences(record);
            if (!done) weak.update(app, [&](T& self, ui::Context<T>& inner) { failed(self, done.error(), inner); });
        })
        .detach();
}

// Stores the key typed on the settings page in a foreground task. Then, with the debugger still
// there: `finished(T&, result, Context<T>&)` (which puts the text back into the key field or shows
// the failure), and after a stored key the cover download again with the debugger's last request,
// reached through `reach(T&)` as for cover::fetch_cover.
template <class T, class Reach, class Finished>
void save_api_key(ui::Context<T>& cx, std::string key, Reach reach, Finished finished) {
    cx.app()
        .spawn([key = std::move(key), weak = cx.weak_entity(), reach = std::move(reach),
                finished = std::move(finished)](ui::App& app) mutable {
            auto done = store_api_key(key);
            weak.update(app, [&](T& self, ui::Context<T>& inner) {
                finished(self, done, inner);
                if (!done) return;
                auto [core, cover_state] = reach(self);
                if (core == nullptr || cover_state == nullptr || !cover_state->last_request) return;
                cover::fetch_cover(inner, *cover_state, *cover_state->last_request, reach);
            });
        })
        .detach();
}

}  // namespace zelvo::debugger::preferences
