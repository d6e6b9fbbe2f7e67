#include "app/preferences/preferences.hpp"

#include <limits>
#include <sstream>

#include "zelvo/settings/settings.hpp"
#include "zelvo/torvel/theme/theme.hpp"

namespace zelvo::debugger::preferences {
namespace {

constinit log::Target preferences_log{"zelvo_debugger::app::preferences"};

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
constexpr std::size_t accent_position = 9;

// One key's value into the record; false when its type is wrong.
bool read_value(Preferences& p, std::size_t index, const toml::node& value) {
    if (bool* flag = flag_field(p, index)) {
        const auto* b = value.as_boolean();
        if (b == nullptr) return false;
        *flag = b->get();
        return true;
    }
    if (index == accent_position) {
        const auto* i = value.as_integer();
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
            std::ostringstream text;
            text << *when;
            ids.push_back(text.str());
        } else {
            return false;
        }
    }
    p.grid_fill_width = std::move(ids);
    return true;
}

}  // namespace

const std::array<std::string_view, key_count> keys = {
    "follow_pc",          "show_bytes",     "live_refresh",    "grid_inline_details",
    "grid_hover_details", "grid_pin_popup", "grid_fill_width", "show_log",
    "deduplicate_logs",   "accent",         "light_theme",
};

std::optional<toml::table> Preferences::to_toml() const {
    if (accent > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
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
        if (array->size() > key_count) return std::nullopt;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!read_value(p, i, *array->get(i))) return std::nullopt;
        }
        return p;
    }
    return std::nullopt;
}

std::uint8_t accent_index(std::uint64_t accent) noexcept {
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
    const bool was = deduplicate.exchange(record.deduplicate_logs);
    if (was != record.deduplicate_logs && hooks.refresh_log) hooks.refresh_log();
    state.live_refresh = record.live_refresh;
    state.grid_inline_details = record.grid_inline_details;
    state.grid_hover_details = record.grid_hover_details;
    state.grid_pin_popup = record.grid_pin_popup;
    state.show_log = record.show_log;
    state.grid_fill_width = std::set<std::string>(record.grid_fill_width.begin(), record.grid_fill_width.end());
    state.accent = accent_index(record.accent);
    torvel::theme::install(app, torvel::theme::build(record.light_theme, state.accent));
}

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

std::expected<void, std::string> store_api_key(std::string_view key) {
    auto done = settings::set_api_key(key);
    if (!done) detail::log_failure(done.error());
    return done;
}

}  // namespace zelvo::debugger::preferences
