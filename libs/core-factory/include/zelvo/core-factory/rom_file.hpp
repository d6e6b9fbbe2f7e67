#pragma once
// Reading a ROM file whole, under a size limit, on whatever thread asks; special files are refused unread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvo/common/file_io.hpp"

namespace zelvo::core_factory {

inline constexpr std::uint64_t rom_size_limit = file_io::rom.limit;

// The file's bytes, or the operating system's error text (no path: callers add it).
std::expected<std::vector<std::uint8_t>, std::string> read_rom_limited(const std::filesystem::path& path);

}  // namespace zelvo::core_factory
