// Title and region decoding of the GBA cartridge header.

#include "zelvo/gba/cartridge/header.hpp"

#include <algorithm>
#include <array>

#include "zelvo/common/text.hpp"

namespace zelvo::gba::cartridge {

std::string read_title(std::span<const std::uint8_t> rom) {
    if (rom.size() <= title_offset) return {};
    const std::span<const std::uint8_t> bytes =
        rom.subspan(title_offset, std::min(title_length, rom.size() - title_offset));
    std::string title = text::decode_utf8_lossy(bytes);
    // In valid UTF-8 a zero byte is always the whole character U+0000.
    while (!title.empty() && title.back() == '\0') title.pop_back();
    return title;
}

std::uint8_t region_code(std::uint8_t letter) noexcept {
    // Indexed by letter - 'D', covering 'D' to 'S'.
    static constexpr std::array<std::uint8_t, 16> codes = {9,   1,   6,   255, 255, 10,  0,   255,  // D E F G H I J K
                                                           255, 255, 255, 255, 2,   255, 255, 8};   // L M N O P Q R S
    if (letter < 'D' || letter > 'S') return no_region;
    return codes[letter - 'D'];
}

std::optional<std::uint8_t> region_letter(std::span<const std::uint8_t> rom) noexcept {
    if (rom.size() <= region_letter_offset) return std::nullopt;
    return rom[region_letter_offset];
}

CartridgeInfo cartridge_info(std::span<const std::uint8_t> rom) {
    CartridgeInfo info;
    info.title = read_title(rom);
    info.identity = RomIdentity::of(rom);
    info.save = std::nullopt;
    if (const auto letter = region_letter(rom)) {
        const std::uint8_t code = region_code(*letter);
        if (code != no_region) info.region = Region{code, *letter};
    }
    info.system = System::Gba;
    info.video_standard = std::nullopt;
    return info;
}

}  // namespace zelvo::gba::cartridge
