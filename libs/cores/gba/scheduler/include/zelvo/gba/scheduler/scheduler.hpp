#pragma once
// The GBA's video timing as four periodic events on a binary min-heap ordered by (due, kind,
// period). Popping a due event re-arms it one period later before it is returned, so a clock that
// jumped far ahead (a long DMA) yields each event once per period passed, in due order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelvo/common/event_queue.hpp"

namespace zelvo::gba::scheduler {

inline constexpr std::uint64_t cycles_per_line = 1232;
inline constexpr std::uint64_t lines_per_frame = 228;
inline constexpr std::uint64_t cycles_per_frame = cycles_per_line * lines_per_frame;  // 280896
inline constexpr std::uint64_t visible_lines = 160;
// Core::frame_interval of the GBA core, independent of the event clock.
inline constexpr std::uint64_t frame_interval_ns = 16'742'706;

enum class VideoEventKind : std::uint8_t { Hblank = 0, Scanline = 1, Vblank = 2, VblankEnd = 3 };
inline constexpr std::size_t video_event_kinds = 4;

struct GbaVideoEvent {
    std::uint64_t due = 0;
    std::uint64_t period = 0;
    std::uint8_t kind = 0;

    friend bool operator==(const GbaVideoEvent&, const GbaVideoEvent&) = default;
    // Heap order: due, then kind, then period.
    friend constexpr bool operator<(const GbaVideoEvent& a, const GbaVideoEvent& b) noexcept {
        if (a.due != b.due) return a.due < b.due;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.period < b.period;
    }
};

struct VideoEventTiming {
    VideoEventKind kind;
    std::string_view id;     // shared with the debugger's event lists
    std::string_view label;  // the debugger's step-target lists
    std::uint64_t first_due;
    std::uint64_t period;
};

// By kind: hblank 1006 cycles into every line, scanline at the end of every line, vblank at the
// start of line 160, vblank end at the start of line 227.
inline constexpr std::array<VideoEventTiming, video_event_kinds> video_events = {{
    {VideoEventKind::Hblank, "gba.hblank", "HBLANK", 1006, cycles_per_line},
    {VideoEventKind::Scanline, "gba.scanline", "Scanline", cycles_per_line, cycles_per_line},
    {VideoEventKind::Vblank, "gba.vblank", "VBLANK", visible_lines* cycles_per_line, cycles_per_frame},
    {VideoEventKind::VblankEnd, "gba.vblank_end", "VBLANK end", 227 * cycles_per_line, cycles_per_frame},
}};

constexpr const VideoEventTiming& timing_of(VideoEventKind kind) noexcept {
    return video_events[static_cast<std::size_t>(kind)];
}
constexpr std::string_view event_id(VideoEventKind kind) noexcept { return timing_of(kind).id; }
constexpr std::string_view event_label(VideoEventKind kind) noexcept { return timing_of(kind).label; }

// Whether a restored due cycle fits its event at clock `cycles`: not already past, at most one
// period ahead, on the event's grid of first due plus whole periods, and re-armable without
// overflowing the clock.
constexpr bool due_fits(VideoEventKind kind, std::uint64_t due, std::uint64_t cycles) noexcept {
    const VideoEventTiming& t = timing_of(kind);
    if (due < cycles || due - cycles > t.period) return false;
    if (due < t.first_due || (due - t.first_due) % t.period != 0) return false;
    return due <= UINT64_MAX - t.period;
}

struct EarlierVideoEvent {
    constexpr bool operator()(const GbaVideoEvent& a, const GbaVideoEvent& b) const noexcept { return a < b; }
};

class EventHeap {
public:
    EventHeap() { entries_.reserve(video_event_kinds + 1); }

    // Pushes the four events at their first dues, in kind order (the heap is expected empty).
    void arm();
    void clear() noexcept { entries_.clear(); }
    // Replaces the heap with the four events at the given dues (indexed by kind), each with its
    // own period.
    void restore(const std::array<std::uint64_t, video_event_kinds>& dues);
    void push(const GbaVideoEvent& event);

    // When the earliest entry is due (cycles >= due): removes it, re-inserts it one period later
    // and returns the removed entry. Otherwise nothing changes.
    std::optional<GbaVideoEvent> pop_due(std::uint64_t cycles) {
        if (entries_.empty() || cycles < entries_.front().due) [[likely]]
            return std::nullopt;
        return entries_.pop_and_rearm([](GbaVideoEvent& event) { event.due += event.period; });
    }

    // The due cycle of the entry of a kind, or none when the heap holds no such entry.
    std::optional<std::uint64_t> due_of(VideoEventKind kind) const noexcept;
    std::optional<GbaVideoEvent> earliest() const noexcept {
        if (entries_.empty()) return std::nullopt;
        return entries_.front();
    }

    // The heap array (root first).
    std::span<const GbaVideoEvent> entries() const noexcept { return entries_.entries(); }
    std::size_t size() const noexcept { return entries_.size(); }

private:
    event_queue::EventQueue<GbaVideoEvent, EarlierVideoEvent> entries_;
};

}  // namespace zelvo::gba::scheduler
