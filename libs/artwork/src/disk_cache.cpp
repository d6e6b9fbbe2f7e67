// The artwork disk cache: the per-game folders, limited whole-file reads, atomic replacement, and the
// two steps of an artwork job that go through the cache (the game's metadata index and one art kind's
// image).

#include "zelvo/artwork/disk_cache.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "zelvo/artwork/client.hpp"
#include "zelvo/common/file_io.hpp"

namespace zelvo::artwork {
namespace fs = std::filesystem;
namespace {

// A variable set to an empty string counts as unset, so an empty XDG_CACHE_HOME leads on to HOME
// instead of producing a path relative to the working directory.
const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

fs::path cache_root() {
    if (const char* xdg = non_empty_env("XDG_CACHE_HOME")) return fs::path(xdg) / "zelvo" / "artwork";
    if (const char* home = non_empty_env("HOME")) return fs::path(home) / ".cache" / "zelvo" / "artwork";
    return fs::path("artwork");
}

fs::path game_dir(const GameKey& key) { return cache_root() / system_slug(key.system) / key.identity; }

// Missing, unreadable, over-long and empty files all give nullopt, so callers have one case to
// handle: fetch again.
std::optional<std::vector<std::uint8_t>> read_limited(const fs::path& path, std::uint64_t limit) {
    auto bytes = file_io::read_file(path, {"cached file", limit});
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

// Best effort: a failure to create the folder or write the file is dropped, and the caller still
// has its bytes. A bare file name has no parent and is not written.
void store_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return;
    (void)file_io::write_atomically(path, bytes, {.new_mode = 0644});
}

// A time in the future would give a negative age and look fresh until the clock caught up, so it
// counts as stale.
bool index_is_stale(fs::file_time_type modified, fs::file_time_type now) {
    if (modified > now) return true;
    return now - modified >= index_freshness;
}

std::expected<metadata::Metadata, std::string> load_index(const GameKey& key) {
    const fs::path path = game_dir(key) / index_file_name;
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    // On an error `modified` holds no real time; testing `ec` first keeps it out of the
    // subtraction.
    const bool stale = ec || index_is_stale(modified, fs::file_time_type::clock::now());

    // Parsed even when stale, as the fallback for a failed fetch or an unreadable reply.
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
    // Stored only once it has parsed, so a bad reply cannot replace a usable index. The write also
    // renews the file's time; the fallback returns above leave it old, so the next call asks the
    // service again.
    store_file(path, *reply);
    return std::move(*parsed);
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> load_source(
    const GameKey& key, const metadata::Metadata& record, std::string_view kind, std::uint8_t region_tag,
    const CancelCheck& cancelled, const StoreCheck& storable) {
    // The variant is "<kind>/<region>" or "<kind>/<region>_<digits>" with the caller's kind and a
    // region text of ours, so it cannot lead out of the game's folder.
    const std::optional<std::string> variant = pick_variant(record.art, kind, region_tag);
    // Success holding an empty optional means there is no such art, as opposed to an error.
    if (!variant) return std::optional<std::vector<std::uint8_t>>{};
    const fs::path path = source_path(key, *variant);
    // Images have no age check, unlike the index.
    if (auto bytes = read_limited(path, image_limit)) return bytes;

    auto image = fetch_bytes(metadata::art_url(key, *variant), image_limit);
    if (!image) return std::unexpected(fmt::format("artwork {}: {}", *variant, image.error()));
    if (cancelled) {
        if (std::optional<std::string> reason = cancelled()) return std::unexpected(std::move(*reason));
    }
    // A refusal by `storable` only keeps the image out of the cache; it is still returned.
    if (!storable || storable(*image)) store_file(path, *image);
    return std::optional<std::vector<std::uint8_t>>(std::move(*image));
}

fs::path source_path(const GameKey& key, std::string_view variant) { return game_dir(key) / "sources" / variant; }

}  // namespace zelvo::artwork
