#pragma once
// The MMIO panel's rows: a catalogue register with its current value, its bit fields decoded.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/core-api/debug_records.hpp"
#include "zelvo/snes/registers/catalogue.hpp"

namespace zelvo::snes::debug::mmio {

// One row per field, lowest bit first (fields on the same bit keep their declared order).
std::vector<MmioField> field_rows(std::span<const registers::RegisterField> fields, std::uint32_t value);

// The row of a register: id "<prefix>-<address in `digits` hex digits>", the address as the
// register-value text of 4 × `digits` bits.
MmioRow from_descriptor(std::string_view prefix, unsigned digits, const registers::RegisterDescriptor& descriptor,
                        std::uint32_t value);

}  // namespace zelvo::snes::debug::mmio
