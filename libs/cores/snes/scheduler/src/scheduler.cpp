// The event heap and the power-on event set of the SNES master clock.

#include "zelvo/snes/scheduler/scheduler.hpp"

#include <algorithm>

namespace zelvo::snes::scheduler {

namespace {

// std::*_heap build a max-heap under the comparison, so "later" sorts first.
bool later(const ScheduledEvent& a, const ScheduledEvent& b) noexcept {
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
}

}  // namespace

void Scheduler::reset(const ClockConstants& clock) noexcept {
    events_.clear();
    now = 0;
    cycles_per_frame = clock.cycles_per_frame;
    master_hz = clock.master_hz;
    lines_per_frame = clock.lines_per_frame;
    spc_remainder = master_hz % apu_units_hz;
    next_sequence = 0;
    next_due = none;
}

void Scheduler::arm_power_on_events() {
    schedule_once(SnesEventKind::Spc700, 20);
    schedule_periodic(SnesEventKind::VblankStart, 225 * cycles_per_line, cycles_per_frame);
    schedule_periodic(SnesEventKind::VblankEnd, cycles_per_frame, cycles_per_frame);
    schedule_periodic(SnesEventKind::RenderLine, cycles_per_line, cycles_per_line);
    schedule_periodic(SnesEventKind::HdmaInit, 24, cycles_per_frame);
    schedule_periodic(SnesEventKind::HdmaLine, 1112, cycles_per_line);
    schedule_periodic(SnesEventKind::HvIrqCheck, cycles_per_line, cycles_per_line);
    schedule_periodic(SnesEventKind::DramRefresh, 534, cycles_per_line);
    schedule_apu_units(SnesEventKind::SpcTimers01, 128);
    schedule_apu_units(SnesEventKind::SpcTimer2, 16);
    schedule_apu_units(SnesEventKind::DspSample, 32);
}

void Scheduler::push(const ScheduledEvent& event) {
    events_.push_back(event);
    std::push_heap(events_.begin(), events_.end(), later);
    refresh_next_due();
}

void Scheduler::schedule_once(SnesEventKind kind, std::uint64_t due) {
    push({Repeat::Once, 0, 0, due, next_sequence++, kind});
}

void Scheduler::schedule_periodic(SnesEventKind kind, std::uint64_t first_due, std::uint64_t period) {
    push({Repeat::Master, period, 0, first_due, next_sequence++, kind});
}

void Scheduler::schedule_apu_units(SnesEventKind kind, std::uint64_t period) {
    std::uint64_t remainder = 0;
    const std::uint64_t first = apu_units_to_master(master_hz, period, remainder);
    push({Repeat::ApuUnits, period, remainder, first, next_sequence++, kind});
}

DueEvent Scheduler::pop_due() noexcept {
    if (events_.empty()) {
        next_due = none;
        return {0, SnesEventKind::None};
    }
    if (events_.front().due > now) {
        next_due = events_.front().due;
        return {0, SnesEventKind::None};
    }
    std::pop_heap(events_.begin(), events_.end(), later);
    ScheduledEvent event = events_.back();
    const DueEvent result{event.due, event.kind};
    switch (event.repeat) {
        case Repeat::Master:
            events_.back().due = event.due + event.period;
            std::push_heap(events_.begin(), events_.end(), later);
            break;
        case Repeat::ApuUnits: {
            std::uint64_t remainder = event.remainder;
            events_.back().due = event.due + apu_units_to_master(master_hz, event.period, remainder);
            events_.back().remainder = remainder;
            std::push_heap(events_.begin(), events_.end(), later);
            break;
        }
        case Repeat::Once:
            // Removing the last element keeps the storage; no allocation on the event path.
            events_.pop_back();
            break;
    }
    refresh_next_due();
    return result;
}

bool Scheduler::is_pending(SnesEventKind kind) const noexcept {
    return std::any_of(events_.begin(), events_.end(), [kind](const ScheduledEvent& e) { return e.kind == kind; });
}

void Scheduler::restore_events(std::vector<ScheduledEvent> events) noexcept {
    events_ = std::move(events);
    std::make_heap(events_.begin(), events_.end(), later);
    refresh_next_due();
}

}  // namespace zelvo::snes::scheduler
