#pragma once
// The named I/O registers of the main CPU's bus: PPU, APU ports, WRAM port, CPU and joypad
// registers, the eight DMA channels, the SA-1 and the SuperFX, each with its bit fields and how
// each field's value is shown. The table is constant data in iteration order; lookups take the
// first match, so where two entries share an address or a name the order decides: $210D and
// $210E answer M7HOFS and M7VOFS, and the name "SFR" the SuperFX register at $3030.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelvo::snes::registers {

__extension__ using LabelValue = unsigned __int128;

struct EnumLabel {
    LabelValue value = 0;
    std::string_view text;
};

// A named label set; the set's name is never shown.
struct EnumLabels {
    std::string_view name;
    std::span<const EnumLabel> labels;
};

struct RegisterField;

// How a field's value is shown: "on"/"off", hexadecimal at the field's width, a two's complement
// decimal, the matching label of a set (hexadecimal when none matches), or hexadecimal plus
// sub-fields counted from the field's lowest bit.
struct FieldFormat {
    enum class Kind : std::uint8_t { OnOff, Hex, Signed, Enum, Nested };
    Kind kind = Kind::OnOff;
    const EnumLabels* labels = nullptr;     // Enum
    const RegisterField* nested = nullptr;  // Nested
    std::size_t nested_count = 0;

    std::span<const RegisterField> sub_fields() const noexcept;
};

struct RegisterField {
    std::string_view name;
    std::uint32_t shift = 0;
    std::uint32_t width = 1;  // 32 or more: every bit from `shift` up
    FieldFormat format;
};

inline std::span<const RegisterField> FieldFormat::sub_fields() const noexcept { return {nested, nested_count}; }

struct RegisterDescriptor {
    std::string_view name;
    std::span<const RegisterField> fields;
    std::uint16_t address = 0;  // bank-less; a 16-bit register's high byte is at address + 1
    std::uint8_t width = 8;
};

// Every descriptor once, in iteration order.
std::span<const RegisterDescriptor> all() noexcept;

// The first descriptor at a bus address, or with a name (exact, case-sensitive).
const RegisterDescriptor* find_by_address(std::uint16_t address) noexcept;
const RegisterDescriptor* find_by_name(std::string_view name) noexcept;

// Whether any entry bears the name exactly; the SA-1 and SuperFX names count whatever the
// cartridge holds. Allocation-free: the disassemblers ask it for every operand word.
bool is_known_name(std::string_view name) noexcept;

// The value of a field within a register value.
constexpr std::uint32_t field_value(const RegisterField& field, std::uint32_t value) noexcept {
    const std::uint32_t shifted = field.shift >= 32 ? 0 : value >> field.shift;
    if (field.width >= 32) return shifted;
    return shifted & ((1u << field.width) - 1);
}

// The first label of a set whose value equals `value`.
std::optional<std::string_view> label_of(const EnumLabels& labels, LabelValue value) noexcept;

}  // namespace zelvo::snes::registers

namespace zelvo::snes::apu {

// The SPC700's own I/O registers at $00F0-$00FF, one slot per address: $00F8 and $00F9 are plain
// RAM and have none. Only CONTROL carries fields.
const registers::RegisterDescriptor* io_register(std::uint16_t address) noexcept;

// The SPC700's own I/O register names (TEST, CONTROL, DSPADDR, DSPDATA, CPUIO0-3, T0-2TARGET,
// T0-2OUT), exact and case-sensitive.
bool is_io_name(std::string_view name) noexcept;

}  // namespace zelvo::snes::apu
