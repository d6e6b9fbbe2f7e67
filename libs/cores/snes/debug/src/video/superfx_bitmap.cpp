// The SuperFX's screen: the character-organised bitmap the GSU plots into Game Pak RAM, read with
// the screen registers it latched at its last STOP (the live ones before the first), as one
// opaque image 256 pixels wide in the CGRAM colours.

#include <array>
#include <memory>

#include <fmt/format.h>

#include "layers.hpp"
#include "zelvo/snes/debug/video.hpp"
#include "zelvo/snes/machine/machine.hpp"

namespace zelvo::snes::debug {

namespace {

struct Screen {
    std::uint32_t base = 0;  // byte offset of character 0
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned ht = 0;  // 3 is the OBJ layout
};

Screen screen_of(std::uint8_t scbr, std::uint8_t scmr, std::uint8_t por) noexcept {
    static constexpr std::array<std::uint32_t, 4> heights{128, 160, 192, 256};
    static constexpr std::array<unsigned, 4> depths{2, 4, 4, 8};
    // POR bit 4 forces the OBJ layout whatever the height bits say.
    const unsigned ht = (por & 0x10) != 0 ? 3u : ((scmr >> 4) & 2u) | ((scmr >> 2) & 1u);
    return Screen{scbr * 1024u, heights[ht], depths[scmr & 3], ht};
}

// The character holding pixel (x, y): down each 8-pixel column first in the 128/160/192-line
// layouts; the OBJ layout is four 128 × 128 quarters of 16 × 16 characters.
std::uint32_t character_at(unsigned ht, std::uint32_t x, std::uint32_t y) noexcept {
    const std::uint32_t cx = x >> 3;
    const std::uint32_t cy = y >> 3;
    switch (ht) {
        case 0: return cx * 16 + cy;
        case 1: return cx * 20 + cy;
        case 2: return cx * 24 + cy;
        default: return (cx & 15) + ((cy & 15) << 4) + (x >= 128 ? 256 : 0) + (y >= 128 ? 512 : 0);
    }
}

}  // namespace

std::optional<PixelSource> SnesVideoInspector::bitmap(const SharedString& id) const {
    if (id != video::gsu_bitmap_id || machine_.bus.cartridge.coprocessor.kind != cartridge::Coprocessor::superfx) {
        return std::nullopt;
    }
    const auto& fx = machine_.superfx;
    const auto& latched = fx.stop_snapshot;
    const Screen screen =
        latched.taken ? screen_of(latched.scbr, latched.scmr, latched.por) : screen_of(fx.scbr, fx.scmr, fx.por);
    const video::Palette palette = video::cgram_palette(*machine_.ppu);
    const cartridge::SnesCartridge& cart = machine_.bus.cartridge;
    // Without Game Pak RAM every byte, and so every index, is 0.
    auto ram = [&cart](std::uint32_t address) -> unsigned {
        return cart.sram.empty() ? 0u : cart.sram[cart.reduce_sram(address)];
    };

    auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t{256} * screen.height);
    for (std::uint32_t y = 0; y < screen.height; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            const std::uint32_t a = character_at(screen.ht, x, y) * screen.depth * 8 + screen.base + (y & 7) * 2;
            const unsigned bit = 7 - (x & 7);
            unsigned index = 0;
            for (unsigned pair = 0; pair < screen.depth / 2; ++pair) {
                index |= ((ram(a + 16 * pair) >> bit) & 1) << (2 * pair);
                index |= ((ram(a + 16 * pair + 1) >> bit) & 1) << (2 * pair + 1);
            }
            (*pixels)[std::size_t{y} * 256 + x] = palette[index] | 0xFF000000u;
        }
    }

    PixelSource out;
    out.details = {FieldRow::from_strs("Source", "Game Pak RAM"),
                   FieldRow::make("Depth", fmt::format("{}bpp", screen.depth))};
    out.pixels = std::move(pixels);
    out.width = 256;
    out.height = screen.height;
    return out;
}

}  // namespace zelvo::snes::debug
