/*
 * Checks the polling helpers against conditions that come true and conditions that never do.
 * Worker threads change atomics while the test thread polls them, and counters in the predicates
 * reveal how often they ran. The failing cases use short bounds and also check that the message
 * names what was awaited.
 */
#include "zelvo/test-support/wait.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace zelvo::test_support {
namespace {

using namespace std::chrono_literals;

TEST(WaitUntil, SucceedsOnceAnotherThreadMakesTheConditionHold) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(50ms);
        done = true;
    });
    EXPECT_TRUE(wait_until([&] { return done.load(); }, "the worker's flag"));
    // Reached even when the wait fails, since EXPECT_TRUE does not return; the thread must be
    // joined before `done` and `worker` go out of scope.
    worker.join();
}

TEST(WaitUntil, PollsTheConditionUntilItHoldsAndNoMore) {
    int polls = 0;
    // Equality makes an extra poll visible: a fifth call would leave `polls` at 5.
    EXPECT_TRUE(wait_until([&] { return ++polls == 4; }, "the fourth poll", {.bound = wait_bound, .interval = 0ms}));
    EXPECT_EQ(polls, 4);
}

TEST(WaitUntil, FailsWithWhatWasAwaitedWhenTheConditionNeverHolds) {
    int polls = 0;
    const ::testing::AssertionResult result =
        wait_until([&] { return ++polls < 0; }, "the never-set flag", {.bound = 30ms, .interval = 1ms});
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("for the never-set flag"), std::string::npos) << result.message();
    EXPECT_GT(polls, 1) << "polled again until the bound";
    // The match starts at "ms", so the number before it is left open.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(wait_until([] { return false; }, "the lost reply", {.bound = 10ms})),
                            "ms for the lost reply, and it did not come");
}

TEST(WaitForPicture, KeepsThePictureThatShowsTheChange) {
    std::atomic<int> frame = 0;
    std::thread painter([&] {
        for (int k = 0; k < 3; ++k) {
            std::this_thread::sleep_for(20ms);
            ++frame;
        }
    });
    int picture = -1;
    EXPECT_TRUE(wait_for_picture(
        picture, [&] { return frame.load(); }, [](int p) { return p >= 2; }, "the second frame"));
    // The painter may reach 3 between polls, so 2 is only the lower limit.
    EXPECT_GE(picture, 2);
    painter.join();

    // Reset so that the 7 below can only come from the second wait.
    picture = -1;
    const auto result = wait_for_picture(
        picture, [] { return 7; }, [](int p) { return p == 8; }, "a frame that is never drawn",
        {.bound = 20ms, .interval = 1ms});
    EXPECT_FALSE(result);
    EXPECT_EQ(picture, 7) << "the last picture taken";
    EXPECT_NE(std::string(result.message()).find("a frame that is never drawn"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::test_support
