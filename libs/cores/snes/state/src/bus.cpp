// Section 2: save memory, the cartridge's map facts, work RAM and the S-CPU's bus registers.

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

// Bounds the stored kind number, so a state may name kinds 0 to 7.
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

template <class Io, class Bus>
void bus_fields(Io& io, Bus& b) {
    io.byte_sequence(b.sram);
    io.u64(b.header_offset);
    // An absent map mode stays empty here; `check` and `install` both take it as LoROM.
    io.optional(b.map_mode, [](auto& o, auto& mode) { o.byte(mode, map_mode_of); });
    io.optional(b.rom_mask, [](auto& o, auto& mask) { o.u64(mask); });
    io.optional(b.sram_mask, [](auto& o, auto& mask) { o.u64(mask); });
    io.variant(b.coprocessor.kind, coprocessor_kinds);
    // The chip nibble exists in the stream for the kind `other` alone, so the kind has to be
    // handled before this line in both directions.
    if (b.coprocessor.kind == cartridge::Coprocessor::other) io.byte(b.coprocessor.other_nibble);
    io.byte_sequence(b.wram);
    io.flag(b.fast_rom);
    io.byte(b.wrio);
    io.u32(b.wram_port);
    io.u64(b.cpu_clock);
}

}  // namespace

// A mask counts only for a power-of-two size. Otherwise it becomes absent, so `check` compares
// both presence and value and ignores whatever number the cartridge keeps in the mask.
std::optional<std::uint64_t> mask_of(bool power_of_two, std::uint32_t mask) noexcept {
    return power_of_two ? std::optional<std::uint64_t>(mask) : std::nullopt;
}

// Copies the bus into the form the field list expects, with masks as optionals and work RAM as a
// vector. Each save therefore duplicates save memory and work RAM once.
BusState bus_state(const mmio::SnesBus& bus) {
    const auto& cart = bus.cartridge;
    BusState s;
    s.sram = cart.sram;
    s.header_offset = cart.header_offset;
    s.map_mode = cart.map_mode;
    s.rom_mask = mask_of(cart.rom_is_power_of_two, cart.rom_mask);
    s.sram_mask = mask_of(cart.sram_is_power_of_two, cart.sram_mask);
    s.coprocessor = cart.coprocessor;
    s.wram.assign(bus.wram.begin(), bus.wram.end());
    s.fast_rom = bus.fast_rom;
    s.wrio = bus.wrio;
    s.wram_port = bus.wram_port;
    s.cpu_clock = bus.cpu_clock;
    return s;
}

void write_bus(Writer& w, const mmio::SnesBus& bus) {
    Save io(w);
    const BusState s = bus_state(bus);
    bus_fields(io, s);
}

void read_bus(Reader& r, BusState& out) {
    Load io(r);
    // The nibble is read for one kind only, so it is cleared first; a leftover value could make
    // the later comparison with the cartridge fail.
    out.coprocessor = {};
    bus_fields(io, out);
}

}  // namespace zelvo::snes::state
