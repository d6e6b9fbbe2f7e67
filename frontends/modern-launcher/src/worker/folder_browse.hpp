#pragma once
// The folder browser's worker: one folder listed at a time on the "launcher-folders" thread,
// folders before files, at most 1023 entries; only the newest request's listing is delivered.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zelvo::launcher::worker {

inline constexpr std::size_t FOLDER_ENTRY_LIMIT = 1023;
inline constexpr std::size_t FOLDER_WARNING_LIMIT = 16;

struct FolderEntry {
    std::string name;  // ".." for the parent
    std::filesystem::path path;
    bool is_dir = false;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

struct FolderListing {
    std::filesystem::path directory;  // empty for the top level
    std::vector<FolderEntry> entries;
    std::vector<std::string> warnings;
    bool truncated = false;
};

using FolderOutcome = std::variant<std::string, FolderListing>;

struct FolderBrowseSlot {
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t generation = 0;
    std::optional<std::pair<std::uint64_t, std::filesystem::path>> request;
    std::optional<FolderOutcome> result;
    bool shutdown = false;

    // An empty path asks for the top level.
    void submit(std::filesystem::path path);
    void close();
    std::optional<FolderOutcome> take();
};

// The window thread's handle; dropping it ends the worker.
struct FolderBrowseHandle {
    std::shared_ptr<FolderBrowseSlot> slot;
    bool pending = false;

    FolderBrowseHandle() = default;
    FolderBrowseHandle(FolderBrowseHandle&&) = default;
    FolderBrowseHandle& operator=(FolderBrowseHandle&&) = default;
    ~FolderBrowseHandle();

    void submit(std::filesystem::path path);
    std::optional<FolderOutcome> take();
};

// Lists one request; stops early (returning none) once `still_wanted` says no.
std::optional<FolderOutcome> list_folder(const std::filesystem::path& path, const std::function<bool()>& still_wanted);
// The top level: the file system root, the only "drive" on this system.
FolderListing list_drives();
void browse_folder(const std::shared_ptr<FolderBrowseSlot>& slot);
std::expected<FolderBrowseHandle, std::string> spawn_folder_browse(std::filesystem::path first);

}  // namespace zelvo::launcher::worker
