#pragma once
// The special files a reader of the user's files must refuse unread, made where a test asks for one: a named pipe
// (a read would wait for a writer that never comes) and a link to /dev/zero (a read would never end). Header only,
// so every test program has it, as it has the wait.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zelvo::test_support {

enum class SpecialFile : std::uint8_t { Fifo, DevZero };

// Makes the special file at `path`, which must not exist yet; false when it could not be made.
[[nodiscard]] inline bool make_special_file(SpecialFile kind, const std::filesystem::path& path) {
    if (kind == SpecialFile::Fifo) return ::mkfifo(path.c_str(), 0600) == 0;
    std::error_code error;
    std::filesystem::create_symlink("/dev/zero", path, error);
    return !error;
}

}  // namespace zelvo::test_support
