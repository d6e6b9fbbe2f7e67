/*
 * Pins the timing and easing rules of the session's motion code: when the next wake is due, how
 * springs step and settle, and how transitions, spin, flips and tint advance. The cases pass
 * instants and time steps as fixed numbers, so no result depends on a real clock. Most set the
 * public fields of a motion object by hand, step it with update and read the fields or the pose
 * back. Exact comparisons mark values that must land on their target, near comparisons those still
 * easing.
 */
#include "session/motion.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvo::launcher::session {
namespace {

using namespace std::chrono_literals;

TEST(WakeTime, SixteenMsAtMostOneMsAtLeast) {
    const Instant now{10s};
    EXPECT_EQ(wake_time(now, std::nullopt, false, now), now + 16ms);
    EXPECT_EQ(wake_time(now, now + 5ms, false, now), now + 5ms);
    EXPECT_EQ(wake_time(now, now - 3ms, false, now), now + 1ms);  // overdue frame
    EXPECT_EQ(wake_time(now, now + 30ms, false, now), now + 16ms);
    // With drawing pending, the draw time 4 ms ahead wins over the 16 ms ceiling; the next check
    // passes the same time with the flag false and gets the ceiling.
    EXPECT_EQ(wake_time(now, std::nullopt, true, now + 4ms), now + 4ms);
    EXPECT_EQ(wake_time(now, std::nullopt, false, now + 4ms), now + 16ms);  // nothing to draw
    EXPECT_EQ(wake_time(now, std::nullopt, true, now), now + 1ms);
}

TEST(SecondsBetween, WholeSecondsAndNanosecondsNeverNegative) {
    const Instant t{5s};
    EXPECT_FLOAT_EQ(seconds_between(t, t + 1500ms), 1.5F);
    // Swapped instants give zero instead of -0.001, so a later start cannot run an animation
    // backwards.
    EXPECT_EQ(seconds_between(t + 1ms, t), 0.0F);
}

TEST(Spring, ClosedFormStepSettlesAndIgnoresBadTimeSteps) {
    Spring s{0, 0, 1};
    s.step(0.1F, 12);
    // x = -1, b = -12, e = exp(-1.2): pos = 1 + (-1 - 1.2) e, vel = (0 + 14.4) e.
    EXPECT_NEAR(s.pos, 1 - 2.2F * std::exp(-1.2F), 1e-5);
    EXPECT_NEAR(s.vel, 14.4F * std::exp(-1.2F), 1e-4);
    // 200 steps of 0.05 s make ten seconds, after which both position and velocity must compare
    // exactly equal to their rest values.
    for (int i = 0; i < 200; ++i) {
        s.step(0.05F, 12);
    }
    EXPECT_EQ(s.pos, 1.0F);
    EXPECT_EQ(s.vel, 0.0F);
    Motion m;
    m.reset(4, ViewMode::Row, false);
    // The target differs from the position, so an accepted step would move the scroll off 4; zero,
    // negative and not-a-number steps must not.
    m.scroll.target = 9;
    m.update(0);
    m.update(-1);
    m.update(std::nanf(""));
    EXPECT_EQ(m.scroll.pos, 4.0F);
    EXPECT_EQ(m.transition_elapsed, 0.0F);
}

TEST(IndexSpring, JumpsOnBigStepsOrNewKeyAndSlidesOtherwise) {
    IndexSpring h;
    EXPECT_FALSE(h.update(3, 0, 0.016F, false));  // first key: placed
    EXPECT_TRUE(h.update(3, 2, 0.016F, false));
    EXPECT_LT(h.pos, 2.0F);
    EXPECT_FALSE(h.update(3, 7, 0.016F, false));  // moved by more than 3
    EXPECT_EQ(h.pos, 7.0F);
    EXPECT_FALSE(h.update(4, 6, 0.016F, false));  // another menu
    EXPECT_EQ(h.pos, 6.0F);
    EXPECT_FALSE(h.update(4, 5, 0.016F, true));  // reduced motion
    EXPECT_EQ(h.pos, 5.0F);
    h.update(4, 6, 0.016F, false);
    // Runs until update reports no more movement; the bound of 200 keeps a spring that never
    // settles from hanging the test.
    for (int i = 0; i < 200 && h.update(4, 6, 0.016F, false); ++i) {}
    EXPECT_EQ(h.pos, 6.0F);
}

TEST(Motion, TransitionsAndPoses) {
    Motion m;
    m.reset(0, ViewMode::Column, false);
    EXPECT_EQ(m.column_weight.pos, 1.0F);
    EXPECT_EQ(m.row_weight.pos, 0.0F);
    EXPECT_FALSE(m.is_animating());
    m.transition = Transition::Launching;
    m.transition_elapsed = 0.32F;  // half of 0.64: s(0.5) = 0.5
    auto pose = m.transition_pose();
    EXPECT_FLOAT_EQ(pose[0], 0.5F);
    EXPECT_FLOAT_EQ(pose[1], 0.0F);
    EXPECT_FLOAT_EQ(pose[2], 1.0F);
    EXPECT_TRUE(m.is_animating());
    m.transition_elapsed = 1.54F;
    EXPECT_FALSE(m.is_animating());
    m.transition = Transition::Returning;
    m.transition_origin = {0, 1, 1};
    m.transition_elapsed = 0;
    // 0.29 s is half of the 0.58 s return, so the second pose value is halfway from its origin 1
    // to 0; the next equal step ends the transition.
    m.update(0.29F);
    EXPECT_FLOAT_EQ(m.transition_pose()[1], 0.5F);
    m.update(0.29F);
    EXPECT_EQ(m.transition, Transition::Idle);
    m.reduced_motion = true;
    m.transition = Transition::Returning;
    m.update(0.16F);
    EXPECT_EQ(m.transition, Transition::Idle);
}

TEST(Motion, IdleSpinWrapsAndResetKeepsIt) {
    Motion m;
    m.reset(0, ViewMode::Row, false);
    for (int i = 0; i < 20; ++i) {
        m.update(1.0F);
    }
    EXPECT_GE(m.spin, 0.0F);
    EXPECT_LT(m.spin, 6.2832F);
    // Twenty one-second steps turn 11 radians, 0.55 each; less one full turn that leaves about
    // 4.717.
    EXPECT_NEAR(m.spin, std::fmod(11.0F, 6.2831853F), 1e-3);
    const float spin = m.spin;
    m.reset(2, ViewMode::Row, false);
    EXPECT_EQ(m.spin, spin);
    m.reset(2, ViewMode::Row, true);
    EXPECT_EQ(m.spin, 0.0F);
}

TEST(Motion, FlipStatesStayOnlyNearTheScroll) {
    Motion m;
    m.reset(5, ViewMode::Row, false);
    // With the scroll at 5, even the neighbour at distance 1 is dropped, although its flip value
    // is 1.
    m.flip_states = {{4, 1.0F}, {5, 0.5F}, {7, 1.0F}};
    m.update(0.016F);
    ASSERT_EQ(m.flip_states.size(), 1U);
    EXPECT_EQ(m.flip_states[0].first, 5U);
}

TEST(Tint, EasesWithTheTimeStepAndSnapsWithReducedMotion) {
    std::array<float, 3> tint{0, 0, 0};
    const std::array<float, 3> target{1, 0.0004F, 0.5F};
    EXPECT_TRUE(ease_tint(tint, target, 0.1F, false));
    EXPECT_NEAR(tint[0], 1 - std::exp(-0.7F), 1e-6);
    EXPECT_EQ(tint[1], 0.0004F);  // within 0.0005: snapped
    // Reduced motion lands on the target in one call, which still returns true because the tint
    // changed; the next call finds nothing to change and returns false.
    EXPECT_TRUE(ease_tint(tint, target, 0.1F, true));
    EXPECT_EQ(tint[0], 1.0F);
    EXPECT_FALSE(ease_tint(tint, target, 0.1F, false));
}

}  // namespace
}  // namespace zelvo::launcher::session
