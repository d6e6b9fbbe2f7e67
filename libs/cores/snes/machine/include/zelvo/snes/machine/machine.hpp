#pragma once
// The emulated SNES: main processor, S-CPU bus, CPU I/O block, DMA, sound unit, picture unit,
// scheduler and the cartridge coprocessors, composed in the order the savestate stores them. One
// master clock orders everything: the main processor runs one instruction per system step, and
// every hardware event that has fallen due runs before the next bus access.

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "zelvo/snes/apu/apu.hpp"
#include "zelvo/snes/cartridge/cartridge.hpp"
#include "zelvo/snes/cpu/interpreter.hpp"
#include "zelvo/snes/mmio/access.hpp"
#include "zelvo/snes/mmio/bus.hpp"
#include "zelvo/snes/mmio/cpu_io.hpp"
#include "zelvo/snes/mmio/dma.hpp"
#include "zelvo/snes/mmio/map.hpp"
#include "zelvo/snes/ppu/ppu.hpp"
#include "zelvo/snes/sa1/sa1.hpp"
#include "zelvo/snes/scheduler/scheduler.hpp"
#include "zelvo/snes/superfx/superfx.hpp"

namespace zelvo::snes {

struct Resolved {
    std::uint8_t region;
    std::uint32_t offset;
    friend bool operator==(const Resolved&, const Resolved&) = default;
};

class SnesMachine {
public:
    // Builds the machine around the cartridge and powers it on. The core is large (work RAM,
    // audio RAM, video memory); keep it on the heap.
    explicit SnesMachine(cartridge::SnesCartridge cartridge);
    static std::unique_ptr<SnesMachine> create(cartridge::SnesCartridge cartridge) {
        return std::make_unique<SnesMachine>(std::move(cartridge));
    }
    SnesMachine(const SnesMachine&) = delete;
    SnesMachine& operator=(const SnesMachine&) = delete;

    void power_on();
    // One main-processor instruction (or interrupt entry), then the events due by its end.
    void step_instruction();
    // Steps until the master clock reaches the next frame boundary after `now`. Without an SA-1
    // its idle steps (WAI, STP) wait for the next event other than the sound unit's, which ends
    // the frame in the same state with far fewer steps.
    void run_frame();
    // The same steps until the master clock reaches `target`.
    void run_until(std::uint64_t target);
    // Whether an idle step waits for the next heap event instead of the next event of all.
    bool idle_passes_sound() const noexcept { return idle_passes_sound_; }
    // Lets idle steps wait for the next heap event as run_until's do, never on an SA-1
    // cartridge; a debugger run that tests nothing of the sound unit between steps takes them
    // too. Returns the setting before.
    bool pass_sound_when_idle(bool on) noexcept {
        return std::exchange(idle_passes_sound_, on && bus.cartridge.coprocessor.kind != cartridge::Coprocessor::sa1);
    }
    // Runs every due event; events may advance the clock and make more events due.
    void catch_up();
    // After a write to HTIME or VTIME: a fire time still ahead on this line is scheduled.
    void rearm_hv_irq();

    // S-CPU bus accesses with their access time, catch-up and tracking.
    std::uint8_t read(std::uint16_t address, std::uint8_t bank);
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value);
    // Without time, events, tracking or register side effects.
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank);
    Resolved resolve(std::uint16_t address, std::uint8_t bank) const noexcept;
    // An access of an already decoded address without access time or catch-up (DMA and HDMA).
    std::uint8_t read_mapped(std::uint16_t address, std::uint8_t bank, const mmio::map::Mapped& mapped);
    void write_mapped(std::uint16_t address, std::uint8_t bank, const mmio::map::Mapped& mapped, std::uint8_t value);
    std::uint8_t read_chip_memory(bool is_ram, std::uint32_t offset, std::uint16_t address,
                                  std::uint8_t bank) const noexcept;
    void write_chip_memory(bool is_ram, std::uint32_t offset, std::uint8_t value) noexcept;

    mmio::map::Mapped decode(std::uint8_t bank, std::uint16_t address) const noexcept {
        return bus.page_map.decode(bus.cartridge, sa1.map, bank, address);
    }
    ppu::AccessContext ppu_context() const noexcept {
        return {scheduler.now, bus.wrio, scheduler.lines_per_frame == scheduler::pal.lines_per_frame};
    }
    bool pal() const noexcept { return scheduler.master_hz == scheduler::pal.master_hz; }
    std::chrono::nanoseconds frame_interval() const noexcept;
    // Sets or clears one button bit of a pad word (port 0 or 1).
    void set_pad_bits(unsigned port, std::uint16_t mask, bool pressed) noexcept;

    // The B-bus register behind a DMA byte: the I/O table's handlers with bank 0, reported like
    // every other DMA access.
    std::uint8_t b_bus_read(std::uint16_t address) { return read_mapped(address, 0, mmio::map::Mapped::io(address)); }
    void b_bus_write(std::uint16_t address, std::uint8_t value) {
        write_mapped(address, 0, mmio::map::Mapped::io(address), value);
    }

    // MDMAEN: the enabled channels' transfers inside the write, in channel order; the events that
    // fall due meanwhile run between bytes, and HDMA init and lines cancel the channels they use.
    void general_dma(std::uint8_t enable);
    // One byte between the A bus and the B bus; 8 master cycles.
    void dma_transfer_unit(std::uint16_t a_address, std::uint8_t a_bank, std::uint16_t b_address, bool b_to_a);
    void hdma_load(unsigned channel);
    void hdma_init();
    void hdma_line(std::uint64_t due);

    // Savestate order.
    cpu::Cpu65816 cpu;
    mmio::SnesBus bus;
    mmio::CpuIo io;  // also the multiplier, divider and joypad registers
    mmio::dma::Dma dma;
    apu::Apu apu;
    mmio::access::AccessTracker apu_tracker;  // SPC700 accesses to audio RAM
    std::unique_ptr<ppu::SnesPpu> ppu;
    scheduler::Scheduler scheduler;
    sa1::Sa1 sa1;              // runs only on SA-1 cartridges
    superfx::SuperFx superfx;  // runs only on SuperFX cartridges

private:
    bool idle_passes_sound_ = false;
    void perform(scheduler::DueEvent event);
    void charge(std::uint16_t address, std::uint8_t bank) {
        bus.cpu_clock += mmio::map::access_time(bank, address, bus.fast_rom) - 6;
        scheduler.now = bus.cpu_clock;
        if (scheduler.now >= scheduler.next_due) catch_up();
    }
    std::uint8_t fetch(std::uint16_t address, std::uint8_t bank, const mmio::map::Mapped& mapped);
    void store(std::uint16_t address, std::uint8_t bank, const mmio::map::Mapped& mapped, std::uint8_t value);
    // With tracking off this is the access's only extra branch.
    void report(const mmio::map::Mapped& mapped, std::uint16_t address, std::uint8_t bank, bool write,
                std::uint8_t value, bool forced) {
        if (!bus.tracker.tracking()) [[likely]]
            return;
        if (mapped.kind == mmio::map::MappedKind::Unmapped) return;
        bus.tracker.record(static_cast<mmio::access::AccessRegion>(mmio::map::region_of(mapped)), mapped.offset,
                           (static_cast<std::uint32_t>(bank) << 16) | address, write, value, forced);
    }
};

namespace machine {

// The S-CPU's side of the 65C816 bus contract, on the machine.
struct MainBus {
    static constexpr cpu::BusKind kind = cpu::BusKind::main;
    SnesMachine& core;

    std::uint8_t read(std::uint16_t address, std::uint8_t bank) { return core.read(address, bank); }
    void write(std::uint16_t address, std::uint8_t bank, std::uint8_t value) { core.write(address, bank, value); }
    std::uint8_t peek(std::uint16_t address, std::uint8_t bank) { return core.peek(address, bank); }
    unsigned access_time(std::uint16_t address, std::uint8_t bank) const noexcept {
        return mmio::map::access_time(bank, address, core.bus.fast_rom);
    }
    void add_cycles(std::uint64_t n) noexcept { core.bus.cpu_clock += n; }
    void set_data_bus(std::uint8_t value) noexcept { core.bus.open_bus = value; }
    bool take_nmi() noexcept { return std::exchange(core.io.nmi_pending, false); }
    bool irq_line() const noexcept { return core.io.irq_requested(); }
    std::uint64_t cycles_to_next_event() const noexcept {
        const auto& s = core.scheduler;
        const std::uint64_t due = core.idle_passes_sound() ? s.next_heap_due() : s.next_due;
        return due == scheduler::none || due <= s.now ? 0 : due - s.now;
    }
    void set_instruction_pc(std::uint32_t pc) noexcept { core.bus.tracker.set_pc(pc); }
    void begin_instruction() noexcept {
        if (core.bus.tracker.tracking()) core.bus.tracker.set_in_instruction(true);
    }
    void end_instruction() noexcept {
        if (core.bus.tracker.tracking()) core.bus.tracker.set_in_instruction(false);
    }
};
static_assert(cpu::MainBus<MainBus>);

}  // namespace machine

}  // namespace zelvo::snes
