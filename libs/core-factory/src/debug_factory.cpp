/*
 * Turns ROM bytes into a core with the debugger's operations, by one of two paths. The GBA path
 * checks only the length before it constructs the core; the SNES path parses the cartridge first
 * and hands the parsed result on. The bytes are moved along either way, and the caller owns the
 * core that comes back.
 */
#include "zelvo/core-factory/debug_factory.hpp"

#include <fmt/format.h>

#include "zelvo/core-factory/factory.hpp"

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::core_factory {

std::expected<std::unique_ptr<DebugCore>, LoadError> core_for_rom(System system, std::vector<std::uint8_t> rom,
                                                                  std::string display_name) {
    if (system == System::Gba) {
        // As for the player: bytes without a cartridge header are no game (an empty file, a text renamed).
        if (rom.size() < gba_header_end) {
            LoadError error;
            error.kind = LoadError::Kind::Gba;
            error.gba_error = fmt::format("GBA ROM too short for a cartridge header ({} bytes)", rom.size());
            return std::unexpected(std::move(error));
        }
        return std::make_unique<gba::debug::GbaDebugCore>(std::move(rom), SharedString(std::move(display_name)));
    }
    // Every system other than Gba takes this path, so a further System value needs its own branch
    // above.
    auto cartridge = snes::cartridge::SnesCartridge::load(std::move(rom));
    if (!cartridge) return std::unexpected(LoadError::snes(cartridge.error()));
    return std::make_unique<snes::debug::SnesDebugCore>(std::move(*cartridge), std::move(display_name));
}

}  // namespace zelvo::core_factory
