#pragma once
// The artwork disk cache shared by the programs: per game a folder <slug>/<identity> below
// $XDG_CACHE_HOME/zelvo/artwork (by default ~/.cache/zelvo/artwork), holding the service's metadata
// record as received and the downloaded images. Files are only added or replaced, each through a
// process-unique temporary name and a rename, so readers see the old or the new file whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvo/core-api/metadata.hpp"
#include "zelvo/core-api/records.hpp"

namespace zelvo::artwork {

inline constexpr std::string_view index_file_name = "metadata-v1.json";
inline constexpr std::chrono::seconds index_freshness{86'400};

// $XDG_CACHE_HOME/zelvo/artwork, else $HOME/.cache/zelvo/artwork, else the relative "artwork".
std::filesystem::path cache_root();
// The game's folder: the root, then the system slug, then the identity text.
std::filesystem::path game_dir(const GameKey& key);

// The file's bytes; none when it cannot be opened or read, is not a regular file, is empty, or is larger than
// `limit`.
std::optional<std::vector<std::uint8_t>> read_limited(const std::filesystem::path& path, std::uint64_t limit);

// Replaces the file: parent folders created, then file_io::write_atomically. Failures leave the cache without (or with
// the older) file and are not reported.
void store_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
inline void write_cached(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    store_file(path, bytes);
}

// Whether an index last changed at `modified` is stale at `now` (a time in the future is stale).
bool index_is_stale(std::filesystem::file_time_type modified, std::filesystem::file_time_type now);

// The game's metadata record: the fresh cached index, else the service's reply (stored as the new
// index when it parses), else a stale cached index; the failure text when there is none.
std::expected<metadata::Metadata, std::string> load_index(const GameKey& key);

// None when the job goes on, else the text it ends with.
using CancelCheck = std::function<std::optional<std::string>()>;
// Whether downloaded bytes may be kept in the cache (for example: they look like an image).
using StoreCheck = std::function<bool(std::span<const std::uint8_t>)>;

// The image of one art kind for a release: none when the game has no variant of the kind for the
// region; the cached file, else the download (stored unless cancelled meanwhile or refused by
// `storable`; refused bytes are still returned). A failed download gives "artwork {variant}: {text}".
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> load_source(
    const GameKey& key, const metadata::Metadata& record, std::string_view kind, std::uint8_t region_tag,
    const CancelCheck& cancelled, const StoreCheck& storable = {});
// The file a variant of a game is cached in.
std::filesystem::path source_path(const GameKey& key, std::string_view variant);

}  // namespace zelvo::artwork
