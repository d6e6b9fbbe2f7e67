#pragma once
// The master-clock scheduler of the SNES: timed hardware events ordered by due time and, for equal
// times, by the order in which they were first armed. Everything that is not the main CPU runs from
// here. The sound unit's events (an SPC700 instruction about every 100 master cycles, its timers and
// the DSP sample) are most of all events; they wait in a lane of one slot per kind beside the heap,
// which costs a four-way scan instead of a heap push and pop. Both feed one (due, sequence) order.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "zelvo/common/event_queue.hpp"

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

// Due time first; events due together run in the order they were first armed.
struct EarlierEvent {
    constexpr bool operator()(const ScheduledEvent& a, const ScheduledEvent& b) const noexcept {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    }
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

// Moves a repeating event's due time on by one period, in its repeat kind's units.
constexpr void rearm(ScheduledEvent& event, std::uint64_t master_hz) noexcept {
    if (event.repeat == Repeat::Master) {
        event.due += event.period;
    } else {
        std::uint64_t remainder = event.remainder;
        event.due += apu_units_to_master(master_hz, event.period, remainder);
        event.remainder = remainder;
    }
}

class Scheduler {
    static constexpr unsigned sound_slots = 4;
    static constexpr unsigned no_slot = sound_slots;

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
    // Runs the sound lane's events that are due by `now` and come before every heap event, in
    // the order pop_due would give them, without popping each: `spc(due)` runs the SPC700
    // instruction of a one-shot Spc700 event and returns the master cycles to the next one, which
    // is armed as schedule_once would; `tick(kind)` runs a periodic timer or sample event. Any
    // other event of the lane is left to pop_due.
    template <class Spc, class Tick>
    void run_sound(Spc&& spc, Tick&& tick);

    bool is_due() const noexcept { return now >= next_due; }
    // The due time of the heap's first event, the sound lane left out; `none` when it is empty.
    std::uint64_t next_heap_due() const noexcept { return events_.empty() ? none : events_.front().due; }

    std::uint64_t line_of(std::uint64_t t) const noexcept { return (t / cycles_per_line) % lines_per_frame; }
    std::uint64_t current_line() const noexcept { return line_of(now); }
    bool is_pending(SnesEventKind kind) const noexcept;
    // The earliest due time of the pending events of `kind`; `none` when none is pending. An
    // SPC700 instruction re-arms its event later, so a changed due tells that the SPC700 ran.
    std::uint64_t due_of(SnesEventKind kind) const noexcept;
    // Every pending event, heap and sound lane, in no particular order.
    std::vector<ScheduledEvent> events() const;
    // Replaces all pending events by the given ones (a savestate load).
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
    static bool later_than(const ScheduledEvent& a, const ScheduledEvent& b) noexcept { return EarlierEvent{}(b, a); }
    // The earliest live slot, the lower slot first on a full tie; the SPC700's slot is compared
    // with the cached first of the other three, since it moves far more often than they do.
    void refresh_sound_first() noexcept {
        const bool spc = (sound_live_ & 1) != 0;
        sound_first_ =
            spc && (other_first_ == no_slot || !later_than(sound_[0], sound_[other_first_])) ? 0 : other_first_;
    }
    void refresh_other_first() noexcept;
    void refresh_next_due() noexcept {
        const std::uint64_t heap = next_heap_due();
        const std::uint64_t sound = sound_first_ == no_slot ? none : sound_[sound_first_].due;
        next_due = heap < sound ? heap : sound;
    }

    event_queue::EventQueue<ScheduledEvent, EarlierEvent> events_;
    // Spc700, SpcTimers01, SpcTimer2, DspSample; a second event of a kind whose slot is taken goes
    // to the heap.
    std::array<ScheduledEvent, sound_slots> sound_{};
    std::uint8_t sound_live_ = 0;  // a bit per slot
    unsigned sound_first_ = no_slot;
    unsigned other_first_ = no_slot;  // the earliest of slots 1-3
};

template <class Spc, class Tick>
void Scheduler::run_sound(Spc&& spc, Tick&& tick) {
    constexpr EarlierEvent before;
    const ScheduledEvent* const heap_first = events_.empty() ? nullptr : &events_.front();
    bool ran = false;
    while (sound_first_ != no_slot) {
        ScheduledEvent& event = sound_[sound_first_];
        if (event.due > now || (heap_first != nullptr && before(*heap_first, event))) break;
        if (sound_first_ == 0 && event.repeat == Repeat::Once) {
            // The SPC700 runs instruction after instruction up to the next other event: the
            // earlier of the heap's first and the lane's first timer or sample.
            const ScheduledEvent* bound = heap_first;
            if (other_first_ != no_slot && (bound == nullptr || before(sound_[other_first_], *bound)))
                bound = &sound_[other_first_];
            const std::uint64_t limit = bound == nullptr ? none : bound->due;
            std::uint64_t due = event.due;
            std::uint64_t sequence = next_sequence;
            do {
                due += spc(due);
                ++sequence;
            } while (due <= now && due < limit);
            event.due = due;
            event.sequence = sequence - 1;
            next_sequence = sequence;
            ran = true;
            // Due together with the bound, the earlier armed goes first.
            if (due <= now && due == limit && before(event, *bound)) continue;
            refresh_sound_first();
            continue;
        }
        if (event.repeat != Repeat::Once && event.kind != SnesEventKind::Spc700) {
            tick(event.kind);
            rearm(event, master_hz);
        } else {
            break;
        }
        ran = true;
        refresh_other_first();
        refresh_sound_first();
    }
    if (ran) refresh_next_due();
}

}  // namespace zelvo::snes::scheduler
