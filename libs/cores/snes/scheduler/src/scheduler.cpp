// The event heap and the power-on event set of the SNES master clock.

#include "zelvo/snes/scheduler/scheduler.hpp"

#include <algorithm>

namespace zelvo::snes::scheduler {

namespace {

// The sound lane's slot of an event kind, or 4 for the heap's kinds.
constexpr unsigned sound_slot(SnesEventKind kind) noexcept {
    // The results are indexes into sound_ and bit positions in sound_live_. Slot 0 must stay the
    // SPC700's, since refresh_other_first scans slots 1 to 3, and 4 must equal no_slot, which the
    // callers test for.
    switch (kind) {
        case SnesEventKind::Spc700: return 0;
        case SnesEventKind::SpcTimers01: return 1;
        case SnesEventKind::SpcTimer2: return 2;
        case SnesEventKind::DspSample: return 3;
        default: return 4;
    }
}

}  // namespace

// Clearing the live bits is enough to drop the lane's events; what sound_ still holds is no longer
// read.
void Scheduler::reset(const ClockConstants& clock) noexcept {
    events_.clear();
    sound_live_ = 0;
    sound_first_ = no_slot;
    other_first_ = no_slot;
    now = 0;
    cycles_per_frame = clock.cycles_per_frame;
    master_hz = clock.master_hz;
    lines_per_frame = clock.lines_per_frame;
    spc_remainder = master_hz % apu_units_hz;
    next_sequence = 0;
    next_due = none;
}

// Call after reset, whose clock values the periods use. The order of the calls settles later ties
// too, as a repeating event keeps its sequence: at 357368 on NTSC, VblankEnd (sequence 2) precedes
// RenderLine (3), which precedes HvIrqCheck (6).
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

// The strict comparison keeps the lower slot on a full tie. Run this before refresh_sound_first,
// which reads other_first_.
void Scheduler::refresh_other_first() noexcept {
    other_first_ = no_slot;
    for (unsigned i = 1; i < sound_slots; ++i) {
        if ((sound_live_ >> i) & 1) {
            if (other_first_ == no_slot || later_than(sound_[other_first_], sound_[i])) other_first_ = i;
        }
    }
}

void Scheduler::push(const ScheduledEvent& event) {
    const unsigned slot = sound_slot(event.kind);
    if (slot != no_slot && ((sound_live_ >> slot) & 1) == 0) {
        sound_[slot] = event;
        sound_live_ = static_cast<std::uint8_t>(sound_live_ | (1u << slot));
        if (slot != 0) refresh_other_first();
        refresh_sound_first();
    } else {
        events_.push(event);
    }
    refresh_next_due();
}

void Scheduler::schedule_once(SnesEventKind kind, std::uint64_t due) {
    push({Repeat::Once, 0, 0, due, next_sequence++, kind});
}

void Scheduler::schedule_periodic(SnesEventKind kind, std::uint64_t first_due, std::uint64_t period) {
    push({Repeat::Master, period, 0, first_due, next_sequence++, kind});
}

// The first due time counts from 0, not from now. On NTSC 32 units give 671 cycles and remainder
// 168640; the carried sum passes 1024000 in the seventh period, which then lasts 672.
void Scheduler::schedule_apu_units(SnesEventKind kind, std::uint64_t period) {
    std::uint64_t remainder = 0;
    const std::uint64_t first = apu_units_to_master(master_hz, period, remainder);
    push({Repeat::ApuUnits, period, remainder, first, next_sequence++, kind});
}

DueEvent Scheduler::pop_due() noexcept {
    // The chosen source holds the earliest pending event, so if that one is not due, nothing in
    // the other is either.
    if (sound_first_ != no_slot && (events_.empty() || later_than(events_.front(), sound_[sound_first_]))) {
        ScheduledEvent& event = sound_[sound_first_];
        if (event.due > now) {
            next_due = event.due;
            return {0, SnesEventKind::None};
        }
        // Copied before rearm overwrites the due time: the caller gets the time the event was due,
        // which may lie before now.
        const DueEvent result{event.due, event.kind};
        if (event.repeat == Repeat::Once) {
            // The freed slot is not refilled from the heap; a second event of the kind that waits
            // there stays there.
            sound_live_ = static_cast<std::uint8_t>(sound_live_ & ~(1u << sound_first_));
        } else {
            rearm(event, master_hz);
        }
        if (sound_first_ != 0) refresh_other_first();
        refresh_sound_first();
        refresh_next_due();
        return result;
    }
    if (events_.empty()) {
        next_due = none;
        return {0, SnesEventKind::None};
    }
    if (events_.front().due > now) {
        next_due = events_.front().due;
        return {0, SnesEventKind::None};
    }
    const ScheduledEvent event = events_.front().repeat == Repeat::Once
                                     ? events_.pop()
                                     : events_.rearm_front([this](ScheduledEvent& e) { rearm(e, master_hz); });
    const DueEvent result{event.due, event.kind};
    refresh_next_due();
    return result;
}

bool Scheduler::is_pending(SnesEventKind kind) const noexcept {
    const unsigned slot = sound_slot(kind);
    if (slot != no_slot && ((sound_live_ >> slot) & 1) != 0) return true;
    // A free slot does not prove that the kind is idle, as a second event of it may still wait in
    // the heap.
    const auto heap = events_.entries();
    return std::any_of(heap.begin(), heap.end(), [kind](const ScheduledEvent& e) { return e.kind == kind; });
}

std::uint64_t Scheduler::due_of(SnesEventKind kind) const noexcept {
    const unsigned slot = sound_slot(kind);
    std::uint64_t due = slot != no_slot && ((sound_live_ >> slot) & 1) != 0 ? sound_[slot].due : none;
    for (const ScheduledEvent& e : events_.entries())
        if (e.kind == kind && e.due < due) due = e.due;
    return due;
}

std::vector<ScheduledEvent> Scheduler::events() const {
    const auto heap = events_.entries();
    std::vector<ScheduledEvent> out(heap.begin(), heap.end());
    for (unsigned i = 0; i < sound_slots; ++i) {
        // A dead slot still holds its last event, so the live bit decides.
        if ((sound_live_ >> i) & 1) out.push_back(sound_[i]);
    }
    return out;
}

// Leaves now and next_sequence to the caller, who must set the counter above the restored
// sequences to keep old events ahead of new ones in ties.
void Scheduler::restore_events(std::vector<ScheduledEvent> events) noexcept {
    sound_live_ = 0;
    // The predicate also fills the lane: the first event of a sound kind it meets takes the slot
    // and leaves the list, and further ones of that kind stay for the heap.
    const auto heap_end = std::remove_if(events.begin(), events.end(), [this](const ScheduledEvent& e) {
        const unsigned slot = sound_slot(e.kind);
        if (slot == no_slot || ((sound_live_ >> slot) & 1) != 0) return false;
        sound_[slot] = e;
        sound_live_ = static_cast<std::uint8_t>(sound_live_ | (1u << slot));
        return true;
    });
    events.erase(heap_end, events.end());
    events_.assign(std::move(events));
    // The order matters: other_first_ feeds sound_first_, which feeds next_due.
    refresh_other_first();
    refresh_sound_first();
    refresh_next_due();
}

}  // namespace zelvo::snes::scheduler
