#include "zelvo/core-factory/debug_factory.hpp"

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/snes/debug/core.hpp"

namespace zelvo::core_factory {

std::expected<std::unique_ptr<DebugCore>, LoadError> core_for_rom(System system, std::vector<std::uint8_t> rom,
                                                                  std::string display_name) {
    if (system == System::Gba)
        return std::make_unique<gba::debug::GbaDebugCore>(std::move(rom), SharedString(std::move(display_name)));
    auto cartridge = snes::cartridge::SnesCartridge::load(std::move(rom));
    if (!cartridge) return std::unexpected(LoadError::snes(cartridge.error()));
    return std::make_unique<snes::debug::SnesDebugCore>(std::move(*cartridge), std::move(display_name));
}

}  // namespace zelvo::core_factory
