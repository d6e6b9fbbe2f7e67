// The artwork key and a program's `frontends.<name>` table of the shared settings file, the table
// travelling as JSON text. Locking, the fresh read, the merge and the atomic write are the settings
// library's; this file converts between JSON and TOML and chooses the merge baseline.

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include "zelvo/core-handle/ffi.hpp"
#include "zelvo/settings/settings.hpp"

namespace zelvo::ffi {
namespace {

constexpr std::string_view invalid_json = "Invalid settings JSON";
constexpr std::string_view not_an_object = "Frontend settings must be an object";
constexpr std::string_view cannot_encode_frontend = "Cannot encode frontend settings";
constexpr std::string_view cannot_encode = "Cannot encode settings";
constexpr std::string_view datetime_key = "$__toml_private_datetime";

using Json = nlohmann::json;

template <typename T>
std::string toml_text(const T& value) {
    std::ostringstream out;
    out << value;
    return std::move(out).str();
}

Json to_json(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: {
            Json object = Json::object();  // keys kept in ascending byte order
            for (const auto& [key, value] : *node.as_table()) object[std::string(key.str())] = to_json(value);
            return object;
        }
        case toml::node_type::array: {
            Json array = Json::array();
            for (const toml::node& element : *node.as_array()) array.push_back(to_json(element));
            return array;
        }
        case toml::node_type::string: return node.as_string()->get();
        case toml::node_type::integer: return node.as_integer()->get();
        case toml::node_type::floating_point: {
            const double v = node.as_floating_point()->get();
            return std::isfinite(v) ? Json(v) : Json(nullptr);
        }
        case toml::node_type::boolean: return node.as_boolean()->get();
        case toml::node_type::date: return Json{{datetime_key, toml_text(node.as_date()->get())}};
        case toml::node_type::time: return Json{{datetime_key, toml_text(node.as_time()->get())}};
        case toml::node_type::date_time: return Json{{datetime_key, toml_text(node.as_date_time()->get())}};
        case toml::node_type::none: break;
    }
    return nullptr;
}

// None when some part has no TOML form (null, or an integer above the signed 64-bit range).
settings::Value to_toml(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            auto table = std::make_unique<toml::table>();
            for (const auto& [key, member] : value.items()) {
                settings::Value converted = to_toml(member);
                if (!converted) return nullptr;
                table->insert_or_assign(key, std::move(*converted));
            }
            return table;
        }
        case Json::value_t::array: {
            auto array = std::make_unique<toml::array>();
            for (const Json& element : value) {
                settings::Value converted = to_toml(element);
                if (!converted) return nullptr;
                array->push_back(std::move(*converted));
            }
            return array;
        }
        case Json::value_t::string: return std::make_unique<toml::value<std::string>>(value.get<std::string>());
        case Json::value_t::boolean: return std::make_unique<toml::value<bool>>(value.get<bool>());
        case Json::value_t::number_integer:
            return std::make_unique<toml::value<std::int64_t>>(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
            return std::make_unique<toml::value<std::int64_t>>(static_cast<std::int64_t>(v));
        }
        // Integers beyond both 64-bit ranges arrive here too: the reader takes them as floats.
        case Json::value_t::number_float: return std::make_unique<toml::value<double>>(value.get<double>());
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded: break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Adapter over the settings library. Its save of a program's table keeps a stored baseline whole,
// so a key of that baseline which the new table lacks is removed from the file; here such a key
// keeps its value in the file. The library has no call that reads or takes the baseline, so one
// is installed just before the save through the library's load hook (which sets a program's
// baseline under the settings lock): the table of the loaded document, which every save of this
// process merged into, cut at every depth to the new table's keys. It equals the last saved table
// on that table's keys; a key the document holds beyond them counts as unchanged when the new
// table gives it the loaded value. The lock below keeps the two library calls of one save
// together within this process.
// ---------------------------------------------------------------------------------------------
std::mutex& frontend_lock() {
    static std::mutex lock;
    return lock;
}

// Drops from the baseline every key, at any depth, that the new table lacks, so the library's
// merge removes nothing from the file.
void keep_new_keys(toml::table& base, const toml::table& value) {
    for (auto it = base.begin(); it != base.end();) {
        const toml::node* counterpart = value.get(it->first.str());
        if (counterpart == nullptr) {
            it = base.erase(it);
            continue;
        }
        if (toml::table* nested = it->second.as_table(); nested != nullptr && counterpart->is_table()) {
            keep_new_keys(*nested, *counterpart->as_table());
        }
        ++it;
    }
}

toml::table loaded_table(const toml::node* stored) {
    if (stored != nullptr && stored->is_table()) return *stored->as_table();
    return {};
}

}  // namespace

Result<std::string> api_key() { return settings::api_key(); }

Result<void> set_api_key(std::string_view key) { return settings::set_api_key(key); }

Result<std::string> normalize_api_key(std::string_view key) { return settings::normalize_api_key(key); }

std::expected<void, WriteFailure> set_api_key_within(std::string_view key, std::chrono::milliseconds wait) {
    auto done = settings::try_set_api_key(key, wait);
    if (!done) return std::unexpected(WriteFailure{std::move(done.error().text), done.error().lock_busy});
    return {};
}

Result<std::string> frontend_json(std::string_view name) {
    const std::lock_guard guard(frontend_lock());
    std::string text;
    auto read = settings::detail::load_frontend_with(
        name, [&](const toml::node* stored) -> std::expected<toml::table, std::string> {
            try {
                text = stored != nullptr ? to_json(*stored).dump() : to_json(toml::table{}).dump();
            } catch (const std::exception&) {
                return std::unexpected(std::string(cannot_encode));
            }
            return loaded_table(stored);
        });
    if (!read) return std::unexpected(std::move(read.error()));
    return text;
}

namespace {

// The save with or without a bound on the wait for another program's lock.
std::expected<void, WriteFailure> save_json(std::string_view name, std::string_view json, settings::LockWait wait) {
    const auto fail = [](std::string_view text) { return std::unexpected(WriteFailure{std::string(text), false}); };
    Json parsed;
    try {
        parsed = Json::parse(json);  // trailing white space only
    } catch (const Json::parse_error&) {
        return fail(invalid_json);
    }
    if (!parsed.is_object()) return fail(not_an_object);
    const settings::Value converted = to_toml(parsed);
    if (!converted) return fail(cannot_encode_frontend);
    const toml::table& table = *converted->as_table();

    const std::lock_guard guard(frontend_lock());
    auto seated = settings::detail::load_frontend_with(
        name, [&](const toml::node* stored) -> std::expected<toml::table, std::string> {
            toml::table base = loaded_table(stored);
            keep_new_keys(base, table);
            return base;
        });
    if (!seated) return fail(seated.error());
    auto saved = settings::detail::try_save_frontend_table(name, table, {}, wait);
    if (!saved) return std::unexpected(WriteFailure{std::move(saved.error().text), saved.error().lock_busy});
    return {};
}

}  // namespace

Result<void> save_frontend_json(std::string_view name, std::string_view json) {
    auto done = save_json(name, json, std::nullopt);
    if (!done) return std::unexpected(std::move(done.error().text));
    return {};
}

std::expected<void, WriteFailure> save_frontend_json_within(std::string_view name, std::string_view json,
                                                            std::chrono::milliseconds wait) {
    return save_json(name, json, wait);
}

}  // namespace zelvo::ffi
