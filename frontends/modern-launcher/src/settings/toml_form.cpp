// The record's TOML form: the table it is written as, and the value readers that take it back,
// key by key, with defaults for what is missing and the first unreadable value refusing the whole.

#include <sstream>

#include <fmt/format.h>

#include "settings/settings.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::launcher {
namespace {

// Every reader returns either the value or a message for the user. The first message travels up
// through the callers unchanged, with no key name added on the way.
template <typename T>
using Read = std::expected<T, std::string>;

// The bare std::unexpected converts to any Read<T> and to std::expected<void, std::string>, so one
// helper serves all the return types here.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// Words for error messages only. Dates, times and date-times share the default branch.
std::string_view type_name(toml::node_type type) noexcept {
    switch (type) {
        case toml::node_type::table: return "map";
        case toml::node_type::array: return "sequence";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "floating point";
        case toml::node_type::boolean: return "boolean";
        default: return "date-time";
    }
}

std::string type_mismatch(const toml::node& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", type_name(value.type()), expected);
}

// An enumeration value: its stored name as a string, or a one-key table naming it whose value is
// an empty table or an empty array.
template <typename E, std::size_t N>
Read<E> read_enum(const toml::node& value, const std::array<std::string_view, N>& names, std::string_view what) {
    // The position in `names` becomes the enumerator's value, so the name array must list the
    // names in the enumerators' numeric order, starting at 0 with no gaps. The comparison is
    // exact, including case.
    const auto lookup = [&](std::string_view text) -> Read<E> {
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == text) return static_cast<E>(i);
        }
        return refuse(fmt::format("unknown variant `{}` of {}", text, what));
    };
    if (const auto* text = value.as_string()) return lookup(text->get());
    // With a one-key table, `quality = { x = {} }` and `quality = { x = [] }` read the same as
    // `quality = "x"`. An empty table or one with two keys is refused, since it doesn't name
    // exactly one variant.
    if (const auto* table = value.as_table()) {
        if (table->size() != 1) return refuse(fmt::format("expected {} as a table of one key", what));
        const auto first = table->begin();  // its entry refers into the iterator
        const auto& [key, inner] = *first;
        const bool empty =
            (inner.is_table() && inner.as_table()->empty()) || (inner.is_array() && inner.as_array()->empty());
        // Checked before the name is looked up, so a non-empty value is what gets reported even
        // when the key is unknown too.
        if (!empty) return refuse(fmt::format("expected an empty value for {}", what));
        return lookup(key.str());
    }
    return refuse(type_mismatch(value, what));
}

// Unlike read_enum, this ignores the case of ASCII letters and takes no table form. Only the input
// is lowered, so an entry of RELEASE_MARKET_NAMES containing a capital could never match.
Read<ReleaseMarket> read_market(const toml::node& value) {
    const auto* text = value.as_string();
    if (text == nullptr) return refuse(type_mismatch(value, "a display market"));
    std::string lower = text->get();
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::size_t i = 0; i < RELEASE_MARKET_NAMES.size(); ++i) {
        if (RELEASE_MARKET_NAMES[i] == lower) return static_cast<ReleaseMarket>(i);
    }
    // Quotes the text as it was written, not the lowered copy.
    return refuse(fmt::format("unsupported display market {}", text->get()));
}

// Nothing is coerced: 0, 1 and "true" are all refused.
Read<bool> read_bool(const toml::node& value) {
    if (const auto* b = value.as_boolean()) return b->get();
    return refuse(type_mismatch(value, "a boolean"));
}

// A TOML float keeps its value (narrowed for a 32-bit field, with sign, infinities and not-a-number);
// an integer becomes the nearest float.
template <typename F>
Read<F> read_number(const toml::node& value) {
    if (const auto* f = value.as_floating_point()) return static_cast<F>(f->get());
    // Lets a whole number stand without a decimal point, so `volume = 1` reads as 1.0.
    if (const auto* i = value.as_integer()) return static_cast<F>(i->get());
    return refuse(type_mismatch(value, "a number"));
}

// A string is the path's text; a date or time is taken by its TOML text.
Read<std::filesystem::path> read_path(const toml::node& value) {
    if (const auto* s = value.as_string()) return std::filesystem::path(s->get());
    // Covers an unquoted value that happens to parse as a date: `data_directory = 2024-01-02`
    // gives the path "2024-01-02".
    if (value.is_date() || value.is_time() || value.is_date_time()) {
        std::ostringstream out;
        value.visit([&](const auto& concrete) {
            using T = std::remove_cvref_t<decltype(concrete)>;
            // The visitor is instantiated for every node type, tables and arrays included, so the
            // constexpr test keeps the streaming to the date and time types. The check before the
            // visit ensures that one of those is what arrives.
            if constexpr (toml::is_date<T> || toml::is_time<T> || toml::is_date_time<T>) out << concrete;
        });
        return std::filesystem::path(std::move(out).str());
    }
    return refuse(type_mismatch(value, "a path"));
}

// One unreadable element refuses the whole list instead of being skipped. An empty array is valid
// and gives an empty list.
Read<std::vector<std::filesystem::path>> read_path_list(const toml::node& value) {
    const auto* array = value.as_array();
    if (array == nullptr) return refuse(type_mismatch(value, "a sequence of paths"));
    std::vector<std::filesystem::path> paths;
    for (const toml::node& element : *array) {
        auto path = read_path(element);
        if (!path) return std::unexpected(std::move(path.error()));
        paths.push_back(std::move(*path));
    }
    return paths;
}

// V is named by the caller because it can't be deduced from the arguments; `read_value` must
// return a Read<V>. Keys are taken as they are, without a check, and one bad entry refuses the
// whole map.
template <typename V, typename ReadValue>
Read<std::map<std::string, V>> read_map(const toml::node& value, ReadValue&& read_value) {
    const auto* table = value.as_table();
    if (table == nullptr) return refuse(type_mismatch(value, "a map"));
    std::map<std::string, V> map;
    for (const auto& [key, entry] : *table) {
        auto read = read_value(entry);
        if (!read) return std::unexpected(std::move(read.error()));
        map.insert_or_assign(std::string(key.str()), std::move(*read));
    }
    return map;
}

Read<std::string> read_string(const toml::node& value) {
    if (const auto* s = value.as_string()) return s->get();
    return refuse(type_mismatch(value, "a string"));
}

// The writing side of read_map. It relies on a stored_name overload for the map's value type, and
// that text has to be one the matching reader finds in its name array, or the written table can't
// be read back.
template <typename Map>
toml::table names_table(const Map& map) {
    toml::table table;
    for (const auto& [key, value] : map) table.insert_or_assign(key, std::string(stored_name(value)));
    return table;
}

// TOML text is UTF-8, so a path with other bytes can't be written and is reported instead of
// altered. Returning native() as a std::string needs a platform whose native path characters are
// char, as on POSIX.
std::expected<std::string, std::string> path_text(const std::filesystem::path& path) {
    if (!text::is_valid_utf8(path.native())) return refuse("path is not valid UTF-8 text");
    return path.native();
}

// Reads the fields of a record in their order, from a table by name or from an array by position.
// `read_field` takes the field's index and its value.
template <std::size_t N, typename ReadField>
std::expected<void, std::string> read_fields(const toml::node& value, const std::array<std::string_view, N>& fields,
                                             std::string_view what, ReadField&& read_field) {
    if (const auto* table = value.as_table()) {
        // Fields are visited in the table's own order, not that of `fields`, so with two bad
        // values the table's order decides which is reported. A key that matches no field is
        // ignored, and a field with no key is never passed to `read_field`, which leaves its
        // default in place.
        for (const auto& [key, entry] : *table) {
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i] != key.str()) continue;
                if (auto read = read_field(i, entry); !read) return read;
                break;
            }
        }
        return {};
    }
    if (const auto* array = value.as_array()) {
        // A short array fills the leading fields and leaves the rest at their defaults: `[0.5,
        // 0.1]` for Controls sets repeat_delay and repeat_interval only.
        for (std::size_t i = 0; i < array->size() && i < N; ++i) {
            if (auto read = read_field(i, *array->get(i)); !read) return read;
        }
        // Tested after the first N elements are read, so a bad value among them is reported ahead
        // of the length. Eight elements for Controls give "invalid length 8, expected struct
        // Controls with 7 elements".
        if (array->size() > N)
            return refuse(fmt::format("invalid length {}, expected {} with {} elements", array->size(), what, N));
        return {};
    }
    return refuse(type_mismatch(value, what));
}

// T is deduced from both arguments, so the reader's type must be exactly the field's type. On
// failure the field isn't touched.
template <typename T>
std::expected<void, std::string> assign(T& field, Read<T>&& read) {
    if (!read) return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

// The order is part of the format: it gives the position in the array form and the case number in
// Controls::from_value. serialize() spells the same names again, and a name changed in one place
// only would be ignored on reading, without an error.
constexpr std::array<std::string_view, 7> CONTROLS_FIELDS = {
    "repeat_delay", "repeat_interval", "stick_deadzone", "keyboard", "gamepad", "game_keyboard", "game_gamepad"};
// As with CONTROLS_FIELDS, these positions are the case numbers in Settings::from_value and the
// names must match those in serialize(). Index 11, "controls", is handled by the default case.
constexpr std::array<std::string_view, 12> SETTINGS_FIELDS = {
    "rom_directories", "data_directory", "layout", "quality",           "reduced_motion",     "text_scale",
    "integer_scaling", "fullscreen",     "volume", "release_overrides", "cartridge_finishes", "controls"};

Read<Binding> read_binding(const toml::node& v) { return read_enum<Binding>(v, BINDING_NAMES, "enum Binding"); }
Read<GameButton> read_button(const toml::node& v) {
    return read_enum<GameButton>(v, GAME_BUTTON_NAMES, "enum GameButton");
}

}  // namespace

// Starts from a default-constructed record and overwrites the fields that are present. The partly
// filled record is dropped on error, so a caller gets a complete one or a message.
std::expected<Controls, std::string> Controls::from_value(const toml::node& value) {
    Controls c;
    auto done = read_fields(value, CONTROLS_FIELDS, "struct Controls",
                            [&](std::size_t field, const toml::node& v) -> std::expected<void, std::string> {
                                switch (field) {
                                    case 0: return assign(c.repeat_delay, read_number<double>(v));
                                    case 1: return assign(c.repeat_interval, read_number<double>(v));
                                    case 2: return assign(c.stick_deadzone, read_number<float>(v));
                                    // A map that is present replaces the default map as a whole;
                                    // entries aren't merged. A `keyboard` table with one key
                                    // leaves exactly one binding.
                                    case 3: return assign(c.keyboard, read_map<Binding>(v, read_binding));
                                    case 4: return assign(c.gamepad, read_map<Binding>(v, read_binding));
                                    case 5: return assign(c.game_keyboard, read_map<GameButton>(v, read_button));
                                    // Only index 6 arrives here, as read_fields never passes an
                                    // index of 7 or more.
                                    default: return assign(c.game_gamepad, read_map<GameButton>(v, read_button));
                                }
                            });
    if (!done) return std::unexpected(std::move(done.error()));
    return c;
}

// Can't fail, unlike Settings::serialize, because it holds no paths. The float is widened because
// TOML floats are 64-bit: 0.1f is held as about 0.100000001490116, which narrows back to the same
// float on reading.
toml::table Controls::serialize() const {
    return toml::table{
        {"repeat_delay", repeat_delay},
        {"repeat_interval", repeat_interval},
        {"stick_deadzone", static_cast<double>(stick_deadzone)},
        {"keyboard", names_table(keyboard)},
        {"gamepad", names_table(gamepad)},
        {"game_keyboard", names_table(game_keyboard)},
        {"game_gamepad", names_table(game_gamepad)},
    };
}

std::expected<Settings, std::string> Settings::from_value(const toml::node& value) {
    Settings s;
    auto done =
        read_fields(value, SETTINGS_FIELDS, "struct Settings",
                    [&](std::size_t field, const toml::node& v) -> std::expected<void, std::string> {
                        switch (field) {
                            case 0: return assign(s.rom_directories, read_path_list(v));
                            case 1: {
                                // Done by hand because data_directory is an optional while
                                // read_path yields a plain path, and assign needs both types to be
                                // the same.
                                auto path = read_path(v);
                                if (!path) return std::unexpected(std::move(path.error()));
                                s.data_directory = std::move(*path);
                                return {};
                            }
                            case 2: return assign(s.layout, read_enum<ViewMode>(v, VIEW_MODE_NAMES, "enum ViewMode"));
                            case 3: return assign(s.quality, read_enum<Quality>(v, QUALITY_NAMES, "enum Quality"));
                            case 4: return assign(s.reduced_motion, read_bool(v));
                            case 5: return assign(s.text_scale, read_number<float>(v));
                            case 6: return assign(s.integer_scaling, read_bool(v));
                            case 7: return assign(s.fullscreen, read_bool(v));
                            case 8: return assign(s.volume, read_number<float>(v));
                            case 9: return assign(s.release_overrides, read_map<ReleaseMarket>(v, read_market));
                            case 10: return assign(s.cartridge_finishes, read_map<std::string>(v, read_string));
                            // The nested record follows the same rules, in table or array form,
                            // and an error inside it refuses the whole settings record.
                            default: return assign(s.controls, Controls::from_value(v));
                        }
                    });
    if (!done) return std::unexpected(std::move(done.error()));
    return s;
}

// Fails only on a path that isn't valid UTF-8, and then returns no table at all, so a caller never
// gets a record with a folder left out.
std::expected<toml::table, std::string> Settings::serialize() const {
    toml::table table;
    toml::array folders;
    for (const auto& folder : rom_directories) {
        auto text = path_text(folder);
        if (!text) return std::unexpected(std::move(text.error()));
        folders.push_back(std::move(*text));
    }
    table.insert_or_assign("rom_directories", std::move(folders));
    // TOML has no null, so an unset directory is written by leaving the key out; on reading, the
    // missing key keeps the field's default.
    if (data_directory) {
        auto text = path_text(*data_directory);
        if (!text) return std::unexpected(std::move(text.error()));
        table.insert_or_assign("data_directory", std::move(*text));
    }
    table.insert_or_assign("layout", std::string(stored_name(layout)));
    table.insert_or_assign("quality", std::string(stored_name(quality)));
    table.insert_or_assign("reduced_motion", reduced_motion);
    table.insert_or_assign("text_scale", static_cast<double>(text_scale));
    table.insert_or_assign("integer_scaling", integer_scaling);
    table.insert_or_assign("fullscreen", fullscreen);
    table.insert_or_assign("volume", static_cast<double>(volume));
    table.insert_or_assign("release_overrides", names_table(release_overrides));
    toml::table finishes;
    // The values are already strings, so they are copied directly instead of going through
    // names_table.
    for (const auto& [key, preset] : cartridge_finishes) finishes.insert_or_assign(key, preset);
    table.insert_or_assign("cartridge_finishes", std::move(finishes));
    table.insert_or_assign("controls", controls.serialize());
    return table;
}

}  // namespace zelvo::launcher
