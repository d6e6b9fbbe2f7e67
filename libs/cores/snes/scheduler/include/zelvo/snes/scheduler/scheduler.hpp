#pragma once
// The master-clock scheduler of the SNES: a min-heap of timed hardware events ordered by due time
// and, for equal times, by the order in which they were first armed. Everything that is not the
// main CPU runs from here.

#include <cstdint>
#include <limits>
#include <vector>

namespace zelvo::snes::scheduler {

inline constexpr std::uint64_t cycles_per_line = 1364;
inline constexpr std::uint64_t apu_units_hz = 1024000;
inline constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

struct ClockConstants {
    std::uint64_t master_hz;
    std::uint64_t cycles_per_frame;
    std::uint64_t lines_per_frame;
};
inline constexpr ClockConstants ntsc{21477270, 357368, 262};
inline constexpr ClockConstants pal{21281370, 425568, 312};

enum class SnesEventKind : std::uint8_t {
    Spc700 = 0,
    VblankStart = 1,
    VblankEnd = 2,
    RenderLine = 3,
    HdmaInit = 4,
    HdmaLine = 5,
    HvIrqCheck = 6,
    HvIrqFire = 7,
    DramRefresh = 8,
    SpcTimers01 = 9,
    SpcTimer2 = 10,
    DspSample = 11,
    SuperFxSlice = 12,
    None = 255,
};
inline constexpr unsigned event_kind_count = 13;

enum class Repeat : std::uint8_t { Master = 0, ApuUnits = 1, Once = 2 };

struct ScheduledEvent {
    Repeat repeat = Repeat::Once;
    std::uint64_t period = 0;
    std::uint64_t remainder = 0;  // 1/1024000ths of a master cycle, ApuUnits only
    std::uint64_t due = 0;
    std::uint64_t sequence = 0;
    SnesEventKind kind = SnesEventKind::None;
    friend bool operator==(const ScheduledEvent&, const ScheduledEvent&) = default;
};

struct DueEvent {
    std::uint64_t due;
    SnesEventKind kind;
};

// Master cycles of a span of APU units starting from a carried remainder: returns the whole
// cycles and leaves the new remainder in `remainder`.
constexpr std::uint64_t apu_units_to_master(std::uint64_t master_hz, std::uint64_t units,
                                            std::uint64_t& remainder) noexcept {
    const std::uint64_t x = master_hz * units + remainder;
    remainder = x % apu_units_hz;
    return x / apu_units_hz;
}

class Scheduler {
public:
    Scheduler() = default;
    explicit Scheduler(const ClockConstants& clock) noexcept { reset(clock); }

    // Empties the heap and restarts the clock at 0 for the given standard.
    void reset(const ClockConstants& clock) noexcept;
    // The power-on event set: Spc700 at 20, then kinds 1-6 and 8-11 as periodic events.
    void arm_power_on_events();

    void schedule_once(SnesEventKind kind, std::uint64_t due);
    void schedule_periodic(SnesEventKind kind, std::uint64_t first_due, std::uint64_t period);
    // First due at (master_hz * period) / 1024000 with the fraction carried.
    void schedule_apu_units(SnesEventKind kind, std::uint64_t period);

    // The first event when it is due by `now`, re-armed by its repeat kind; kind None otherwise.
    DueEvent pop_due() noexcept;

    bool is_due() const noexcept { return now >= next_due; }
    std::uint64_t line_of(std::uint64_t t) const noexcept { return (t / cycles_per_line) % lines_per_frame; }
    std::uint64_t current_line() const noexcept { return line_of(now); }
    bool is_pending(SnesEventKind kind) const noexcept;
    const std::vector<ScheduledEvent>& events() const noexcept { return events_; }
    // Replaces the heap by the given events (a savestate load); they are re-ordered as a heap.
    void restore_events(std::vector<ScheduledEvent> events) noexcept;

    std::uint64_t now = 0;
    std::uint64_t cycles_per_frame = ntsc.cycles_per_frame;
    std::uint64_t master_hz = ntsc.master_hz;
    std::uint64_t lines_per_frame = ntsc.lines_per_frame;
    std::uint64_t spc_remainder = 0;
    std::uint64_t next_sequence = 0;
    std::uint64_t next_due = none;

private:
    void push(const ScheduledEvent& event);
    void refresh_next_due() noexcept { next_due = events_.empty() ? none : events_.front().due; }

    std::vector<ScheduledEvent> events_;
};

}  // namespace zelvo::snes::scheduler
