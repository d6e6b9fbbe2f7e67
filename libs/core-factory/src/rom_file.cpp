#include "zelvo/core-factory/rom_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace zelvo::core_factory {

namespace {

std::string os_error() { return std::strerror(errno); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_rom_limited(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
    const auto reported = static_cast<std::uint64_t>(st.st_size);
    if (reported > rom_size_limit)
        return std::unexpected(fmt::format("ROM exceeds the {} MiB limit", rom_size_limit >> 20));

    std::vector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(reported));
    std::size_t filled = 0;
    // Never take in more than the limit plus one byte, so a file that grows cannot make us read
    // without bound.
    const std::size_t cap = static_cast<std::size_t>(rom_size_limit) + 1;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap) break;
            bytes.resize(std::min(cap, std::max<std::size_t>(bytes.size() * 2, 65536)));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > rom_size_limit) return std::unexpected(std::string("ROM grew beyond the size limit while reading"));
    bytes.resize(filled);
    return bytes;
}

}  // namespace zelvo::core_factory
