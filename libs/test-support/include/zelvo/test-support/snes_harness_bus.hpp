#pragma once
// The S-CPU's bus of a small test system around one coprocessor, for the ROM tests of the SA-1 and
// the SuperFX. The system decodes the cartridge map itself; the bus charges each access's time
// (the interpreter adds the base six cycles) and lets the system catch its chip up first.
//
// A `System` has `clock`, `coprocessor_irq`, `before_access()`, `access(address, bank, write)`
// (write null for a read) and `peek(address, bank)`.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/mmio/map.hpp"
#include "zelvo/test-support/files.hpp"

namespace zelvo::test_support {

template <class System>
struct HarnessBus {
    static constexpr snes::cpu::BusKind kind = snes::cpu::BusKind::main;
    System& sys;

    std::uint8_t read(std::uint16_t address, std::uint8_t bank) {
        charge(address, bank);
        return sys.access(address, bank, nullptr);
    }
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
        charge(address, bank);
        sys.access(address, bank, &value);
    }
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) { return sys.peek(address, bank); }
    unsigned access_time(std::uint16_t address, std::uint8_t bank) const noexcept {
        return snes::mmio::map::access_time(bank, address, false);
    }
    void add_cycles(std::uint64_t n) noexcept { sys.clock += n; }
    bool take_nmi() noexcept { return false; }
    bool irq_line() const noexcept { return sys.coprocessor_irq; }
    std::uint64_t cycles_to_next_event() const noexcept { return 0; }
    void set_instruction_pc(std::uint32_t) noexcept {}
    void begin_instruction() noexcept {}
    void end_instruction() noexcept {}

private:
    void charge(std::uint16_t address, std::uint8_t bank) {
        sys.clock += access_time(address, bank) - 6;
        sys.before_access();
    }
};

// The system around the cartridge in `path`, or null when the file is missing or no cartridge.
template <class System>
std::unique_ptr<System> load_system(const std::string& path) {
    auto bytes = read_file(path);
    if (bytes.empty()) return nullptr;
    auto cart = snes::cartridge::SnesCartridge::load(std::move(bytes));
    if (!cart) return nullptr;
    return std::make_unique<System>(std::move(*cart));
}

}  // namespace zelvo::test_support
