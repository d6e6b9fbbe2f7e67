// Stepping and running under the debugger: the single step, the run to the frame boundary that
// stops on execute breakpoints, data watchpoints and watched events, the run to a named hardware
// event, and the event watch scripts use. Only what the two access trackers record can hit a
// data watchpoint: the main processor's data accesses, DMA and HDMA, and the SPC700; the SA-1 and
// the SuperFX buses are not tracked.

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <utility>

#include "zelvo/common/fatal.hpp"
#include "zelvo/common/range_index.hpp"
#include "zelvo/snes/debug/core.hpp"
#include "zelvo/snes/debug/memory.hpp"

namespace zelvo::snes::debug {

namespace {

using mmio::access::AccessEvent;
using mmio::access::AccessRegion;
using mmio::access::AccessSet;
using mmio::access::WatchRange;

// The four processors in hit-record order, each with its home region.
enum Processor : std::uint8_t { main_cpu = 0, spc = 1, sa1_cpu = 2, gsu = 3 };
constexpr std::array<std::string_view, 4> processor_ids = {"cpu.65c816", "apu.spc700", "cart.sa1", "cart.gsu"};
constexpr std::array<std::string_view, 4> home_regions = {"bus", "spc", "sa1", "gsu"};

// Two million master cycles: about five and a half NTSC frames.
constexpr std::uint64_t event_budget = 2'000'000;

std::uint32_t long_address(const cpu::Registers& r) { return std::uint32_t{r.pb} << 16 | r.pc; }

// An execute breakpoint reduced to integers once per run: it names a processor and that
// processor's home region, so only its range is left to compare per step.
struct ExecuteRange {
    std::uint8_t processor;
    std::uint32_t first;
    std::uint32_t last;
    const Breakpoint* breakpoint;
};

std::optional<std::uint8_t> processor_of(const Breakpoint& b) {
    for (std::uint8_t p = 0; p < 4; ++p)
        if (b.cpu == processor_ids[p] && b.region == home_regions[p]) return p;
    return std::nullopt;
}

std::vector<ExecuteRange> execute_ranges(std::span<const Breakpoint> breakpoints) {
    std::vector<ExecuteRange> out;
    for (const Breakpoint& b : breakpoints) {
        if (b.kind != AccessKind::Execute) continue;
        if (const auto p = processor_of(b)) out.push_back({*p, b.first, b.last, &b});
    }
    return out;
}

// The execute ranges of one run merged per processor, so that a step's program counters are tested
// in logarithmic time however many breakpoints (or script hooks) the run has. The list above stays
// the record of which breakpoint hit; it is read only when the index finds a match.
struct ExecuteIndex {
    std::array<RangeIndex, 4> by_processor;

    explicit ExecuteIndex(std::span<const ExecuteRange> ranges) {
        for (const ExecuteRange& r : ranges) by_processor[r.processor].add(r.first, r.last);
        for (RangeIndex& i : by_processor) i.build();
    }
    bool empty() const noexcept {
        return std::ranges::all_of(by_processor, [](const RangeIndex& i) { return i.empty(); });
    }
    // Bit p: processor p has a range to test.
    std::uint8_t with_ranges() const noexcept {
        std::uint8_t mask = 0;
        for (std::uint8_t p = 0; p < 4; ++p)
            if (!by_processor[p].empty()) mask = static_cast<std::uint8_t>(mask | 1u << p);
        return mask;
    }
    bool covers(std::uint8_t processor, std::uint32_t pc) const noexcept { return by_processor[processor].covers(pc); }
};

// Bit p: processor p fetches its next instruction at its program counter. A processor that
// waits (WAI, a held SA-1, a stopped SuperFX) fetches nothing, so standing on a breakpoint while
// it waits is no execution of that instruction.
using Fetching = std::uint8_t;
constexpr Fetching all_fetching = 0x0F;

bool covers(const ExecuteRange& r, const std::array<std::uint32_t, 4>& pcs, Fetching fetching = all_fetching) {
    return ((fetching >> r.processor) & 1) != 0 && r.first <= pcs[r.processor] && pcs[r.processor] <= r.last;
}

std::uint32_t processor_pc(const SnesMachine& m, std::uint8_t p) {
    switch (p) {
        case main_cpu: return long_address(m.cpu.regs);
        case spc: return m.apu.cpu.pc;
        case sa1_cpu: return long_address(m.sa1.cpu.regs);
        default: return std::uint32_t{m.superfx.pbr} << 16 | m.superfx.pipeline_address;
    }
}

std::array<std::uint32_t, 4> processor_pcs(const SnesMachine& m) {
    return {processor_pc(m, main_cpu), processor_pc(m, spc), processor_pc(m, sa1_cpu), processor_pc(m, gsu)};
}

// Only the fetching processors' program counters are read: with breakpoints on one processor a
// step reads one and makes one bounds test.
bool covers_any(const ExecuteIndex& index, const SnesMachine& m, Fetching fetching) {
    for (unsigned f = fetching; f != 0; f &= f - 1) {
        const auto p = static_cast<std::uint8_t>(std::countr_zero(f));
        if (index.covers(p, processor_pc(m, p))) return true;
    }
    return false;
}

bool main_cpu_fetches(const SnesMachine& m) { return m.cpu.regs.run_state == cpu::RunState::Running; }

// Both trackers start over in `mode`; every SPC700 access counts, as its instructions have no
// fetch phase the tracker could see.
void reset_trackers(SnesMachine& m, TrackingMode mode) {
    m.bus.tracker.reset(mode);
    m.apu_tracker.reset(mode);
    if (mode != TrackingMode::Off) m.apu_tracker.set_in_instruction(true);
}

// The pages of the last run's sets are reused for this one's.
void collect_trackers(SnesMachine& m, AccessSet& set) {
    m.bus.tracker.set_mode(TrackingMode::Off);
    m.apu_tracker.set_mode(TrackingMode::Off);
    m.apu_tracker.set_in_instruction(false);
    m.bus.tracker.collect_into(set);
    m.apu_tracker.fold_into(set);
}

// At most one record per processor: the first execute breakpoint covering its program counter.
void execute_hits(const std::vector<ExecuteRange>& ranges, const std::array<std::uint32_t, 4>& pcs, Fetching fetching,
                  std::vector<AccessRecord>& out) {
    for (std::uint8_t p = 0; p < 4; ++p) {
        for (const ExecuteRange& r : ranges) {
            if (r.processor != p || !covers(r, pcs, fetching)) continue;
            const SharedString id(processor_ids[p]);
            out.push_back({Accessor::processor(id), id, r.breakpoint->region, pcs[p], 0, pcs[p], AccessKind::Execute,
                           BusWidth::Byte});
            break;
        }
    }
}

// The data watchpoints as the trackers test them: a `bus` range by bus address, a region that
// is a backing memory (or the I/O page) by offset there; a region with no backing location (the
// coprocessors' buses, VRAM) never hits.
std::vector<WatchRange> watch_ranges(std::span<const Breakpoint> breakpoints) {
    std::vector<WatchRange> out;
    for (const Breakpoint& b : breakpoints) {
        if (b.kind != AccessKind::Read && b.kind != AccessKind::Write) continue;
        WatchRange w{b.first,
                     b.last,
                     AccessRegion::Io,
                     b.region == "bus",
                     b.kind == AccessKind::Read,
                     b.kind == AccessKind::Write};
        if (!w.bus) {
            const std::optional<AccessRegion> kind = backing_region(b.region.view());
            if (!kind) continue;
            w.region = *kind;
        }
        out.push_back(w);
    }
    return out;
}

// One record per watchpoint region per access: a second watchpoint on a region that already
// matched the access adds nothing.
void data_hits(const SnesMachine& m, std::span<const Breakpoint> breakpoints, const std::vector<AccessEvent>& accesses,
               std::vector<AccessRecord>& out) {
    std::vector<std::string_view> matched;
    for (const AccessEvent& a : accesses) {
        matched.clear();
        const AccessKind kind = a.write ? AccessKind::Write : AccessKind::Read;
        const bool from_spc = a.region == AccessRegion::AudioRam;
        for (const Breakpoint& b : breakpoints) {
            if (b.kind != kind) continue;
            if (std::ranges::find(matched, b.region.view()) != matched.end()) continue;
            std::uint32_t address = a.offset;
            if (b.region == "bus") {
                if (from_spc) continue;
                address = a.address;
            } else {
                const auto backing = backing_location(m, b.region, a.offset);
                if (!backing || backing->region != a.region || backing->offset != a.offset) continue;
            }
            if (address < b.first || address > b.last) continue;
            matched.push_back(b.region.view());
            const SharedString cpu(processor_ids[from_spc ? spc : main_cpu]);
            out.push_back({a.forced ? dma_accessor() : Accessor::processor(cpu), cpu, b.region, address, a.value, a.pc,
                           kind, BusWidth::Byte});
        }
    }
}

bool is_step_target(std::span<const LabeledId> targets, std::string_view id) {
    return std::ranges::any_of(targets, [&](const LabeledId& t) { return t.id == id; });
}

void rearm_event_watch(const SnesMachine& m, DebugState& state) {
    const std::uint8_t on = state.events.enabled;
    state.seen_scanline = (on & 1) ? static_cast<std::uint32_t>(m.scheduler.current_line()) : 0;
    state.seen_nmi_count = (on & 2) ? m.cpu.nmi_count : 0;
    state.seen_irq_count = (on & 4) ? m.cpu.irq_count : 0;
}

// Once per main-processor step: at most one event of each kind, so lines passed within one long
// step (a DMA transfer) are not reported one by one.
bool check_events(const SnesMachine& m, DebugState& state) {
    EventLog& log = state.events;
    if (log.watched.empty()) return false;
    const std::uint8_t on = log.enabled;
    const auto line = static_cast<std::uint32_t>(m.scheduler.current_line());
    const std::uint32_t scanline = (on & 1) ? line : 0;
    const std::uint64_t nmi = (on & 2) ? m.cpu.nmi_count : 0;
    const std::uint64_t irq = (on & 4) ? m.cpu.irq_count : 0;
    if (scanline == state.seen_scanline && nmi == state.seen_nmi_count && irq == state.seen_irq_count) return false;
    const bool new_line = scanline != state.seen_scanline;
    const bool new_nmi = nmi != state.seen_nmi_count;
    const bool new_irq = irq != state.seen_irq_count;
    state.seen_scanline = scanline;
    state.seen_nmi_count = nmi;
    state.seen_irq_count = irq;

    const std::uint32_t pc = long_address(m.cpu.regs);
    const std::size_t before = state.pending_events.size();
    if ((on & 1) && new_line) state.pending_events.push_back({log.scanline, log.empty, line, pc});
    if ((on & 2) && new_nmi) state.pending_events.push_back({log.nmi, log.vblank, line, pc});
    if ((on & 4) && new_irq) {
        // Which timer NMITIMEN had enabled when the IRQ was taken.
        const std::uint8_t timers = (m.io.nmitimen >> 4) & 3;
        const SharedString& detail = timers == 1 ? log.h : timers == 2 ? log.v : timers == 3 ? log.hv : log.none;
        state.pending_events.push_back({log.irq, detail, line, pc});
    }
    return state.pending_events.size() != before;
}

// The ordinary system step, except that the SA-1's catch-up stops on an instruction at one of
// its execute breakpoints, its clock left behind the master clock. True when it stopped there: the
// SA-1's program counter counts as a hit only then, as a held or waiting SA-1 fetches nothing.
bool step_with_sa1_breakpoints(SnesMachine& m, bool any_listed, const RangeIndex& sa1_breakpoints) {
    if (!any_listed || m.bus.cartridge.coprocessor.kind != cartridge::Coprocessor::sa1) {
        m.step_instruction();
        return false;
    }
    machine::MainBus main{m};
    m.cpu.step(main);
    m.scheduler.now = m.bus.cpu_clock;
    if (m.scheduler.now >= m.scheduler.next_due) m.catch_up();
    sa1::Sa1& sa1 = m.sa1;
    if (sa1.held()) {
        sa1.clock = m.scheduler.now;
        return false;
    }
    const auto on_breakpoint = [&] { return sa1_breakpoints.covers(long_address(sa1.cpu.regs)); };
    bool at_break = false;
    while (sa1.clock < m.scheduler.now) {
        // A masked request ends WAI and the step would run the next instruction too. When that
        // one holds a breakpoint the wait is ended on its own, taking no time, so the SA-1 stands
        // on it; its next step executes it as the combined step would have.
        if (sa1.masked_wake_due() && on_breakpoint()) {
            sa1.cpu.regs.run_state = cpu::RunState::Running;
            at_break = true;
            break;
        }
        if (!sa1.step(m.bus.cartridge, m.scheduler.master_hz)) {
            sa1.clock = m.scheduler.now;
            break;
        }
        // After WAI the SA-1 waits on the next instruction without fetching it.
        if (sa1.cpu.regs.run_state != cpu::RunState::Running) continue;
        if (on_breakpoint()) {
            at_break = true;
            break;
        }
    }
    m.io.coprocessor_irq = sa1.cpu_irq_line();
    return at_break;
}

// The processors that fetch at their program counters after an inner step. The SPC700 counts
// only when it ran an instruction in that step: between its instructions it stands on its next
// one for several main-processor steps, and standing there is no execution of it.
// Only the processors in `listed` are looked at: the others have nothing to hit.
Fetching fetching_after_step(const SnesMachine& m, Fetching listed, bool sa1_at_break, bool spc_ran) {
    Fetching f = 0;
    if ((listed & 1u << main_cpu) != 0 && main_cpu_fetches(m)) f |= 1u << main_cpu;
    if ((listed & 1u << spc) != 0 && spc_ran) f |= 1u << spc;
    if ((listed & 1u << sa1_cpu) != 0 && sa1_at_break) f |= 1u << sa1_cpu;
    if ((listed & 1u << gsu) != 0 && m.superfx.go() && !m.superfx.halted()) f |= 1u << gsu;
    return f;
}

// A masked IRQ ends WAI and the main processor executes the next instruction within the same
// step. When that instruction holds a breakpoint the wait is ended on its own, so the run stops
// with the processor standing on it as on any other; the next step executes it exactly as the
// combined step would have.
bool wake_onto_breakpoint(SnesMachine& m, const ExecuteIndex& index) {
    cpu::Registers& r = m.cpu.regs;
    if (r.run_state != cpu::RunState::WaitingForInterrupt || m.io.nmi_pending || !m.io.irq_requested() ||
        (r.p & cpu::flag::I) == 0)
        return false;
    if (!index.covers(main_cpu, long_address(r))) return false;
    r.run_state = cpu::RunState::Running;
    return true;
}

}  // namespace

std::vector<LabeledId> SnesDebugCore::step_targets() const {
    std::vector<LabeledId> out{LabeledId::make("scanline", "Line"), LabeledId::make("nmi", "NMI"),
                               LabeledId::make("irq", "IRQ"), LabeledId::make("spc", "SPC"),
                               LabeledId::make("dsp", "DSP")};
    const auto kind = core_->machine().bus.cartridge.coprocessor.kind;
    if (kind == cartridge::Coprocessor::superfx) out.push_back(LabeledId::make("gsu", "GSU"));
    if (kind == cartridge::Coprocessor::sa1) out.push_back(LabeledId::make("sa1", "SA-1"));
    return out;
}

std::vector<LabeledId> SnesDebugCore::hook_events() const {
    return {LabeledId::make("scanline", "Scanline"), LabeledId::make("nmi", "NMI (vblank)"),
            LabeledId::make("irq", "IRQ (H/V timer)")};
}

void SnesDebugCore::watch_events(std::span<const SharedString> ids) {
    EventLog& log = state_.events;
    if (std::ranges::equal(ids, log.watched)) return;
    log.watched.assign(ids.begin(), ids.end());
    log.enabled = 0;
    for (const SharedString& id : ids) {
        if (id == "scanline") log.enabled |= 1;
        if (id == "nmi") log.enabled |= 2;
        if (id == "irq") log.enabled |= 4;
    }
    rearm_event_watch(core_->machine(), state_);
}

std::vector<CoreEvent> SnesDebugCore::take_events() { return std::exchange(state_.pending_events, {}); }

void SnesDebugCore::debug_step() {
    SnesMachine& m = core_->machine();
    reset_trackers(m, state_.tracking);
    // A step of a processor waiting in WAI only lets time pass up to the next event, which a user sees as a step
    // doing nothing; it goes on until the wait ends (the interrupt entered) or a frame has passed.
    const bool waiting = m.cpu.regs.run_state == cpu::RunState::WaitingForInterrupt;
    const std::uint64_t frame_later = m.scheduler.now + m.scheduler.cycles_per_frame;
    m.step_instruction();
    while (waiting && m.cpu.regs.run_state == cpu::RunState::WaitingForInterrupt && m.scheduler.now < frame_later)
        m.step_instruction();
    collect_trackers(m, state_.access_set);
    state_.hits.clear();
}

StopReason SnesDebugCore::run_until_break(std::span<const Breakpoint> breakpoints) {
    SnesMachine& m = core_->machine();
    const std::uint64_t frame = m.scheduler.cycles_per_frame;
    if (frame == 0) fatal("the master cycles per frame are zero");
    std::uint64_t boundary = frame * (m.scheduler.now / frame + 1);
    // The step a run stopped after may have passed the boundary: that frame is complete first.
    if (const auto passed = std::exchange(unreported_boundary_, std::nullopt);
        passed && *passed <= m.scheduler.now && m.scheduler.now - *passed < frame)
        boundary = *passed;
    const auto stop = [&](StopReason reason) {
        if (reason != StopReason::Completed && m.scheduler.now >= boundary) unreported_boundary_ = boundary;
        return reason;
    };

    const std::vector<ExecuteRange> ranges = execute_ranges(breakpoints);
    const ExecuteIndex index(ranges);
    // A processor with only empty ranges listed is stepped as one with ranges, as it always was.
    const auto listed = [&](Processor p) {
        return std::ranges::any_of(ranges, [p](const ExecuteRange& r) { return r.processor == p; });
    };
    const bool sa1_listed = listed(sa1_cpu);
    const bool spc_ranges = listed(spc);
    const auto spc_due = [&] {
        return spc_ranges ? m.scheduler.due_of(scheduler::SnesEventKind::Spc700) : scheduler::none;
    };
    const std::vector<WatchRange> watch = watch_ranges(breakpoints);

    state_.hits.clear();
    state_.pending_events.clear();
    rearm_event_watch(core_->machine(), state_);

    // The data watchpoints are tested by the trackers on the spot, so a run records no more
    // than the chosen tracking mode asks for, and the steps that touch no watched byte cost
    // one range test per access.
    reset_trackers(m, state_.tracking);
    if (!watch.empty()) {
        m.bus.tracker.watch(watch);
        m.apu_tracker.watch(watch);
        m.apu_tracker.set_in_instruction(true);
    }
    StopReason reason = StopReason::Completed;
    if (state_.events.watched.empty() && breakpoints.empty()) {
        // Nothing to test between steps: the plain frame's steps, idle ones included.
        m.run_until(boundary);
    } else {
        // Between two heap events an idle main processor changes nothing the tests below look
        // at but the sound unit's state: without SPC700 execute ranges or watched audio RAM the
        // run's idle steps wait past the sound unit's events as the plain frame's do, and stop
        // on the same cycles.
        const bool sound_tested = spc_ranges || std::ranges::any_of(watch, [](const WatchRange& w) {
                                      return !w.bus && w.region == AccessRegion::AudioRam;
                                  });
        struct Coarse {
            SnesMachine& m;
            bool before;
            ~Coarse() { m.pass_sound_when_idle(before); }
        } coarse{m, m.pass_sound_when_idle(!sound_tested)};
        // What the steps test stays the same through the run: the per-step work is only the tests
        // that can hit.
        const Fetching tested = index.with_ranges();
        const bool watching = !watch.empty();
        const bool events_watched = !state_.events.watched.empty();
        while (m.scheduler.now < boundary) {
            if ((tested & 1u << main_cpu) != 0 && wake_onto_breakpoint(m, index)) {
                execute_hits(ranges, processor_pcs(m), 1u << main_cpu, state_.hits);
                reason = StopReason::BreakpointHit;
                break;
            }
            const std::uint64_t spc_due_before = spc_due();
            const bool sa1_at_break = step_with_sa1_breakpoints(m, sa1_listed, index.by_processor[sa1_cpu]);
            bool hit = false;
            if (tested != 0) {
                const Fetching fetching = fetching_after_step(m, tested, sa1_at_break, spc_due() != spc_due_before);
                if (fetching != 0 && covers_any(index, m, fetching)) {
                    execute_hits(ranges, processor_pcs(m), fetching, state_.hits);
                    hit = true;
                }
            }
            if (watching && (m.bus.tracker.watched_any() || m.apu_tracker.watched_any())) {
                std::vector<AccessEvent> accesses = m.bus.tracker.take_watched();
                std::vector<AccessEvent> sound = m.apu_tracker.take_watched();
                accesses.insert(accesses.end(), sound.begin(), sound.end());
                std::ranges::sort(accesses, {}, &AccessEvent::sequence);
                data_hits(m, breakpoints, accesses, state_.hits);
                hit = hit || !state_.hits.empty();
            }
            // Events are recorded with a hit too, but only change the result without one.
            const bool event = events_watched && check_events(m, state_);
            if (hit) {
                reason = StopReason::BreakpointHit;
                break;
            }
            if (event) {
                reason = m.scheduler.now < boundary ? StopReason::WatchedEvent : StopReason::Completed;
                break;
            }
        }
    }
    if (!watch.empty()) {
        m.bus.tracker.watch({});
        m.apu_tracker.watch({});
    }
    collect_trackers(m, state_.access_set);
    return stop(reason);
}

StopReason SnesDebugCore::run_to_event(std::string_view target) {
    if (!is_step_target(step_targets(), target)) return StopReason::Unsupported;
    SnesMachine& m = core_->machine();

    // The coprocessors can be stepped on their own, one instruction at once.
    if (target == "gsu") {
        superfx::SuperFx& fx = m.superfx;
        if (fx.go() && !fx.halted()) {
            fx.carried_cycles += fx.step(m.bus.cartridge, m.io.coprocessor_irq);
            return StopReason::TargetReached;
        }
    }
    if (target == "sa1" && !m.sa1.held()) {
        const bool progressed = m.sa1.step(m.bus.cartridge, m.scheduler.master_hz);
        m.io.coprocessor_irq = m.sa1.cpu_irq_line();
        if (progressed) return StopReason::TargetReached;
    }

    // The quantity whose change is the target, sampled before the run and after every step.
    const auto sample = [&]() -> std::array<std::uint64_t, 2> {
        const auto& s = m.apu.cpu;
        const auto& r = m.sa1.cpu.regs;
        if (target == "scanline") return {m.scheduler.current_line(), 0};
        if (target == "nmi") return {m.cpu.nmi_count, 0};
        if (target == "irq") return {m.cpu.irq_count, 0};
        if (target == "spc")
            return {std::uint64_t{s.pc} << 32 | std::uint64_t{s.a} << 24 | std::uint64_t{s.x} << 16 |
                        std::uint64_t{s.y} << 8 | s.sp,
                    s.psw};
        if (target == "dsp") return {m.apu.dsp_sample_count, 0};
        if (target == "sa1")
            return {std::uint64_t{r.pb} << 48 | std::uint64_t{r.pc} << 32 | std::uint64_t{r.a} << 16 | r.x,
                    std::uint64_t{r.y} << 16 | r.s};
        return {m.superfx.go() ? 1u : 0u, 0};
    };
    const auto reached = [&](const std::array<std::uint64_t, 2>& before) {
        if (target == "gsu") return m.superfx.go();
        return sample() != before;
    };

    reset_trackers(m, state_.tracking);
    const auto before = sample();
    const std::uint64_t end = m.scheduler.now + event_budget;
    StopReason reason = StopReason::BudgetExhausted;
    while (m.scheduler.now < end) {
        m.step_instruction();
        if (reached(before)) {
            reason = StopReason::TargetReached;
            break;
        }
    }
    collect_trackers(m, state_.access_set);
    return reason;
}

}  // namespace zelvo::snes::debug
