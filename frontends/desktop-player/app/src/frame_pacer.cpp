/*
 * Turns steady-clock times into timer delays; start sets the deadline that later advance calls
 * build on.
 */
#include "frame_pacer.hpp"

namespace zelvo::player {

FramePacer::FramePacer(std::chrono::nanoseconds interval) noexcept
    : interval_(interval.count() > 0 ? interval : fallback_interval) {}

std::chrono::milliseconds FramePacer::start(Clock::time_point now) noexcept {
    deadline_ = now + interval_;
    return delay_until_deadline(now);
}

std::chrono::milliseconds FramePacer::advance(Clock::time_point now) noexcept {
    deadline_ += interval_;
    // A late deadline is moved up to now, which gives a delay of 0 and puts the following one a
    // full interval later.
    if (deadline_ < now) deadline_ = now;
    return delay_until_deadline(now);
}

std::chrono::milliseconds FramePacer::delay_until_deadline(Clock::time_point now) const noexcept {
    const auto ahead = deadline_ - now;
    if (ahead.count() <= 0) return std::chrono::milliseconds{0};
    // The cast cuts off fractions, so half a millisecond is added first: 16.639 ms becomes 17.139
    // and gives 17 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(ahead + std::chrono::microseconds{500});
}

}  // namespace zelvo::player
