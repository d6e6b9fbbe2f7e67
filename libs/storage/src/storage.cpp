/*
 * Maps a game and a file kind to a path under a base folder, and reads, writes, lists and deletes
 * the files there. The per-game operations build their path through full_path, which checks the
 * identity before it becomes a folder name. Failures come back as StorageError values, and the
 * save RAM functions wrap those in SaveRamError. restore_save_ram has to run before the first
 * flush_save_ram: a failed restore turns off the shared persistence switch, which the flush checks
 * before it writes over the backup.
 */
#include "zelvo/storage/storage.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "zelvo/common/file_io.hpp"
#include "zelvo/common/text.hpp"

namespace zelvo::storage {

namespace fs = std::filesystem;

namespace {

// For message text only: the conversion may replace bytes that are not valid UTF-8, so the result
// must not be used to open the file.
std::string display(const fs::path& path) { return text::decode_utf8_lossy(path.native()); }

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value;
}

// An empty HOME counts as unset and falls through to the password database. With neither, the
// caller gets none and data_dir ends at its relative folder.
std::optional<fs::path> home_dir() {
    if (const char* home = env("HOME"); home != nullptr && *home != '\0') return fs::path(home);
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer, so it has to be copied into a path before the function returns.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && *result->pw_dir != '\0') {
        return fs::path(result->pw_dir);
    }
    return std::nullopt;
}

// The per-user data folder of this platform, when it can be found.
std::optional<fs::path> user_data_folder() {
    // Relative XDG_DATA_HOME values are invalid and ignored.
    if (const char* xdg = env("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg);
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

// Accepts exactly 40 lower-case hex digits. Upper-case digits fail too, so one digest cannot lead
// to two folders that differ only in case.
bool is_valid_identity(std::string_view identity) {
    if (identity.size() != 40) return false;
    for (char c : identity) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string file_name(GameFile file) {
    switch (file.kind) {
        case GameFile::Kind::StateQuick: return fmt::format("quick.{}", "sav");
        case GameFile::Kind::StateNumbered: return fmt::format("slot-{}.{}", file.number, "sav");
        case GameFile::Kind::SaveRam: return "sram.bin";
        case GameFile::Kind::Script: return "script.lua";
    }
    return "sram.bin";
}

std::expected<fs::path, StorageError> full_path(const fs::path& base, const GameKey& key, GameFile file) {
    // The identity becomes a path component: only a SHA-1 text may, so nothing can climb out of
    // the data folder.
    if (!is_valid_identity(key.identity)) {
        return std::unexpected(StorageError::invalid_identity(text::decode_utf8_lossy(key.identity)));
    }
    return base / GameFile::relative_path(key, file);
}

// Must be called before anything else can change errno. As an argument of StorageError::io it is
// evaluated before that function starts building its text.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes of one file are serialised, so of two writers of the same path (a periodic flush and the
// close-time flush, say) the later one's bytes are the ones that stay.
std::shared_ptr<std::mutex> lock_for(const fs::path& path) {
    static std::mutex registry_mutex;
    // Weak pointers keep the registry from holding a mutex alive by itself; the writers own it.
    // The key is the path's text, so two writers share a mutex only when they spell the path the
    // same way.
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[path.native()];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    // Forget entries nobody holds any more.
    for (auto it = registry.begin(); it != registry.end();) {
        // The entry for this path survives the sweep because the local lock still owns its mutex.
        // erase returns the next iterator, which keeps the loop valid after a removal.
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    }
    return lock;
}

const file_io::FileKind& kind_of(GameFile file) {
    switch (file.kind) {
        case GameFile::Kind::StateQuick:
        case GameFile::Kind::StateNumbered: return file_io::savestate;
        case GameFile::Kind::SaveRam: return file_io::save_ram;
        case GameFile::Kind::Script: return file_io::script;
    }
    return file_io::save_ram;
}

}  // namespace

fs::path data_dir() {
    if (const char* dir = env("ZELVO_DATA_DIR")) return fs::path(dir);
    if (auto folder = user_data_folder()) return *folder / "zelvo";
    return fs::path("zelvo-data");
}

fs::path base_dir() { return data_dir(); }

std::string slot_key(SaveSlot slot) {
    // fmt prints an 8-bit unsigned number as digits, not as a character, so numbered slot 3 gives
    // "3". On disk the same slot is "slot-3.sav".
    return slot.tag == SaveSlot::Tag::Quick ? std::string("quick") : fmt::format("{}", slot.number);
}

std::string slot_label(SaveSlot slot) {
    return slot.tag == SaveSlot::Tag::Quick ? std::string("Quick") : fmt::format("Slot {}", slot.number);
}

// Puts key.identity into the path unchecked; full_path validates it first, and any other caller
// has to do the same. Numbered slot 3 gives "<slug>/states/<identity>/slot-3.sav".
std::string GameFile::relative_path(const GameKey& key, GameFile file) {
    const std::string name = file_name(file);
    const std::string_view slug = system_slug(key.system);
    switch (file.kind) {
        case Kind::StateQuick:
        case Kind::StateNumbered: return fmt::format("{}/states/{}/{}", slug, key.identity, name);
        case Kind::SaveRam: return fmt::format("{}/saves/{}/{}", slug, key.identity, name);
        case Kind::Script: return fmt::format("{}/scripts/{}/{}", slug, key.identity, name);
    }
    return name;
}

StorageError StorageError::io(const fs::path& path, std::error_code error) {
    return {Kind::Io, display(path), error, {}};
}

StorageError StorageError::refused(const fs::path& path, std::string reason) {
    return {Kind::Refused, display(path), {}, std::move(reason)};
}

StorageError StorageError::from(const file_io::FileError& error) {
    // A set error code means the system call failed; an unset one means file_io refused the file
    // and only the reason says why.
    if (error.error) return io(error.path, error.error);
    return refused(error.path, error.reason);
}

std::string StorageError::message() const {
    switch (kind) {
        case Kind::Unavailable: return fmt::format("Save directory is unavailable: {}", text);
        case Kind::Io: return fmt::format("I/O error on {}: {}", text, error.message());
        case Kind::InvalidIdentity: return fmt::format("invalid game identity {}", text);
        case Kind::Refused: return fmt::format("Refused {}: {}", text, reason);
    }
    return "I/O error";
}

std::expected<std::optional<std::vector<std::uint8_t>>, StorageError> read_file(const fs::path& base,
                                                                                const GameKey& key, GameFile file) {
    auto path = full_path(base, key, file);
    if (!path) return std::unexpected(path.error());
    auto bytes = file_io::read_file(*path, kind_of(file));
    if (!bytes) {
        // Missing is a success holding an empty optional, distinct from an error: restore_save_ram
        // disables persistence for an error but not for a missing file.
        if (bytes.error().missing()) return std::optional<std::vector<std::uint8_t>>();
        return std::unexpected(StorageError::from(bytes.error()));
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

std::expected<std::vector<StoredSlot>, StorageError> list_slots(const fs::path& base, const GameKey& key) {
    std::vector<StoredSlot> out;
    for (const SaveSlot slot : slot_list) {
        auto path = full_path(base, key, GameFile::state(slot));
        if (!path) return std::unexpected(path.error());
        struct stat st {};
        if (::stat(path->c_str(), &st) != 0) {
            // ENOTDIR means that some parent in the path is not a folder, so no state can exist
            // there and the slot counts as empty. Any other failure ends the whole listing.
            if (errno == ENOENT || errno == ENOTDIR) continue;
            return std::unexpected(StorageError::io(*path, last_error()));
        }
        out.push_back({static_cast<std::uint64_t>(st.st_size), slot});
    }
    return out;
}

std::expected<void, StorageError> write_file(const fs::path& base, const GameKey& key, GameFile file,
                                             std::span<const std::uint8_t> bytes) {
    auto path = full_path(base, key, file);
    if (!path) return std::unexpected(path.error());
    const fs::path parent = path->parent_path();
    std::error_code ec;
    // Folders that already exist are not an error. They must be there before the write, since the
    // temporary file is created beside the target.
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(StorageError::io(parent, ec));

    // Declared before the guard so that it is destroyed after it: the mutex is unlocked before
    // what may be its last owner lets go.
    const auto lock = lock_for(*path);
    std::lock_guard guard(*lock);
    if (auto written = file_io::write_atomically(*path, bytes); !written) {
        return std::unexpected(StorageError::from(written.error()));
    }
    return {};
}

std::expected<void, StorageError> delete_file(const fs::path& base, const GameKey& key, GameFile file) {
    auto path = full_path(base, key, file);
    if (!path) return std::unexpected(path.error());
    // Reads errno straight after unlink; a file that is already gone leaves the wanted state, so
    // it passes as success.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(StorageError::io(*path, last_error()));
    return {};
}

std::size_t clear_stale_temporaries(const fs::path& base, const GameKey& key) {
    std::size_t removed = 0;
    // Only the parent folders matter here. The quick slot stands for all the slots, as the
    // numbered ones live in the same states folder.
    for (const GameFile file : {GameFile::state(SaveSlot::quick()), GameFile::save_ram(), GameFile::script()}) {
        auto path = full_path(base, key, file);
        if (!path) return removed;
        removed += file_io::remove_stale_temporaries(path->parent_path());
    }
    return removed;
}

std::string SaveRamError::message() const {
    switch (kind) {
        case Kind::Disabled: return "Save RAM persistence is disabled because restoring the existing backup failed";
        case Kind::Storage: return storage ? storage->message() : std::string();
        case Kind::Savestate: return savestate ? savestate->message() : std::string();
        case Kind::DoesNotFit: return fmt::format("Stored save RAM ({} bytes) does not fit this cartridge", size);
    }
    return {};
}

std::expected<bool, SaveRamError> restore_save_ram(const fs::path& base, const GameKey& key, Core& core,
                                                   const SaveRamPersistence& persistence) {
    auto stored = read_file(base, key, GameFile::save_ram());
    if (!stored) {
        // The backup may still be intact although it could not be read, so later flushes must not
        // replace it with the core's present RAM.
        persistence.disable();
        return std::unexpected(SaveRamError::from(stored.error()));
    }
    // With no backup there is nothing to protect, so persistence stays enabled and a later flush
    // can create the first one.
    if (!*stored) return false;
    if (!core.load_save_ram(**stored)) {
        persistence.disable();
        return std::unexpected(SaveRamError::does_not_fit((*stored)->size()));
    }
    return true;
}

std::expected<void, SaveRamError> flush_save_ram(const fs::path& base, const GameKey& key, const Core& core,
                                                 const SaveRamPersistence& persistence) {
    if (!persistence.is_enabled()) return std::unexpected(SaveRamError::disabled());
    const auto ram = core.save_ram();
    // A cartridge without save RAM is a success that leaves the disk untouched.
    if (!ram) return {};
    if (auto written = write_file(base, key, GameFile::save_ram(), *ram); !written) {
        return std::unexpected(SaveRamError::from(written.error()));
    }
    return {};
}

}  // namespace zelvo::storage
