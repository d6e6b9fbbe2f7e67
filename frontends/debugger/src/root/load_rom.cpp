/*
 * Turns a ROM's bytes and display name into a LoadedGame in one pass: the name picks the console,
 * the bytes make the core, and the core's own cartridge info then gives the game key, the region
 * and the identity for the database lookup. A step that fails returns its text at once, so no
 * half-built game comes out. Only the cover's fallback address may be missing without an error.
 */
#include "root/load_rom.hpp"

#include <fmt/format.h>

#include "zelvo/core-api/cores.hpp"
#include "zelvo/core-api/game_database.hpp"
#include "zelvo/core-api/metadata.hpp"
#include "zelvo/core-factory/debug_factory.hpp"

namespace zelvo::debugger {

std::string title_from_name(std::string_view display_name) {
    std::string_view name = display_name;
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string_view stem = name;
    // A dot at position 0 starts a name, not an extension, so ".sfc" keeps its text.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
    if (stem.empty() || name.ends_with("..")) return std::string(display_name);
    return std::string(stem);
}

std::expected<LoadedGame, std::string> load_rom(std::vector<std::uint8_t> rom, std::string display_name) {
    const auto system = cores::detect_system(display_name);
    if (!system) return std::unexpected(system.error().message());
    // Checked while the bytes are still here; the next step moves them away.
    if (rom.empty()) return std::unexpected(fmt::format("ROM file {} is empty", display_name));
    auto core = core_factory::core_for_rom(*system, std::move(rom), display_name);
    if (!core) return std::unexpected(core.error().message());
    const std::optional<CartridgeInfo> info = (*core)->cartridge_info();
    if (!info) return std::unexpected(std::string(cores::missing_cartridge_info));

    const game_database::GameRecord record = game_database::lookup(*system, info->identity);
    const std::string title = record.name ? *record.name : title_from_name(display_name);
    std::optional<SharedString> fallback;
    if (auto url = metadata::thumbnail_url(*system, title)) fallback = SharedString(std::move(*url));

    GameKey key = info->game_key();
    return LoadedGame{{key, std::move(fallback), info->region}, std::move(*core), key};
}

}  // namespace zelvo::debugger
