#pragma once
// Console detection from a ROM file's name, and the errors of building a core from ROM bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zelvo/core-api/records.hpp"

namespace zelvo {

// Why an SNES image cannot be used as a cartridge.
enum class CartridgeError : std::uint8_t { InvalidRomHeader, InvalidMemoryMap };
std::string_view cartridge_error_text(CartridgeError error) noexcept;

struct LoadError {
    enum class Kind : std::uint8_t { UnknownFormat, Snes, Gba };
    Kind kind = Kind::UnknownFormat;
    std::string path;                                             // UnknownFormat: the path's display text
    CartridgeError cartridge = CartridgeError::InvalidRomHeader;  // Snes
    std::string gba_error;                                        // Gba

    static LoadError unknown_format(std::string path) {
        return {Kind::UnknownFormat, std::move(path), CartridgeError::InvalidRomHeader, {}};
    }
    static LoadError snes(CartridgeError error) { return {Kind::Snes, {}, error, {}}; }

    std::string message() const;
};

namespace cores {

// The console a ROM file belongs to, from its extension ("sfc" and "smc" SNES, "gba" GBA, ASCII
// case ignored). A name whose only dot is its first character has no extension.
std::expected<System, LoadError> detect_system(const std::filesystem::path& path);

// The extension as the detection sees it: none for no dot, a leading-dot-only name or a name
// that is not valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The front ends' text when a core gives no cartridge facts.
inline constexpr std::string_view missing_cartridge_info = "loaded core did not provide cartridge metadata";

}  // namespace cores
}  // namespace zelvo

template <>
struct fmt::formatter<zelvo::LoadError> : fmt::formatter<std::string_view> {
    auto format(const zelvo::LoadError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
