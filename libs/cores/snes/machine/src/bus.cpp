// S-CPU bus accesses: access time and catch-up, decoding, the memories, the chip-memory rules,
// the register window and the access reports. The 65C816 is instantiated here on the machine's
// bus so that its accesses inline into the interpreter.

#include <fmt/format.h>

#include "zelvo/common/log.hpp"
#include "zelvo/snes/cpu/interpreter_impl.hpp"
#include "zelvo/snes/machine/machine.hpp"

// Carries each S-CPU access from an address to the memory or register behind it. A timed access
// first advances the clock and runs due events, then decodes the address, and fetch() or store()
// acts on the decoded kind; the mapped variants start from an address that is already decoded and
// leave timing to their caller. All four keep the open-bus byte current and report to the tracker,
// while peek() and resolve() do neither.
ZELVO_SNES_CPU_INSTANTIATE(zelvo::snes::machine::MainBus);

namespace zelvo::snes {

namespace {

constinit log::Target log_target{"snes::mmio"};
// Shared by both log functions, so unmapped reads and writes draw on one limit.
log::RateLimit unmapped_limit;

using mmio::map::Mapped;
using mmio::map::MappedKind;

// Kept out of line so that the inlined access path carries just a call for this rare case.
[[gnu::noinline]] void log_unmapped_read(std::uint16_t address, std::uint8_t bank) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error, "Read from unmapped address addr={:02X}:{:04X}",
                      bank, address);
}

[[gnu::noinline]] void log_unmapped_write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
    ZELVO_LOG_LIMITED(log_target, unmapped_limit, log::Level::error,
                      "Write to unmapped address addr={:02X}:{:04X} value={:02X}", bank, address, value);
}

}  // namespace

// Indexes the memories directly with the decoded offset, so decode() must already have brought it
// within the size of the memory. The caller stores the result in open_bus afterwards.
std::uint8_t SnesMachine::fetch(std::uint16_t address, std::uint8_t bank, const Mapped& mapped) {
    switch (mapped.kind) {
        case MappedKind::Wram: return bus.wram[mapped.offset];
        case MappedKind::Iram: return sa1.iram[mapped.offset];
        case MappedKind::SaveRam: return bus.cartridge.sram[mapped.offset];
        case MappedKind::Rom: return bus.cartridge.rom[mapped.offset];
        case MappedKind::ChipMemory: return read_chip_memory(mapped.is_ram, mapped.offset, address, bank);
        // Register handlers get the whole machine, and a read here may have side effects; peek()
        // uses the handlers' peek instead.
        case MappedKind::Io: return bus.io.read(*this, static_cast<std::uint16_t>(mapped.offset));
        case MappedKind::Unmapped: break;
    }
    log_unmapped_read(address, bank);
    // Nothing drives the data bus: it still holds the last byte on it.
    return bus.open_bus;
}

void SnesMachine::store(std::uint16_t address, std::uint8_t bank, const Mapped& mapped, std::uint8_t value) {
    switch (mapped.kind) {
        case MappedKind::Wram: bus.wram[mapped.offset] = value; return;
        // I-RAM reads index the array directly, but writes go through the SA-1's own function.
        case MappedKind::Iram: sa1::cpu_write_iram(sa1, mapped.offset, value); return;
        case MappedKind::SaveRam: bus.cartridge.sram[mapped.offset] = value; return;
        // A write to ROM is dropped without a log entry, unlike one to an unmapped address, though
        // the tracker has already been told of it.
        case MappedKind::Rom: return;
        case MappedKind::ChipMemory: write_chip_memory(mapped.is_ram, mapped.offset, value); return;
        case MappedKind::Io: bus.io.write(*this, static_cast<std::uint16_t>(mapped.offset), value); return;
        case MappedKind::Unmapped: break;
    }
    log_unmapped_write(address, bank, value);
}

std::uint8_t SnesMachine::read(std::uint16_t address, std::uint8_t bank) {
    // Must come before decoding: events that fall due can change the machine's state, and the
    // access has to see the state at its own time.
    charge(address, bank);
    const Mapped mapped = decode(bank, address);
    const std::uint8_t value = fetch(address, bank, mapped);
    // Set only after the fetch, because an unmapped read returns the previous byte: with $12 left
    // on the bus it returns $12 and $12 stays.
    bus.open_bus = value;
    report(mapped, address, bank, false, value, false);
    return value;
}

void SnesMachine::write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
    charge(address, bank);
    const Mapped mapped = decode(bank, address);
    // The bus byte and the report come before the store, as a register write can run a whole DMA
    // inside store(). The CPU's write is then recorded ahead of the DMA's accesses, and open_bus
    // ends with the last byte transferred, not with this value.
    bus.open_bus = value;
    report(mapped, address, bank, true, value, false);
    store(address, bank, mapped, value);
}

// Charges no time and runs no events, so the caller must do both. The last argument of report()
// marks the access as forced, unlike in read().
std::uint8_t SnesMachine::read_mapped(std::uint16_t address, std::uint8_t bank, const Mapped& mapped) {
    const std::uint8_t value = fetch(address, bank, mapped);
    bus.open_bus = value;
    report(mapped, address, bank, false, value, true);
    return value;
}

void SnesMachine::write_mapped(std::uint16_t address, std::uint8_t bank, const Mapped& mapped, std::uint8_t value) {
    bus.open_bus = value;
    report(mapped, address, bank, true, value, true);
    store(address, bank, mapped, value);
}

std::uint8_t SnesMachine::peek(std::uint16_t address, std::uint8_t bank) {
    const Mapped mapped = decode(bank, address);
    switch (mapped.kind) {
        case MappedKind::Wram: return bus.wram[mapped.offset];
        case MappedKind::Iram: return sa1.iram[mapped.offset];
        case MappedKind::SaveRam: return bus.cartridge.sram[mapped.offset];
        case MappedKind::Rom: return bus.cartridge.rom[mapped.offset];
        case MappedKind::ChipMemory: return read_chip_memory(mapped.is_ram, mapped.offset, address, bank);
        case MappedKind::Io: return bus.io.peek(*this, static_cast<std::uint16_t>(mapped.offset));
        case MappedKind::Unmapped: break;
    }
    // A fixed value instead of the open-bus byte, and no log entry, so looking at memory leaves no
    // trace.
    return 0xFF;
}

Resolved SnesMachine::resolve(std::uint16_t address, std::uint8_t bank) const noexcept {
    const Mapped mapped = decode(bank, address);
    // Unmapped addresses all resolve to the same pair, region none with offset 0, so they compare
    // equal.
    if (mapped.kind == MappedKind::Unmapped) return {mmio::map::region::none, 0};
    return {mmio::map::region_of(mapped), mapped.offset};
}

std::uint8_t SnesMachine::read_chip_memory(bool is_ram, std::uint32_t offset, std::uint16_t address,
                                           std::uint8_t bank) const noexcept {
    // Every cartridge that is not SuperFX falls through to the SA-1 rules, so decode() may yield
    // ChipMemory for these two kinds only.
    if (bus.cartridge.coprocessor.kind == cartridge::Coprocessor::superfx) {
        return superfx::cpu_read_chip(superfx, bus.cartridge, is_ram, offset, address);
    }
    return sa1::cpu_read_chip(sa1, bus.cartridge, is_ram, offset, address, bank);
}

void SnesMachine::write_chip_memory(bool is_ram, std::uint32_t offset, std::uint8_t value) noexcept {
    if (bus.cartridge.coprocessor.kind == cartridge::Coprocessor::superfx) {
        superfx::cpu_write_chip(superfx, bus.cartridge, is_ram, offset, value);
        return;
    }
    sa1::cpu_write_chip(sa1, bus.cartridge, is_ram, offset, value);
}

}  // namespace zelvo::snes
