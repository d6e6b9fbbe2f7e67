#include "zelvo/common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
            // the access check alone passes, so a file without any write bit is refused too.
            if ((mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return std::unexpected(failed(path, EACCES));
        }
    }

    // A fresh name opened exclusively: a link or a folder someone put at one name only makes us pick another.
    fs::path temp;
    Fd file;
    for (std::uint32_t attempt = 1;; ++attempt) {
        if (attempt > 65536) return std::unexpected(refused(dir, "too many temporary files exist"));
        temp = dir / detail::next_temp_name();
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.new_mode);
        if (file.fd >= 0) break;
        const int error = errno;
        if (error != EEXIST && error != EADDRINUSE) return std::unexpected(failed(temp, error));
        if (attempt == 3)
            detail::seed_temp_names((std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}());
    }

    const auto fail = [&](FileError error) -> std::expected<void, FileError> {
        if (file.fd >= 0) ::close(std::exchange(file.fd, -1));
        ::unlink(temp.c_str());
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
    if (::close(std::exchange(file.fd, -1)) != 0) return fail(failed(temp, errno));
    if (options.before_replace) {
        if (auto hook = options.before_replace(temp); !hook) return fail(refused(temp, std::move(hook.error())));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(failed(path, errno));
    // Makes the rename itself durable; the file is already in place, so a failure here is not one of the write.
    if (const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.fd >= 0) {
        (void)::fsync(folder.fd);
    }
    return {};
}

namespace detail {

void seed_temp_names(std::uint64_t seed) { temp_names.seed(seed); }

std::string next_temp_name() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name.push_back(alphabet[pick(temp_names)]);
    return name;
}

}  // namespace detail

}  // namespace zelvo::file_io
