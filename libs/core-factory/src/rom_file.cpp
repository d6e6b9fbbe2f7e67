/*
 * Reads through the shared file reader with its ROM settings and reduces a failure to the plain
 * text of its message.
 */
#include "zelvo/core-factory/rom_file.hpp"

#include "zelvo/common/file_io.hpp"

namespace zelvo::core_factory {

std::expected<std::vector<std::uint8_t>, std::string> read_rom_limited(const std::filesystem::path& path) {
    auto bytes = file_io::read_file(path, file_io::rom);
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
}

}  // namespace zelvo::core_factory
