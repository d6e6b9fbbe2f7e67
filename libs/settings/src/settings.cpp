// The settings store, the checks of a read document, the API key, the per-program tables with
// their three-way merge, and the locked update that re-reads, changes and replaces the file.

#include "zelvo/settings/settings.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zelvo/common/file_io.hpp"
#include "zelvo/common/text.hpp"
#include "zelvo/storage/storage.hpp"

namespace zelvo::settings {
namespace {

constexpr std::string_view invalid_toml = "Invalid settings TOML; original file preserved";

std::string errno_text(int error) { return std::system_category().message(error); }

std::mutex& process_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<SettingsStore>& process_store() {
    static std::optional<SettingsStore> store;
    return store;
}

// Must be called with the process lock held.
SettingsStore& store_locked() {
    auto& store = process_store();
    if (!store) store = SettingsStore::load(settings_path());
    return *store;
}

// An open lock file; closing it releases the operating system's lock.
class LockFile {
public:
    explicit LockFile(int fd) noexcept : fd_(fd) {}
    LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    LockFile& operator=(LockFile&&) = delete;
    ~LockFile() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

WriteFailure failure(std::string text) { return WriteFailure{std::move(text), false}; }

// A file step of a change that failed, as the system tells it and with the file it was about.
std::string at_path(std::string_view reason, const std::filesystem::path& path) {
    return fmt::format("{} at path \"{}\"", reason, path.string());
}

// A change that the file never received because a file of it could not be made, read or written: which file, why,
// and that the settings stay as the file had them.
std::string not_saved(const std::filesystem::path& settings, std::string_view failure) {
    return fmt::format("Settings not saved to {}: {}", settings.string(), failure);
}

// Steps 2 to 4 of a change: folder, lock file, exclusive lock. Without a bound it waits for as long as another
// program holds the lock; with one it asks again at short intervals until the bound has passed.
std::expected<LockFile, WriteFailure> take_file_lock(const std::filesystem::path& settings, LockWait wait) {
    std::error_code ec;
    const std::filesystem::path folder = parent_dir(settings);
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(failure(not_saved(settings, at_path(ec.message(), folder))));

    const std::filesystem::path lock_file = lock_path(settings);
    const auto lock_failed = [&](int error) {
        return failure(not_saved(settings, at_path(errno_text(error), lock_file)));
    };
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(lock_failed(errno));
    LockFile lock(fd);
    if (!wait) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) return std::unexpected(lock_failed(errno));
        }
        return lock;
    }
    const auto end = std::chrono::steady_clock::now() + *wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(lock_failed(errno));
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return std::unexpected(WriteFailure{lock_busy_text(settings), true});
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// The TOML text of the settings. Every string, keys included, is a basic quoted string with
// escapes, and a key is bare only when it is made of letters, digits, '-' and '_'. The writer of
// the TOML library is not used for strings and keys: its literal strings cannot hold three single
// quotes, its multi-line strings lose a newline that follows the opening quotes, and it leaves a
// key bare that holds a quote, tab or newline among bare characters; each of those turns a stored
// text into other text or into keys of its own.
void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (const auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void write_key(std::string& out, std::string_view key) {
    const bool bare = !key.empty() && std::ranges::all_of(key, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (bare) {
        out += key;
    } else {
        write_string(out, key);
    }
}

// A value on the right of `=`: tables inside arrays and arrays inside arrays are written inline.
void write_value(std::string& out, const toml::node& node) {
    if (const auto* text = node.as_string()) return write_string(out, text->get());
    if (const auto* table = node.as_table()) {
        out += '{';
        const char* separator = " ";
        for (const auto& [key, value] : *table) {
            out += separator;
            write_key(out, key.str());
            out += " = ";
            write_value(out, value);
            separator = ", ";
        }
        out += table->empty() ? "}" : " }";
        return;
    }
    if (const auto* array = node.as_array()) {
        out += '[';
        const char* separator = "";
        for (const toml::node& element : *array) {
            out += separator;
            write_value(out, element);
            separator = ", ";
        }
        out += ']';
        return;
    }
    // The shortest decimal that reads back as the same double, always with a fraction or an
    // exponent so it stays a float; the TOML library's writer prints up to 17 digits.
    if (const auto* number = node.as_floating_point(); number && std::isfinite(number->get())) {
        const std::size_t start = out.size();
        fmt::format_to(std::back_inserter(out), "{}", number->get());
        if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
        return;
    }
    // Integers, booleans, dates, times, and the infinities and not-a-number.
    std::ostringstream scalar;
    scalar << toml::toml_formatter(node);
    out += std::move(scalar).str();
}

// The table's plain values, then each sub-table under its own header.
void write_table(std::string& out, const toml::table& table, const std::string& header) {
    for (const auto& [key, value] : table) {
        if (value.is_table()) continue;
        write_key(out, key.str());
        out += " = ";
        write_value(out, value);
        out += '\n';
    }
    for (const auto& [key, value] : table) {
        if (!value.is_table()) continue;
        std::string path = header;
        if (!path.empty()) path += '.';
        write_key(path, key.str());
        if (!out.empty()) out += '\n';
        out += '[';
        out += path;
        out += "]\n";
        write_table(out, *value.as_table(), path);
    }
}

// The text of the table, accepted only when it reads back as the same table, so the file never
// holds anything but what this program meant to write (a program's text that is not UTF-8 fails
// here).
std::expected<std::string, std::string> encode_document(const toml::table& document) {
    const auto cannot_encode = [] { return std::unexpected(std::string("Cannot encode settings")); };
    try {
        std::string text;
        write_table(text, document, "");
        if (!values_equal(toml::parse(text), document)) return cannot_encode();
        return text;
    } catch (...) {
        return cannot_encode();
    }
}

// Steps 5 to 9 of a change, under both locks: fresh read, change, encode, write.
using Change = std::function<std::expected<void, std::string>(toml::table&)>;

std::expected<void, std::string> rewrite(const SettingsStore& store, const Change& change) {
    auto fresh = read_document(store.path);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    if (auto changed = change(*fresh); !changed) return changed;

    auto text = encode_document(*fresh);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto written = write_atomically(store.path, *text); !written) {
        return std::unexpected(not_saved(store.path, written.error()));
    }
    return {};
}

const toml::node* frontend_node(const toml::table& document, std::string_view name) {
    const toml::table* frontends = document["frontends"].as_table();
    return frontends ? frontends->get(name) : nullptr;
}

// The program's reading of the part of the target being merged, for merge_whole_record. Without
// `given` the merge is merge_value's; `node` is null where the program reads nothing (a key of a
// map that the file lacks, or a table it cannot decode).
struct Reading {
    bool given = false;
    const toml::node* node = nullptr;

    Reading at(std::string_view key) const {
        const toml::table* table = node ? node->as_table() : nullptr;
        return {given, table ? table->get(key) : nullptr};
    }
};

void fill_table(toml::table& target, const toml::table& value, const Reading& reading);

// Writes an unchanged value only where the target lacks it and the program reads a default there;
// into a table the target holds it descends only where the program reads a table too, so the
// entries of a map another writer changed are left as they are.
void fill_slot(toml::table& parent, std::string_view key, const toml::node& value, const Reading& reading) {
    if (reading.node == nullptr) return;
    toml::node* target = parent.get(key);
    if (target == nullptr) {
        parent.insert_or_assign(key, value);
        return;
    }
    if (target->is_table() && value.is_table()) fill_table(*target->as_table(), *value.as_table(), reading);
}

void fill_table(toml::table& target, const toml::table& value, const Reading& reading) {
    if (reading.node == nullptr || !reading.node->is_table()) return;
    for (const auto& [key, v] : value) fill_slot(target, key.str(), v, reading.at(key.str()));
}

// The merge on a value that lives under `key` of `parent`, so a non-table value can be replaced. A
// table the parent lacks is merged into as an empty one, so only what changed from `base` reaches it.
void merge_slot(toml::table& parent, std::string_view key, const toml::node* base, const toml::node& value,
                const Reading& reading);

void merge_tables(toml::table& target, const toml::node* base, const toml::table& value, const Reading& reading) {
    const toml::table* base_table = base ? base->as_table() : nullptr;
    for (const auto& [key, v] : value) {
        const toml::node* b = base_table ? base_table->get(key.str()) : nullptr;
        merge_slot(target, key.str(), b, v, reading.at(key.str()));
    }
    if (base_table == nullptr || base_table->empty()) return;
    for (const auto& [key, b] : *base_table) {
        if (value.contains(key.str())) continue;
        const toml::node* now = target.get(key.str());
        if (now == nullptr) continue;
        if (reading.given) {
            // Compared as the program reads it; raw where it cannot read the table at all.
            if (const toml::node* read = reading.at(key.str()).node) now = read;
            if (!values_equal(*now, b)) continue;
        }
        target.erase(key.str());
    }
}

void merge_slot(toml::table& parent, std::string_view key, const toml::node* base, const toml::node& value,
                const Reading& reading) {
    if (base != nullptr && values_equal(*base, value)) {
        if (reading.given) fill_slot(parent, key, value, reading);
        return;
    }
    toml::node* target = parent.get(key);
    if (target == nullptr && value.is_table()) target = &parent.insert_or_assign(key, toml::table{}).first->second;
    if (target == nullptr || !target->is_table() || !value.is_table()) {
        parent.insert_or_assign(key, value);
        return;
    }
    merge_tables(*target->as_table(), base, *value.as_table(), reading);
}

}  // namespace

Value clone(const toml::node& node) {
    return node.visit([](const auto& concrete) -> Value {
        return std::make_unique<std::remove_cvref_t<decltype(concrete)>>(concrete);
    });
}

bool values_equal(const toml::node& a, const toml::node& b) noexcept {
    if (a.type() != b.type()) return false;
    return a.visit([&](const auto& left) noexcept {
        using T = std::remove_cvref_t<decltype(left)>;
        return left == *static_cast<const T*>(&b);
    });
}

std::filesystem::path settings_path() { return storage::data_dir() / "settings.toml"; }

std::filesystem::path lock_path(const std::filesystem::path& settings) {
    std::filesystem::path lock = settings;
    lock.replace_extension("toml.lock");
    return lock;
}

std::filesystem::path parent_dir(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::expected<toml::table, std::string> read_document(const std::filesystem::path& path) {
    auto read = file_io::read_file(path, file_io::settings);
    if (!read) {
        if (read.error().missing()) return toml::table{};
        return std::unexpected(fmt::format("Cannot read settings at {}: {}", path.string(), read.error().message()));
    }
    const std::string content(read->begin(), read->end());
    if (!text::is_valid_utf8(content)) {
        return std::unexpected(
            fmt::format("Cannot read settings at {}: stream did not contain valid UTF-8", path.string()));
    }
    toml::table root;
    try {
        root = toml::parse(content, path.string());
    } catch (const toml::parse_error&) {
        return std::unexpected(std::string(invalid_toml));
    }
    for (const std::string_view key : {std::string_view("artwork"), std::string_view("frontends")}) {
        if (const toml::node* node = root.get(key); node && !node->is_table()) {
            return std::unexpected(fmt::format("{} must be a table", key));
        }
    }
    if (const toml::table* artwork = root["artwork"].as_table()) {
        if (const toml::node* key = artwork->get("api_key")) {
            if (!key->is_string()) return std::unexpected(std::string("artwork.api_key must be a string"));
            if (auto normal = normalize_api_key(key->as_string()->get()); !normal) {
                return std::unexpected(std::move(normal.error()));
            }
        }
    }
    return root;
}

SettingsStore SettingsStore::load(const std::filesystem::path& path) {
    SettingsStore store;
    store.path = path;
    if (auto document = read_document(path)) {
        store.document = std::move(*document);
    } else {
        store.load_error = std::move(document.error());
    }
    return store;
}

void replace_store(SettingsStore store) {
    const std::lock_guard guard(process_lock());
    process_store() = std::move(store);
}

namespace {

std::expected<void, std::string> store_error_locked() {
    const SettingsStore& store = store_locked();
    if (store.load_error) return std::unexpected(*store.load_error);
    return {};
}

// A change of the file and then of the store. The lock file's lock is taken before the process lock, never
// while holding it, so that while another program holds the file this process's readers of the store (the UI
// thread among them) are not held up; only writers wait for one another on the file. `apply` runs under both.
WriteResult update_store(LockWait wait, const std::function<std::expected<void, std::string>(SettingsStore&)>& apply) {
    std::filesystem::path path;
    {
        const std::lock_guard guard(process_lock());
        const SettingsStore& store = store_locked();
        if (store.load_error) return std::unexpected(failure(*store.load_error));
        path = store.path;
    }
    for (;;) {
        auto file_lock = take_file_lock(path, wait);
        if (!file_lock) return std::unexpected(std::move(file_lock.error()));
        const std::lock_guard guard(process_lock());
        SettingsStore& store = store_locked();
        if (store.load_error) return std::unexpected(failure(*store.load_error));
        // The store was pointed at another file while this waited: that file's lock is the one to hold.
        if (store.path != path) {
            path = store.path;
            continue;
        }
        if (auto done = apply(store); !done) return std::unexpected(failure(std::move(done.error())));
        return {};
    }
}

std::expected<void, std::string> text_only(WriteResult result) {
    if (!result) return std::unexpected(std::move(result.error().text));
    return {};
}

// The components of a path as the comparison sees them: a root marker, then the names.
std::vector<std::string_view> path_components(std::string_view text) {
    std::vector<std::string_view> parts;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (!text.empty() && separator(text.front())) parts.emplace_back("/");
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        if (i == start) break;
        const std::string_view name = text.substr(start, i - start);
        if (name == "." && !parts.empty()) continue;
        parts.push_back(name);
    }
    return parts;
}

}  // namespace

std::expected<void, std::string> load_settings_from(const std::optional<std::filesystem::path>& path) {
    SettingsStore fresh = SettingsStore::load(path ? *path : settings_path());
    {
        const std::lock_guard guard(process_lock());
        process_store() = std::move(fresh);
    }
    const std::lock_guard guard(process_lock());
    return store_error_locked();
}

std::expected<void, std::string> ensure_loaded_from(const std::filesystem::path& path) {
    {
        const std::lock_guard guard(process_lock());
        auto& store = process_store();
        if (!store || !same_settings_path(store->path, path)) store = SettingsStore::load(path);
    }
    const std::lock_guard guard(process_lock());
    return store_error_locked();
}

bool same_settings_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_components(a.native()) == path_components(b.native());
}

std::expected<std::string, std::string> normalize_api_key(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    for (const char c : trimmed) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return std::unexpected(std::string(api_key_not_ascii));
        }
    }
    return std::string(trimmed);
}

std::expected<std::string, std::string> api_key() {
    const std::lock_guard guard(process_lock());
    const SettingsStore& store = store_locked();
    if (store.load_error) return std::unexpected(*store.load_error);
    const auto* stored = store.document["artwork"]["api_key"].as_string();
    return normalize_api_key(stored ? std::string_view(stored->get()) : std::string_view());
}

std::optional<std::string> authorization_header() {
    auto key = api_key();
    if (!key || key->empty()) return std::nullopt;
    return fmt::format("Bearer {}", *key);
}

std::expected<toml::node*, std::string> section_mut(toml::node& table, std::string_view key) {
    toml::table* t = table.as_table();
    if (t == nullptr) return std::unexpected(std::string("Settings section must be a table"));
    if (toml::node* found = t->get(key)) return found;
    return t->insert_or_assign(key, toml::table{}).first->second.as_table();
}

void merge_value(Value& target, const toml::node* base, const toml::node& value) {
    if (base != nullptr && values_equal(*base, value)) return;
    if (!target || !target->is_table() || !value.is_table()) {
        target = clone(value);
        return;
    }
    merge_tables(*target->as_table(), base, *value.as_table(), {});
}

void merge_whole_record(Value& target, const toml::node* base, const toml::node& value,
                        const std::optional<toml::table>& reading) {
    const Reading read{true, reading ? &*reading : nullptr};
    if (!target || !target->is_table() || !value.is_table()) {
        if (!target || base == nullptr || !values_equal(*base, value)) target = clone(value);
        return;
    }
    if (base != nullptr && values_equal(*base, value)) {
        fill_table(*target->as_table(), *value.as_table(), read);
        return;
    }
    merge_tables(*target->as_table(), base, *value.as_table(), read);
}

std::string lock_busy_text(const std::filesystem::path& settings) {
    return fmt::format("{} is held by another program", lock_path(settings).string());
}

WriteResult try_set_api_key(std::string_view text, LockWait wait) {
    auto key = normalize_api_key(text);
    if (!key) return std::unexpected(failure(std::move(key.error())));
    const Change change = [&](toml::table& root) -> std::expected<void, std::string> {
        auto artwork = section_mut(root, "artwork");
        if (!artwork) return std::unexpected(std::move(artwork.error()));
        toml::table* table = (*artwork)->as_table();
        if (table == nullptr) return std::unexpected(std::string("Invalid artwork section"));
        table->insert_or_assign("api_key", *key);
        return {};
    };
    return update_store(wait, [&](SettingsStore& store) -> std::expected<void, std::string> {
        if (auto done = rewrite(store, change); !done) return done;
        (void)change(store.document);
        return {};
    });
}

std::expected<void, std::string> set_api_key(std::string_view text) { return text_only(try_set_api_key(text, {})); }

namespace detail {

std::expected<void, std::string> load_frontend_with(
    std::string_view name, const std::function<std::expected<toml::table, std::string>(const toml::node*)>& convert) {
    const std::lock_guard guard(process_lock());
    SettingsStore& store = store_locked();
    if (store.load_error) return std::unexpected(*store.load_error);
    auto encoded = convert(frontend_node(store.document, name));
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    store.baselines.insert_or_assign(std::string(name), std::make_unique<toml::table>(std::move(*encoded)));
    return {};
}

WriteResult try_save_frontend_table(std::string_view name, const toml::table& value, const ReadBack& read_back,
                                    LockWait wait) {
    return update_store(wait, [&](SettingsStore& store) -> std::expected<void, std::string> {
        Value base;
        bool from_baseline = false;
        if (const auto it = store.baselines.find(name); it != store.baselines.end() && it->second) {
            base = clone(*it->second);
            from_baseline = true;
        } else if (const toml::node* stored = frontend_node(store.document, name)) {
            base = clone(*stored);
        }
        // Without a baseline the program never saw its table, so keys its record does not know stay.
        if (!from_baseline && base && base->is_table()) {
            toml::table& b = *base->as_table();
            for (auto it = b.begin(); it != b.end();) {
                it = value.contains(it->first.str()) ? std::next(it) : b.erase(it);
            }
        }

        const Change change = [&](toml::table& root) -> std::expected<void, std::string> {
            auto frontends = section_mut(root, "frontends");
            if (!frontends) return std::unexpected(std::move(frontends.error()));
            auto section = section_mut(**frontends, name);
            if (!section) return std::unexpected(std::move(section.error()));
            std::optional<toml::table> reading;
            if (read_back) reading = read_back(**section);
            merge_slot(*(*frontends)->as_table(), name, base.get(), value,
                       {static_cast<bool>(read_back), reading ? &*reading : nullptr});
            return {};
        };
        if (auto done = rewrite(store, change); !done) return done;
        (void)change(store.document);
        store.baselines.insert_or_assign(std::string(name), std::make_unique<toml::table>(value));
        return {};
    });
}

std::expected<void, std::string> save_frontend_table(std::string_view name, const toml::table& value,
                                                     const ReadBack& read_back) {
    return text_only(try_save_frontend_table(name, value, read_back, {}));
}

void seed_temp_names(std::uint64_t seed) { file_io::detail::seed_temp_names(seed); }

std::string next_temp_name(std::string_view target) { return file_io::detail::next_temp_name(target); }

}  // namespace detail

std::expected<void, std::string> write_atomically(const std::filesystem::path& path, std::string_view text) {
    // A new file is readable by its owner only, since it may hold the API key.
    auto written = file_io::write_atomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {.new_mode = 0600});
    if (!written) return std::unexpected(at_path(written.error().message(), written.error().path));
    return {};
}

}  // namespace zelvo::settings
