// The artwork disk cache: the per-game folders, limited whole-file reads, atomic replacement
// through process-unique temporary names, and the two steps of an artwork job that go through the
// cache (the game's metadata index and one art kind's image).

#include "zelvo/artwork/disk_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "zelvo/artwork/client.hpp"

namespace zelvo::artwork {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint64_t> temp_counter{0};

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

struct Fd {
    int fd = -1;
    explicit Fd(int value) noexcept : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool write_all(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(out.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

fs::path cache_root() {
    if (const char* xdg = non_empty_env("XDG_CACHE_HOME")) return fs::path(xdg) / "zelvo" / "artwork";
    if (const char* home = non_empty_env("HOME")) return fs::path(home) / ".cache" / "zelvo" / "artwork";
    return fs::path("artwork");
}

fs::path game_dir(const GameKey& key) { return cache_root() / system_slug(key.system) / key.identity; }

std::optional<std::vector<std::uint8_t>> read_limited(const fs::path& path, std::uint64_t limit) {
    const Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
    // The buffer follows the file's size, so a small image does not cost a buffer of the whole
    // limit; one byte more shows a file that grew since, which may still grow up to one byte
    // beyond the limit.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size() || (filled == bytes.size() && bytes.size() <= limit)) {
        if (filled == bytes.size()) bytes.resize(static_cast<std::size_t>(limit) + 1);
        const ssize_t n = ::read(in.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled == 0 || filled > limit) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

fs::path temporary_path(const fs::path& target, std::uint64_t counter) {
    fs::path temp = target;
    temp.replace_extension(fmt::format("{}-{}.tmp", ::getpid(), counter));
    return temp;
}

void store_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return;
    const fs::path temp = temporary_path(path, temp_counter.fetch_add(1, std::memory_order_relaxed));
    if (write_all(temp, bytes)) fs::rename(temp, path, ec);
    fs::remove(temp, ec);
}

bool index_is_stale(fs::file_time_type modified, fs::file_time_type now) {
    if (modified > now) return true;
    return now - modified >= index_freshness;
}

std::expected<metadata::Metadata, std::string> load_index(const GameKey& key) {
    const fs::path path = game_dir(key) / index_file_name;
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    const bool stale = ec || index_is_stale(modified, fs::file_time_type::clock::now());

    std::optional<metadata::Metadata> cached;
    if (auto bytes = read_limited(path, metadata_limit)) {
        if (auto parsed = metadata::Metadata::from_json(std::span<const std::uint8_t>(*bytes)))
            cached = std::move(*parsed);
    }
    if (cached && !stale) return std::move(*cached);

    auto reply = fetch_bytes(metadata::artwork_url(key), metadata_limit);
    if (!reply) {
        if (cached) return std::move(*cached);
        return std::unexpected(std::move(reply.error()));
    }
    auto parsed = metadata::Metadata::from_json(std::span<const std::uint8_t>(*reply));
    if (!parsed) {
        if (cached) return std::move(*cached);
        return std::unexpected(std::move(parsed.error()));
    }
    store_file(path, *reply);
    return std::move(*parsed);
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> load_source(
    const GameKey& key, const metadata::Metadata& record, std::string_view kind, std::uint8_t region_tag,
    const CancelCheck& cancelled, const StoreCheck& storable) {
    // The variant is "<kind>/<region>" or "<kind>/<region>_<digits>" with the caller's kind and a
    // region text of ours, so it cannot lead out of the game's folder.
    const std::optional<std::string> variant = pick_variant(record.art, kind, region_tag);
    if (!variant) return std::optional<std::vector<std::uint8_t>>{};
    const fs::path path = source_path(key, *variant);
    if (auto bytes = read_limited(path, image_limit)) return bytes;

    auto image = fetch_bytes(metadata::art_url(key, *variant), image_limit);
    if (!image) return std::unexpected(fmt::format("artwork {}: {}", *variant, image.error()));
    if (cancelled) {
        if (std::optional<std::string> reason = cancelled()) return std::unexpected(std::move(*reason));
    }
    if (!storable || storable(*image)) store_file(path, *image);
    return std::optional<std::vector<std::uint8_t>>(std::move(*image));
}

fs::path source_path(const GameKey& key, std::string_view variant) { return game_dir(key) / "sources" / variant; }

}  // namespace zelvo::artwork
