#pragma once
// The SNES sound unit: the SPC700 with 64 KiB of audio RAM, the I/O page at $F0-$FF (ports,
// timers, DSPADDR/DSPDATA), the 64-byte boot ROM and the S-DSP. Timing is per instruction and per
// 32 kHz sample; bus cycles within an instruction are not modelled.
//
// How the machine drives it (the machine's scheduler owns all time; this class never looks at a
// clock of its own):
//  - event Spc700 (kind 0, due D): `cycles = apu.step()`, then
//    `next = D + Apu::spc_delay(cycles, master_hz, spc_remainder)` and schedule kind 0 at `next`.
//    `spc_remainder` is the scheduler's carried fraction, reset to `master_hz % 1024000`.
//  - event SpcTimers01 (kind 9, every 128 APU units): `apu.tick_timers01()`.
//  - event SpcTimer2 (kind 10, every 16 APU units): `apu.tick_timer2()`.
//  - event DspSample (kind 11, every 32 APU units): `apu.dsp_sample()`; the pair lands in the
//    audio queue, which `drain_audio` empties.
//  - S-CPU $2140-$217F (APUIO0-3 mirrored every four bytes): `cpu_read_port(address & 3)`,
//    `cpu_write_port(address & 3, value)`; `cpu_peek_port` for side-effect-free views.
//  - power-on reset: `apu.reset()`; the first Spc700 event is due at master cycle 20.
// `ApuClock` below runs the same four events against a master-cycle count for a sound unit used
// on its own (tests, benchmarks, tools).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "zelvo/snes/apu/dsp.hpp"
#include "zelvo/snes/apu/spc700.hpp"

namespace zelvo::snes::apu {

// The standard 64-byte SPC700 IPL ROM, mapped at $FFC0-$FFFF for reads while CONTROL bit 7 is set.
extern const std::array<std::uint8_t, 64> boot_rom;

struct CallStackEntry {
    std::uint32_t from = 0;  // address of the CALL, PCALL, TCALL or BRK
    std::uint32_t to = 0;
    std::uint16_t sp = 0;   // stack pointer after the return address (and for BRK the flags)
    std::uint8_t kind = 0;  // 0 subroutine call, 2 BRK
};

// Receives every SPC700 data access while installed (the machine routes it to its access
// tracker, region "spc"). `pc` is the address of the instruction making the access.
struct AccessHook {
    void* context = nullptr;
    void (*record)(void* context, std::uint16_t address, std::uint8_t value, bool write, std::uint16_t pc) = nullptr;
    // When set, `record` is called only while this reads true (the receiver's "tracking on"), so an
    // idle hook costs a test instead of a call per access.
    const bool* enabled = nullptr;
};

class Apu {
public:
    static constexpr std::uint64_t apu_units_per_second = 1'024'000;
    static constexpr std::size_t audio_queue_cap = 0xFFFF;  // a pair is appended while size <= cap

    Apu();

    // Power-on state: PC $FFC0, registers, RAM, ports and timers zero, CONTROL $80, fresh DSP,
    // empty queues.
    void reset();

    // Runs one SPC700 instruction at `cpu.pc`; returns its cost in SPC700 cycles (table + 2 when
    // a branch was taken).
    std::uint32_t step() noexcept;

    // Master cycles until the next instruction for an instruction of `cycles`, carrying the
    // fraction in `remainder` (1/1024000ths of a master cycle, always below 1024000).
    static std::uint64_t spc_delay(std::uint32_t cycles, std::uint64_t master_hz, std::uint64_t& remainder) noexcept {
        const std::uint64_t t = cycles * master_hz + remainder;
        remainder = t % apu_units_per_second;
        return t / apu_units_per_second;
    }

    void tick_timers01() noexcept;
    void tick_timer2() noexcept;
    // One S-DSP sample into the audio queue (dropped when the queue is full).
    void dsp_sample() noexcept;

    // Appends the queued interleaved left/right samples to `out` and empties the queue.
    void drain_audio(std::vector<std::int16_t>& out);

    // S-CPU side of the four ports.
    std::uint8_t cpu_read_port(std::uint8_t port) const noexcept { return ports_out[port & 3]; }
    std::uint8_t cpu_peek_port(std::uint8_t port) const noexcept { return ports_out[port & 3]; }
    void cpu_write_port(std::uint8_t port, std::uint8_t value) noexcept { ports_in[port & 3] = value; }

    // SPC700 address space: side-effect-free view, and the bus read/write with I/O effects and
    // access reports (also the debugger's "spc" bus access).
    std::uint8_t peek(std::uint16_t address) const noexcept {
        if ((address & 0xFFF0) == io_page_) return peek_page(address);
        if (address >= 0xFFC0 && (control & rom_mask_)) return boot_rom[address - 0xFFC0];
        return ram[address];
    }
    std::uint8_t read_io(std::uint16_t address) noexcept {
        std::uint8_t v = 0;
        if ((address & 0xFFF0) == io_page_) {
            v = read_page(address);
        } else if (address >= 0xFFC0 && (control & rom_mask_)) {
            v = boot_rom[address - 0xFFC0];
        } else {
            v = ram[address];
        }
        if (hooked()) hook_.record(hook_.context, address, v, false, cpu.pc);
        return v;
    }
    void write_io(std::uint16_t address, std::uint8_t value) noexcept {
        if (hooked()) hook_.record(hook_.context, address, value, true, cpu.pc);
        if ((address & 0xFFF0) == io_page_) {
            write_page(address, value);
        } else {
            ram[address] = value;
        }
    }

    void set_access_hook(AccessHook hook) noexcept { hook_ = hook; }

    // Processor tests run the SPC700 against a flat 64 KiB memory: no I/O page, no boot ROM.
    void set_bare_memory(bool bare) noexcept;

    // Called by the instruction set after CALL/PCALL/TCALL/BRK have pushed and after RET/RETI.
    void note_call(std::uint16_t from, std::uint16_t to, std::uint8_t kind);
    void note_return() noexcept;

    Spc700 cpu{};
    std::array<std::uint8_t, 65536> ram{};
    std::array<std::uint8_t, 4> ports_in{};
    std::array<std::uint8_t, 4> ports_out{};
    std::uint8_t test = 0;
    std::uint8_t control = 0x80;
    std::uint8_t dsp_addr = 0;
    std::array<std::uint8_t, 3> timer_target{};
    std::array<std::uint16_t, 3> timer_stage{};
    std::array<std::uint8_t, 3> timer_out{};
    std::vector<CallStackEntry> call_stack;
    std::vector<std::int16_t> audio_queue;
    std::uint64_t dsp_sample_count = 0;
    dsp::Dsp dsp;

private:
    bool hooked() const noexcept { return hook_.record != nullptr && (hook_.enabled == nullptr || *hook_.enabled); }
    std::uint8_t read_page(std::uint16_t address) noexcept;
    std::uint8_t peek_page(std::uint16_t address) const noexcept;
    void write_page(std::uint16_t address, std::uint8_t value) noexcept;
    void tick_timer(std::size_t n) noexcept;
    // The general instruction path of step(), kept out of line so the spin path stays small.
    [[gnu::noinline]] std::uint32_t step_decoded(std::uint16_t pc, std::uint8_t opcode) noexcept;

    AccessHook hook_{};
    std::uint16_t instruction_pc_ = 0;
    // Base of the I/O page ($00F0); moved out of reach for bare memory.
    std::uint32_t io_page_ = 0x00F0;
    std::uint8_t rom_mask_ = 0x80;  // CONTROL bit that maps the boot ROM; 0 for bare memory
};

// Runs a sound unit on its own with the machine scheduler's timing: the SPC700 first at master
// cycle 20, timers at 8 kHz and 64 kHz, DSP samples at 32 kHz, all in master cycles with carried
// remainders.
class ApuClock {
public:
    explicit ApuClock(std::uint64_t master_hz = 21'477'270) noexcept;

    // Runs every event due at or before `master_time`.
    void run_until(Apu& apu, std::uint64_t master_time) noexcept;
    std::uint64_t now() const noexcept { return now_; }

private:
    struct Periodic {
        std::uint64_t due;
        std::uint64_t remainder;
        std::uint64_t period_units;
    };
    std::uint64_t master_hz_;
    std::uint64_t now_ = 0;
    std::uint64_t spc_due_ = 20;
    std::uint64_t spc_remainder_;
    std::array<Periodic, 3> periodic_;  // timers 0/1, timer 2, DSP sample
};

}  // namespace zelvo::snes::apu
