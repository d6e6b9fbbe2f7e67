// The four video events on the event queue.

#include "zelvo/gba/scheduler/scheduler.hpp"

namespace zelvo::gba::scheduler {

// Adds to whatever the heap holds, so calling it on an armed heap would leave eight entries.
void EventHeap::arm() {
    for (const VideoEventTiming& timing : video_events) {
        push({timing.first_due, timing.period, static_cast<std::uint8_t>(timing.kind)});
    }
}

void EventHeap::restore(const std::array<std::uint64_t, video_event_kinds>& dues) {
    entries_.clear();
    for (const VideoEventTiming& timing : video_events) {
        // The due is taken as given. `due_fits` is the check for it, and `validate` in the state
        // code applies it to each kind.
        push({dues[static_cast<std::size_t>(timing.kind)], timing.period, static_cast<std::uint8_t>(timing.kind)});
    }
}

void EventHeap::push(const GbaVideoEvent& event) { entries_.push(event); }

std::optional<std::uint64_t> EventHeap::due_of(VideoEventKind kind) const noexcept {
    // Only the root of the heap array has a known place, so the scan looks at the entries one by
    // one.
    for (const GbaVideoEvent& event : entries_.entries()) {
        if (event.kind == static_cast<std::uint8_t>(kind)) return event.due;
    }
    return std::nullopt;
}

}  // namespace zelvo::gba::scheduler
