// Section 9: the pending events in (due, sequence) order and the scheduler's clock values.

#include <algorithm>

#include "fields.hpp"
#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

using scheduler::Repeat;
using scheduler::ScheduledEvent;

bool earlier(const ScheduledEvent& a, const ScheduledEvent& b) noexcept {
    if (a.due != b.due) return a.due < b.due;
    return a.sequence < b.sequence;
}

// The repeat is an optional: absent for a one-shot event, else a variant, 0 for a period in
// master cycles and 1 for a period in sound-unit cycles with its remainder.
template <class Io, class Event>
void event_fields(Io& io, Event& e) {
    io.u64(e.due);
    io.u64(e.sequence);
    bool periodic = e.repeat != Repeat::Once;
    io.tag(periodic);
    if (periodic) {
        std::uint32_t unit = e.repeat == Repeat::ApuUnits ? 1 : 0;
        io.variant(unit, 2);
        if constexpr (Io::loading) e.repeat = unit == 0 ? Repeat::Master : Repeat::ApuUnits;
        io.u64(e.period);
        if (unit == 1) io.u64(e.remainder);
    }
    io.variant(e.kind, scheduler::event_kind_count);
}

// The smallest event takes four bytes.
constexpr std::size_t min_event_bytes = 4;

template <class Io, class Scheduler>
void scheduler_fields(Io& io, Scheduler& s) {
    io.sequence(s.events, max_event_reservation, min_event_bytes, [](auto& o, auto& e) { event_fields(o, e); });
    io.u64(s.now);
    io.u64(s.cycles_per_frame);
    io.u64(s.master_hz);
    io.u64(s.spc_remainder);
    io.u64(s.next_sequence);
}

}  // namespace

std::vector<ScheduledEvent> sorted_events(const std::vector<ScheduledEvent>& events) {
    std::vector<ScheduledEvent> out(events);
    if (out.size() < 20) {
        // The usual set is a dozen events: insertion sort on a nearly ordered heap array.
        for (std::size_t i = 1; i < out.size(); ++i) {
            for (std::size_t j = i; j > 0 && earlier(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
        }
    } else {
        std::sort(out.begin(), out.end(), earlier);
    }
    return out;
}

SchedulerState scheduler_state(const scheduler::Scheduler& s) {
    SchedulerState out;
    out.events = sorted_events(s.events());
    out.now = s.now;
    out.cycles_per_frame = s.cycles_per_frame;
    out.master_hz = s.master_hz;
    out.spc_remainder = s.spc_remainder;
    out.next_sequence = s.next_sequence;
    return out;
}

void write_scheduler(Writer& w, const scheduler::Scheduler& s) {
    Save io(w);
    const SchedulerState state = scheduler_state(s);
    scheduler_fields(io, state);
}

void read_scheduler(Reader& r, SchedulerState& out) {
    Load io(r);
    scheduler_fields(io, out);
}

}  // namespace zelvo::snes::state
