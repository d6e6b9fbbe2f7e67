// Section 9: the pending events in (due, sequence) order and the scheduler's clock values.

#include <algorithm>

#include "zelvo/snes/state/sections.hpp"

namespace zelvo::snes::state {

namespace {

using scheduler::Repeat;
using scheduler::ScheduledEvent;

bool earlier(const ScheduledEvent& a, const ScheduledEvent& b) noexcept {
    if (a.due != b.due) return a.due < b.due;
    return a.sequence < b.sequence;
}

void write_event(Writer& w, const ScheduledEvent& e) {
    w.u64(e.due);
    w.u64(e.sequence);
    switch (e.repeat) {
        case Repeat::Once: w.absent(); break;
        case Repeat::Master:
            w.present();
            w.variant(0);
            w.u64(e.period);
            break;
        case Repeat::ApuUnits:
            w.present();
            w.variant(1);
            w.u64(e.period);
            w.u64(e.remainder);
            break;
    }
    w.variant(static_cast<std::uint32_t>(e.kind));
}

ScheduledEvent read_event(Reader& r) {
    ScheduledEvent e;
    e.due = r.u64();
    e.sequence = r.u64();
    if (r.tag()) {
        if (r.variant(2) == 0) {
            e.repeat = Repeat::Master;
            e.period = r.u64();
        } else {
            e.repeat = Repeat::ApuUnits;
            e.period = r.u64();
            e.remainder = r.u64();
        }
    }
    e.kind = static_cast<scheduler::SnesEventKind>(r.variant(scheduler::event_kind_count));
    return e;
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

void write_scheduler(Writer& w, const scheduler::Scheduler& s) {
    const auto events = sorted_events(s.events());
    w.length(events.size());
    for (const auto& e : events) write_event(w, e);
    w.u64(s.now);
    w.u64(s.cycles_per_frame);
    w.u64(s.master_hz);
    w.u64(s.spc_remainder);
    w.u64(s.next_sequence);
}

void read_scheduler(Reader& r, SchedulerState& out) {
    out.events.clear();
    const std::uint64_t n = r.length();
    // The smallest event takes four bytes; the list never reserves more than it could hold.
    out.events.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>({n, max_event_reservation, r.remaining() / 4})));
    for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
        const ScheduledEvent e = read_event(r);
        if (!r.failed()) out.events.push_back(e);
    }
    out.now = r.u64();
    out.cycles_per_frame = r.u64();
    out.master_hz = r.u64();
    out.spc_remainder = r.u64();
    out.next_sequence = r.u64();
}

}  // namespace zelvo::snes::state
