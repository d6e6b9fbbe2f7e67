#include "save/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "zelvo/common/text.hpp"
#include "zelvo/core-api/savestate.hpp"
#include "zelvo/core-factory/rom_file.hpp"

namespace zelvo::debugger::save {

namespace {

std::string lossy(const std::string& native) { return text::decode_utf8_lossy(std::string_view(native)); }

std::string final_component(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    // "dir/" names the folder itself.
    if (name.empty() && path.has_parent_path() && path.parent_path() != path) name = path.parent_path().filename();
    return name.native();
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string os_error(int code) { return std::strerror(code); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string file_name_text(const std::filesystem::path& path) {
    std::string name = final_component(path);
    if (name.empty() || name == "..") return lossy(path.native());
    return lossy(name);
}

std::string display_path(const std::filesystem::path& path) { return lossy(path.native()); }

bool has_lua_extension(const std::filesystem::path& path) {
    const std::string name = final_component(path);
    if (name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return ascii_iequals(std::string_view(name).substr(dot + 1), "lua");
}

OpenKind classify(std::string_view file_name, std::span<const std::uint8_t> bytes) {
    if (file_name.size() >= 4 && ascii_iequals(file_name.substr(file_name.size() - 4), ".lua")) return OpenKind::Script;
    if (savestate::is_savestate(bytes)) return OpenKind::Savestate;
    return OpenKind::Rom;
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const std::filesystem::path& path) {
    return core_factory::read_rom_limited(path);
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string content(bytes->begin(), bytes->end());
    if (!text::is_valid_utf8(content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const BeforeReplace& before_replace) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return std::unexpected(os_error(EISDIR));

    std::random_device seed;
    std::filesystem::path temporary;
    Fd file;
    for (int attempt = 0; attempt < 16 && file.fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{:08x}.tmp", path.filename().native(), seed());
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    }
    if (file.fd < 0) return std::unexpected(std::string("too many temporary files exist"));

    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(text));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (exists && ::fchmod(file.fd, target.st_mode & 07777) != 0) return fail(os_error(errno));
    if (::fsync(file.fd) != 0) return fail(os_error(errno));
    if (::close(std::exchange(file.fd, -1)) != 0) return fail(os_error(errno));
    if (before_replace) {
        if (auto hook = before_replace(temporary); !hook) return fail(std::move(hook.error()));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(os_error(errno));
    // The rename itself reaches the disk with the folder.
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return {};
}

}  // namespace zelvo::debugger::save
