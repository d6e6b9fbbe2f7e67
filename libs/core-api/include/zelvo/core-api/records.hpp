#pragma once
// The records every core hands to the front ends: consoles, buttons, controllers, the frame, the
// audio format, the cartridge facts and the names a game's files are keyed by.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "zelvo/common/shared_string.hpp"

namespace zelvo {

enum class System : std::uint8_t { Snes = 0, Gba = 1 };

std::string_view system_slug(System system) noexcept;  // "snes", "gba"
std::string_view system_name(System system) noexcept;  // "SNES", "GBA"

// Pad buttons; the ids are those of the SNES pad.
enum class Button : std::uint8_t { Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select };
inline constexpr std::size_t button_count = 12;
std::string_view button_name(Button button) noexcept;

struct ControllerInfo {
    std::vector<Button> buttons;
    SharedString name;
    unsigned port = 0;

    bool has_button(Button button) const noexcept {
        return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
    }
};

// The core's picture: 32-bit pixels row after row, each pixel R, G, B, A in memory.
struct FrameView {
    std::span<const std::uint32_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::span<const std::uint8_t> bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4};
    }
};

struct AudioSpec {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const AudioSpec&, const AudioSpec&) = default;
};

struct RomIdentity {
    std::string sha1;  // 40 lower-case hexadecimal digits
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;

    static RomIdentity of(std::span<const std::uint8_t> rom);
    friend bool operator==(const RomIdentity&, const RomIdentity&) = default;
};

enum class SaveKind : std::uint8_t { CartridgeSram = 0 };

struct SaveInfo {
    std::uint64_t size = 0;
    SaveKind kind = SaveKind::CartridgeSram;
    bool battery = false;
    friend bool operator==(const SaveInfo&, const SaveInfo&) = default;
};

enum class VideoStandard : std::uint8_t { Ntsc = 0, Pal = 1 };
std::string_view video_standard_name(VideoStandard standard) noexcept;

// A region: tags 0..17 are the SNES header's region codes; tag 18 (Other) carries the raw code.
struct Region {
    static constexpr std::uint8_t other_tag = 18;
    std::uint8_t tag = 0;
    std::uint8_t code = 0;

    static constexpr Region from_code(std::uint8_t code) noexcept {
        return {code < other_tag ? code : other_tag, code};
    }
    std::string display() const;
    friend bool operator==(const Region&, const Region&) = default;
};

struct GameKey {
    std::string identity;  // the ROM's SHA-1 text
    System system = System::Snes;
    friend bool operator==(const GameKey&, const GameKey&) = default;
};

struct CartridgeInfo {
    std::string title;
    RomIdentity identity;
    std::optional<SaveInfo> save;
    std::optional<Region> region;
    System system = System::Snes;
    std::optional<VideoStandard> video_standard;

    GameKey game_key() const { return {identity.sha1, system}; }
};

struct SystemInfo {
    std::vector<SharedString> tags;
    SharedString name;
    SharedString rom_name;
};

// "{} MB" for whole mebibytes, "{} B" below 1024, else "{} KB" with the remainder dropped.
std::string format_size(std::uint64_t bytes);

}  // namespace zelvo

template <>
struct fmt::formatter<zelvo::Region> : fmt::formatter<std::string_view> {
    auto format(const zelvo::Region& r, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(r.display(), ctx);
    }
};
template <>
struct fmt::formatter<zelvo::VideoStandard> : fmt::formatter<std::string_view> {
    auto format(zelvo::VideoStandard v, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(zelvo::video_standard_name(v), ctx);
    }
};
