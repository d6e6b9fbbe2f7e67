// Section 2: save memory, the cartridge's map facts, work RAM and the S-CPU's bus registers.

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

constexpr std::uint32_t coprocessor_kinds = 8;

// The map kinds a state may name; any other stored value loads as LoROM.
cartridge::MapMode map_mode_of(std::uint8_t v) noexcept {
    switch (v) {
        case 1: return cartridge::MapMode::HiRom;
        case 2: return cartridge::MapMode::Sdd1;
        case 3: return cartridge::MapMode::Sa1;
        case 5: return cartridge::MapMode::ExHiRom;
        case 10: return cartridge::MapMode::Spc7110;
        default: return cartridge::MapMode::LoRom;
    }
}

void write_optional(Writer& w, const std::optional<std::uint64_t>& v) {
    if (!v) {
        w.absent();
        return;
    }
    w.present();
    w.u64(*v);
}

std::optional<std::uint64_t> read_optional(Reader& r) {
    if (!r.tag()) return std::nullopt;
    return r.u64();
}

}  // namespace

void write_bus(Writer& w, const mmio::SnesBus& bus) {
    const auto& cart = bus.cartridge;
    w.byte_sequence(cart.sram);
    w.u64(cart.header_offset);
    w.present();
    w.byte(static_cast<std::uint8_t>(cart.map_mode));
    write_optional(w, cart.rom_is_power_of_two ? std::optional<std::uint64_t>(cart.rom_mask) : std::nullopt);
    write_optional(w, cart.sram_is_power_of_two ? std::optional<std::uint64_t>(cart.sram_mask) : std::nullopt);
    w.variant(cart.coprocessor.kind);
    if (cart.coprocessor.kind == cartridge::Coprocessor::other) w.byte(cart.coprocessor.other_nibble);
    w.byte_sequence(bus.wram);
    w.flag(bus.fast_rom);
    w.byte(bus.wrio);
    w.u32(bus.wram_port);
    w.u64(bus.cpu_clock);
}

void read_bus(Reader& r, BusState& out) {
    r.byte_sequence(out.sram);
    out.header_offset = r.u64();
    out.map_mode.reset();
    if (r.tag()) out.map_mode = map_mode_of(r.byte());
    out.rom_mask = read_optional(r);
    out.sram_mask = read_optional(r);
    out.coprocessor = {};
    out.coprocessor.kind = static_cast<std::uint8_t>(r.variant(coprocessor_kinds));
    if (out.coprocessor.kind == cartridge::Coprocessor::other) out.coprocessor.other_nibble = r.byte();
    r.byte_sequence(out.wram);
    out.fast_rom = r.flag();
    out.wrio = r.byte();
    out.wram_port = r.u32();
    out.cpu_clock = r.u64();
}

}  // namespace zelvo::snes::state
