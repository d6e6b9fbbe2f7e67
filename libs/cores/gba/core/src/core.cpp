// The GBA core object: construction and power-on, the system step with its call-stack tracking
// and watched video events, the two run loops and the Core operations.

#include "zelvo/gba/core/core.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "zelvo/gba/bios/bios.hpp"
#include "zelvo/gba/cartridge/header.hpp"
#include "zelvo/gba/cpu/decoder.hpp"
#include "zelvo/gba/cpu/interpreter.hpp"
#include "zelvo/gba/mmio/interrupts.hpp"

namespace zelvo::gba::core {

namespace {

constexpr std::uint32_t swi_vector = 0x08;

// KEYINPUT bit of each Button (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select); X and Y
// have none.
constexpr std::array<int, button_count> keyinput_bits = {6, 7, 5, 4, 0, 1, -1, -1, 9, 8, 3, 2};

}  // namespace

CartridgeInfo cartridge_info_of(std::span<const std::uint8_t> rom) { return cartridge::cartridge_info(rom); }

GbaCore::GbaCore(std::vector<std::uint8_t> rom, SharedString name, std::shared_ptr<const Image> cover)
    : gamepak(std::move(rom)),
      display_name(std::move(name)),
      system_bus_(dma::SystemBus(bus, dma, ime, ie, if_, cycles), bus.ewram(), bus.iwram(), gamepak.rom(),
                  cpu.run_flags),
      video_targets_{&if_,
                     std::span<const std::uint16_t, 4>(dma.cnt_h),
                     {&dma.latches[0].active, &dma.latches[1].active, &dma.latches[2].active, &dma.latches[3].active}} {
    // Registration order: the picture unit's registers and video memories, the GamePak, then the
    // keypad, interrupt and DMA registers.
    ppu.register_io(bus);
    gamepak.map_into(bus);
    mmio::register_keypad_and_interrupts(bus, keyinput, ime, ie, if_);
    dma.register_io(bus);
    bus.load_bios(bios::image());

    cartridge_ = gamepak.cartridge_info();
    CartridgePanel::Group group;
    group.entries = into_entries(
        {FieldRow::make("System", "Game Boy Advance"), FieldRow::make("ROM size", format_size(gamepak.rom().size()))});
    cartridge_panel.groups.push_back(std::move(group));
    cartridge_panel.title = SharedString(gamepak.title());
    cartridge_panel.cover = std::move(cover);

    call_stack_.reserve(call_stack_capacity);
    power_on();
}

void GbaCore::power_on() {
    dma.power_on();
    ime = 0;
    ie = 0;
    if_ = 0;
    ppu = ppu::GbaPpu{};
    keyinput = keyinput_released;
    events.clear();
    cycles = 0;
    bus.power_on();
    cpu.power_on();
    // POSTFLG and WAITCNT as the boot code leaves them; both are plain storage.
    bus.write8(0x04000300, 1);
    bus.write16(0x04000204, 0);
    events.arm();
}

void GbaCore::begin_run(std::uint32_t mode) {
    tracked_accesses.clear();
    debug_events.clear();
    run_mode = mode;
    bus.access_tracker.configure(mode);
}

void GbaCore::clear_debug_state() {
    resume_breakpoint.reset();
    tracked_accesses.clear();
    debug_events.clear();
    bus.access_tracker.clear();
    run_mode = 0;
    call_stack_.clear();
    return_counts_.fill(0);
}

// One processor step with the call-stack tracking around it; bit 0 of the status tells whether
// an instruction ran.
[[gnu::always_inline]] inline TickStatus GbaCore::step_tracked() {
    const cpu::PipelineSlot& decode = cpu.pipeline[1];
    TickStatus status = decode.valid;
    static_assert(offsetof(Caller, opcode) == offsetof(Caller, address) + 4 &&
                  offsetof(cpu::PipelineSlot, opcode) == offsetof(cpu::PipelineSlot, address) + 4);
    static_assert(offsetof(Caller, cpsr) == offsetof(Caller, sp) + 12 &&
                  offsetof(cpu::Arm7, cpsr) == offsetof(cpu::Arm7, regs) + 16 * sizeof(std::uint32_t));
    Caller caller;
    std::memcpy(&caller.address, &decode.address, 8);
    std::memcpy(&caller.sp, &cpu.regs[13], 16);
    current_pc = cpu.current_pc();
    bus.access_tracker.step_accesses.clear();

    cpu.step(system_bus_);

    // A branch, an exception entry or a write to r15 leaves the whole pipeline empty.
    if (status != 0 && (cpu.pipeline[0].valid | cpu.pipeline[1].valid | cpu.pipeline[2].valid) == 0) [[unlikely]] {
        track_call(caller);
    }
    return status;
}

// Every video event due at the current cycle, each with its status bits.
[[gnu::always_inline]] inline TickStatus GbaCore::events_due(TickStatus status) {
    while (const auto event = events.pop_due(cycles)) {
        const unsigned kind = event->kind;
        ppu.handle_event(video_targets_, event->kind);
        if ((watch_mask >> kind) & 1u) [[unlikely]]
            record_event(kind);
        status |= tick_event(kind);
        if (kind == static_cast<unsigned>(scheduler::VideoEventKind::Vblank)) status |= tick_vblank;
    }
    return status;
}

// The tick's body, inlined into the run loops so a frame of steps makes no call per step.
[[gnu::always_inline]] inline TickStatus GbaCore::step_and_events() { return events_due(step_tracked()); }

TickStatus GbaCore::tick() { return step_and_events(); }

namespace {

// The kind of call an instruction that emptied the pipeline made, or empty when it is a return
// candidate. `lr` is r14 before the instruction, `pc` r15 after it.
std::string_view call_kind(bool thumb, std::uint32_t opcode, std::uint32_t address, std::uint32_t lr,
                           std::uint32_t pc) {
    // The decoder's lookup tables give the classifier's forms without its search (an ARM word
    // with condition 15 is undefined to the classifier).
    if (!thumb) {
        const cpu::ArmForm form = (opcode >> 28) == 0xF ? cpu::ArmForm::undefined : cpu::arm_form_of(opcode);
        if (form == cpu::ArmForm::b && (opcode & (1u << 24)) != 0) return "BL ARM";
        if (form == cpu::ArmForm::bx && (opcode & 0xFu) != 14 && lr == address + 4) return "BX call";
        if (form == cpu::ArmForm::undefined || form == cpu::ArmForm::swi) return pc == swi_vector ? "SWI" : "UND";
        return {};
    }
    const cpu::ThumbForm form = cpu::thumb_form_of(static_cast<std::uint16_t>(opcode));
    if (form == cpu::ThumbForm::bll) return "BL Thumb";
    if (form == cpu::ThumbForm::undefined || form == cpu::ThumbForm::swi) return pc == swi_vector ? "SWI" : "UND";
    return {};
}

}  // namespace

void GbaCore::track_call(const Caller& caller) {
    const bool thumb = (caller.cpsr & cpu::CPSR_T) != 0;
    const std::uint32_t pc = cpu.regs[15];
    const std::string_view kind = call_kind(thumb, caller.opcode, caller.address, caller.lr, pc);
    if (kind.empty()) {
        pop_returns_to(pc);
        return;
    }
    push_call({kind, caller.address, pc, caller.address + (thumb ? 2u : 4u), caller.cpsr, caller.sp});
}

// The same tracking after an instruction of the processor's run loop, which keeps no copy of the
// registers before each instruction: a call's CPSR and r13 from before it are recovered from what
// it changed. A branch with link writes only r14 and r15, BX only the T bit besides r15, and an
// exception entry keeps the old CPSR in the new mode's SPSR and the old r13 in the old mode's bank
// (or the User copy). BX leaves r14 alone, so its r14 is still the one before it.
struct GbaCore::FlushTracker {
    GbaCore& core;
    // Whether the call stack changed.
    bool flushed(std::uint32_t address, std::uint32_t opcode, bool thumb) {
        const std::uint32_t pc = core.cpu.regs[15];
        const std::string_view kind = call_kind(thumb, opcode, address, core.cpu.regs[14], pc);
        if (kind.empty()) [[likely]]
            return core.pop_returns_to(pc);
        core.push_run_call(kind, address, thumb);
        return true;
    }
};

struct GbaCore::BreakTracker {
    FlushTracker calls;
    // The ranges merged: a pc outside their bounds is passed with one test, one inside them with
    // a binary search, however many breakpoints the run has.
    const RangeIndex& ranges;
    AccessFilter* filter;
    std::vector<mmio::BusAccess>& accesses;
    // The pc the step now running showed before it: the pc of its accesses.
    std::uint32_t step_pc = 0;
    bool at_break = false;
    bool at_access = false;

    BreakTracker(GbaCore& core, const RangeIndex& breaks, AccessFilter* access_filter)
        : calls{core}, ranges(breaks), filter(access_filter), accesses(core.bus.access_tracker.step_accesses) {}
    // With a filter and no watch ranges, every pass of a loop is shown to it: no pass is skipped
    // as idle. With them only watched accesses are listed, and a pass that repeats an earlier one
    // touches exactly what it touched, so the first pass already showed the filter all of it.
    bool flushed(std::uint32_t address, std::uint32_t opcode, bool thumb) {
        return calls.flushed(address, opcode, thumb) || (filter != nullptr && watch_empty);
    }
    bool watch_empty = true;
    // After a step: its accesses first, then the pc of the next one.
    bool stop_at(std::uint32_t pc) {
        if (filter_step()) return true;
        step_pc = pc;
        return in_range(pc);
    }
    bool filter_step() {
        if (filter == nullptr || accesses.empty()) [[likely]]
            return false;
        at_access = filter->matched(accesses, step_pc);
        accesses.clear();
        return at_access;
    }
    bool in_range(std::uint32_t pc) {
        if (!ranges.covers(pc)) [[likely]]
            return false;
        at_break = true;
        return true;
    }
};

// The hooks of a run that watches data and has no execute breakpoint: no test after each step.
// A watched access ends the run loop after its step (CoreBus::record_access), and the run shows
// that step's accesses to the filter then.
struct GbaCore::WatchTracker {
    BreakTracker& inner;
    bool flushed(std::uint32_t address, std::uint32_t opcode, bool thumb) {
        return inner.flushed(address, opcode, thumb);
    }
};

void GbaCore::push_run_call(std::string_view kind, std::uint32_t address, bool thumb) {
    std::uint32_t cpsr = cpu.cpsr;
    std::uint32_t sp = cpu.regs[13];
    if (kind == "BX call") {
        cpsr &= ~cpu::CPSR_T;
    } else if (kind == "SWI" || kind == "UND") {
        cpsr = *cpu.current_spsr();
        const int bank = cpu::bank_of(cpsr);
        sp = bank >= 0 ? cpu.banked[static_cast<std::size_t>(bank)][13] : cpu.user_banked[13];
    }
    push_call({kind, address, cpu.regs[15], address + (thumb ? 2u : 4u), cpsr, sp});
}

void GbaCore::push_call(const CallStackEntry& entry) {
    if (call_stack_.size() >= call_stack_capacity) {
        --return_counts_[return_bucket(call_stack_.front().return_address)];
        call_stack_.erase(call_stack_.begin());
    }
    call_stack_.push_back(entry);
    ++return_counts_[return_bucket(entry.return_address)];
}

// A return: the newest entry that returns here, in the same mode and state, with its stack not
// above the current one, goes with every newer entry.
bool GbaCore::pop_returns_found(std::uint32_t pc) {
    const std::uint32_t mode_and_state = cpu.cpsr & 0x3Fu;
    for (std::size_t i = call_stack_.size(); i-- > 0;) {
        const CallStackEntry& e = call_stack_[i];
        if (e.return_address == pc && (e.cpsr & 0x3Fu) == mode_and_state && e.sp <= cpu.regs[13]) {
            for (std::size_t k = i; k < call_stack_.size(); ++k)
                --return_counts_[return_bucket(call_stack_[k].return_address)];
            call_stack_.erase(call_stack_.begin() + static_cast<std::ptrdiff_t>(i), call_stack_.end());
            return true;
        }
    }
    return false;
}

void GbaCore::record_event(unsigned kind) {
    const std::uint32_t line = ppu.vcount & 0xFFu;
    debug_events.push_back(CoreEvent{SharedString(scheduler::event_id(static_cast<scheduler::VideoEventKind>(kind))),
                                     SharedString(fmt::format("scanline {}", line)), line, cpu.current_pc()});
}

void GbaCore::reset() {
    power_on();
    clear_debug_state();
}

void GbaCore::step_instruction() {
    resume_breakpoint.reset();
    begin_run(0);
    while ((step_and_events() & 0x00F00001u) != 0x00000001u) {}
}

void GbaCore::run_steps(std::uint64_t until) {
    // The per-step access list is filled only with run-mode bit 0; without it the processor's
    // run loop takes the steps, and a step it cannot take (DMA, an interrupt entry) is a tick's.
    if ((run_mode & 1u) != 0) {
        do step_tracked();
        while (cycles < until);
        return;
    }
    bus.access_tracker.step_accesses.clear();
    FlushTracker tracker{*this};
    do {
        const cpu::Arm7::RunResult ran = cpu.run(system_bus_, until > cycles ? until - cycles : 1, tracker);
        if (ran.steps != 0)
            current_pc = ran.current_pc;
        else
            step_tracked();
    } while (cycles < until);
}

GbaCore::StepsRun GbaCore::run_steps_to(std::uint64_t until, std::uint64_t max_steps, const RangeIndex& ranges,
                                        AccessFilter* filter) {
    // Accesses are listed (and filtered) only with run-mode bit 0.
    BreakTracker tracker(*this, ranges, (run_mode & 1u) != 0 ? filter : nullptr);
    tracker.watch_empty = bus.access_tracker.watch.empty();
    const bool only_watch = !break_listed_ && tracker.filter != nullptr && !tracker.watch_empty;
    WatchTracker watch_only{tracker};
    std::uint64_t steps = 0;
    bus.access_tracker.step_accesses.clear();
    if (!break_listed_ && tracker.filter == nullptr) {
        // No execute breakpoint and no filter: nothing to ask after a step, so the plain frame's
        // loop, within the step budget.
        do {
            const std::uint64_t room = std::min(until > cycles ? until - cycles : 1, max_steps - steps);
            const cpu::Arm7::RunResult ran = cpu.run(system_bus_, room, tracker.calls);
            if (ran.steps != 0) {
                current_pc = ran.current_pc;
                steps += ran.steps;
            } else {
                step_tracked();
                ++steps;
            }
        } while (cycles < until && steps < max_steps);
        return {steps, false, false};
    }
    do {
        if (tracker.in_range(cpu.current_pc())) return {steps, true, false};
        const std::uint64_t room = std::min(until > cycles ? until - cycles : 1, max_steps - steps);
        tracker.step_pc = cpu.current_pc();
        const cpu::Arm7::RunResult ran =
            only_watch ? cpu.run(system_bus_, room, watch_only) : cpu.run(system_bus_, room, tracker);
        if (ran.steps != 0) {
            current_pc = ran.current_pc;
            steps += ran.steps;
            if (tracker.at_access) return {steps, false, true};
            // The last step of the run, after which the loop asked nothing.
            tracker.step_pc = ran.current_pc;
        } else {
            step_tracked();
            ++steps;
            tracker.step_pc = current_pc;
        }
        if (tracker.filter_step()) return {steps, false, true};
        if (tracker.at_break) return {steps, true, false};
    } while (cycles < until && steps < max_steps);
    return {steps, false, false};
}

GbaCore::BreakRun GbaCore::run_to_break(std::span<const PcRange> ranges, std::uint64_t max_steps,
                                        AccessFilter* filter) {
    BreakRun result{0, 0, false, false};
    break_index_.clear();
    break_listed_ = !ranges.empty();
    for (const auto& [first, last] : ranges) break_index_.add(first, last);
    break_index_.build();
    while (result.steps < max_steps) {
        const std::optional<scheduler::GbaVideoEvent> next = events.earliest();
        const StepsRun ran =
            run_steps_to(next ? next->due : UINT64_MAX, max_steps - result.steps, break_index_, filter);
        result.steps += ran.steps;
        // A step's events are handled with it; a data breakpoint of the step comes before them,
        // a breakpoint at the pc after it after them.
        result.status = events_due(0);
        result.at_access = ran.at_access;
        if (ran.at_access || !debug_events.empty() || (result.status & tick_vblank) != 0) return result;
        if (ran.at_break) {
            result.at_break = true;
            return result;
        }
    }
    return result;
}

void GbaCore::run_frame() {
    resume_breakpoint.reset();
    begin_run(0);
    for (;;) {
        // Only popping an event changes the heap, so until the earliest due cycle no step can
        // see one: the steps before it run without looking at the heap. A tick's status bit 0
        // does not end a frame, so the steps' own statuses are not kept.
        const std::optional<scheduler::GbaVideoEvent> next = events.earliest();
        run_steps(next ? next->due : UINT64_MAX);
        if ((events_due(0) & 0x00F00100u) != 0) return;
    }
}

void GbaCore::set_button(unsigned port, Button button, bool pressed) {
    if (port != 0) return;
    const int bit = keyinput_bits[static_cast<std::size_t>(button)];
    if (bit < 0) return;
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    keyinput = pressed ? static_cast<std::uint16_t>(keyinput & ~mask) : static_cast<std::uint16_t>(keyinput | mask);
}

std::vector<ControllerInfo> GbaCore::controllers() const {
    return {ControllerInfo{{Button::A, Button::B, Button::Select, Button::Start, Button::Right, Button::Left,
                            Button::Up, Button::Down, Button::R, Button::L},
                           SharedString("GBA Keypad"),
                           0}};
}

SystemInfo GbaCore::system_info() const { return SystemInfo{{}, SharedString("GBA"), display_name}; }

FrameView GbaCore::frame() const { return FrameView{ppu.frame, screen_width, screen_height}; }

std::expected<void, SavestateError> GbaCore::load_state(std::span<const std::uint8_t> bytes) {
    auto loaded = read_state(bytes);
    if (loaded) clear_debug_state();
    return loaded;
}

}  // namespace zelvo::gba::core
