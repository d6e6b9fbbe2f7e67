// GamePak ROM and save RAM behind the bus.

#include "zelvo/gba/gamepak/gamepak.hpp"

#include <algorithm>

#include "zelvo/common/log.hpp"
#include "zelvo/gba/cartridge/header.hpp"
#include "zelvo/gba/mmio/memory.hpp"

namespace zelvo::gba::gamepak {

namespace {

constinit zelvo::log::Target gamepak_log{"gba::gamepak"};
zelvo::log::RateLimit refused_write_limit;

// Divides the GamePak blocks: below it an address selects ROM, from it upward save RAM.
constexpr std::uint32_t sram_start = 0x0E000000;
// Keeps the low 25 bits, a 32 MiB offset, so the three ROM windows overlap: 0x08000010, 0x0A000010
// and 0x0C000010 all give 0x10.
constexpr std::uint32_t rom_window_mask = 0x01FFFFFF;

}  // namespace

GamePak::GamePak(std::vector<std::uint8_t> rom) : rom_(std::move(rom)), sram_(sram_size, 0) {}

std::string GamePak::title() const { return cartridge::read_title(rom_); }

CartridgeInfo GamePak::cartridge_info() const { return cartridge::cartridge_info(rom_); }

// Accepts only an image of exactly the save RAM's size; any other length returns false before a
// byte is copied, so the old contents survive.
bool GamePak::load_sram(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() != sram_.size()) return false;
    std::copy(bytes.begin(), bytes.end(), sram_.begin());
    return true;
}

std::uint32_t GamePak::read(std::uint32_t address, mmio::Width width) const noexcept {
    if (address < sram_start) [[likely]]
        return mmio::load_le(rom_, address & rom_window_mask, width);
    return mmio::load_le(sram_, address - sram_start, width);  // 0 past 0x0E00FFFF
}

void GamePak::write(std::uint32_t address, mmio::Width width, std::uint32_t value) {
    // The address test comes first so that a ROM address never reaches the subtraction, which
    // would wrap. A store that does not fit returns false and falls through to the log.
    if (address >= sram_start && mmio::store_le(sram_, address - sram_start, width, value)) return;
    ZELVO_LOG_LIMITED(gamepak_log, refused_write_limit, zelvo::log::Level::error,
                      "Attempted write to read-only GamePak memory at 0x{:08X}", address);
}

}  // namespace zelvo::gba::gamepak
