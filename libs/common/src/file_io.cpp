#include "zelvo/common/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace zelvo::file_io {

namespace fs = std::filesystem;

namespace {

std::error_code system_error(int code) { return {code, std::generic_category()}; }

FileError failed(const fs::path& path, int code) { return {path, system_error(code), {}}; }
FileError refused(const fs::path& path, std::string reason) { return {path, {}, std::move(reason)}; }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string_view special_file(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

std::string too_large(const FileKind& kind, std::uint64_t size) {
    return fmt::format("{} of {} bytes exceeds the {} MiB limit", kind.noun, size, kind.limit / MiB);
}

thread_local std::mt19937_64 temp_names{std::random_device{}()};

}  // namespace

std::string FileError::message() const { return error ? error.message() : reason; }

std::expected<std::vector<std::uint8_t>, FileError> read_file(const fs::path& path, const FileKind& kind) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return std::unexpected(failed(path, errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(failed(path, errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(failed(path, EISDIR));
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(refused(path, fmt::format("{} is not a regular file", special_file(st.st_mode))));
    }
    const auto reported = static_cast<std::uint64_t>(st.st_size);
    if (reported > kind.limit) return std::unexpected(refused(path, too_large(kind, reported)));
    if (const int flags = ::fcntl(file.fd, F_GETFL); flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(failed(path, errno));
    }

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reported));
    std::size_t filled = 0;
    // Never more than the limit plus one byte, so a file that grows while it is read cannot make us read without
    // bound.
    const std::size_t cap = static_cast<std::size_t>(kind.limit) + 1;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap) break;
            bytes.resize(std::min(cap, std::max<std::size_t>(bytes.size() * 2, 65536)));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failed(path, errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > kind.limit) {
        return std::unexpected(refused(
            path, fmt::format("{} grew beyond the {} MiB limit while being read", kind.noun, kind.limit / MiB)));
    }
    bytes.resize(filled);
    return bytes;
}

namespace {

// A temporary is named ".<target>.tmp" and six letters or digits, so that whoever looks into the folder sees what
// it was for, and a later write of the same target can find the ones a crash left.
constexpr std::string_view temp_mark = ".tmp";
constexpr std::size_t temp_letters = 6;
// What earlier versions named every temporary: ".tmp" and six letters or digits, whatever the target.
constexpr std::size_t legacy_temp_length = temp_mark.size() + temp_letters;

bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool ends_with_temp_suffix(std::string_view name) {
    if (name.size() < legacy_temp_length) return false;
    const std::string_view suffix = name.substr(name.size() - legacy_temp_length);
    return suffix.starts_with(temp_mark) && std::ranges::all_of(suffix.substr(temp_mark.size()), is_letter_or_digit);
}

// The target's name as its temporaries carry it: whole, unless the temporary's name would not fit in a folder
// entry; then cut short, never inside a UTF-8 character.
std::string_view temp_stem(std::string_view target) {
    constexpr std::size_t room = NAME_MAX - 1 - legacy_temp_length;
    if (target.size() <= room) return target;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(target[cut]) & 0xC0) == 0x80) --cut;
    return target.substr(0, cut);
}

// The target name a temporary's name carries (cut short as temp_stem cuts it), or none for any other name.
std::optional<std::string_view> stem_of(std::string_view name) {
    if (name.size() < 2 + legacy_temp_length || name.front() != '.' || !ends_with_temp_suffix(name)) {
        return std::nullopt;
    }
    return name.substr(1, name.size() - 1 - legacy_temp_length);
}

bool is_legacy_temporary(std::string_view name) {
    return name.size() == legacy_temp_length && ends_with_temp_suffix(name);
}

// A writer holds its temporary locked from just after it is made until it is renamed or removed, so a temporary
// that can be locked is one whose writer is gone. The name is checked again under the lock: the file locked may
// have been renamed over its target in the meantime, and a new temporary given the old name.
bool remove_if_unheld(int folder, const char* name) {
    const Fd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return false;
    struct stat held {};
    if (::fstat(file.fd, &held) != 0 || !S_ISREG(held.st_mode)) return false;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        return false;
    }
    return ::unlinkat(folder, name, 0) == 0;
}

// Removes the unheld temporaries of `folder` whose names `pick` accepts. Best effort: what cannot be listed or
// removed stays for a later run.
template <typename Pick>
std::size_t remove_unheld_temporaries(const fs::path& folder, Pick pick) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        if (pick(std::string_view(entry->d_name))) candidates.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    for (const std::string& name : candidates) removed += remove_if_unheld(::dirfd(listing), name.c_str()) ? 1 : 0;
    ::closedir(listing);
    return removed;
}

}  // namespace

std::expected<void, FileError> write_atomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                const WriteOptions& options) {
    fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (dir.is_relative()) {
        std::error_code ec;
        const auto cwd = fs::current_path(ec);
        if (ec) return std::unexpected(FileError{dir, ec, {}});
        dir = cwd / dir;
    }

    // lstat: a link at the target is replaced like a missing file, so neither its target's mode nor its target's
    // contents matter.
    mode_t mode = options.new_mode;
    bool keep_mode = false;
    if (struct stat existing{}; ::lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return std::unexpected(failed(path, EISDIR));
        if (S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
            keep_mode = true;
            // A file its user made read-only is left as it is: the rename would replace it all the same, and as root
            // the access check alone passes, so a file without any write bit is refused too. The access check's own
            // reason is the one given: on a read-only file system it is not a matter of permissions.
            if ((mode & 0222) == 0) return std::unexpected(failed(path, EACCES));
            if (::access(path.c_str(), W_OK) != 0) return std::unexpected(failed(path, errno));
        }
    }

    // What an earlier writer of this target left when it was stopped midway; cleared first, so that on a full disk
    // the space they hold is there for this write.
    const std::string target_name = path.filename().string();
    const std::string_view stem = temp_stem(target_name);
    remove_unheld_temporaries(dir, [&](std::string_view name) { return stem_of(name) == stem; });

    // A fresh name opened exclusively: a link or a folder someone put at one name only makes us pick another.
    fs::path temp;
    Fd file;
    for (std::uint32_t attempt = 1;; ++attempt) {
        if (attempt > 65536) return std::unexpected(refused(dir, "too many temporary files exist"));
        temp = dir / detail::next_temp_name(target_name);
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.new_mode);
        if (file.fd >= 0) {
            // Between the open and the lock another writer's clean-up may have taken the file for a crashed
            // writer's: it then holds the lock, or has removed the name. Either way this name is given up. A file
            // system without these locks fails both sides' lock, and then nothing is removed.
            if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat st {};
                if (::fstat(file.fd, &st) != 0) {
                    const int error = errno;
                    ::unlink(temp.c_str());
                    return std::unexpected(failed(temp, error));
                }
                if (st.st_nlink > 0) break;
            } else if (errno != EWOULDBLOCK) {
                break;
            }
            ::close(std::exchange(file.fd, -1));
        } else {
            const int error = errno;
            if (error != EEXIST && error != EADDRINUSE) return std::unexpected(failed(temp, error));
        }
        if (attempt == 3)
            detail::seed_temp_names((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}());
    }

    const auto fail = [&](FileError error) -> std::expected<void, FileError> {
        ::unlink(temp.c_str());
        if (file.fd >= 0) ::close(std::exchange(file.fd, -1));
        return std::unexpected(std::move(error));
    };
    if (keep_mode && ::fchmod(file.fd, mode) != 0) return fail(failed(temp, errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(failed(temp, errno));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) return fail(failed(temp, errno));
    if (options.before_replace) {
        if (auto hook = options.before_replace(temp); !hook) return fail(refused(temp, std::move(hook.error())));
    }
    // Still locked while it is renamed, so no clean-up takes it for a crashed writer's on the way. The data are on
    // disk already; closing it after the rename has nothing left to report.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(failed(path, errno));
    ::close(std::exchange(file.fd, -1));
    // Makes the rename itself durable; the file is already in place, so a failure here is not one of the write.
    if (const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.fd >= 0) {
        (void)::fsync(folder.fd);
    }
    return {};
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
    return remove_unheld_temporaries(
        folder, [](std::string_view name) { return stem_of(name).has_value() || is_legacy_temporary(name); });
}

namespace detail {

void seed_temp_names(std::uint64_t seed) { temp_names.seed(seed); }

std::string next_temp_name(std::string_view target) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    const std::string_view stem = temp_stem(target);
    std::string name;
    name.reserve(1 + stem.size() + legacy_temp_length);
    name.push_back('.');
    name.append(stem);
    name.append(temp_mark);
    for (std::size_t i = 0; i < temp_letters; ++i) name.push_back(alphabet[pick(temp_names)]);
    return name;
}

bool is_temporary_name(std::string_view name) { return stem_of(name).has_value() || is_legacy_temporary(name); }

}  // namespace detail

}  // namespace zelvo::file_io
