// Binary min-heap of the four video events.

#include "zelvo/gba/scheduler/scheduler.hpp"

#include <utility>

namespace zelvo::gba::scheduler {

void EventHeap::arm() {
    for (const VideoEventTiming& timing : video_events) {
        push({timing.first_due, timing.period, static_cast<std::uint8_t>(timing.kind)});
    }
}

void EventHeap::restore(const std::array<std::uint64_t, video_event_kinds>& dues) {
    entries_.clear();
    for (const VideoEventTiming& timing : video_events) {
        push({dues[static_cast<std::size_t>(timing.kind)], timing.period, static_cast<std::uint8_t>(timing.kind)});
    }
}

void EventHeap::push(const GbaVideoEvent& event) {
    entries_.push_back(event);
    sift_up(entries_.size() - 1);
}

void EventHeap::sift_up(std::size_t index) noexcept {
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        if (!(entries_[index] < entries_[parent])) break;
        std::swap(entries_[index], entries_[parent]);
        index = parent;
    }
}

GbaVideoEvent EventHeap::pop_and_rearm() {
    const GbaVideoEvent root = entries_.front();
    // Standard removal: the last entry goes to the root, sinks to a leaf along the smaller
    // child, then rises to its place.
    entries_.front() = entries_.back();
    entries_.pop_back();
    if (!entries_.empty()) {
        std::size_t index = 0;
        const std::size_t count = entries_.size();
        while (2 * index + 1 < count) {
            std::size_t child = 2 * index + 1;
            if (child + 1 < count && entries_[child + 1] < entries_[child]) ++child;
            std::swap(entries_[index], entries_[child]);
            index = child;
        }
        sift_up(index);
    }
    push({root.due + root.period, root.period, root.kind});
    return root;
}

std::optional<std::uint64_t> EventHeap::due_of(VideoEventKind kind) const noexcept {
    for (const GbaVideoEvent& event : entries_) {
        if (event.kind == static_cast<std::uint8_t>(kind)) return event.due;
    }
    return std::nullopt;
}

}  // namespace zelvo::gba::scheduler
