#include "frame_pacer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zelvo::player::FramePacer;

// A timer that fires exactly after the whole milliseconds it was given: the deadline, not the
// rounded delays, decides the average rate.
TEST(FramePacer, MillisecondTimerKeepsTheExactAverageInterval) {
    constexpr auto interval = 16'639'265ns;  // an NTSC SNES frame
    FramePacer pacer(interval);
    const FramePacer::Clock::time_point begin{};
    auto now = begin;
    now += pacer.start(now);
    constexpr int frames = 6000;
    for (int i = 1; i < frames; ++i) now += pacer.advance(now);
    const auto expected = interval * frames;
    const auto error = (now - begin) - expected;
    EXPECT_LT(std::chrono::abs(error), 1ms) << "drift " << error.count() << " ns";
}

TEST(FramePacer, LateTimeoutDoesNotCatchUpInABurst) {
    FramePacer pacer(10ms);
    const FramePacer::Clock::time_point begin{};
    EXPECT_EQ(pacer.start(begin), 10ms);
    // The timeout comes 35 ms late: one frame runs, and the next one is due at once, not three.
    const auto late = begin + 45ms;
    EXPECT_EQ(pacer.advance(late), 0ms);
    EXPECT_EQ(pacer.deadline(), late);
    EXPECT_EQ(pacer.advance(late), 10ms);
}

TEST(FramePacer, SlightlyLateTimeoutKeepsTheDeadline) {
    FramePacer pacer(10ms);
    const FramePacer::Clock::time_point begin{};
    pacer.start(begin);
    // 3 ms late: the next frame is still due 20 ms after the start.
    EXPECT_EQ(pacer.advance(begin + 13ms), 7ms);
}

TEST(FramePacer, CoreWithoutIntervalRunsAtSixtyFramesASecond) {
    EXPECT_EQ(FramePacer(0ns).interval(), FramePacer::fallback_interval);
}

}  // namespace
