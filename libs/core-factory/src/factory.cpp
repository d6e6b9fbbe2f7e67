/*
 * Builds player cores and reads cartridge facts from ROM bytes, returning a refusal as a
 * LoadError. GBA bytes pass a length check before the header is read, while the SNES loader judges
 * its own image. The identity function refuses nothing and builds nothing.
 */
#include "zelvo/core-factory/factory.hpp"

#include <fmt/format.h>

#include "zelvo/gba/cartridge/header.hpp"
#include "zelvo/gba/core/core.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/core/core.hpp"

namespace zelvo::core_factory {

namespace {

LoadError gba_error(std::string text) {
    LoadError e;
    e.kind = LoadError::Kind::Gba;
    e.gba_error = std::move(text);
    return e;
}

// An empty result means go on: 191 bytes are refused, 192 (0xC0) pass.
std::optional<LoadError> check_gba_size(std::size_t size) {
    if (size < gba_header_end)
        return gba_error(fmt::format("GBA ROM too short for a cartridge header ({} bytes)", size));
    return std::nullopt;
}

}  // namespace

std::expected<CartridgeInfo, LoadError> inspect_rom(System system, std::vector<std::uint8_t> rom) {
    if (system == System::Gba) {
        if (auto error = check_gba_size(rom.size())) return std::unexpected(*error);
        return gba::cartridge::cartridge_info(rom);
    }
    auto cartridge = snes::cartridge::SnesCartridge::load(std::move(rom));
    if (!cartridge) return std::unexpected(LoadError::snes(cartridge.error()));
    return cartridge->cartridge_info();
}

RomIdentity rom_identity(System system, std::span<const std::uint8_t> rom) {
    // A copier header shows as a remainder: 1,049,088 bytes leave 512 over whole KiB, so the
    // identity starts at byte 512, while 1,048,576 leave 0 and count whole. Without this skip the
    // result would differ from the identity inspect_rom reports.
    if (system == System::Snes && rom.size() % 1024 == snes::cartridge::copier_header_size) {
        rom = rom.subspan(snes::cartridge::copier_header_size);
    }
    return RomIdentity::of(rom);
}

std::expected<std::unique_ptr<Core>, LoadError> new_core(System system, std::vector<std::uint8_t> rom,
                                                         std::string display_name) {
    if (system == System::Gba) {
        if (auto error = check_gba_size(rom.size())) return std::unexpected(*error);
        return std::unique_ptr<Core>(gba::core::GbaCore::create(std::move(rom), SharedString(std::move(display_name))));
    }
    auto core = snes::SnesCore::create(std::move(rom), std::move(display_name));
    if (!core) return std::unexpected(core.error());
    return std::unique_ptr<Core>(std::move(*core));
}

}  // namespace zelvo::core_factory
