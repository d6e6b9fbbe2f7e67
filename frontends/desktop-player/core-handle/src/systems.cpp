// The systems the player knows, in index order, with their slugs, names and ROM extensions.

#include <array>

#include <fmt/format.h>

#include "system_value.hpp"
#include "zelvo/core-handle/ffi.hpp"

namespace zelvo::ffi {
namespace {

struct SystemEntry {
    SystemValue value;
    std::string_view slug;
    std::string_view name;
    std::array<std::string_view, 2> extensions;
    // Counts the filled slots from the front. The GBA fills one of its two, so its empty second
    // slot never reaches the list.
    std::size_t extension_count;
};

// A row's position must equal its value, because entry() uses the value as the index. With the
// rows swapped, system 0 would answer as the GBA.
constexpr std::array<SystemEntry, 2> system_table = {{
    {0, "snes", "SNES", {"sfc", "smc"}, 2},
    {1, "gba", "GBA", {"gba", {}}, 1},
}};

// to_system refuses values above 1 before the table is indexed, so a third row also needs that
// limit raised. The pointer refers to a constant table and stays valid for the whole program.
std::expected<const SystemEntry*, std::string> entry(SystemValue value) {
    if (auto which = to_system(value); !which) return std::unexpected(which.error());
    return &system_table[value];
}

}  // namespace

std::size_t system_count() noexcept { return system_table.size(); }

Result<SystemValue> system_at(std::size_t index) {
    if (index >= system_table.size()) return std::unexpected(fmt::format("unknown core system index {}", index));
    return system_table[index].value;
}

Result<std::string> system_slug(SystemValue system) {
    const auto e = entry(system);
    if (!e) return std::unexpected(e.error());
    return std::string((*e)->slug);
}

Result<std::string> system_name(SystemValue system) {
    const auto e = entry(system);
    if (!e) return std::unexpected(e.error());
    return std::string((*e)->name);
}

Result<std::vector<std::string>> system_extensions(SystemValue system) {
    const auto e = entry(system);
    if (!e) return std::unexpected(e.error());
    std::vector<std::string> list;
    for (std::size_t i = 0; i < (*e)->extension_count; ++i) list.emplace_back((*e)->extensions[i]);
    return list;
}

}  // namespace zelvo::ffi
