// The processor side of the debugger core: registers and their writes, the call stack, the
// video events, and the runs with their stops.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zelvo/gba/debug/core.hpp"
#include "zelvo/gba/debug/memory.hpp"

namespace zelvo::gba::debug {

namespace {

// Carries out the debugger's processor requests on the machine behind `core_`: reading and writing
// registers, listing calls, and running until something stops it. Successful register writes
// change the CPU state directly and then call `clear_debug_state`. The runs step the machine and
// leave what they found in its `debug_events` and `tracked_accesses` lists, which `take_events`
// and `take_accesses` empty. `resume_breakpoint` ties one run to the next: `run_until_break` sets
// it on an execute hit and consumes it on its next call, while `run_to_event` drops it.
constexpr std::string_view processor_id = "gba.arm7tdmi";
constexpr std::string_view bus_region = "gba.bus";

struct EventRow {
    std::string_view id;
    std::string_view label;
};
// In kind order; the kind is the watch-mask bit number and the tick's status bit 16 + kind.
constexpr std::array<EventRow, 4> event_rows = {{
    {"gba.hblank", "HBLANK"},
    {"gba.scanline", "Scanline"},
    {"gba.vblank", "VBLANK"},
    {"gba.vblank_end", "VBLANK end"},
}};

// Looks at the low five bits alone, so a full CPSR value can be passed: 0x6000001F is tested as
// 0x1F and accepted, 0x14 is refused.
constexpr bool valid_mode(std::uint32_t mode) {
    switch (mode & 0x1F) {
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x17:
        case 0x1B:
        case 0x1F: return true;
        default: return false;
    }
}

// User is the fallback, so it covers 0x10 as well as any bits that `valid_mode` would refuse.
std::string_view mode_name(std::uint32_t mode) {
    switch (mode & 0x1F) {
        case 0x11: return "FIQ";
        case 0x12: return "IRQ";
        case 0x13: return "Supervisor";
        case 0x17: return "Abort";
        case 0x1B: return "Undefined";
        case 0x1F: return "System";
        default: return "User";
    }
}

// r0 to r15 from a name's digits: an optional "+", then decimal digits only.
std::optional<unsigned> register_number(std::string_view digits) {
    // "R+5" therefore names the same register as "R5", while "R+" fails on the next line because
    // nothing is left.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps `n` from overflowing on long input: "16" fails at its
        // second digit. Leading zeros pass, so "007" gives 7.
        if (n > 15) return std::nullopt;
    }
    return n;
}

}  // namespace

void GbaDebugCore::set_pc(std::string_view cpu, std::uint32_t address) {
    if (cpu != processor_id) return;
    restart_at(address);
    clear_debug_state();
}

// The next fetch at the address aligned for the current state, with nothing in the pipeline.
void GbaDebugCore::restart_at(std::uint32_t address) {
    // Instructions already fetched from the old address would still be executed if the pipeline
    // were not emptied.
    auto& c = core_->cpu;
    c.pipeline = {};
    // Bit T of the CPSR must already hold the wanted state here. 0x08000103 becomes 0x08000102 in
    // Thumb and 0x08000100 in ARM.
    c.regs[15] = address & (c.thumb() ? ~1u : ~3u);
}

RegisterView GbaDebugCore::registers(std::string_view cpu) const {
    RegisterView view;
    if (cpu != processor_id) return view;
    const auto& c = core_->cpu;
    view.registers.reserve(18);
    for (unsigned i = 0; i < 16; ++i) {
        const std::string name = i == 13 ? "SP" : i == 14 ? "LR" : i == 15 ? "PC" : fmt::format("R{}", i);
        view.registers.push_back({SharedString(name), c.regs[i], 32, static_cast<std::uint8_t>(i == 15 ? 5 : 0)});
    }
    view.registers.push_back({SharedString("CPSR"), c.cpsr, 32, 0});
    // User and System have no SPSR on the ARM7TDMI; a negative bank leaves the row out, giving 17
    // rows instead of 18.
    if (const int bank = cpu::bank_of(c.cpsr); bank >= 0)
        view.registers.push_back({SharedString("SPSR"), c.spsr[static_cast<std::size_t>(bank)], 32, 0});
    constexpr std::pair<std::string_view, unsigned> flags[] = {{"N", 31}, {"Z", 30}, {"C", 29}, {"V", 28},
                                                               {"I", 7},  {"F", 6},  {"T", 5}};
    // A CPSR of 0x6000001F, for example, shows Z and C set and the other five clear.
    for (const auto& [name, bit] : flags) view.flags.push_back({SharedString(name), ((c.cpsr >> bit) & 1) != 0});
    view.mode = SharedString(fmt::format("{} / {}", c.thumb() ? "Thumb" : "ARM", mode_name(c.cpsr)));
    return view;
}

// Names are matched without regard to case. A refused name or value returns false before anything
// is written, and the debug state is then kept too.
bool GbaDebugCore::set_register(std::string_view cpu, std::string_view name, std::uint32_t value) {
    if (cpu != processor_id) return false;
    std::string upper(name);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    auto& c = core_->cpu;
    if (upper == "SP") {
        c.regs[13] = value;
    } else if (upper == "LR") {
        c.regs[14] = value;
    } else if (upper == "PC") {
        restart_at(value);
    } else if (upper == "CPSR") {
        if (!valid_mode(value)) return false;
        // The address is taken before the write because the new value may switch between ARM and
        // Thumb. `restart_at` must come last, as it aligns by the new state: 0x08000102 in Thumb
        // restarts at 0x08000100 once T is cleared.
        const std::uint32_t pc = c.current_pc();
        c.write_cpsr(value);  // exchanges the banks of the old and the new mode
        restart_at(pc);
    } else if (upper == "SPSR") {
        // The write reaches the SPSR of the current mode only; to change another mode's, the CPSR
        // has to be switched first.
        const int bank = cpu::bank_of(c.cpsr);
        if (!valid_mode(value) || bank < 0) return false;
        c.spsr[static_cast<std::size_t>(bank)] = value;
    } else if (upper.size() > 1 && upper.front() == 'R') {
        const auto n = register_number(std::string_view(upper).substr(1));
        if (!n) return false;
        // R15 takes the same route as "PC", since a plain store would leave the pipeline filled
        // from the old address.
        if (*n == 15)
            restart_at(value);
        else
            c.regs[*n] = value;
    } else {
        return false;
    }
    clear_debug_state();
    return true;
}

std::vector<CallFrame> GbaDebugCore::call_stack(std::string_view cpu) const {
    std::vector<CallFrame> rows;
    if (cpu != processor_id) return rows;
    constexpr std::size_t shown = 64;
    const auto ring = core_->call_stack();
    // The two extra rows are the leading PC row and the closing "..." row.
    rows.reserve(std::min(ring.size(), shown) + 2);
    rows.push_back({"PC", SharedString(fmt::format("{:08X}", core_->cpu.current_pc())), {}, {}});
    for (std::size_t i = 0; i < ring.size() && i < shown; ++i) {
        // The ring is read from its end so the newest call comes first. With 70 entries, indexes
        // 69 down to 6 are listed and the last row reports 6 older frames.
        const auto& e = ring[ring.size() - 1 - i];
        rows.push_back({SharedString(e.kind),
                        SharedString(fmt::format("{:08X}", e.target)),
                        SharedString(fmt::format("from {:08X}, return {:08X}", e.caller, e.return_address)),
                        {}});
    }
    if (ring.size() > shown)
        rows.push_back({"...", {}, {}, SharedString(fmt::format("{} older observed frames", ring.size() - shown))});
    return rows;
}

std::vector<LabeledId> GbaDebugCore::step_targets() const {
    // The end of vblank is reachable by id but not offered.
    return {LabeledId::make("gba.hblank", "HBLANK"), LabeledId::make("gba.vblank", "VBLANK"),
            LabeledId::make("gba.scanline", "Scanline")};
}

std::vector<LabeledId> GbaDebugCore::hook_events() const {
    std::vector<LabeledId> out;
    for (const EventRow& e : event_rows) out.push_back(LabeledId::make(e.id, e.label));
    return out;
}

void GbaDebugCore::watch_events(std::span<const SharedString> ids) {
    // Watching hblank and vblank gives 1 | 4 = 5. Unknown ids add nothing, and an empty list turns
    // watching off.
    std::uint32_t mask = 0;
    for (const SharedString& id : ids)
        for (std::size_t k = 0; k < event_rows.size(); ++k)
            if (id == event_rows[k].id) mask |= 1u << k;
    core_->watch_mask = mask;
    // Events gathered under the previous mask would otherwise be handed out as if they belonged to
    // the new selection.
    core_->debug_events.clear();
}

// The exchange leaves an empty list behind, so a record is handed over once.
std::vector<CoreEvent> GbaDebugCore::take_events() { return std::exchange(core_->debug_events, {}); }
std::vector<AccessRecord> GbaDebugCore::take_accesses() { return std::exchange(core_->tracked_accesses, {}); }

StopReason GbaDebugCore::run_to_event(std::string_view target) {
    std::optional<unsigned> kind;
    for (std::size_t k = 0; k < event_rows.size(); ++k)
        if (target == event_rows[k].id) kind = static_cast<unsigned>(k);
    // An unknown id is turned down before the machine is touched.
    if (!kind) return StopReason::Unsupported;
    core::GbaCore& m = *core_;
    // A mark left from an earlier breakpoint stop could make a later `run_until_break` step over a
    // breakpoint it has not reported.
    m.resume_breakpoint.reset();
    // Bit 0 stays clear because no data breakpoints are matched in this run.
    m.begin_run(std::uint32_t{tracking_} << 8);
    const core::TickStatus want = core::tick_event(*kind);
    for (std::uint32_t i = 0; i < run_step_budget; ++i) {
        // The target is tested first, so a tick that brings both the target and a watched event
        // reports the target; the event stays queued for `take_events`.
        if ((m.tick() & want) != 0) return StopReason::TargetReached;
        if (!m.debug_events.empty()) return StopReason::WatchedEvent;
    }
    return StopReason::BudgetExhausted;
}

namespace {

// The data breakpoints of one run: each access of a step is matched on the bus region and on the
// region its address folds onto, and recorded once per region under the first breakpoint that
// matches there.
class DataMatcher final : public core::GbaCore::AccessFilter {
public:
    // Keeps a view of the breakpoints and a reference to the machine, so both must outlive the
    // matcher.
    DataMatcher(std::span<const Breakpoint> breakpoints, core::GbaCore& machine)
        : breakpoints_(breakpoints), machine_(machine), initiator_(Accessor::processor(SharedString(processor_id))) {}

    bool matched(std::span<const mmio::BusAccess> accesses, std::uint32_t pc) override {
        // Comparing sizes tells new hits from records that were already in the list.
        const std::size_t before = machine_.tracked_accesses.size();
        for (const mmio::BusAccess& a : accesses) {
            // One access can leave two records, when one breakpoint covers its bus address and
            // another its folded region.
            match(a, pc, bus_region, a.address);
            if (const auto folded = region_of(a.address)) match(a, pc, folded->region, folded->address);
        }
        return machine_.tracked_accesses.size() != before;
    }

private:
    void match(const mmio::BusAccess& a, std::uint32_t pc, std::string_view region, std::uint32_t address) {
        // The casts of kind and width rely on the bus enumerations and the debugger's having the
        // same numbering; reordering one side would mislabel records.
        const auto kind = static_cast<AccessKind>(a.kind);
        const std::uint32_t width = mmio::width_bytes(a.width);
        for (const Breakpoint& b : breakpoints_) {
            if (!b.matches(kind, processor_id, region, address, width)) continue;
            machine_.tracked_accesses.push_back({initiator_, SharedString(processor_id), SharedString(region), address,
                                                 a.value, pc, kind, static_cast<BusWidth>(a.width)});
            // Stopping at the first match keeps overlapping breakpoints from recording the same
            // access twice in one region.
            return;
        }
    }

    std::span<const Breakpoint> breakpoints_;
    core::GbaCore& machine_;
    Accessor initiator_;
};

// Whether `region` is one that `region_of` folds bus addresses onto.
bool is_folded_region(std::string_view region) {
    // Must stay in step with the ids `region_of` returns: a region absent here gets no watch
    // range, so its data breakpoints would be dropped.
    constexpr std::string_view folded[] = {"gba.bios", "gba.ewram", "gba.iwram", "gba.io",  "gba.palette",
                                           "gba.vram", "gba.oam",   "gba.rom",   "gba.sram"};
    return std::ranges::find(folded, region) != std::end(folded);
}

}  // namespace

// Works in two stages sharing one step budget: first the instruction a previous stop was waiting
// on, if the processor is still there, then `run_to_break` for the rest. Reaching vblank ends the
// run as Completed, so a caller that wants to go on calls again.
StopReason GbaDebugCore::run_until_break(std::span<const Breakpoint> breakpoints) {
    core::GbaCore& m = *core_;
    bool data = false;
    execute_ranges_.clear();
    for (const Breakpoint& b : breakpoints) {
        if (b.kind == AccessKind::Read || b.kind == AccessKind::Write) data = true;
        // Execute breakpoints are compared with bus addresses, so those given on another region or
        // processor are left out.
        if (b.kind == AccessKind::Execute && b.cpu == processor_id && b.region == bus_region)
            execute_ranges_.push_back({b.first, b.last});
    }
    // Run-mode bit 0 lists each step's data accesses for the data breakpoints, only those that
    // touch one of their ranges: the others take the memories' direct paths.
    m.begin_run((std::uint32_t{tracking_} << 8) | (data ? 1u : 0u));
    watch_ranges_.clear();
    for (const Breakpoint& b : breakpoints) {
        if (b.kind != AccessKind::Read && b.kind != AccessKind::Write) continue;
        const bool bus = b.region == bus_region;
        if (!bus && !is_folded_region(b.region)) continue;  // a region no access folds onto
        // The third value marks a range given in folded region addresses instead of bus addresses.
        watch_ranges_.push_back({b.first, b.last, !bus, static_cast<std::uint8_t>(b.kind)});
    }
    m.bus.access_tracker.set_watch(watch_ranges_);
    DataMatcher matcher(breakpoints, m);
    // A run that stopped on a breakpoint executes that instruction before it looks again.
    const std::optional<std::uint32_t> resume = std::exchange(m.resume_breakpoint, std::nullopt);
    // If the PC was moved since the stop, the addresses differ and a breakpoint at the new place
    // is honoured at once.
    bool skip = resume && *resume == m.current_pc_of_pipeline();
    std::uint32_t steps = 0;
    // An instruction can take several ticks, so skipping lasts until one reports
    // `tick_instruction`. Data breakpoints stay active meanwhile, which is why the matcher is
    // called by hand here.
    for (; skip && steps < run_step_budget; ++steps) {
        const core::TickStatus status = m.tick();
        if (data) matcher.matched(m.bus.access_tracker.step_accesses, m.current_pc);
        if (!m.tracked_accesses.empty()) return StopReason::BreakpointHit;
        if (!m.debug_events.empty()) return StopReason::WatchedEvent;
        if ((status & core::tick_instruction) != 0) skip = false;
        if ((status & core::tick_vblank) != 0) return StopReason::Completed;
    }
    // `steps` counts the ticks already spent; after a one-tick skip, `run_to_break` receives
    // `run_step_budget - 1`.
    if (steps == run_step_budget) return StopReason::BudgetExhausted;
    const core::GbaCore::BreakRun ran =
        m.run_to_break(execute_ranges_, run_step_budget - steps, data ? &matcher : nullptr);
    // The matcher has already recorded this hit, unlike the execute hit below. As in the loop
    // above, a breakpoint outranks a watched event, and that outranks vblank.
    if (ran.at_access) return StopReason::BreakpointHit;
    if (!m.debug_events.empty()) return StopReason::WatchedEvent;
    if ((ran.status & core::tick_vblank) != 0) return StopReason::Completed;
    if (!ran.at_break) return StopReason::BudgetExhausted;
    const std::uint32_t at = m.current_pc_of_pipeline();
    // The instruction at `at` has not run yet; without this mark the next run would stop here
    // again without moving.
    m.resume_breakpoint = at;
    // An execute hit has no bus access behind it, so a record with value 0 and byte width is made
    // up, letting `take_accesses` report both sorts of hit.
    m.tracked_accesses.push_back({Accessor::processor(SharedString(processor_id)), SharedString(processor_id),
                                  SharedString(bus_region), at, 0, at, AccessKind::Execute, BusWidth::Byte});
    return StopReason::BreakpointHit;
}

}  // namespace zelvo::gba::debug
