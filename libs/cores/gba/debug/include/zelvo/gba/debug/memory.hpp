#pragma once
// The GBA's memory as the debugger addresses it: the region table, the window of a region at an
// address, and the fold of a bus address onto its canonical address and region.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"

namespace zelvo::gba::core {
class GbaCore;
}  // namespace zelvo::gba::core

namespace zelvo::gba::debug {

struct RegionRow {
    std::string_view id;
    std::string_view name;
    std::uint32_t base;
    std::uint32_t size;  // the ROM row's size is the image's length, clamped
};

// The ten regions in their fixed order, the ROM row sized for an image of `rom_length` bytes.
std::vector<MemoryRegion> memory_regions_for(std::uint64_t rom_length);

// How many of `count` bytes from `address` lie inside the region; none for an unknown id or an
// address outside it.
std::optional<std::uint32_t> region_window(std::string_view region, std::uint32_t address, std::uint64_t count,
                                           std::uint64_t rom_length);

// The region a folded bus address lies in, with that address; none where no region holds it.
struct CanonicalAddress {
    std::string_view region;
    std::uint32_t address;
};
std::optional<CanonicalAddress> region_of(std::uint32_t bus_address);

// The bytes a byte-by-byte peek of the bus from `address` would give, copied from the memories behind it: a
// dump of the whole bus takes a fraction of the time.
void peek_block(const core::GbaCore& machine, std::uint32_t address, std::span<std::uint8_t> out);

}  // namespace zelvo::gba::debug
