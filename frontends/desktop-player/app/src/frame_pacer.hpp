#pragma once
// The frame clock of a player window: one frame per timer timeout, timed against a steady-clock
// deadline that advances by the core's exact interval, so millisecond timer rounding never adds
// up to drift. A window that falls more than a frame behind does not catch up in a burst: the
// deadline restarts from now.

#include <chrono>

namespace zelvo::player {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // A core that reports no interval runs at 60 frames a second.
    static constexpr std::chrono::nanoseconds fallback_interval{16'666'667};

    explicit FramePacer(std::chrono::nanoseconds interval) noexcept;

    std::chrono::nanoseconds interval() const noexcept { return interval_; }

    // The first deadline is one interval after `now`; returns the delay until it.
    std::chrono::milliseconds start(Clock::time_point now) noexcept;
    // Called after a frame ran: moves the deadline on by one interval and returns the delay until
    // the next timeout, rounded to the nearest millisecond (the timer's resolution).
    std::chrono::milliseconds advance(Clock::time_point now) noexcept;

    Clock::time_point deadline() const noexcept { return deadline_; }

private:
    std::chrono::milliseconds delay_until_deadline(Clock::time_point now) const noexcept;

    std::chrono::nanoseconds interval_;
    Clock::time_point deadline_{};
};

}  // namespace zelvo::player
