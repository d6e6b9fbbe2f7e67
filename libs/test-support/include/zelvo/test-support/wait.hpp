#pragma once
// How a test waits for what another thread or process does: it polls the condition until it holds, bounded by a
// time that only a hang reaches, and on that time names what it waited for. A short count of sleeps would fail on
// a machine slower or busier than the one the count was tuned on.

#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace zelvo::test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

// A sanitizer build on two cores that another load keeps busy runs many times slower than a developer's machine.
inline constexpr std::chrono::milliseconds wait_bound{sanitized_build ? 180'000 : 60'000};

struct WaitOptions {
    std::chrono::milliseconds bound = wait_bound;
    std::chrono::milliseconds interval{5};  // between two polls
};

// Polls `condition` until it returns true, the first time at once. Succeeds then; fails once `bound` has passed,
// with a message that names `what` (a noun phrase: "the scan's result"). The condition may also do the work it
// waits on each time, such as a tick of the program or a turn of an event loop.
template <class Condition>
[[nodiscard]] ::testing::AssertionResult wait_until(Condition&& condition, std::string_view what,
                                                    WaitOptions options = {}) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + options.bound;
    for (;;) {
        if (condition()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(options.interval);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ::testing::AssertionFailure() << "waited " << waited.count() << " ms for " << what
                                         << ", and it did not come";
}

// Takes pictures until one `shows` what the test waits for (a change against an earlier picture, a drawn item)
// and keeps that one in `picture`; on the bound, the last one taken.
template <class Picture, class Take, class Shows>
[[nodiscard]] ::testing::AssertionResult wait_for_picture(Picture& picture, Take&& take, Shows&& shows,
                                                          std::string_view what,
                                                          WaitOptions options = {
                                                              .interval = std::chrono::milliseconds(50)}) {
    return wait_until(
        [&] {
            picture = take();
            return shows(static_cast<const Picture&>(picture));
        },
        what, options);
}

}  // namespace zelvo::test_support
