// Construction, power-on, the system step, catch-up and the scheduler's event actions.

#include <cstdint>

#include "zelvo/snes/machine/io_devices.hpp"
#include "zelvo/snes/machine/machine.hpp"
#include "zelvo/snes/mmio/joypad.hpp"

namespace zelvo::snes {

using scheduler::SnesEventKind;

namespace {

const scheduler::ClockConstants& clock_for(const cartridge::SnesCartridge& cart) noexcept {
    return cartridge::region_is_pal(cart.region_byte()) ? scheduler::pal : scheduler::ntsc;
}

// The sound unit's data accesses go to its own tracker as audio RAM.
void record_apu_access(void* context, std::uint16_t address, std::uint8_t value, bool write, std::uint16_t pc) {
    auto& tracker = *static_cast<mmio::access::AccessTracker*>(context);
    if (!tracker.tracking()) return;
    tracker.set_pc(pc);
    tracker.record(mmio::access::AccessRegion::AudioRam, address, address, write, value, false);
}

}  // namespace

SnesMachine::SnesMachine(cartridge::SnesCartridge cartridge)
    : bus(std::move(cartridge), mmio::device::IoTable{}),
      ppu(std::make_unique<ppu::SnesPpu>()),
      scheduler(clock_for(bus.cartridge)) {
    bus.io = machine::io_table_for_cartridge(bus.cartridge);
    power_on();
}

void SnesMachine::power_on() {
    const auto& clock = clock_for(bus.cartridge);
    cpu.power_on();
    io.power_on();
    dma.power_on();
    apu.reset();
    apu_tracker.renew();
    apu.set_access_hook({&apu_tracker, record_apu_access, apu_tracker.tracking_flag()});
    ppu->power_on();  // in place: the frame the front end holds stays where it is
    sa1.power_on();
    superfx.power_on();
    scheduler.reset(clock);
    scheduler.arm_power_on_events();
    bus.power_on();
    machine::MainBus main{*this};
    cpu.load_reset_vector(main);
}

void SnesMachine::step_instruction() {
    machine::MainBus main{*this};
    cpu.step(main);
    scheduler.now = bus.cpu_clock;
    if (scheduler.now >= scheduler.next_due) catch_up();
    // The SA-1 never runs ahead of the main processor; the SuperFX runs inside its slice events.
    if (bus.cartridge.coprocessor.kind == cartridge::Coprocessor::sa1) {
        io.coprocessor_irq = sa1.catch_up(bus.cartridge, scheduler.now, scheduler.master_hz, io.coprocessor_irq);
    }
}

void SnesMachine::run_frame() {
    const std::uint64_t frame = scheduler.cycles_per_frame;
    run_until(frame * (scheduler.now / frame + 1));
}

void SnesMachine::run_until(std::uint64_t target) {
    // An idle step lands on the first whole processor cycle at or after the event it waits for,
    // and the sound unit's events neither wake the processor nor move its clock, so waiting for
    // the next other event lands on the same cycles: every heap event runs at the same time and
    // every sound event in the same order. The SA-1 is caught up after each step and may wake the
    // processor at any time, so its cartridges keep the fine steps; so does a single step.
    struct Coarse {
        SnesMachine& m;
        bool before;
        ~Coarse() { m.pass_sound_when_idle(before); }
    } coarse{*this, pass_sound_when_idle(true)};
    while (scheduler.now < target) step_instruction();
}

void SnesMachine::catch_up() {
    const auto spc = [this](std::uint64_t) {
        apu_tracker.set_pc(apu.cpu.pc);
        const std::uint32_t cycles = apu.step();
        return apu::Apu::spc_delay(cycles, scheduler.master_hz, scheduler.spc_remainder);
    };
    const auto tick = [this](SnesEventKind kind) {
        switch (kind) {
            case SnesEventKind::SpcTimers01: apu.tick_timers01(); break;
            case SnesEventKind::SpcTimer2: apu.tick_timer2(); break;
            case SnesEventKind::DspSample: apu.dsp_sample(); break;
            default: break;
        }
    };
    while (true) {
        // The sound unit's events in batches, between the others in the same order. A stale
        // next_due (a savestate load forces the check) is put right by pop_due.
        scheduler.run_sound(spc, tick);
        if (scheduler.next_due > scheduler.now) break;
        const auto event = scheduler.pop_due();
        if (event.kind == SnesEventKind::None) break;
        perform(event);
    }
}

void SnesMachine::rearm_hv_irq() {
    if ((io.nmitimen & 0x10) == 0 || io.htime > 339) return;
    if ((io.nmitimen & 0x20) && scheduler.current_line() != io.vtime) return;
    const std::uint64_t now = scheduler.now;
    const std::uint64_t t = (now / scheduler::cycles_per_line) * scheduler::cycles_per_line + io.htime * 4u + 14;
    if (now < t) scheduler.schedule_once(SnesEventKind::HvIrqFire, t);
}

std::chrono::nanoseconds SnesMachine::frame_interval() const noexcept {
    // At most 425568 * 10^9: well inside 64 bits.
    const std::uint64_t ns = scheduler.cycles_per_frame * 1'000'000'000ull / scheduler.master_hz;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

void SnesMachine::set_pad_bits(unsigned port, std::uint16_t mask, bool pressed) noexcept {
    if (port > 1) return;
    auto& word = io.pad_buttons[port];
    word = static_cast<std::uint16_t>((word & ~mask) | (pressed ? mask : 0));
}

void SnesMachine::perform(scheduler::DueEvent event) {
    const std::uint64_t due = event.due;
    const std::uint64_t line = scheduler.line_of(due);
    switch (event.kind) {
        case SnesEventKind::Spc700: {
            apu_tracker.set_pc(apu.cpu.pc);
            const std::uint32_t cycles = apu.step();
            const std::uint64_t delay = apu::Apu::spc_delay(cycles, scheduler.master_hz, scheduler.spc_remainder);
            scheduler.schedule_once(SnesEventKind::Spc700, due + delay);
            break;
        }
        case SnesEventKind::VblankStart:
            ppu->vblank_start();
            io.vblank_start();
            if (io.nmitimen & 0x01) mmio::joypad::auto_read(io);
            break;
        case SnesEventKind::VblankEnd: io.vblank_end(); break;
        case SnesEventKind::RenderLine:
            if (line >= 1 && line <= 224) ppu->render_line(static_cast<unsigned>(line - 1));
            break;
        case SnesEventKind::HdmaInit: hdma_init(); break;
        case SnesEventKind::HdmaLine: hdma_line(due); break;
        case SnesEventKind::HvIrqCheck:
            switch (io.timer_mode()) {
                case 1:
                    if (io.htime <= 339) scheduler.schedule_once(SnesEventKind::HvIrqFire, due + io.htime * 4u + 14);
                    break;
                case 2:
                    if (line == io.vtime) io.irq_flag = true;
                    break;
                case 3:
                    if (io.htime <= 339 && line == io.vtime) {
                        scheduler.schedule_once(SnesEventKind::HvIrqFire, due + io.htime * 4u + 14);
                    }
                    break;
                default: break;
            }
            break;
        case SnesEventKind::HvIrqFire:
            if (io.nmitimen & 0x10) io.irq_flag = true;
            break;
        case SnesEventKind::DramRefresh:
            bus.cpu_clock += 40;
            scheduler.now += 40;
            break;
        case SnesEventKind::SpcTimers01: apu.tick_timers01(); break;
        case SnesEventKind::SpcTimer2: apu.tick_timer2(); break;
        case SnesEventKind::DspSample: apu.dsp_sample(); break;
        case SnesEventKind::SuperFxSlice: superfx.run_slice(bus.cartridge, io.coprocessor_irq, scheduler, due); break;
        case SnesEventKind::None: break;
    }
}

}  // namespace zelvo::snes
