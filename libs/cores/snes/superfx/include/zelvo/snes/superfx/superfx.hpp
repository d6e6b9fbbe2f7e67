#pragma once
// The SuperFX graphics processor (GSU) of SuperFX cartridges: sixteen registers, the status
// register with its prefix flags, the 512-byte instruction cache, the one-byte ROM and RAM buffers
// with their countdowns, the two pixel caches of PLOT, and the S-CPU's register block
// $3000-$34FF. It runs in slices of whole instructions from the scheduler; timing is by the
// instruction's cache, bus and buffer costs in master cycles, not by a cycle-exact pipeline.

#include <array>
#include <cstdint>

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/scheduler/scheduler.hpp"

namespace zelvo::snes::superfx {

// SFR bits.
namespace sfr_bit {
inline constexpr std::uint16_t z = 1u << 1;
inline constexpr std::uint16_t cy = 1u << 2;
inline constexpr std::uint16_t s = 1u << 3;
inline constexpr std::uint16_t ov = 1u << 4;
inline constexpr std::uint16_t go = 1u << 5;
inline constexpr std::uint16_t r = 1u << 6;
inline constexpr std::uint16_t alt1 = 1u << 8;
inline constexpr std::uint16_t alt2 = 1u << 9;
inline constexpr std::uint16_t b = 1u << 12;
inline constexpr std::uint16_t irq = 1u << 15;
}  // namespace sfr_bit

inline constexpr std::uint32_t slice_cycles = 512;
inline constexpr std::uint8_t version = 4;

// Eight pixels of one row of a character: colours at index 7 - (x mod 8), the group's X (a
// multiple of 8) and Y, and the mask of plotted pixels (bit 7 - (x mod 8)).
struct PixelCache {
    std::array<std::uint8_t, 8> colours{};
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t mask = 0;
    friend bool operator==(const PixelCache&, const PixelCache&) = default;
};

// What STOP leaves for the debugger's bitmap view (not saved).
struct StopSnapshot {
    bool taken = false;
    std::uint8_t scbr = 0;
    std::uint8_t scmr = 0;
    std::uint8_t por = 0;
};

struct SuperFx {
    // Saved state.
    std::array<std::uint16_t, 16> r{};
    std::uint16_t sfr = 0;
    std::uint8_t pbr = 0;
    std::uint8_t rombr = 0;
    std::uint8_t rambr = 0;
    std::uint16_t cbr = 0;
    std::uint8_t scbr = 0;
    std::uint8_t scmr = 0;
    std::uint8_t cfgr = 0;
    std::uint8_t clsr = 0;
    std::uint8_t bramr = 0;
    std::uint8_t colr = 0;
    std::uint8_t por = 0;
    std::uint8_t src_reg = 0;
    std::uint8_t dst_reg = 0;
    std::uint8_t pipeline = 0x01;  // NOP
    std::array<std::uint8_t, 512> cache{};
    std::uint32_t cache_valid = 0;
    std::uint8_t rom_buffer = 0;
    std::uint8_t rom_buffer_wait = 0;
    std::uint16_t ram_write_address = 0;
    std::uint8_t ram_write_data = 0;
    std::uint8_t ram_write_wait = 0;
    std::uint16_t ram_address = 0;
    PixelCache pixel_cache{};
    PixelCache pixel_cache_2{};
    std::uint8_t write_latch = 0;
    bool rom_halt = false;
    bool ram_halt = false;
    bool slice_scheduled = false;

    // Not saved: the debugger's program counter and stop snapshot, and the cycles of the running
    // step.
    std::uint16_t pipeline_address = 0;
    StopSnapshot stop_snapshot{};
    std::uint32_t step_cycles = 0;
    // Cycles of instructions the debugger ran outside a slice; the next slice counts them as spent.
    std::uint32_t carried_cycles = 0;

    void power_on() noexcept { *this = SuperFx{}; }

    bool go() const noexcept { return (sfr & sfr_bit::go) != 0; }
    bool ron() const noexcept { return (scmr & 0x10) != 0; }
    bool ran() const noexcept { return (scmr & 0x08) != 0; }
    bool fast() const noexcept { return (clsr & 1) != 0; }
    bool halted() const noexcept { return rom_halt || ram_halt; }

    // Executes the instruction in `pipeline` and returns the master cycles it used. STOP raises
    // `coprocessor_irq` unless CFGR masks it.
    std::uint32_t step(cartridge::SnesCartridge& cart, bool& coprocessor_irq);
    // Adds n cycles to the step and advances both buffers, completing the ones that run out. Runs
    // several times per instruction: always inlined.
    [[gnu::always_inline]] void tick(cartridge::SnesCartridge& cart, std::uint32_t n) {
        step_cycles += n;
        if ((rom_buffer_wait | ram_write_wait) != 0) advance_buffers(cart, n);
    }
    // The GSU's view of the cartridge (0 with a trace record for unmapped banks).
    std::uint8_t bus_read(const cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) const;

    // The `SuperFxSlice` event due at `due`.
    void run_slice(cartridge::SnesCartridge& cart, bool& coprocessor_irq, scheduler::Scheduler& scheduler,
                   std::uint64_t due);
    // Sets GO and schedules a slice one master cycle ahead unless one is pending.
    void start(scheduler::Scheduler& scheduler);

    // S-CPU register block $3000-$34FF.
    std::uint8_t read_io(std::uint16_t address, bool& coprocessor_irq) noexcept;
    void write_io(cartridge::SnesCartridge& cart, scheduler::Scheduler& scheduler, std::uint16_t address,
                  std::uint8_t value);
    std::uint8_t peek_io(std::uint16_t address) const noexcept { return read_register(address); }
    // The value at an address of the block without side effects.
    std::uint8_t read_register(std::uint16_t address) const noexcept;

private:
    void advance_buffers(cartridge::SnesCartridge& cart, std::uint32_t n);
};

// The S-CPU's accesses to the cartridge's ROM and Game Pak RAM (`ChipMemory`, offsets reduced):
// while GO is set, RAN takes the RAM away (reads $FF, writes dropped) and RON the ROM (reads give
// the fixed bytes that make the vectors $0100, $0104, $0108, $010C).
std::uint8_t cpu_read_chip(const SuperFx& fx, const cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                           std::uint16_t address) noexcept;
void cpu_write_chip(const SuperFx& fx, cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                    std::uint8_t value) noexcept;

// The GSU's map without side effects (0 for unmapped banks, no record).
std::uint8_t gsu_peek(const cartridge::SnesCartridge& cart, std::uint8_t bank, std::uint16_t address) noexcept;

}  // namespace zelvo::snes::superfx
