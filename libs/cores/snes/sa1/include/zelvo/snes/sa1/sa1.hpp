#pragma once
// The SA-1 coprocessor: a second 65C816 at 10738635 Hz with its own view of the cartridge, 2 KiB of
// I-RAM, the save RAM as BW-RAM, the message and interrupt registers shared with the S-CPU, the
// Super MMC bank registers, memory protection and the arithmetic unit. Its timers, DMA,
// character conversion and variable-length bit reads are left out: those registers are unmapped
// on the SA-1 side, and only the CDMA byte and the character-conversion interrupt flag are kept.

#include <array>
#include <bit>
#include <cstdint>

#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/cpu/bus.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/mmio/map.hpp"

namespace zelvo::snes::sa1 {

inline constexpr std::uint64_t sa1_hz = 10738635;
inline constexpr std::size_t iram_size = 2048;

// MCNT, MA, MB, the 40-bit result MR and its overflow bit OF.
struct Arithmetic {
    std::uint8_t mcnt = 0;
    std::uint16_t ma = 0;
    std::uint16_t mb = 0;
    std::uint64_t mr = 0;
    bool overflow = false;
    friend bool operator==(const Arithmetic&, const Arithmetic&) = default;
};

// The ROM index of each bank's byte at $8000 in the SA-1's view of banks $00-$3F and $80-$BF,
// made from CXB-FXB for one cartridge whose ROM is a power of two of at least 32 KiB. Derived and
// never saved: it is made again when the registers or the cartridge differ from what it was made
// for.
struct Sa1RomWindows {
    std::array<std::uint32_t, 256> base{};
    std::uint32_t registers = 0;  // CXB-FXB, in memory order
    const std::uint8_t* rom = nullptr;
};

struct Sa1 {
    // Savestate order.
    cpu::Cpu65816 cpu{};
    std::uint64_t clock = 0;
    std::uint64_t clock_remainder = 0;  // 1/10738635ths of a master cycle
    std::array<std::uint8_t, iram_size> iram{};
    std::uint8_t siwp = 0;
    std::uint8_t ciwp = 0;
    std::uint8_t ccnt = 0x20;
    std::uint8_t sie = 0;
    std::uint8_t scnt = 0;
    std::uint8_t cie = 0;
    bool nmi_pending = false;
    bool dma_irq_pending = false;
    bool timer_irq_pending = false;
    bool irq_pending = false;
    bool nmi_in_service = false;
    bool dma_irq_in_service = false;
    bool timer_irq_in_service = false;
    bool irq_in_service = false;
    std::array<std::uint16_t, 3> vectors{};  // CRV, CNV, CIV
    std::uint16_t snv = 0;
    std::uint16_t siv = 0;
    // CXB-FXB (`rom_banks`), BMAPS and BMAP: what both memory maps read.
    mmio::map::Sa1MapRegisters map{};
    std::uint8_t sbwe = 0;
    std::uint8_t cbwe = 0;
    std::uint8_t bwpa = 0xFF;  // protects the whole BW-RAM until written
    std::uint8_t cdma = 0;
    Arithmetic arithmetic{};
    bool cdma_irq_to_cpu = false;
    bool irq_to_cpu = false;
    // Not part of the state: see Sa1RomWindows.
    mutable Sa1RomWindows rom_windows{};

    // Power-on: the processor's power-on registers with `pc` 0, held in reset (CCNT $20), BW-RAM
    // write-protected, the ROM blocks 0-3 in CXB-FXB.
    void power_on() noexcept;

    std::uint8_t message_to_sa1() const noexcept { return ccnt & 0x0F; }
    std::uint8_t message_to_snes() const noexcept { return scnt & 0x0F; }
    // Held in reset (CCNT bit 5), waiting (bit 6) or stopped: the processor does not run.
    bool held() const noexcept { return (ccnt & 0x60) != 0 || cpu.regs.run_state == cpu::RunState::Stopped; }

    // S-CPU side. `cpu_clock` is the S-CPU's clock, where a reset restarts the SA-1's.
    void write_ccnt(std::uint8_t value, std::uint64_t cpu_clock) noexcept;
    void write_sie(std::uint8_t value) noexcept { sie = value & 0xA0; }
    void write_sic(std::uint8_t value) noexcept;
    // $2203-$2208: CRV, CNV, CIV with the low byte at the odd address.
    void write_vector(std::uint16_t address, std::uint8_t value) noexcept;
    // Every S-CPU-writable register of $2200-$2231; false for an address the S-CPU cannot write
    // (the caller reports it as unmapped).
    bool write_cpu_register(std::uint16_t address, std::uint8_t value, std::uint64_t cpu_clock) noexcept;
    std::uint8_t read_sfr() const noexcept {
        return static_cast<std::uint8_t>((irq_to_cpu ? 0x80 : 0) | (cdma_irq_to_cpu ? 0x20 : 0) | (scnt & 0x5F));
    }
    std::uint8_t read_cfr() const noexcept {
        return static_cast<std::uint8_t>((ccnt & 0x0F) | (nmi_pending ? 0x10 : 0) | (dma_irq_pending ? 0x20 : 0) |
                                         (timer_irq_pending ? 0x40 : 0) | (irq_pending ? 0x80 : 0));
    }
    // The S-CPU's coprocessor IRQ input as the SA-1 drives it.
    bool cpu_irq_line() const noexcept { return ((sie & 0x20) && cdma_irq_to_cpu) || ((sie & 0x80) && irq_to_cpu); }
    // The stored value of any register, the write-only ones too; $FF for others.
    std::uint8_t peek_register(std::uint16_t address) const noexcept;

    // SA-1 side registers: the processor's reads, writes and side-effect-free peeks.
    std::uint8_t read_sa1_register(std::uint16_t address) noexcept;
    void write_sa1_register(std::uint16_t address, std::uint8_t value) noexcept;
    std::uint8_t peek_sa1_register(std::uint16_t address) const noexcept;

    // One interrupt entry or one instruction; false when waiting with nothing to wake it (no
    // time passes then).
    bool step(cartridge::SnesCartridge& cart, std::uint64_t master_hz);
    // True when the next step only ends WAI for a masked request, and so runs the instruction
    // after the WAI with no interrupt taken. Setting the processor running first and stepping
    // then does the same in the same cycles, with a stop possible in between.
    bool masked_wake_due() const noexcept;
    // Runs the SA-1 behind the main processor until its clock reaches `master_clock` and returns
    // the S-CPU's coprocessor IRQ line; a held SA-1 only follows the clock, and the line is then
    // returned as `irq_line` was.
    bool catch_up(cartridge::SnesCartridge& cart, std::uint64_t master_clock, std::uint64_t master_hz, bool irq_line);
    // Debugger read of the SA-1 address space; registers as `peek_register` gives them.
    std::uint8_t peek(const cartridge::SnesCartridge& cart, std::uint16_t address, std::uint8_t bank) const noexcept;

    // The processor reset of CCNT: registers cleared, emulation mode, `pc` given.
    void reset_processor(std::uint16_t pc, std::uint64_t cpu_clock) noexcept;
    // The arithmetic unit's operation, run by the write of MBH.
    void run_arithmetic() noexcept;
};

// The SA-1 processor's bus for one step: no access time.
struct Sa1Bus {
    static constexpr cpu::BusKind kind = cpu::BusKind::sa1;
    Sa1& sa1;
    cartridge::SnesCartridge& cart;
    // BW-RAM is a 5.37 MHz device: each SA-1 access to it waits one SA-1 cycle, counted here.
    unsigned wait_cycles = 0;

    // Code and most data live in ROM and I-RAM, which the fast paths below take without the full
    // map; both cost no wait.
    std::uint8_t read(std::uint16_t address, std::uint8_t bank) {
        const std::uint8_t* fast = rom_or_iram(address, bank);
        return fast != nullptr ? *fast : read_mapped(address, bank);
    }
    // I-RAM, where the direct page and the stack mostly are, is written without the full map.
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) {
        if ((bank & 0x40) == 0) {
            unsigned at = address;
            if (at >= 0x3000 && at < 0x3800) at -= 0x3000;
            if (at < 0x0800) {
                if ((sa1.ciwp >> (at >> 8)) & 1) sa1.iram[at] = value;
                return;
            }
        }
        write_mapped(address, bank, value);
    }
    // Registers give their stored SA-1-side values (the write-only ones too).
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) const noexcept {
        const std::uint8_t* fast = rom_or_iram(address, bank);
        return fast != nullptr ? *fast : peek_mapped(address, bank);
    }
    // An operand or pointer byte the processor peeked: it waits like a read.
    void count_peek(std::uint16_t address, std::uint8_t bank) noexcept {
        if (mmio::map::sa1_sees_bw_ram(sa1.map, bank, address)) ++wait_cycles;
    }

private:
    // The byte of ROM or I-RAM that `sa1_view` maps there, in banks $00-$3F/$80-$BF; null for
    // everything else.
    const std::uint8_t* rom_or_iram(std::uint16_t address, std::uint8_t bank) const noexcept {
        if ((bank & 0x40) != 0) return nullptr;
        if (address >= 0x8000) {
            const Sa1RomWindows& w = sa1.rom_windows;
            if (w.rom == cart.rom.data() && w.registers == std::bit_cast<std::uint32_t>(sa1.map.rom_banks)) [[likely]]
                return w.rom + (w.base[bank] | (address & 0x7FFFu));
            return rom_byte(address, bank);
        }
        if (address < 0x0800) return &sa1.iram[address];
        if (address >= 0x3000 && address < 0x3800) return &sa1.iram[address - 0x3000u];
        return nullptr;
    }
    // ROM where the windows are not made for the registers and cartridge of now: made again
    // first where the cartridge allows.
    const std::uint8_t* rom_byte(std::uint16_t address, std::uint8_t bank) const noexcept;
    std::uint8_t read_mapped(std::uint16_t address, std::uint8_t bank);
    void write_mapped(std::uint16_t address, std::uint8_t bank, std::uint8_t value);
    std::uint8_t peek_mapped(std::uint16_t address, std::uint8_t bank) const noexcept;
};
static_assert(cpu::Bus<Sa1Bus>);

// BW-RAM offsets reduced as save memory; none when the cartridge has no save RAM.
inline bool bw_ram_index(const cartridge::SnesCartridge& cart, std::uint32_t offset, std::uint32_t& index) noexcept {
    if (cart.sram.empty()) return false;
    index = cart.reduce_sram(offset);
    return true;
}

// The S-CPU's accesses to the SA-1's memories (its `ChipMemory` and `Iram` regions): BW-RAM with
// SBWE/BWPA protection, ROM with the SNV/SIV override of the native NMI and IRQ vectors, and
// I-RAM with SIWP. `offset` is the map's: ROM offsets reduced, BW-RAM offsets not yet.
std::uint8_t cpu_read_chip(const Sa1& sa1, const cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                           std::uint16_t address, std::uint8_t bank) noexcept;
void cpu_write_chip(const Sa1& sa1, cartridge::SnesCartridge& cart, bool is_ram, std::uint32_t offset,
                    std::uint8_t value) noexcept;
inline void cpu_write_iram(Sa1& sa1, std::uint32_t offset, std::uint8_t value) noexcept {
    if ((sa1.siwp >> ((offset >> 8) & 7)) & 1) sa1.iram[offset & (iram_size - 1)] = value;
}

}  // namespace zelvo::snes::sa1
