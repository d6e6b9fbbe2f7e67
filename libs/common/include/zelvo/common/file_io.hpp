#pragma once
// Reading and replacing the user's files. A read never blocks on a special file and never takes in more than its
// kind of file may hold; a write replaces a file whole or not at all and never writes through a planted link.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvo::file_io {

inline constexpr std::uint64_t MiB = 1024 * 1024;

// What a file is for and the most it may hold.
struct FileKind {
    std::string_view noun;  // "ROM", "savestate", … as the size refusal names it
    std::uint64_t limit = 0;
};

inline constexpr FileKind rom{"ROM", 64 * MiB};
// The largest savestate a core writes is about 1.5 MiB (an SNES cartridge with 1 MiB of save memory, with or
// without a coprocessor), a GBA one about 0.75 MiB.
inline constexpr FileKind savestate{"savestate", 16 * MiB};
// Cartridge save memory is at most 1 MiB (SNES) or 128 KiB (GBA).
inline constexpr FileKind save_ram{"save RAM", 4 * MiB};
inline constexpr FileKind script{"script", 8 * MiB};
inline constexpr FileKind settings{"settings file", 4 * MiB};

struct FileError {
    std::filesystem::path path;  // the file it is about (a write's temporary file when writing it failed)
    std::error_code error;       // the system's error; empty for a refusal of ours
    std::string reason;          // the refusal's text when `error` is empty

    bool missing() const noexcept { return error == std::errc::no_such_file_or_directory; }
    // The system's text or the refusal, without the path: callers name the file their own way.
    std::string message() const;
};

// The whole file. Anything but a regular file is refused before a byte is read (a folder with the system's
// "Is a directory"), so a FIFO or a device cannot hang or flood the caller; so is a file larger than the kind's
// limit, and one that grows past it while being read.
std::expected<std::vector<std::uint8_t>, FileError> read_file(const std::filesystem::path& path, const FileKind& kind);

// Runs when the temporary file is complete and on disk, just before it replaces the target; an error aborts the
// write. Tests put a failure here.
using BeforeReplace = std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>;

struct WriteOptions {
    mode_t new_mode = 0666;  // a new file's permission bits (less the umask); a replaced file keeps its own
    BeforeReplace before_replace = {};
};

// Replaces `path` with `bytes`: a fresh temporary name beside it (".<name>.tmp" and six letters or digits), created
// exclusively and never through a link, locked (flock) while it is written, forced to disk and renamed over the
// target, then the folder forced to disk. A link at `path` is itself replaced, its target untouched. A file its user
// made read-only is refused. On any failure the target is as it was and the temporary file is gone; a writer killed
// midway leaves its temporary, which the next write of the same target removes once no live writer holds it.
std::expected<void, FileError> write_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                                const WriteOptions& options = {});

// Removes from `folder` every temporary of write_atomically that no live writer holds, whatever its target, and the
// ".tmp" and six letters or digits that earlier versions left: for a folder only this writer writes to, when a
// program opens it. Returns how many it removed; what cannot be removed is left for a later run.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

namespace detail {
// The generator of temporary names, exposed so a test can predict and pre-create them. Per thread.
void seed_temp_names(std::uint64_t seed);
// The next temporary name for a target of this file name: ".<target>.tmp" and six letters or digits, the target's
// name cut short (never inside a UTF-8 character) where the whole would be too long for a folder entry.
std::string next_temp_name(std::string_view target);
// Whether a folder entry of this name is one of write_atomically's temporaries, of this version or an earlier one.
bool is_temporary_name(std::string_view name);
}  // namespace detail

}  // namespace zelvo::file_io
