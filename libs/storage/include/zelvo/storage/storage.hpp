#pragma once
// The data directory and the per-game files in it: savestate slots, the battery save RAM backup
// and the game's script, plus the switch that stops save RAM from being written back once its
// restore failed.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "zelvo/common/file_io.hpp"
#include "zelvo/core-api/core.hpp"
#include "zelvo/core-api/records.hpp"
#include "zelvo/core-api/savestate.hpp"

namespace zelvo::storage {

// ZELVO_DATA_DIR when set (an empty value means the working directory), else
// $XDG_DATA_HOME/zelvo (by default ~/.local/share/zelvo), else the relative folder "zelvo-data".
// Nothing is created here.
std::filesystem::path data_dir();
std::filesystem::path base_dir();

struct SaveSlot {
    enum class Tag : std::uint8_t { Quick = 0, Numbered = 1 };
    Tag tag = Tag::Quick;
    std::uint8_t number = 0;  // 0..9 for Numbered, 0 for Quick

    static constexpr SaveSlot quick() noexcept { return {Tag::Quick, 0}; }
    static constexpr SaveSlot numbered(std::uint8_t n) noexcept { return {Tag::Numbered, n}; }
    friend constexpr bool operator==(const SaveSlot&, const SaveSlot&) = default;
};

// The fixed slot list: the quick slot, then numbered slots 0 to 9. Front ends wrap around it.
inline constexpr std::array<SaveSlot, 11> slot_list = {
    SaveSlot::quick(),     SaveSlot::numbered(0), SaveSlot::numbered(1), SaveSlot::numbered(2),
    SaveSlot::numbered(3), SaveSlot::numbered(4), SaveSlot::numbered(5), SaveSlot::numbered(6),
    SaveSlot::numbered(7), SaveSlot::numbered(8), SaveSlot::numbered(9)};

std::string slot_key(SaveSlot slot);    // "quick", "0".."9"
std::string slot_label(SaveSlot slot);  // "Quick", "Slot 0".."Slot 9"

struct GameFile {
    enum class Kind : std::uint8_t { StateQuick = 0, StateNumbered = 1, SaveRam = 2, Script = 3 };
    Kind kind = Kind::SaveRam;
    std::uint8_t number = 0;

    static constexpr GameFile state(SaveSlot slot) noexcept {
        return slot.tag == SaveSlot::Tag::Quick ? GameFile{Kind::StateQuick, 0}
                                                : GameFile{Kind::StateNumbered, slot.number};
    }
    static constexpr GameFile save_ram() noexcept { return {Kind::SaveRam, 0}; }
    static constexpr GameFile script() noexcept { return {Kind::Script, 0}; }

    // "<slug>/states/<identity>/quick.sav" and the like, with "/" as separator.
    static std::string relative_path(const GameKey& key, GameFile file);
    friend constexpr bool operator==(const GameFile&, const GameFile&) = default;
};

struct StoredSlot {
    std::uint64_t size = 0;
    SaveSlot slot;
    friend bool operator==(const StoredSlot&, const StoredSlot&) = default;
};

struct StorageError {
    enum class Kind : std::uint8_t { Unavailable, Io, InvalidIdentity, Refused };
    Kind kind = Kind::Io;
    std::string text;  // Unavailable: the reason; Io and Refused: the path; InvalidIdentity: the identity
    std::error_code error;
    std::string reason;  // Refused: why the file was not read (not a regular file, too large)

    static StorageError unavailable(std::string reason) { return {Kind::Unavailable, std::move(reason), {}, {}}; }
    static StorageError io(const std::filesystem::path& path, std::error_code error);
    static StorageError refused(const std::filesystem::path& path, std::string reason);
    // A failure of file_io's reading or writing: the system's (Io) or its refusal (Refused), with the file.
    static StorageError from(const file_io::FileError& error);
    static StorageError invalid_identity(std::string identity) {
        return {Kind::InvalidIdentity, std::move(identity), {}, {}};
    }

    std::string message() const;
};

// A missing file gives none. Anything but a regular file, and a file larger than its kind may be (a
// savestate, save RAM or a script), is refused unread and left as it is.
std::expected<std::optional<std::vector<std::uint8_t>>, StorageError> read_file(const std::filesystem::path& base,
                                                                                const GameKey& key, GameFile file);
// The slots that have a state file, in slot-list order.
std::expected<std::vector<StoredSlot>, StorageError> list_slots(const std::filesystem::path& base, const GameKey& key);
// Replaces the file atomically (file_io::write_atomically): the bytes go to a fresh temporary file
// beside it, which is flushed to disk and renamed over the target. Writes of one file are serialised.
// A failure names the file (the temporary when writing it failed) and gives the system's reason.
std::expected<void, StorageError> write_file(const std::filesystem::path& base, const GameKey& key, GameFile file,
                                             std::span<const std::uint8_t> bytes);
// A missing file is success.
std::expected<void, StorageError> delete_file(const std::filesystem::path& base, const GameKey& key, GameFile file);

// Removes the temporaries that writers of this game's files left when they were stopped midway (and that no
// running writer holds) from its states, saves and scripts folders; for a program to call when it opens the game.
// Returns how many it removed.
std::size_t clear_stale_temporaries(const std::filesystem::path& base, const GameKey& key);

struct SaveRamError {
    enum class Kind : std::uint8_t { Disabled, Storage, Savestate, DoesNotFit };
    Kind kind = Kind::Disabled;
    std::optional<StorageError> storage;
    std::optional<SavestateError> savestate;
    std::uint64_t size = 0;  // DoesNotFit: the stored backup's length

    static SaveRamError disabled() { return {Kind::Disabled, std::nullopt, std::nullopt, 0}; }
    static SaveRamError from(StorageError e) { return {Kind::Storage, std::move(e), std::nullopt, 0}; }
    static SaveRamError from(SavestateError e) { return {Kind::Savestate, std::nullopt, std::move(e), 0}; }
    static SaveRamError does_not_fit(std::uint64_t size) {
        return {Kind::DoesNotFit, std::nullopt, std::nullopt, size};
    }

    std::string message() const;
};

// Shared by a front end's window and its background tasks; enabled when made, and once disabled
// never enabled again.
class SaveRamPersistence {
public:
    static SaveRamPersistence create() { return SaveRamPersistence(); }
    bool is_enabled() const noexcept { return flag_->load(std::memory_order_relaxed) != 0; }
    void disable() const noexcept { flag_->store(0, std::memory_order_relaxed); }

private:
    SaveRamPersistence() : flag_(std::make_shared<std::atomic<std::uint8_t>>(1)) {}
    std::shared_ptr<std::atomic<std::uint8_t>> flag_;
};

// Restores the game's save RAM backup into the core when a game is opened. Returns true when a
// backup was handed over, false when there was none. On a failed read or a refused backup the
// switch is disabled, so the backup is never overwritten while the game stays open.
std::expected<bool, SaveRamError> restore_save_ram(const std::filesystem::path& base, const GameKey& key, Core& core,
                                                   const SaveRamPersistence& persistence);
// Writes the core's save RAM back, when persistence is enabled and the cartridge has save RAM.
std::expected<void, SaveRamError> flush_save_ram(const std::filesystem::path& base, const GameKey& key,
                                                 const Core& core, const SaveRamPersistence& persistence);

}  // namespace zelvo::storage

template <>
struct fmt::formatter<zelvo::storage::StorageError> : fmt::formatter<std::string_view> {
    auto format(const zelvo::storage::StorageError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
template <>
struct fmt::formatter<zelvo::storage::SaveRamError> : fmt::formatter<std::string_view> {
    auto format(const zelvo::storage::SaveRamError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
