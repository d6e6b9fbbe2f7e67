#pragma once
// The debugger's SNES memory spaces: which backing byte a region address names, the region a
// backing byte is reported in, and the DMA controller as the agent of an access.

#include <cstdint>
#include <optional>
#include <string_view>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/machine/machine.hpp"
#include "zelvo/snes/mmio/access.hpp"

namespace zelvo::snes::debug {

// The accessor tag of the DMA controller (tag 0 is a processor).
inline constexpr std::uint8_t dma_accessor_tag = 1;
Accessor dma_accessor();

// The backing memory and offset of a region address; none for the regions no tracker sees (the
// coprocessors' buses, the GSU cache, video RAM) and for unmapped bus addresses. The address is not
// checked against the region's size. Unknown ids, "ppu" and "cpu" name the I/O register at the
// address.
std::optional<mmio::access::Location> backing_location(const SnesMachine& machine, std::string_view region,
                                                       std::uint32_t address);
// The backing memory a region other than "bus" names its addresses in, by the same rules; its
// offsets there are the region's addresses.
std::optional<mmio::access::AccessRegion> backing_region(std::string_view region);

// The region a backing byte is shown in, with the backing offset as its address: I/O registers in
// "ppu" ($2100-$21FF), "cpu" ($4200-$43FF) or else "bus".
std::string_view region_of_backing(mmio::access::AccessRegion kind, std::uint32_t offset);

}  // namespace zelvo::snes::debug
