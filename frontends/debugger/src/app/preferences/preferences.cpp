/*
 * Converts the debugger's preferences to and from TOML, applies them to the running application
 * and saves them off the UI thread. A save enters through want_write, which puts the wish in its
 * kind's slot; run_attempt carries it to a background worker, and settle takes the outcome back on
 * the UI thread and reports it, tries again or waits. The slots live in an application global made
 * on first use, whose destructor makes the last attempt. Reading and encoding both go by a key's
 * position, so keys, flag_field and accent_position must agree.
 */
#include "app/preferences/preferences.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::debugger::preferences {
namespace {

constinit log::Target preferences_log{"zelvo_debugger::app::preferences"};

// One attempt's wait for another program's lock: short, as it holds a worker of the background executor that
// other work shares; then a pause on the UI thread's timer before the next.
constexpr std::chrono::milliseconds attempt_wait{500};
constexpr std::chrono::milliseconds retry_pause{1000};
// What the end of the application waits, for all kinds together, to write what is still held.
constexpr std::chrono::milliseconds close_wait{3000};

// Indexed by the value of WriteKind, so the order must follow that enum; its size also sets the
// number of slots.
constexpr std::array<std::string_view, 2> kind_names = {"preferences", "artwork key"};

// A background job takes a copy of pending, so it can work without touching the slot itself. The
// sink and told are used only by code that runs on the UI thread.
struct Slot {
    std::shared_ptr<settings::PendingWrite> pending = std::make_shared<settings::PendingWrite>();
    detail::StatusSink sink;
    std::optional<WriteStatus::State> told;  // the last report, when it was waiting or failed
};

// The application's writes, one slot per kind. Ends with the application, after the background executor has
// finished its jobs: what is still held is written then, or named on standard error (and in the log).
struct Writes {
    std::array<Slot, kind_names.size()> by_kind;

    Writes() = default;
    // A copy would share the same pending writes, and both destructors would try to finish them.
    Writes(const Writes&) = delete;
    Writes& operator=(const Writes&) = delete;
    ~Writes() {
        // One deadline covers both kinds: if the first uses 2 of the 3 seconds, the second has 1
        // left.
        const auto end = std::chrono::steady_clock::now() + close_wait;
        for (std::size_t i = 0; i < by_kind.size(); ++i) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The time left is negative once the deadline has passed; raised to zero, the later
            // kind is still asked and can still be named as not saved.
            const std::optional<std::string> left_over =
                by_kind[i].pending->finish(std::max(left, std::chrono::milliseconds::zero()));
            if (!left_over) continue;
            const std::string text = fmt::format("{} not saved: {}", kind_names[i], *left_over);
            ZELVO_ERROR(preferences_log, "{}", text);
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
};

// The application global that owns the writes.
struct PendingWrites {
    // Held by pointer because Writes can be neither copied nor moved, while the global is handed
    // over by value.
    std::shared_ptr<Writes> writes;
};

// Makes the global on the first call. The slots sit in a fixed array on the heap, so the reference
// stays good as long as the global does.
Slot& slot_of(ui::App& app, WriteKind kind) {
    PendingWrites* global = app.try_global<PendingWrites>();
    if (global == nullptr) {
        app.set_global(PendingWrites{std::make_shared<Writes>()});
        global = app.try_global<PendingWrites>();
    }
    return global->writes->by_kind[static_cast<std::size_t>(kind)];
}

// Declared ahead because settle and run_attempt call each other.
void run_attempt(ui::App& app, WriteKind kind);

// The outcome of an attempt, on the UI thread: a newer wish is tried at once, a locked file after a pause.
void settle(ui::App& app, WriteKind kind, settings::PendingWrite::Outcome outcome) {
    // The older attempt's outcome is dropped unreported, even a success; told is left as it was,
    // so the newer attempt can still be reported as recovered.
    if (outcome.newer) {
        run_attempt(app, kind);
        return;
    }
    Slot& slot = slot_of(app, kind);
    WriteStatus status;
    if (outcome.result) {
        // Reads and clears told in one step: the first save after a waiting or failed report is
        // marked recovered, the one after it is not.
        status.recovered = std::exchange(slot.told, std::nullopt).has_value();
    } else if (outcome.result.error().lock_busy) {
        // Scheduled before the early return below, or a lock found busy twice would end the
        // retries.
        app.spawn_after(retry_pause, [kind](ui::App& a) { run_attempt(a, kind); }).detach();
        // Said once while the lock stays held, so the retries do not write over the status line again and again.
        if (std::exchange(slot.told, WriteStatus::State::waiting) == WriteStatus::State::waiting) return;
        status = {WriteStatus::State::waiting, std::move(outcome.result.error().text), false};
        ZELVO_LOG(preferences_log, log::Level::warn, "{} not saved yet: {}", kind_names[static_cast<std::size_t>(kind)],
                  status.text);
    } else {
        // No timer is started here, and unlike waiting, each failure is reported even when the
        // last one was a failure too.
        status = {WriteStatus::State::failed, std::move(outcome.result.error().text), false};
        detail::log_failure(status.text);
        slot.told = WriteStatus::State::failed;
    }
    if (slot.sink) slot.sink(app, status);
}

// The slot is looked up here, on the UI thread, and only its pending pointer goes to the worker;
// the second function brings the outcome back with the application.
void run_attempt(ui::App& app, WriteKind kind) {
    app.spawn_background(
           [pending = slot_of(app, kind).pending] { return pending->attempt(attempt_wait); },
           [kind](settings::PendingWrite::Outcome outcome, ui::App& a) { settle(a, kind, std::move(outcome)); })
        .detach();
}

// The case numbers are positions in keys. Null means the position holds no flag (6 and 9), which
// sends the callers on to their accent and list branches.
bool* flag_field(Preferences& p, std::size_t index) {
    switch (index) {
        case 0: return &p.follow_pc;
        case 1: return &p.show_bytes;
        case 2: return &p.live_refresh;
        case 3: return &p.grid_inline_details;
        case 4: return &p.grid_hover_details;
        case 5: return &p.grid_pin_popup;
        case 7: return &p.show_log;
        case 8: return &p.deduplicate_logs;
        case 10: return &p.light_theme;
        default: return nullptr;
    }
}

constexpr std::size_t fill_width_index = 6;
// A position that is neither a flag nor this one is treated as the fill-width list.
constexpr std::size_t accent_position = 9;

// One key's value into the record; false when its type is wrong.
bool read_value(Preferences& p, std::size_t index, const toml::node& value) {
    if (bool* flag = flag_field(p, index)) {
        const auto* b = value.as_boolean();
        // No conversion is made: 1 or "yes" for a flag is refused.
        if (b == nullptr) return false;
        *flag = b->get();
        return true;
    }
    if (index == accent_position) {
        const auto* i = value.as_integer();
        // The field is unsigned, so without this test -1 would become 18446744073709551615 and
        // later count as the highest accent.
        if (i == nullptr || i->get() < 0) return false;
        p.accent = static_cast<std::uint64_t>(i->get());
        return true;
    }
    const auto* array = value.as_array();
    if (array == nullptr) return false;
    std::vector<std::string> ids;
    for (const toml::node& element : *array) {
        if (const auto* s = element.as_string()) {
            ids.push_back(s->get());
        } else if (const auto* when = element.as_date_time()) {
            // An unquoted date in the list parses as a date-time, so it is turned back into text,
            // e.g. 1979-05-27T07:32:00Z.
            std::ostringstream text;
            text << *when;
            ids.push_back(text.str());
        } else {
            // One element of another type refuses the whole list; the record's own list is
            // replaced only after the loop.
            return false;
        }
    }
    p.grid_fill_width = std::move(ids);
    return true;
}

}  // namespace

// Inserting or moving a key here shifts flag_field's cases and accent_position, and changes what
// existing array-form entries mean.
const std::array<std::string_view, key_count> keys = {
    "follow_pc",          "show_bytes",     "live_refresh",    "grid_inline_details",
    "grid_hover_details", "grid_pin_popup", "grid_fill_width", "show_log",
    "deduplicate_logs",   "accent",         "light_theme",
};

std::optional<toml::table> Preferences::to_toml() const {
    // TOML integers are signed 64-bit: a larger value would turn negative in the cast below, and
    // from_toml refuses negatives.
    if (accent > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    // flag_field needs a record it may modify, which this const method is not.
    Preferences copy = *this;
    toml::table out;
    for (std::size_t i = 0; i < key_count; ++i) {
        if (const bool* flag = flag_field(copy, i)) {
            out.insert(keys[i], *flag);
        } else if (i == accent_position) {
            out.insert(keys[i], static_cast<std::int64_t>(accent));
        } else {
            toml::array ids;
            for (const std::string& id : grid_fill_width) ids.push_back(id);
            out.insert(keys[i], std::move(ids));
        }
    }
    return out;
}

// Both forms start from the defaults, so the array [false, true] sets follow_pc and show_bytes and
// leaves the other nine as they are.
std::optional<Preferences> Preferences::from_toml(const toml::node& node) {
    Preferences p;
    if (const auto* table = node.as_table()) {
        for (std::size_t i = 0; i < key_count; ++i) {
            const toml::node* value = table->get(keys[i]);
            if (value != nullptr && !read_value(p, i, *value)) return std::nullopt;
        }
        return p;
    }
    if (const auto* array = node.as_array()) {
        // Without this limit a twelfth element would have no flag and no accent position, and
        // would be read as the fill-width list.
        if (array->size() > key_count) return std::nullopt;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!read_value(p, i, *array->get(i))) return std::nullopt;
        }
        return p;
    }
    return std::nullopt;
}

std::uint8_t accent_index(std::uint64_t accent) noexcept {
    // The limit comes before the narrowing; the other way round 256 would become 0.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(accent, torvel::theme::max_accent_index));
}

void detail::log_failure(std::string_view text) { ZELVO_ERROR(preferences_log, "{}", text); }

std::optional<Preferences> load_preferences() {
    auto record = settings::load_frontend<Preferences>(frontend_name);
    if (!record) {
        detail::log_failure(record.error());
        return std::nullopt;
    }
    return std::move(*record);
}

void apply(ui::App& app, const Preferences& record, PreferenceState& state, std::atomic<bool>& deduplicate,
           const ApplyHooks& hooks) {
    if (hooks.cpu_views) hooks.cpu_views(record.follow_pc, record.show_bytes);
    // The exchange returns the former flag, so the log view is refreshed only on a real change.
    const bool was = deduplicate.exchange(record.deduplicate_logs);
    if (was != record.deduplicate_logs && hooks.refresh_log) hooks.refresh_log();
    state.live_refresh = record.live_refresh;
    state.grid_inline_details = record.grid_inline_details;
    state.grid_hover_details = record.grid_hover_details;
    state.grid_pin_popup = record.grid_pin_popup;
    state.show_log = record.show_log;
    // The set sorts the ids and drops duplicates, so "b", "a", "b" comes back from snapshot as
    // "a", "b".
    state.grid_fill_width = std::set<std::string>(record.grid_fill_width.begin(), record.grid_fill_width.end());
    state.accent = accent_index(record.accent);
    torvel::theme::install(app, torvel::theme::build(record.light_theme, state.accent));
}

// Without a CPU view the two flags take the record's defaults. The accent is the limited index, so
// a 42 read from the file is saved as 10.
Preferences snapshot(const PreferenceState& state, std::optional<std::pair<bool, bool>> first_cpu_view,
                     bool deduplicate, bool light_theme) {
    Preferences p;
    p.follow_pc = first_cpu_view ? first_cpu_view->first : true;
    p.show_bytes = first_cpu_view ? first_cpu_view->second : false;
    p.live_refresh = state.live_refresh;
    p.grid_inline_details = state.grid_inline_details;
    p.grid_hover_details = state.grid_hover_details;
    p.grid_pin_popup = state.grid_pin_popup;
    p.grid_fill_width.assign(state.grid_fill_width.begin(), state.grid_fill_width.end());
    p.show_log = state.show_log;
    p.deduplicate_logs = deduplicate;
    p.accent = state.accent;
    p.light_theme = light_theme;
    return p;
}

Preferences snapshot(const ui::App& app, const PreferenceState& state,
                     std::optional<std::pair<bool, bool>> first_cpu_view, bool deduplicate) {
    return snapshot(state, first_cpu_view, deduplicate, torvel::GlobalTheme::get(app)->light);
}

std::expected<void, std::string> write_preferences(const Preferences& record) {
    auto done = settings::save_frontend(frontend_name, record);
    if (!done) detail::log_failure(done.error());
    return done;
}

// Called from the background job and left unlogged here, since settle logs the outcome.
settings::WriteResult try_write_preferences(const Preferences& record, settings::LockWait wait) {
    return settings::try_save_frontend(frontend_name, record, settings::SaveScope::changes, wait);
}

bool saving(ui::App& app) {
    // Only looks the global up, so asking before the first save creates nothing.
    const PendingWrites* global = app.try_global<PendingWrites>();
    if (global == nullptr) return false;
    return std::ranges::any_of(global->writes->by_kind, [](const Slot& slot) { return slot.pending->under_way(); });
}

void detail::want_write(ui::App& app, WriteKind kind, settings::PendingWrite::Attempt attempt, StatusSink sink) {
    Slot& slot = slot_of(app, kind);
    // Replaced before the wish is recorded, so the outcome of an attempt already running also goes
    // to the newest sink.
    slot.sink = std::move(sink);
    if (slot.pending->want(std::move(attempt))) run_attempt(app, kind);
}

}  // namespace zelvo::debugger::preferences
