/*
 * Chooses a console from the ending of a ROM file's name and words the failures of loading.
 * detect_system takes the ending from file_extension, compares it without regard to case, and
 * returns an unknown-format LoadError when nothing matches. The file itself is not opened, so a
 * wrong ending gives a wrong console.
 */
#include "zelvo/core-api/cores.hpp"

#include <cctype>

#include "zelvo/common/text.hpp"

namespace zelvo {

std::string_view cartridge_error_text(CartridgeError error) noexcept {
    return error == CartridgeError::InvalidMemoryMap ? "Invalid memory map" : "Invalid ROM header";
}

// The return after the switch serves a kind value outside the enumerators.
std::string LoadError::message() const {
    switch (kind) {
        case Kind::UnknownFormat: return fmt::format("No supported console matches ROM file {}", path);
        case Kind::Snes: return fmt::format("Invalid SNES cartridge: {}", cartridge_error_text(cartridge));
        case Kind::Gba: return fmt::format("Cannot load GBA cartridge: {}", gba_error);
    }
    return "Unknown load error";
}

namespace cores {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for a negative char, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// "a.b.sfc" gives "sfc", "game." gives an empty ending, and ".sfc" or "game" gives none.
std::optional<std::string> file_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (!text::is_valid_utf8(extension)) return std::nullopt;
    return extension;
}

std::expected<System, LoadError> detect_system(const std::filesystem::path& path) {
    if (const auto extension = file_extension(path)) {
        if (equals_ascii_nocase(*extension, "sfc") || equals_ascii_nocase(*extension, "smc")) return System::Snes;
        if (equals_ascii_nocase(*extension, "gba")) return System::Gba;
    }
    // The message needs valid UTF-8, which a path's raw bytes need not be.
    return std::unexpected(LoadError::unknown_format(text::decode_utf8_lossy(path.native())));
}

}  // namespace cores
}  // namespace zelvo
