// What starts from ROM bytes: a handle through the core factory, the cartridge record and the
// wheel artwork from the cartridge inspection, which keeps no core.

#include "system_value.hpp"
#include "zelvo/core-factory/factory.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::ffi {

Result<std::unique_ptr<ZelvoCore>> create_core(SystemValue system, std::span<const std::uint8_t> rom) {
    const auto which = to_system(system);
    if (!which) return std::unexpected(which.error());
    auto core = core_factory::new_core(*which, std::vector<std::uint8_t>(rom.begin(), rom.end()));
    if (!core) return std::unexpected(core.error().message());
    return detail::adopt_core(std::move(*core));
}

Result<CartridgeRecord> inspect_cartridge(SystemValue system, std::span<const std::uint8_t> rom) {
    const auto which = to_system(system);
    if (!which) return std::unexpected(which.error());
    auto info = core_factory::inspect_rom(*which, std::vector<std::uint8_t>(rom.begin(), rom.end()));
    if (!info) return std::unexpected(info.error().message());
    return cartridge_record(*info);
}

Result<std::vector<std::uint8_t>> fetch_wheel_artwork(SystemValue system, std::span<const std::uint8_t> rom) {
    const auto which = to_system(system);
    if (!which) return std::unexpected(which.error());
    // No core is made: the cartridge's facts are all the fetch needs.
    auto info = core_factory::inspect_rom(*which, std::vector<std::uint8_t>(rom.begin(), rom.end()));
    if (!info) return std::unexpected(info.error().message());
    return detail::fetch_wheel_for(*info);
}

}  // namespace zelvo::ffi
