#pragma once
// The timed-event queue of both consoles' schedulers: a binary min-heap under a strict order
// `Earlier`, kept in one vector whose storage stays once reserved, so arming and firing events
// never allocates after the first frames. Removing the first event and re-arming it is one
// operation, since periodic events are most of what fires.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelvo::event_queue {

template <class Event, class Earlier>
class EventQueue {
public:
    void reserve(std::size_t n) { entries_.reserve(n); }
    void clear() noexcept { entries_.clear(); }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    // The earliest event; the queue must not be empty.
    const Event& front() const noexcept { return entries_.front(); }
    // The heap array, root first.
    std::span<const Event> entries() const noexcept { return entries_; }

    void push(const Event& event) {
        entries_.push_back(event);
        std::push_heap(entries_.begin(), entries_.end(), later);
    }
    // Removes and returns the earliest event; the queue must not be empty.
    Event pop() noexcept {
        std::pop_heap(entries_.begin(), entries_.end(), later);
        const Event event = entries_.back();
        entries_.pop_back();
        return event;
    }
    // Removes the earliest event, lets `rearm` move it to its next time and puts it back; returns
    // the event as it was. The queue must not be empty.
    template <class Rearm>
    Event pop_and_rearm(Rearm&& rearm) {
        std::pop_heap(entries_.begin(), entries_.end(), later);
        const Event event = entries_.back();
        rearm(entries_.back());
        std::push_heap(entries_.begin(), entries_.end(), later);
        return event;
    }
    // As pop_and_rearm, but the re-armed event sinks from the root in one pass, so the array may
    // be laid out differently from pop_and_rearm's; for owners that never expose the layout. The
    // event is re-armed where it stands and swapped down whole: an assignment copies only up to
    // the tail padding, in pieces that straddle the stores before them, and each such load waited
    // for those stores on every firing.
    template <class Rearm>
    Event rearm_front(Rearm&& rearm) noexcept {
        const Event event = entries_.front();
        rearm(entries_.front());
        const std::size_t n = entries_.size();
        std::size_t at = 0;
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= n) break;
            if (child + 1 < n && Earlier{}(entries_[child + 1], entries_[child])) ++child;
            if (!Earlier{}(entries_[child], entries_[at])) break;
            swap_whole(entries_[at], entries_[child]);
            at = child;
        }
        return event;
    }
    // Replaces the queue's events by the given ones, in any order.
    void assign(std::vector<Event> events) noexcept {
        entries_ = std::move(events);
        std::make_heap(entries_.begin(), entries_.end(), later);
    }

private:
    static void swap_whole(Event& a, Event& b) noexcept {
        if constexpr (std::is_trivially_copyable_v<Event>) {
            alignas(Event) unsigned char held[sizeof(Event)];
            std::memcpy(held, &a, sizeof(Event));
            std::memcpy(&a, &b, sizeof(Event));
            std::memcpy(&b, held, sizeof(Event));
        } else {
            std::swap(a, b);
        }
    }
    // The std heap algorithms build a max-heap under the comparison, so "later" sorts first.
    static bool later(const Event& a, const Event& b) noexcept { return Earlier{}(b, a); }

    std::vector<Event> entries_;
};

}  // namespace zelvo::event_queue
